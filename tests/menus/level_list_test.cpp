// The level list: pages of 20, locks up to one above the highest level won, the
// next level highlighted, page controls, and the level buttons' choice.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "menus/level_button.h"
#include "menus/level_scene.h"
#include "menus/level_selection.h"
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "platform/engine/ui/color_utility.h"
#include "platform/engine/ui/ui.h"
#include "support/fresh_process.h"

using namespace engine;
using engine::ui::ColorUtility;

namespace {

// A level list panel with 20 buttons (label, lock, tint image, highlight animator),
// built as a scene so that every OnCreate and OnEnable runs after the wiring.
struct ListFixture {
  // Members are destroyed in reverse order, so the runtime outlives the panel handle and the raw
  // pointers into its scene.
  Runtime rt;
  LevelScene* list = nullptr;
  // Filled in slot order by the scene builder, so buttons[j] and list->levelButtonx[j] sit on the
  // same object.
  std::vector<LevelButton*> buttons;
  ObjectRef panel;

  // The record is stored before the scene loads, because the list picks its page and locks from it
  // on opening. With nullopt the key stays absent, which is a different case from a stored 0.
  explicit ListFixture(std::optional<int32_t> lastLevelComplete) {
    test::ResetProcessState();
    // The event is static and outlives a fixture, so a subscriber left by an earlier one could be
    // raised after its runtime is gone.
    LevelScene::OnTxtsUpgraded.Clear();
    if (lastLevelComplete) Settings::SetInt("LastLevelComplete", *lastLevelComplete);
    rt.RegisterScene({"List", 0, [this] {
                        auto& p = CreateObject("LevelCanvas");
                        panel = p;
                        auto& header = CreateObject("Header", &p).AddComponent<ui::Text>();
                        auto& prev = CreateObject("Prev", &p);
                        prev.AddComponent<ui::Image>();
                        auto& next = CreateObject("Next", &p);
                        next.AddComponent<ui::Image>();
                        list = &p.AddComponent<LevelScene>();
                        list->levelText = header;
                        list->prevLevelButton = prev;
                        list->nextLevelButton = next;
                        for (int j = 0; j < 20; ++j) {
                          auto& b = CreateObject("Level" + std::to_string(j + 1), &p);
                          b.AddComponent<ui::Image>();
                          auto& button = b.AddComponent<ui::Button>();
                          b.AddComponent<ui::Animator>();
                          auto& lb = b.AddComponent<LevelButton>();
                          auto& label = CreateObject("Label", &b).AddComponent<ui::Text>();
                          auto& lock = CreateObject("Lock", &b).AddComponent<ui::Image>();
                          // lb is itself a reference, so the capture refers to the component and
                          // stays valid after this loop pass ends.
                          button.onClick.Subscribe([&lb] { lb.LevelSelected(); });
                          list->levelTextx[j] = label;
                          list->levelLockedx[j] = lock;
                          list->levelButtonx[j] = button;
                          buttons.push_back(&lb);
                        }
                      }});
    rt.LoadScene("List");
    // The tests read the buttons' numbers and press them only after this frame, whose relabelling
    // hands the numbers out.
    rt.Frame(1.0 / 60);
  }
  // The helpers take a slot from 0 to 19, not a level number. On page p slot j shows level p * 20
  // + j + 1, so slot 0 of page 2 is level 41.
  std::string Label(int j) const { return list->levelTextx[j]->text; }
  bool Locked(int j) const { return list->levelLockedx[j]->object().activeFlag(); }
  ui::Button& Button(int j) const { return *list->levelButtonx[j]; }
  Color Tint(int j) const { return Button(j).object().GetComponent<ui::Image>()->color; }
  // The highlight is read from whether the animator is enabled, not from the state it plays.
  bool Highlighted(int j) const { return Button(j).object().GetComponent<ui::Animator>()->enabled(); }
};

const Color kUnlocked = ColorUtility::Parse("#404040FF");
const Color kNext = ColorUtility::Parse("#0091FFFF");
const Color kLocked = ColorUtility::Parse("#677795FF");

// The header is the page index counted from 0, and firstLabel is the level in slot 0. With 45 won
// the next level is 46, its page is (46 - 1) / 20 = 2, and that page starts at 2 * 20 + 1 = 41.
struct PageCase {
  std::optional<int32_t> lastLevelComplete;
  int32_t nextLevel;
  const char* header;
  int32_t firstLabel;
};

class LevelListPages : public ::testing::TestWithParam<PageCase> {};

TEST_P(LevelListPages, OpensOnThePageOfTheNextLevelWithLocksAndHighlight) {
  const PageCase& c = GetParam();
  ListFixture f(c.lastLevelComplete);
  EXPECT_EQ(f.list->nextLevelToComplete, c.nextLevel);
  EXPECT_EQ(f.list->levelText->text, c.header);
  for (int j = 0; j < 20; ++j) {
    int32_t n = c.firstLabel + j;
    SCOPED_TRACE("level " + std::to_string(n));
    EXPECT_EQ(f.Label(j), std::to_string(n));
    // The comparison is strict because the next level itself must be playable. With 19 won no slot
    // of page 0 is locked; with 20 won slot 0 of page 1 is open and the other 19 are locked.
    bool locked = n > c.nextLevel;
    EXPECT_EQ(f.Locked(j), locked);
    EXPECT_EQ(f.Button(j).interactable, !locked);
    // The next level is tested first: it is unlocked too, and would otherwise be expected in the
    // plain unlocked colour.
    EXPECT_EQ(f.Tint(j), n == c.nextLevel ? kNext : (locked ? kLocked : kUnlocked));
    EXPECT_EQ(f.Highlighted(j), n == c.nextLevel);
    // After the first frame's relabelling every button knows its number.
    EXPECT_EQ(f.buttons[j]->num, n);
  }
}

INSTANTIATE_TEST_SUITE_P(Progress, LevelListPages,
                         ::testing::Values(PageCase{std::nullopt, 1, "0", 1},  // fresh install offers level 1
                                           PageCase{0, 1, "0", 1},             // a stored 0 is no level won
                                           PageCase{19, 20, "0", 1},   // level 20 is the last of page 0
                                           PageCase{20, 21, "1", 21},  // level 21 opens page 1
                                           PageCase{45, 46, "2", 41}),
                         [](const ::testing::TestParamInfo<PageCase>& i) {
                           // Test names may hold only letters, digits and underscores and must
                           // differ, so the absent record gets a name of its own. A negative
                           // record could not be named this way because of its minus sign.
                           return i.param.lastLevelComplete
                                      ? "LastLevelComplete" + std::to_string(*i.param.lastLevelComplete)
                                      : std::string("FreshInstall");
                         });

TEST(LevelList, PagingStopsAtZeroAndGoesOnPastTheNextLevelAllLocked) {
  ListFixture f(std::nullopt);
  f.list->ShowPreviousLevels();
  EXPECT_EQ(f.list->m_currentLevelIndex, 0);
  EXPECT_EQ(f.list->levelText->text, "0");
  EXPECT_EQ(f.Label(0), "1");
  // Two steps lead from page 0 to page 2, levels 41 to 60. All lie above the next level, 1, so
  // every slot is locked and none is highlighted.
  f.list->ShowNextLevels();
  f.list->ShowNextLevels();
  EXPECT_EQ(f.list->levelText->text, "2");
  EXPECT_EQ(f.Label(0), "41");
  for (int j = 0; j < 20; ++j) {
    EXPECT_TRUE(f.Locked(j));
    EXPECT_FALSE(f.Button(j).interactable);
    EXPECT_FALSE(f.Highlighted(j));
  }
  // This call moves only the index, back to the page of level 1. Code that wants the slots to
  // match has to relabel them as well.
  f.list->GetCurrLvlIndx();
  EXPECT_EQ(f.list->m_currentLevelIndex, 0);
  EXPECT_EQ(f.Label(0), "41");  // the page index changes, the labels do not
}

TEST(LevelList, ButtonStoresTheLevelOnItsLabel) {
  // With 20 won the list opens on page 1, so slot 0 is level 21, the next to win, and slot 1 is
  // level 22.
  ListFixture f(20);
  EXPECT_TRUE(f.Button(0).Press());
  EXPECT_EQ(Settings::GetInt("currentLevel", 0), 21);
  EXPECT_EQ(LevelSelection::selectedLvlIdx, 21);
  EXPECT_FALSE(f.Button(1).Press());  // level 22 is locked
  EXPECT_EQ(Settings::GetInt("currentLevel", 0), 21);
}

TEST(LevelList, ReopenedListHandsItsButtonsTheLevelsShown) {
  ListFixture f(std::nullopt);
  f.panel->SetActive(false);
  // The record changes while the panel is off, so the list can learn of it only by reading it
  // again on enable. The next level is then 26, and (26 - 1) / 20 gives page 1.
  Settings::SetInt("LastLevelComplete", 25);  // won levels since: the list now opens on page 1
  f.panel->SetActive(true);
  // The list relabels on enable, before its re-enabled buttons: they are handed their
  // numbers, never left with an older page's.
  ASSERT_EQ(f.Label(0), "21");
  // Checked before any frame runs: the number must have arrived within SetActive itself, not in a
  // later relabelling.
  EXPECT_EQ(f.buttons[0]->num, 21);
  f.rt.Frame(1.0 / 60);
  EXPECT_TRUE(f.Button(0).Press());
  EXPECT_EQ(Settings::GetInt("currentLevel", 0), 21);
}

// The list ends at 2147483647: past it slots are hidden and choose nothing, paging stops
// on the last page, and a highest level won near or at the end never wraps below 1.
TEST(LevelList, EndsAtTheLastLevelAndNeverShowsALevelBelowOne) {
  constexpr int32_t kMax = 2147483647;
  // The first three cases share the last page: (2147483647 - 1) / 20 = 107374182, whose slot 0 is
  // level 2147483641, which leaves 7 levels for 20 slots. With kMax won, adding one would
  // overflow, so the next level stays kMax.
  const struct {
    int32_t won;
    int32_t nextLevel;
  } cases[] = {{kMax - 6, kMax - 5}, {kMax - 1, kMax}, {kMax, kMax}, {-50, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE("LastLevelComplete " + std::to_string(c.won));
    ListFixture f(c.won);
    EXPECT_EQ(f.list->nextLevelToComplete, c.nextLevel);
    if (c.nextLevel == kMax || c.nextLevel == kMax - 5) {
      f.list->ShowNextLevels();  // no page after the last
      EXPECT_EQ(f.list->m_currentLevelIndex, f.list->LastPage());
      EXPECT_EQ(f.list->levelText->text, std::to_string((kMax - 1) / 20));
      EXPECT_EQ(f.Label(0), std::to_string(kMax - 6));  // 2147483641 .. 2147483647
      for (int j = 0; j < 20; ++j) {
        const bool shown = j <= 6;
        EXPECT_EQ(f.Button(j).object().activeFlag(), shown) << j;
        // The conditional evaluates only the chosen side, so kMax - 6 + j is never computed for j
        // above 6, where it would overflow. A hidden slot's number is 0.
        EXPECT_EQ(f.buttons[static_cast<size_t>(j)]->num, shown ? kMax - 6 + j : 0) << j;
        if (!shown) {
          EXPECT_EQ(f.Label(j), "");
        }
      }
      // Called on the component directly, past the UI button, so it is the slot's number 0 that
      // must stop the choice. The key is absent in the later cases too because each new fixture
      // resets the settings the previous case stored.
      f.buttons[19]->LevelSelected();  // a hidden slot chooses nothing
      EXPECT_FALSE(Settings::HasKey("currentLevel"));
      // Subtracting the page's first level turns a level into its slot: slot 1 for kMax - 5 and
      // slot 6 for kMax.
      EXPECT_TRUE(f.Button(c.nextLevel - (kMax - 6)).Press());
      EXPECT_EQ(Settings::GetInt("currentLevel", 0), c.nextLevel);
      f.list->ShowPreviousLevels();
      // Slot 19 was hidden and blank on the last page, so this also shows that paging back fills
      // such slots again.
      EXPECT_EQ(f.Label(19), std::to_string(kMax - 7));
    } else {
      // A damaged negative record locks nothing away: level 1 is the next to win.
      EXPECT_EQ(f.Label(0), "1");
      EXPECT_TRUE(f.Button(0).Press());
      EXPECT_EQ(Settings::GetInt("currentLevel", 0), 1);
    }
  }
}

TEST(LevelList, RelabelWithNoButtonListeningIsHarmless) {
  ListFixture f(std::nullopt);
  f.panel->SetActive(false);
  // Disabling the panel has unsubscribed all 20 buttons, so the relabelling below raises an event
  // with no listeners.
  EXPECT_EQ(LevelScene::OnTxtsUpgraded.size(), 0u);
  f.list->UpgradeTxtLevls();  // raises with no subscriber
  EXPECT_EQ(f.Label(0), "1");
}

TEST(LevelList, PageControlsDimToFortyOf255AndKeepTheirColour) {
  ListFixture f(std::nullopt);
  auto* prev = f.list->prevLevelButton->GetComponent<ui::Image>();
  // Three different channel values make a change to any one of them show up in the comparison
  // below.
  prev->color = Color(0.2f, 0.4f, 0.6f, 1.0f);
  f.list->DisablePrevLevelButton();
  EXPECT_FLOAT_EQ(prev->opacity, 40.0f / 255.0f);
  // Guards against the ratio being taken in integers, where 40 / 255 is 0 and the control would
  // vanish instead of dimming.
  EXPECT_NE(prev->opacity, 0.0f);
  EXPECT_EQ(prev->color, Color(0.2f, 0.4f, 0.6f, 1.0f));
  f.list->EnablePrevLevelButton();
  EXPECT_EQ(prev->opacity, 1.0f);
}

// [SECTION] The scrolling variant

struct ScrollCase {
  int32_t index;
  float position;
};

TEST(LevelSelectionScroll, PositionIsTheIndexOver18LimitedToTheEnds) {
  Runtime rt;
  auto& o = CreateObject("Levels");
  auto& scroll = o.AddComponent<ui::ScrollRect>();
  auto& sel = o.AddComponent<LevelSelection>();
  sel.levelsScrollRect = scroll;
  for (ScrollCase c :
       {ScrollCase{0, 0.0f}, {9, 0.5f}, {3, 3.0f / 18.0f}, {18, 1.0f}, {40, 1.0f}, {-2, 0.0f}}) {
    // The index is static and read at the call. No frame runs in this test, because the
    // component's first frame would put the index back to 0.
    LevelSelection::selectedLvlIdx = c.index;
    sel.ScrollToCurrentLevel();
    EXPECT_FLOAT_EQ(scroll.horizontalNormalizedPosition, c.position) << "index " << c.index;
  }
}

TEST(LevelSelectionScroll, ArrowMarksAnEntryAndAnIndexPastTheListMarksNothing) {
  Runtime rt;
  auto& root = CreateObject("Levels");
  auto& sel = root.AddComponent<LevelSelection>();
  // 19 entries make 0 to 18 the valid indices, so 19 below is the first one past the end.
  for (int i = 0; i < 19; ++i) {
    auto& entry = CreateObject("Entry" + std::to_string(i), &root);
    sel.levelBorderImgs.push_back(CreateObject("Border", &entry).AddComponent<ui::Image>());
  }
  sel.selectedLvlArrowPrefab = {"Arrow", []() -> Object& {
                                  auto& a = CreateObject("Arrow");
                                  a.AddComponent<ui::RectTransform>().Place({0.5f, 0.5f}, {0, 0}, {40, 40});
                                  return a;
                                }};
  // Counted once all entries exist, so even a stray arrow created for a bad index would change the
  // total.
  size_t before = rt.objectCount();
  for (int32_t index : {19, 21, 500, -1}) {
    LevelSelection::selectedLvlIdx = index;
    sel.SetCurrentLvlArrow();
  }
  EXPECT_EQ(rt.objectCount(), before);

  LevelSelection::selectedLvlIdx = 4;
  sel.SetCurrentLvlArrow();
  // The arrow hangs from the entry that holds the border image, not from the border itself.
  Object* arrow = root.Find("Entry4/Arrow");
  ASSERT_NE(arrow, nullptr);
  auto* rect = arrow->GetComponent<ui::RectTransform>();
  // The prefab is 40 high, and edges at -120 and -80 keep that height while placing its centre at
  // y = -100.
  EXPECT_FLOAT_EQ(rect->offsetMin.y, -120.0f);
  EXPECT_FLOAT_EQ(rect->offsetMax.y, -80.0f);
}

TEST(LevelSelectionScroll, StartsAtTheFirstEntryWhateverWasWon) {
  test::ResetProcessState();
  Settings::SetInt("LastLevelComplete", 30);
  Runtime rt;
  rt.SetTimeScale(0.0f);
  auto& o = CreateObject("Levels");
  auto& scroll = o.AddComponent<ui::ScrollRect>();
  // The scroll position, the time scale and the index all begin away from their expected values,
  // so the checks pass only if the first frame really writes them.
  scroll.horizontalNormalizedPosition = 0.7f;
  auto& sel = o.AddComponent<LevelSelection>();
  sel.levelsScrollRect = scroll;
  LevelSelection::selectedLvlIdx = 12;
  rt.Frame(1.0 / 60);
  EXPECT_EQ(LevelSelection::selectedLvlIdx, 0);
  EXPECT_EQ(scroll.horizontalNormalizedPosition, 0.0f);
  EXPECT_EQ(rt.timeScale(), 1.0f);
}

}  // namespace
