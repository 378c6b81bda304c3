// The drawn rate-game popup: its buttons' effects, the closing animation before the
// closed notification, and the star variant chosen by its settings.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/engine/app.h"
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "platform/engine/ui/ui.h"
#include "platform/rate/rate_popup.h"

using rate::Answer;
using rate::RateGamePopup;

namespace {

// Drives the popup through a real Runtime: a test shows it, presses buttons found by their scene
// path, steps frames until the closing animation is over, then reads the answers, the stored
// never-show key and the opened links. The popup is one shared instance that outlives the fixture,
// so SetUp and TearDown reset it around each test. Opened links are counted from a baseline taken
// in SetUp, because that list also carries over.
class RatePopupView : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::SetCurrentStore(engine::MakeMemoryStore());
    engine::Application::SetLaunchUrls(false);
    popup.Reset();
    popup.settings = {};
    popup.storePageUrl = [] { return std::string("market://details?id=com.example"); };
    popup.onAnswered = [this](Answer a) { answers.push_back(a); };
    before = engine::Application::openedUrls().size();
    rt = std::make_unique<engine::Runtime>();
    rt->RegisterScene({"Menu", 0, [] {}});
    rt->LoadScene("Menu");
  }
  void TearDown() override {
    popup.Reset();
    rt.reset();
    popup.storePageUrl = {};
    // The callback holds a pointer to this fixture, so it must not stay on the shared popup once
    // the fixture is gone.
    popup.onAnswered = {};
  }
  void Seconds(double s) {
    // Steps whole 60 Hz frames. The small margin absorbs rounding in the running sum, so 0.3 s
    // gives 18 frames and not a 19th.
    for (double t = 0; t < s - 1e-9; t += 1.0 / 60) rt->Frame(1.0 / 60);
  }
  bool Press(const std::string& button) {
    auto* o = rt->FindByPath("RateGamePopup/Window/" + button);
    // False both when the button is not in the scene and when the button itself refuses the press.
    return o && o->GetComponent<engine::ui::Button>()->Press();
  }
  size_t Opened() const { return engine::Application::openedUrls().size() - before; }

  RateGamePopup& popup = RateGamePopup::Instance();
  std::unique_ptr<engine::Runtime> rt;
  std::vector<Answer> answers;
  size_t before = 0;
};

struct ButtonCase {
  const char* name;
  const char* button;
  Answer answer;
  bool neverAgain;
  bool opensStore;
};

class RatePopupButtons : public RatePopupView, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(RatePopupButtons, CloseThenNotify) {
  const auto& c = GetParam();
  int closed = 0;
  popup.ForceShow([&closed] { ++closed; });
  ASSERT_TRUE(rt->FindByPath("RateGamePopup/Window"));
  ASSERT_TRUE(Press(c.button));
  EXPECT_FALSE(Press(c.button)) << "no second answer while it closes";
  EXPECT_EQ(answers, (std::vector<Answer>{c.answer}));
  EXPECT_EQ(closed, 0) << "the closing animation runs first";
  Seconds(0.3);
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(popup.visible);
  EXPECT_FALSE(rt->FindByPath("RateGamePopup"));
  // Of the four answers, just Yes stores the never-show key and opens the store; the other three
  // leave the popup free to come back.
  EXPECT_EQ(engine::Settings::GetInt(RateGamePopup::kNeverShowKey, 0), c.neverAgain ? 1 : 0);
  EXPECT_EQ(Opened(), c.opensStore ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(YesNo, RatePopupButtons,
                         ::testing::Values(ButtonCase{"Yes", "YesButton", Answer::Yes, true, true},
                                           ButtonCase{"No", "NoButton", Answer::No, false, false},
                                           ButtonCase{"Close", "CloseButton", Answer::Close, false, false},
                                           ButtonCase{"Later", "LaterButton", Answer::Later, false, false}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(RatePopupView, StarPopupOpensTheStoreOnlyFromTheMinimum) {
  ASSERT_TRUE(RateGamePopup::ParseSettings(nlohmann::json::parse(R"({"type":"stars","minStars":4})"),
                                           popup.settings));
  for (int stars : {2, 4}) {
    // The round with 2 stars sets this key too; deleting it makes the check below prove that the
    // current round wrote it.
    engine::Settings::DeleteKey(RateGamePopup::kNeverShowKey);
    size_t opened = Opened();
    popup.ForceShow();
    ASSERT_FALSE(rt->FindByPath("RateGamePopup/Window/YesButton"));
    ASSERT_TRUE(Press("SendButton"));  // nothing chosen: it stays
    EXPECT_TRUE(popup.visible);
    ASSERT_TRUE(Press("Star" + std::to_string(stars)));
    ASSERT_TRUE(Press("SendButton"));
    Seconds(0.3);
    EXPECT_FALSE(popup.visible);
    EXPECT_EQ(engine::Settings::GetInt(RateGamePopup::kNeverShowKey, 0), 1);
    // Sending 2 stars ends the asking for good but opens nothing; 4 reaches minStars and opens the
    // store once.
    EXPECT_EQ(Opened() - opened, stars >= 4 ? 1u : 0u) << stars << " stars";
  }
}

TEST_F(RatePopupView, SettingsOfTheWrongShapeAreRefusedWhole) {
  RateGamePopup::Settings s;
  for (const char* bad :
       {R"({"type":"thumbs"})", R"({"minStars":9})", R"({"firstShowLaunch":"3"})", R"([1])"})
    EXPECT_FALSE(RateGamePopup::ParseSettings(nlohmann::json::parse(bad), s)) << bad;
  // The same object went through all four refused documents, so its defaults prove that a refusal
  // writes nothing into it.
  EXPECT_EQ(s.type, rate::PopupType::YesNo);
  EXPECT_EQ(s.firstShowLaunch, 3);
}

TEST_F(RatePopupView, StaysOverASceneChangeUntilAnswered) {
  popup.ForceShow();
  // Loading a scene would normally take the old scene's objects away; the press below finds the
  // button only if the popup lives through it.
  rt->LoadScene("Menu");
  Seconds(0.1);
  ASSERT_TRUE(Press("LaterButton"));
  Seconds(0.3);
  EXPECT_FALSE(popup.visible);
}

}  // namespace
