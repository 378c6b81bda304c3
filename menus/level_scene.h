#pragma once
// The level list of the main menu: a paged grid of numbered level buttons.
//
// Levels unlock strictly in order: every level up to one above the highest level
// won ("LastLevelComplete") is playable, the rest are locked. The next level to win
// is tinted and animated. A page holds `buttonsPerIndex` buttons; page 0 shows
// levels 1..20, and the pages end with the one that holds level 2147483647 (its
// later slots are hidden). Each level button is handed the number it shows.
#include <cstdint>
#include <vector>

#include "platform/engine/event.h"
#include "platform/engine/object.h"
#include "platform/engine/ui/ui.h"

class LevelScene : public engine::Component {
 public:
  // Raised (no arguments) after every relabelling of the page.
  using UpgradeTxts = engine::Event<>;
  static UpgradeTxts OnTxtsUpgraded;

  // Page controls; their image's opacity shows whether they are enabled.
  engine::ObjectRef prevLevelButton;
  engine::ObjectRef nextLevelButton;
  // Page header: shows the page index (0 on the first page).
  engine::Ref<engine::ui::Text> levelText;
  // One entry per level button slot, in grid order.
  std::vector<engine::Ref<engine::ui::Text>> levelTextx = std::vector<engine::Ref<engine::ui::Text>>(20);
  std::vector<engine::Ref<engine::ui::Image>> levelLockedx = std::vector<engine::Ref<engine::ui::Image>>(20);
  std::vector<engine::Ref<engine::ui::Button>> levelButtonx =
      std::vector<engine::Ref<engine::ui::Button>>(20);
  int32_t buttonsPerIndex = 20;
  int32_t m_currentLevelIndex = 0;      // current page, 0-based
  int32_t nextLevelToComplete = 0;      // highest level won + 1
  engine::Color myOrangeColor{1.0f};    // unlocked
  engine::Color myGreenColor{1.0f};     // the next level to win
  engine::Color myBlueGrayColor{1.0f};  // locked
  // Number labels shrink to fit: a label's font size is at most labelFontSize and
  // small enough for its text to fit labelWidth canvas units (scene data; 0 leaves
  // the labels' font size alone). Levels run to 2147483647.
  float labelFontSize = 0.0f;
  float labelWidth = 0.0f;
  // Width of a digit in the bold UI face, in ems (DejaVu Sans Bold: 0.696).
  static constexpr float kDigitEm = 0.72f;
  static float FitFontSize(const std::string& text, float fontSize, float width);

  static constexpr int32_t kFirstLevel = 1;
  static constexpr int32_t kLastLevel = 2147483647;
  // The page that holds the last level: paging stops there.
  int32_t LastPage() const;

  void OnEnable() override;
  void Start() override;

  void GetLastLevelComplete();
  void SetLevelText(int32_t levelIndex);
  // Relabels and re-locks the current page, then raises OnTxtsUpgraded.
  void UpgradeTxtLevls();
  void ShowPreviousLevels();
  void ShowNextLevels();
  // Recomputes the page of the next level to win and shows it, without relabelling.
  void GetCurrLvlIndx();
  void EnablePrevLevelButton();
  void EnableNextLevelButton();
  void DisablePrevLevelButton();
  void DisableNextLevelButton();

  // Opacity of a dimmed page control: 40 of 255.
  static constexpr float kDisabledOpacity = 40.0f / 255.0f;

 private:
  void ParseColors();
  int32_t PageOfNextLevel() const;
  static void SetControlOpacity(const engine::ObjectRef& control, float opacity);
};
