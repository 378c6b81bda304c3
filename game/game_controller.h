#pragma once
// The referee of one level in the mission scene "Level_SPAWN": sets the level up
// (panels, weapon catalogue, start marker, equipped weapon), tests the three end
// conditions every frame (dead, out of ammunition, no enemy alive - in that order),
// keeps the HUD current, and ends in the loss or the win panel 2 s of real time
// later; a win pays `winReward` into the stored cash and raises "LastLevelComplete".
//
// Also the player placement (start marker from the level number) and the in-level
// weapon loadout (catalogue statistics into the kit weapon, owned weapons only).
//
// It is the kit's LevelLink: the active kit weapon reports its magazine and reserve
// into bulletsLeft / ammoLeft every frame through GameController::Instance().
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/level_context.h"
#include "platform/engine/object.h"
#include "platform/engine/ui/ui.h"
#include "platform/kit/kit.h"
#include "progress/weapons_info.h"

class GameController : public engine::Component, public kit::LevelLink {
 public:
  engine::ObjectRef HUD;
  engine::ObjectRef gameOver;
  engine::ObjectRef gameOverCrossPromo;
  engine::ObjectRef gameWin;
  engine::ObjectRef gameWinCrossPromo;
  engine::ObjectRef loading;
  engine::ObjectRef pausePanel;
  engine::Ref<engine::ui::Text> gameOverText;
  engine::Ref<engine::ui::Text> healthText;
  engine::Ref<engine::ui::Text> enemiesText;
  engine::Ref<engine::ui::Text> ammo_bulletsText;
  engine::Ref<engine::ui::Text> winCash;
  engine::Ref<engine::ui::Text> totalCash;
  engine::Ref<kit::Player> player;  // found on the first frame
  static engine::Ref<GameController> myInstance;
  int32_t winReward = 0;
  bool isGameover = false;
  int32_t bulletsLeft = 0;
  int32_t ammoLeft = 0;
  int32_t totalEnemies = 0;
  std::shared_ptr<WeaponsInfo> weaponsInfo;
  engine::ObjectRef fpsPlayerScript;
  std::vector<engine::ObjectRef> playerPosition;
  static int32_t positionIndex;
  LevelContext level;  // handed over by the mission scene before creation

  // The live controller of the loaded scene, or nullptr.
  static GameController* Instance();

  void OnCreate() override;
  void Start() override;
  void Update() override;

  // kit::LevelLink
  void ReportAmmo(int32_t bullets, int32_t ammo) override;

  void GameOver();
  void LevelComplete();
  void Restart();
  void Next();
  void Menu();
  void WeaponsPanel();
  void Quit();
  void pauseGame();
  void resumeGame();
  void OpenCrossPromoGameUrl();
  void ForceWinGame();
  void DestroyAllEnemies();
  void startScene();

  // Player placement.
  int32_t CalcPlayerPosition();
  void PositioningPlayer();
  void destroyPositionsAfterAllocation();

  // Weapon loadout.
  kit::WeaponBehavior* GetWeaponBehavior(const std::string& name) const;
  void SetupWeapon();
  void SelectWeapon();
  void GetPrefsStoreSelectionWeapons();

  // HUD colours of the ammunition text, by reserve.
  static constexpr engine::Color kRed{1.0f, 0.0f, 0.0f, 1.0f};
  static constexpr engine::Color kYellow{1.0f, 235.0f / 255.0f, 4.0f / 255.0f, 1.0f};
  static constexpr engine::Color kWhite{1.0f, 1.0f, 1.0f, 1.0f};

 private:
  // The catalogue entry of the equipped weapon; weapon 0 when the stored number is
  // outside the catalogue (logged once per level; the stored value is kept).
  const Weapon& EquippedWeapon();
  bool warnedSelection_ = false;
  // A HUD text and the two numbers it was last made from: the numbers change a few
  // times a level, so the text is made again only when they do (or when something
  // else wrote to it meanwhile).
  struct HudNumbers {
    bool made = false;
    int32_t a = 0, b = 0;
    std::string text;
  };
  void Show(engine::ui::Text& label, HudNumbers& last, int32_t a, int32_t b, bool pair);
  HudNumbers healthShown_, ammoShown_, enemiesShown_;
};
