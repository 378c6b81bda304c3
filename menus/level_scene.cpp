/*
 * Fills a fixed grid of buttons with one page of level numbers and sets the lock, tint and
 * highlight from the stored progress. Enabling the object parses the colours first, then picks the
 * page holding the next level to win and relabels. The previous and next handlers move
 * m_currentLevelIndex and relabel again. UpgradeTxtLevls rereads the progress on each run, so a
 * new win shows at the next relabelling, but it leaves the page where it is.
 */
#include "menus/level_scene.h"

#include <algorithm>
#include <string>

#include "menus/level_button.h"
#include "platform/engine/arith.h"
#include "platform/engine/store.h"
#include "platform/engine/ui/color_utility.h"

using engine::ui::Animator;
using engine::ui::Button;
using engine::ui::ColorUtility;
using engine::ui::Image;
using engine::ui::Text;

LevelScene::UpgradeTxts LevelScene::OnTxtsUpgraded;

namespace {
// Gives null for a slot beyond the vector, so a grid with fewer parts than buttonsPerIndex is
// still filled.
template <class T>
T* SlotOf(const std::vector<engine::Ref<T>>& slots, int32_t j) {
  if (j < 0 || static_cast<size_t>(j) >= slots.size()) return nullptr;
  return slots[static_cast<size_t>(j)].get();
}
}  // namespace

void LevelScene::ParseColors() {
  myOrangeColor = ColorUtility::Parse("#404040FF");
  myGreenColor = ColorUtility::Parse("#0091FFFF");
  myBlueGrayColor = ColorUtility::Parse("#677795FF");
}

void LevelScene::OnEnable() {
  ParseColors();
  GetLastLevelComplete();
  m_currentLevelIndex = PageOfNextLevel();
  SetLevelText(m_currentLevelIndex);
  UpgradeTxtLevls();
}

void LevelScene::Start() {
  UpgradeTxtLevls();
}

// The saturating add keeps a stored 2147483647 from overflowing, and a negative stored value still
// gives level 1.
void LevelScene::GetLastLevelComplete() {
  if (engine::Settings::HasKey("LastLevelComplete"))
    nextLevelToComplete =
        std::max(kFirstLevel, engine::SatAdd(engine::Settings::GetInt("LastLevelComplete", 0), 1));
  else
    nextLevelToComplete = 1;
}

int32_t LevelScene::PageOfNextLevel() const {
  if (buttonsPerIndex <= 0) return 0;
  // With 20 buttons, next level 20 gives 19 / 20 = page 0, and level 21 gives page 1.
  return std::min((nextLevelToComplete - 1) / buttonsPerIndex, LastPage());
}

int32_t LevelScene::LastPage() const {
  return buttonsPerIndex <= 0 ? 0 : (kLastLevel - 1) / buttonsPerIndex;
}

void LevelScene::SetLevelText(int32_t levelIndex) {
  if (auto* t = levelText.get()) t->text = std::to_string(levelIndex);
}

void LevelScene::UpgradeTxtLevls() {
  GetLastLevelComplete();
  // With 20 buttons the last page is 107374182 and starts after level 2147483640, so slots 0 to 6
  // show levels and 13 are hidden.
  for (int32_t j = 0; j < buttonsPerIndex; ++j) {
    // 64-bit: the last page runs past the last level, and those slots stay hidden.
    int64_t wide = int64_t{buttonsPerIndex} * m_currentLevelIndex + j + 1;
    bool past = wide < kFirstLevel || wide > kLastLevel;
    int32_t n = past ? kLastLevel : static_cast<int32_t>(wide);
    if (auto* label = SlotOf(levelTextx, j)) {
      label->text = past ? "" : std::to_string(n);
      if (labelFontSize > 0.0f) label->fontSize = FitFontSize(label->text, labelFontSize, labelWidth);
    }
    Button* button = SlotOf(levelButtonx, j);
    if (button) {
      button->object().SetActive(!past);
      // The button carries the number it shows.
      if (auto* lb = button->object().GetComponent<LevelButton>()) lb->num = past ? 0 : n;
    }
    // A hidden slot keeps its old lock, tint and highlight until it next shows a level.
    if (past) continue;
    Image* tint = button ? button->object().GetComponent<Image>() : nullptr;
    bool locked = n > nextLevelToComplete;
    if (auto* lock = SlotOf(levelLockedx, j)) lock->object().SetActive(locked);
    if (button) button->interactable = !locked;
    if (tint) tint->color = locked ? myBlueGrayColor : myOrangeColor;
    Animator* highlight = button ? button->object().GetComponent<Animator>() : nullptr;
    if (n == nextLevelToComplete) {
      if (tint) tint->color = myGreenColor;
      if (highlight) highlight->SetEnabled(true);
    } else if (highlight) {
      highlight->SetEnabled(false);
    }
  }
  OnTxtsUpgraded.Raise();
}

float LevelScene::FitFontSize(const std::string& text, float fontSize, float width) {
  if (text.empty() || width <= 0.0f) return fontSize;
  // Ten digits in a width of 100 allow 100 / (10 x 0.72), about 13.9, used only when below
  // fontSize.
  return std::min(fontSize, width / (static_cast<float>(text.size()) * kDigitEm));
}

void LevelScene::ShowPreviousLevels() {
  // An index beyond the last page is brought back to it before the step, so the result is the page
  // before the last.
  m_currentLevelIndex = std::max(0, std::min(m_currentLevelIndex, LastPage()) - 1);
  SetLevelText(m_currentLevelIndex);
  UpgradeTxtLevls();
}

void LevelScene::ShowNextLevels() {
  m_currentLevelIndex = std::min(engine::SatAdd(m_currentLevelIndex, 1), LastPage());
  SetLevelText(m_currentLevelIndex);
  UpgradeTxtLevls();
}

void LevelScene::GetCurrLvlIndx() {
  GetLastLevelComplete();
  m_currentLevelIndex = PageOfNextLevel();
  SetLevelText(m_currentLevelIndex);
}

// Only the image's opacity changes, not whether the control can be pressed; the page limits come
// from the clamps in ShowPreviousLevels and ShowNextLevels.
void LevelScene::SetControlOpacity(const engine::ObjectRef& control, float opacity) {
  if (!control) return;
  if (auto* img = control->GetComponent<Image>()) img->opacity = opacity;
}

void LevelScene::EnablePrevLevelButton() {
  SetControlOpacity(prevLevelButton, 1.0f);
}
void LevelScene::EnableNextLevelButton() {
  SetControlOpacity(nextLevelButton, 1.0f);
}
void LevelScene::DisablePrevLevelButton() {
  SetControlOpacity(prevLevelButton, kDisabledOpacity);
}
void LevelScene::DisableNextLevelButton() {
  SetControlOpacity(nextLevelButton, kDisabledOpacity);
}
