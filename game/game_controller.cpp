/*
 * Runs one level from set-up to its end panel. OnCreate loads the weapon catalogue and picks the
 * start marker, Start places the player and fits the weapon, and Update tests the end conditions.
 * The first condition met sets isGameover, which shuts out the others, and a delayed call then
 * opens the loss or the win panel. Ammunition numbers arrive through ReportAmmo, and enemy counts
 * are read from EnemySpawner's static counters.
 */
#include "game/game_controller.h"

#include "ads/monetization_manager.h"
#include "common/music_controller.h"
#include "common/sound_controller.h"
#include "common/wait_script.h"
#include "game/enemy_spawner.h"
#include "game/level_rules.h"
#include "menus/main_menu_new.h"
#include "platform/engine/app.h"
#include "platform/engine/arith.h"
#include "platform/engine/log.h"
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "platform/rate/rate_popup.h"
#include "platform/remote/analytics.h"
#include "progress/prefs.h"
#include "services/app_store_config.h"

using engine::Log;
using engine::Settings;

engine::Ref<GameController> GameController::myInstance;
int32_t GameController::positionIndex = 0;

namespace {
constexpr float kEndDelay = 2.0f;        // real seconds from an end condition to its panel
constexpr float kRestartDelay = 0.4f;    // real seconds from Restart to the reload
constexpr float kMarkerLifetime = 5.0f;  // real seconds the start markers stay
const char* const kMenuScene = "mainMenuScene";
const char* const kSeparator = " \\ ";

// Asked once, as an end panel opens, so a request that finishes later does not bring the promotion
// up on that panel.
bool CrossPromoReady() {
  return AppStoreConfig::instance->_mustPromoteNewGame && AppStoreConfig::instance->requestIsDone;
}
}  // namespace

// [SECTION] Instance

GameController* GameController::Instance() {
  // The static Ref is only a cache: when it reads empty, as before the first use, the scene is
  // searched again.
  if (!myInstance) myInstance = engine::FindComponent<GameController>();
  return myInstance.get();
}

// [SECTION] Set-up

void GameController::OnCreate() {
  // The kit gets a finder instead of a pointer, so a lookup after a reload can reach the
  // controller that is alive then.
  kit::SetLevelLinkFinder([]() -> kit::LevelLink* { return GameController::Instance(); });
  loading->SetActive(true);
  weaponsInfo = WeaponsInfo::LoadCatalogue();
  gameOver->SetActive(false);
  isGameover = false;
  // EnemySpawner::Spawn reads this index to choose its zones, so it must be set before the batch
  // is made.
  positionIndex = CalcPlayerPosition();
}

void GameController::Start() {
  MusicController::Music->lowVolume();
  PositioningPlayer();
  // Must come before the three weapon steps below, which all reach the weapons through player.
  player = engine::FindComponent<kit::Player>();
  SetupWeapon();
  SelectWeapon();
  GetPrefsStoreSelectionWeapons();
  totalEnemies = EnemySpawner::enemiesShouldDie;
  MonetizationManager::instance->DestroyInGameBanner();
  loading->SetActive(false);
}

// [SECTION] Every frame

void GameController::Update() {
  player->walker->sprintActive = player->input->sprintHold;
  float hp = player->HitPoints;

  // The limit is 1, not 0, to agree with the HUD: 0.6 hit points are displayed as 0 and count as
  // dead.
  if (hp < 1.0f && !isGameover) {
    // Set now and not in GameOver, because Update keeps running during the delay and would
    // schedule another panel every frame.
    isGameover = true;
    gameOverText->text = "YOU ARE DEAD";
    WaitScript::WaitSecs(*this, kEndDelay, [this] { GameOver(); });
  }
  // Magazine and reserve must both be empty: 0 bullets with 30 in reserve only calls for a reload.
  // If the player also died on this frame, the flag is already set and the death text stays.
  if (bulletsLeft <= 0 && ammoLeft <= 0 && !isGameover) {
    isGameover = true;
    gameOverText->text = "OUT OF AMMO";
    WaitScript::WaitSecs(*this, kEndDelay, [this] { GameOver(); });
  }
  // Tested last, so dying on the same frame as the last enemy is a loss.
  if (EnemySpawner::_aliveEnemies == 0 && !isGameover) {
    isGameover = true;
    WaitScript::WaitSecs(*this, kEndDelay, [this] { LevelComplete(); });
  }

  // Hit points shown truncated toward zero (NaN shows 0, infinities clamp).
  Show(*healthText, healthShown_, engine::TruncToInt(hp), 0, false);
  Show(*ammo_bulletsText, ammoShown_, bulletsLeft, ammoLeft, true);
  Show(*enemiesText, enemiesShown_, EnemySpawner::_killedEnemies, totalEnemies, true);
  // The colour follows the reserve alone, whatever the magazine holds: 21 is white, 20 yellow, 10
  // red.
  if (ammoLeft <= 10) {
    ammo_bulletsText->color = kRed;
  } else if (ammoLeft <= 20) {
    ammo_bulletsText->color = kYellow;
  } else {
    ammo_bulletsText->color = kWhite;
  }
  if (hp <= 20.0f) healthText->color = kRed;
}

void GameController::Show(engine::ui::Text& label, HudNumbers& last, int32_t a, int32_t b, bool pair) {
  // made covers the first call. Without it, a first value of 0 on a blank label would match the
  // initial record and never be written.
  if (last.made && last.a == a && last.b == b && label.text == last.text) return;
  last.text = pair ? std::to_string(a) + kSeparator + std::to_string(b) : std::to_string(a);
  last.a = a;
  last.b = b;
  last.made = true;
  label.text = last.text;
}

// Only stores the numbers; Update judges and displays them when it next runs.
void GameController::ReportAmmo(int32_t bullets, int32_t ammo) {
  bulletsLeft = bullets;
  ammoLeft = ammo;
}

// [SECTION] End panels

void GameController::GameOver() {
  auto& ads = *MonetizationManager::instance;
  gameOver->SetActive(true);
  if (!ads.inGameBannerView()) ads.RequestInGameBanner();
  HUD->SetActive(false);
  ads.ShowInGameBanner();
  gameOverCrossPromo->SetActive(CrossPromoReady());
}

void GameController::LevelComplete() {
  auto& ads = *MonetizationManager::instance;
  if (!ads.inGameBannerView()) ads.RequestInGameBanner();
  ads.ShowInGameBanner();

  int32_t n = level.level;
  Prefs& prefs = *Prefs::Instance();
  // The level won and its reward land together or not at all: a kill or a failed
  // write never leaves the level recorded as won with its reward unpaid. Cash stops at
  // the 32-bit limits instead of wrapping round to a negative balance.
  Prefs::AddCash(winReward, [n] {
    // When the stored level is already as high, nothing is written and the step still succeeds:
    // replaying level 3 with 5 stored keeps the 5.
    return n <= engine::Settings::GetInt("LastLevelComplete", 0) ||
           engine::Settings::SetInt("LastLevelComplete", n);
  });
  gameWinCrossPromo->SetActive(CrossPromoReady());
  winCash->text = "CASH REWARD\t\t\t" + std::to_string(winReward);
  // What the store holds: a win that could not be saved shows the balance unchanged.
  totalCash->text = std::to_string(prefs.CurrentCash());
  gameWin->SetActive(true);
  HUD->SetActive(false);

  if (level_rules::IsForcedRateLevel(n)) {
    // The banner shown above comes down again on these levels, ahead of the rating popup.
    ads.DestroyInGameBanner();
    rate::RateGamePopup::Instance().ForceShow();
  }
  if (level_rules::IsLoggedLevel(n)) {
    std::string event = level_rules::LevelEventName(n);
    remote::Analytics::LogEvent(event);
    Log::Write(event);
  }
}

void GameController::ForceWinGame() {
  // Once the level is decided (won, lost, or already forced) there is nothing to force:
  // the reward is paid at most once, and never after a loss.
  if (isGameover) return;
  isGameover = true;
  WaitScript::WaitSecs(*this, kEndDelay, [this] { LevelComplete(); });
}

void GameController::DestroyAllEnemies() {
  // The kit's damage component raises its died event when a live enemy is destroyed,
  // so the spawner still counts every one of them and the level can be won.
  for (auto* o : engine::FindObjectsWithTag("Flesh")) engine::Destroy(o);
}

// [SECTION] Panel actions

void GameController::Restart() {
  SoundController::Sound->Click();
  MonetizationManager::instance->DestroyInGameBanner();
  MonetizationManager::instance->ShowInGamentersticialAd();
  MainMenuNew::isNextPressed = false;
  // Undoes the 0 set by pauseGame, so a restart from the pause panel does not carry a stopped
  // clock into the reload.
  engine::Time::SetTimeScale(1.0f);
  loading->SetActive(true);
  // Only the kill count is cleared. Zeroing _aliveEnemies as well would meet the win test in
  // Update while the reload is pending.
  EnemySpawner::_killedEnemies = 0;
  WaitScript::WaitSecs(*this, kRestartDelay, [this] { startScene(); });
}

void GameController::Next() {
  SoundController::Sound->Click();
  MonetizationManager::instance->ShowInGamentersticialAd();
  // Next, Menu and WeaponsPanel all load the same scene, and these static flags carry the player's
  // choice across the load.
  MainMenuNew::isNextPressed = true;
  engine::Time::SetTimeScale(1.0f);
  engine::Scenes::LoadScene(kMenuScene);
}

void GameController::Menu() {
  SoundController::Sound->Click();
  MonetizationManager::instance->ShowInGamentersticialAd();
  MainMenuNew::isNextPressed = false;
  engine::Time::SetTimeScale(1.0f);
  engine::Scenes::LoadScene(kMenuScene);
}

void GameController::WeaponsPanel() {
  SoundController::Sound->Click();
  MainMenuNew::isWeaponPressed = true;
  engine::Time::SetTimeScale(1.0f);
  engine::Scenes::LoadScene(kMenuScene);
}

void GameController::Quit() {
  SoundController::Sound->Click();
  engine::Application::Quit();
}

void GameController::OpenCrossPromoGameUrl() {
  remote::Analytics::LogEvent("CALL_CP_EndGame_Ck");
  SoundController::Sound->Click();
  AppStoreConfig::OpenPromotedGame();
}

void GameController::startScene() {
  engine::Scenes::LoadScene(engine::Scenes::GetActiveScene().name);
}

void GameController::pauseGame() {
  SoundController::Sound->Click();
  engine::Time::SetTimeScale(0.0f);
  pausePanel->SetActive(true);
  HUD->SetActive(false);
}

void GameController::resumeGame() {
  SoundController::Sound->Click();
  engine::Time::SetTimeScale(1.0f);
  pausePanel->SetActive(false);
  HUD->SetActive(true);
}

// [SECTION] Player placement

int32_t GameController::CalcPlayerPosition() {
  int32_t n = level.level;
  Log::Write("CURRENT LEVEL_______" + std::to_string(n));
  // This remainder is only logged; the index returned comes from MarkerIndex.
  Log::Write("RESTO CURRENT LEVEL_______" + std::to_string(engine::TruncRem(n, 24)));
  return level_rules::MarkerIndex(n);
}

void GameController::PositioningPlayer() {
  // Needs positionIndex within playerPosition and a marker that still exists, so it has to run
  // before the markers are destroyed.
  fpsPlayerScript->transform().SetPosition(
      playerPosition[static_cast<size_t>(positionIndex)]->transform().position());
  WaitScript::WaitSecs(*this, kMarkerLifetime, [this] { destroyPositionsAfterAllocation(); });
}

void GameController::destroyPositionsAfterAllocation() {
  for (auto& marker : playerPosition) engine::Destroy(marker);
}

// [SECTION] Weapon loadout

const Weapon& GameController::EquippedWeapon() {
  int32_t selected = Prefs::Instance()->SelectedWeapon();
  // The negative test must precede the cast to size_t, which would turn -1 into a huge index.
  if (selected < 0 || selected >= static_cast<int32_t>(weaponsInfo->weapons.size())) {
    if (!warnedSelection_) {
      warnedSelection_ = true;
      Log::Write("SelectedWeapon " + std::to_string(selected) +
                 " is not in the weapon catalogue; using weapon 0");
    }
    selected = 0;
  }
  return *weaponsInfo->weapons[static_cast<size_t>(selected)];
}

kit::WeaponBehavior* GameController::GetWeaponBehavior(const std::string& name) const {
  // Weapons are matched by object name, so a catalogue assetName has to equal it exactly. Without
  // a match the result is null, and SetupWeapon and SelectWeapon then leave the kit's weapons as
  // they are.
  for (const auto& w : player->weapons->weaponOrder)
    if (w && w->name() == name) return w->GetComponent<kit::WeaponBehavior>();
  return nullptr;
}

void GameController::SetupWeapon() {
  const Weapon& w = EquippedWeapon();
  Log::Write("SELECTED WEAPON________" + w.assetName);
  kit::WeaponBehavior* b = GetWeaponBehavior(w.assetName);
  if (!b) return;
  // All three magazine fields take the catalogue size, so the level starts with a full magazine
  // and the reserve comes on top of it.
  b->bulletsLeft = w.magazineSize;
  b->bulletsPerClip = w.magazineSize;
  b->bulletsToReload = w.magazineSize;
  b->ammo = w.ammo;
  // The fraction is dropped, not rounded: 34.9 becomes 34.
  b->damage = engine::TruncToInt(w.damage);
  b->shotSpread = w.inaccuracy;
}

void GameController::SelectWeapon() {
  kit::WeaponBehavior* b = GetWeaponBehavior(EquippedWeapon().assetName);
  if (b) engine::StartSequence(*this, player->weapons->SelectWeapon(b->weaponNumber, false, false));
}

void GameController::GetPrefsStoreSelectionWeapons() {
  const auto& order = player->weapons->weaponOrder;
  // Catalogue weapon i belongs to slot i + 1, and slot 0 keeps its cycleSelect. With 4 slots, i
  // runs from 0 to 2. Writing the test as i + 1 < size also holds for an empty list, where size -
  // 1 would wrap round to a huge number.
  for (size_t i = 0; i + 1 < order.size(); ++i)
    order[i + 1]->GetComponent<kit::WeaponBehavior>()->cycleSelect =
        Prefs::Instance()->HasWeapon(static_cast<int>(i));
}
