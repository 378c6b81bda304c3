// "Level_SPAWN" (build index 2): the mission arena every level is played in.
//
// Root objects, in scene order (Updates run in this order, so the player's active
// weapon reports its ammunition before the controller's per-frame step):
//   Arena             kit::ArenaHost with assets/Maps/arena.json
//   PlayerPositions   Marker0 .. Marker23, the start markers of the arena file
//   SpawnZones        Zone0 .. Zone23 (SubEnemySpawner), the spawn zones of the arena file
//   HUD         [1]   TouchControls (the touch layout, shown while touch is in use; its
//                     Buttons carry a ButtonPad, its own Pause button is hidden), then
//                     HealthText, AmmoBulletsText, EnemiesText, PauseButton.
//                     Created before the player so the rig comes first; filled after the
//                     controller exists. Hidden with its touch controls while a panel shows.
//   InputRig          input::InputRig: the look and move axes, the buttons, Esc / pause
//   Player            the kit's player, driven by kit::HumanInput over the rig (the
//                     headless runs and `tarvion --bot` swap in kit::BotInput after load);
//                     SmoothMouseLook on its Camera; weaponOrder = Sidearm (slot 0, no
//                     catalogue weapon), then one weapon per catalogue entry, named by its
//                     asset name
//   GameController    GameController; PauseOnReturn (the pause panel after a lost focus,
//                     a hidden page or the rotate cover)
//   EnemySpawner      EnemySpawner: ObjectSpawn[0] hunter, [1] soldier; MaxObject 20
//   PausePanel  [10]  ResumeButton, RestartButton, MenuButton, QuitButton
//   GameOver    [10]  GameOverText, RestartButton, MenuButton, WeaponsButton, CrossPromo
//   GameWin     [10]  WinCash, TotalCash, NextButton, RestartButton, MenuButton, WeaponsButton, CrossPromo,
//                     DoubleRewardButton and RewardedMsg (DoubleCoinsWinBtn on the panel)
//   MessageCanvas [15] MessageCanvas; MsgPopup with Heading, Description, OKButton, WeaponsButton
//   Loading     [20]  the cover shown while the level sets itself up and before a restart
#include "scenes/level_scene.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "ads/ad_buttons.h"
#include "controls/button_pad.h"
#include "controls/smooth_mouse_look.h"
#include "game/combat_feedback.h"
#include "game/enemy_spawner.h"
#include "game/game_controller.h"
#include "game/level_audio.h"
#include "game/level_context.h"
#include "game/message_canvas.h"
#include "platform/engine/app.h"
#include "platform/engine/cover.h"
#include "platform/engine/log.h"
#include "platform/engine/runtime.h"
#include "platform/input/input.h"
#include "platform/input/rig.h"
#include "platform/input/touch_controls.h"
#include "platform/kit/arena.h"
#include "platform/kit/balance.h"
#include "platform/kit/human_input.h"
#include "platform/kit/kit.h"
#include "progress/prefs.h"
#include "progress/weapons_info.h"
#include "scenes/menu_ui.h"
#include "scenes/scenes.h"

namespace scenes {
namespace {

using namespace menu_ui;
using engine::ObjectRef;
using engine::Ref;

// The player and its weapons from the catalogue (magazine, reserve, damage, spread)
// and the kit balance (hit points, the sidearm, each weapon's handling).
kit::PlayerDef MakePlayerDef(const WeaponsInfo& catalogue, const kit::Balance& balance) {
  kit::PlayerDef def;
  def.name = "Player";
  def.hitPoints = balance.playerHitPoints;
  // Slot 0 is the kit's own first slot: no catalogue weapon, never switched to.
  def.weapons.push_back(balance.sidearm);
  for (const auto& w : catalogue.weapons) {
    const kit::Handling& h = balance.HandlingFor(w->assetName);
    kit::WeaponDef wd;
    wd.name = w->assetName;
    wd.bulletsPerClip = w->magazineSize;
    wd.bulletsToReload = h.shellByShell ? 1 : -1;
    wd.ammo = w->ammo;
    wd.damage = static_cast<int32_t>(w->damage);
    wd.shotSpread = w->inaccuracy;
    wd.fireRate = h.fireRate;
    wd.reloadTime = h.reloadTime;
    wd.projectiles = h.projectiles;
    wd.automatic = h.automatic;
    wd.recoil = h.recoil;
    wd.range = h.range;
    wd.loudness = h.loudness;
    def.weapons.push_back(wd);
  }
  // The free starting weapon is up while the equipped one is being selected.
  def.startWeapon = 1;
  // The scene puts the game's own look on the camera.
  def.simpleLook = false;
  return def;
}

// [SECTION] Player controls

// Smoothing suits a hand on a mouse or a screen. The autopilot and scripted runs
// (swapped in for kit::HumanInput after load) set the view angles themselves and aim
// by where the camera points, so for them the view follows at once.
// The player's look settings apply at once, every frame: the look speed (the rig's
// look axes' scale), the inverted vertical look and the aim assist (on by default with
// touch controls, off with a mouse). The autopilot plays with neither.
class SmoothingForHumans : public engine::Component {
 public:
  Ref<kit::InputControl> input;
  Ref<SmoothMouseLook> look;
  Ref<input::InputRig> rig;
  void Update() override {
    if (!input || !look) return;
    bool human = dynamic_cast<kit::HumanInput*>(input->source.get()) != nullptr;
    look->shouldSlerp = human;
    Prefs* prefs = Prefs::Instance();
    if (!prefs) return;
    look->invertVerticalLook = human && prefs->InvertLook();
    if (human && rig) {
      float sensi = prefs->AimSensitivity();
      rig->Axis(input::kMouseX).scale = sensi;
      rig->Axis(input::kMouseY).scale = sensi;
    }
    if (auto* player = input->object().GetComponent<kit::Player>(); player && human)
      player->aimAssist.enabled = prefs->AimAssistOn(input::Input::ShowTouchControls());
  }
};

// The look on the player's camera: drag or mouse deltas (already scaled by the aim
// sensitivity on the rig's axes) times 2 degrees per unit, smoothed for a human.
void AddLook(Object& player, Ref<input::InputRig> rig) {
  Object* camera = player.Find("Camera");
  if (!camera) throw std::logic_error("Level_SPAWN: the kit's player has no Camera object");
  auto& follow = camera->AddComponent<SmoothingForHumans>();
  follow.rig = rig;
  auto& look = camera->AddComponent<SmoothMouseLook>();
  look.inputRig = rig;
  look.sensitivity = 2.0f;  // the kit copies it into sensitivityAmt (less while aiming)
  look.sensitivityAmt = 2.0f;
  look.smoothSpeed = 0.35f;
  // Placement keeps the player's facing, so every level starts looking east, down the
  // streets the start markers stand in (not at the wall behind marker 0).
  look.rotationX = 90.0f;
  camera->transform().localRotation = engine::YawPitch(look.rotationX, 0.0f);  // the view behind the briefing
  follow.input = player.GetComponent<kit::InputControl>();
  follow.look = look;
}

// The touch layout's buttons: a ButtonPad (carried, read by nobody) and no second
// pause button next to the HUD's.
void SetUpTouchButtons(Object& hud) {
  if (Object* buttons = hud.Find("TouchControls/Buttons")) {
    WireButtonPad(buttons->AddComponent<ButtonPad>());
    if (Object* pause = buttons->Find(input::kPause)) pause->SetActive(false);
  }
}

// The level is in play: not under the briefing, the loading cover or once it is decided.
bool InPlay(GameController* gc) {
  if (!gc || gc->isGameover) return false;
  auto shown = [](const engine::ObjectRef& o) { return o && o->activeInTree(); };
  if (shown(gc->gameOver) || shown(gc->gameWin) || shown(gc->loading)) return false;
  auto* briefing = engine::Runtime::Current().FindByPath(level_paths::kMsgPopup);
  return !(briefing && briefing->activeInTree());
}

// After a cover that may have taken the player away (a lost focus, a hidden page, the
// rotate cover), a level in play comes back under its pause panel.
class PauseOnReturn : public engine::Component {
 public:
  Ref<GameController> controller;
  void OnEnable() override {
    token_ = engine::Cover::onCleared().Subscribe([this](bool pause) {
      GameController* gc = controller.get();
      if (pause && InPlay(gc) && engine::Time::timeScale() > 0.0f) gc->pauseGame();
    });
  }
  void OnDisable() override { engine::Cover::onCleared().Unsubscribe(token_); }

 private:
  uint64_t token_ = 0;
};

// Esc (the rig's pause event) toggles the pause panel while the level is in play.
void WirePauseKey(input::InputRig& rig, Ref<GameController> ref) {
  rig.onPause.Subscribe([ref] {
    GameController* gc = ref.get();
    if (!InPlay(gc)) return;
    if (engine::Time::timeScale() > 0.0f)
      gc->pauseGame();
    else
      gc->resumeGame();
  });
}

// [SECTION] Panels

struct Panels {
  Object* hud;
  Object* pause;
  Object* gameOver;
  Object* gameWin;
  Object* loading;
};

// Hit and kill marks around the crosshair, and the pointers toward the last enemies.
void BuildCombatFeedback(Object& hud) {
  auto& feedback = hud.AddComponent<CombatFeedback>();
  auto marks = [&](const char* name, float size, float spread, float tick, Color color) {
    auto& mark = Rect(name, hud, kCenter, {0, 0}, {size, size});
    for (float dx : {-1.0f, 1.0f})
      for (float dy : {-1.0f, 1.0f})
        Panel("Tick", mark, kCenter, {dx * spread, dy * spread}, {tick, tick}, color, 2.0f);
    mark.SetActive(false);
    return Ref<ui::RectTransform>(*mark.GetComponent<ui::RectTransform>());
  };
  feedback.hitMarker = marks("HitMarker", 60, 11, 7, Hex("#FFFFFFFF"));
  feedback.killMark = marks("KillMark", 90, 19, 12, Hex("#FF3B30FF"));
  for (int i = 0; i < feedback.pointAtOrBelow; ++i) {
    auto& dot =
        Panel("EnemyPointer" + std::to_string(i), hud, kCenter, {0, 0}, {30, 30}, Hex("#FF3B30E6"), 15.0f);
    feedback.pointerTexts.push_back(Label("Distance", dot.object(), "", kCenter, {0, -30}, {90, 28},
                                          {20, palette::kText, ui::TextAlign::Center, true}));
    dot.object().SetActive(false);
    feedback.pointers.push_back(Ref<ui::RectTransform>(*dot.object().GetComponent<ui::RectTransform>()));
  }
}

void BuildHud(Object& hud, GameController& gc, Ref<GameController> ref) {
  auto& healthBox = Panel("HealthBox", hud, kTopLeft, {140, -48}, {240, 64}, palette::kPanel, 14.0f);
  Label("HealthLabel", healthBox.object(), "HP", {0.0f, 0.5f}, {40, 0}, {60, 50},
        {26, palette::kAccent, ui::TextAlign::Left, true});
  gc.healthText = Label("HealthText", hud, "100", kTopLeft, {170, -48}, {140, 56},
                        {40, palette::kText, ui::TextAlign::Left, true});

  Panel("EnemiesBox", hud, kTop, {0, -48}, {260, 64}, palette::kPanel, 14.0f);
  gc.enemiesText = Label("EnemiesText", hud, "0 \\ 0", kTop, {0, -48}, {240, 56},
                         {36, palette::kText, ui::TextAlign::Center, true});

  Panel("AmmoBox", hud, kBottomRight, {-160, 56}, {280, 72}, palette::kPanel, 14.0f);
  gc.ammo_bulletsText = Label("AmmoBulletsText", hud, "0 \\ 0", kBottomRight, {-160, 56}, {260, 64},
                              {40, palette::kText, ui::TextAlign::Center, true});

  // The crosshair is drawn by the renderer, with a gap that shows the weapon's spread.
  BuildCombatFeedback(hud);

  MakeButton(
      "PauseButton", hud, "II", kTopRight, {-60, -48}, {80, 64}, palette::kSteel, [ref] { ref->pauseGame(); },
      32.0f);
}

void BuildPausePanel(Object& panel, Ref<GameController> ref) {
  Backdrop(panel);
  auto& window = Panel("Window", panel, kCenter, {0, 0}, {520, 500}, palette::kPanel, 22.0f);
  Label("Title", window.object(), "PAUSED", kTop, {0, -50}, {480, 70},
        {44, palette::kAccent, ui::TextAlign::Center, true});
  MakeButton("ResumeButton", panel, "RESUME", kCenter, {0, 110}, {360, 80}, palette::kGreen,
             [ref] { ref->resumeGame(); });
  MakeButton("RestartButton", panel, "RESTART", kCenter, {0, 15}, {360, 76}, palette::kSteel,
             [ref] { ref->Restart(); });
  MakeButton("MenuButton", panel, "MENU", kCenter, {0, -80}, {360, 76}, palette::kSteel,
             [ref] { ref->Menu(); });
  MakeButton("QuitButton", panel, "QUIT", kCenter, {0, -175}, {360, 76}, palette::kRed,
             [ref] { ref->Quit(); })
      .object()
      .SetActive(engine::Application::canQuit());  // hidden in a browser tab
}

// A promoted-game entry; the controller shows it only while the promotion is ready.
Object& CrossPromoEntry(Object& panel, Ref<GameController> ref) {
  auto& b = MakeButton("CrossPromo", panel, "", kBottomRight, {-130, 110}, {200, 200}, palette::kPanelLight,
                       [ref] { ref->OpenCrossPromoGameUrl(); });
  auto& picture = Fill("Picture", b.object(), 10.0f).AddComponent<ui::Image>();
  picture.sprite = "PromoImage";
  Label("Caption", b.object(), "NEW GAME", kBottom, {0, -22}, {200, 36},
        {22, palette::kAccent, ui::TextAlign::Center, true});
  b.object().SetActive(false);
  return b.object();
}

void EndPanelButtons(Object& panel, Ref<GameController> ref, bool win) {
  float y = win ? -150.0f : -40.0f;
  if (win) {
    MakeButton(
        "NextButton", panel, "NEXT", kCenter, {0, -50}, {340, 88}, palette::kGreen, [ref] { ref->Next(); },
        40.0f);
  }
  MakeButton("RestartButton", panel, win ? "REPLAY" : "RETRY", kCenter, {-210, y - 10}, {200, 70},
             palette::kSteel, [ref] { ref->Restart(); });
  MakeButton("MenuButton", panel, "MENU", kCenter, {0, y - 10}, {200, 70}, palette::kSteel,
             [ref] { ref->Menu(); });
  MakeButton("WeaponsButton", panel, "WEAPONS", kCenter, {210, y - 10}, {200, 70}, palette::kSteel,
             [ref] { ref->WeaponsPanel(); });
}

void BuildGameOver(Object& panel, GameController& gc, Ref<GameController> ref) {
  Backdrop(panel, Hex("#3A0E0ACC"));
  Panel("Window", panel, kCenter, {0, 60}, {720, 340}, palette::kPanel, 22.0f);
  Label("Title", panel, "MISSION FAILED", kCenter, {0, 160}, {680, 60},
        {34, palette::kTextDim, ui::TextAlign::Center, true});
  gc.gameOverText = Label("GameOverText", panel, "", kCenter, {0, 80}, {680, 90},
                          {64, palette::kText, ui::TextAlign::Center, true});
  EndPanelButtons(panel, ref, false);
  gc.gameOverCrossPromo = CrossPromoEntry(panel, ref);
}

void BuildGameWin(Object& panel, GameController& gc, Ref<GameController> ref) {
  Backdrop(panel, Hex("#0A2A12CC"));
  Panel("Window", panel, kCenter, {0, 10}, {720, 520}, palette::kPanel, 22.0f);
  Label("Title", panel, "MISSION COMPLETE", kCenter, {0, 210}, {680, 70},
        {52, palette::kAccent, ui::TextAlign::Center, true});
  gc.winCash = Label("WinCash", panel, "", kCenter, {0, 130}, {600, 50},
                     {34, palette::kText, ui::TextAlign::Center, true});
  Label("TotalCashLabel", panel, "TOTAL CASH", kCenter, {-160, 70}, {300, 44},
        {28, palette::kTextDim, ui::TextAlign::Right, false});
  gc.totalCash = Label("TotalCash", panel, "", kCenter, {140, 70}, {260, 44},
                       {32, palette::kAccent, ui::TextAlign::Left, true});
  EndPanelButtons(panel, ref, true);
  gc.gameWinCrossPromo = CrossPromoEntry(panel, ref);
  // The double reward: a rewarded ad pays a fixed extra prize. The offer sits beside NEXT,
  // inside the window (its right edge lines up with WEAPONS'); the thank-you line sits
  // between the cash and NEXT, clear of both.
  auto& doubler = panel.AddComponent<DoubleCoinsWinBtn>();
  doubler.rewardCoinsLvlCompleteBtn = MakeButton("DoubleRewardButton", panel, "+50 AD", kCenter, {245, -50},
                                                 {130, 80}, Hex("#B5651DFF"), {}, 26.0f);
  doubler.totalCash = gc.totalCash;
  doubler.rewardedMsg = Label("RewardedMsg", panel, "", kCenter, {0, 22}, {600, 30},
                              {24, palette::kAccent, ui::TextAlign::Center, true});
}

void BuildMessageCanvas(Object& root, Object& hud) {
  auto& mc = root.AddComponent<MessageCanvas>();
  Ref<MessageCanvas> ref = mc;
  auto& popup = Fill("MsgPopup", root);
  Backdrop(popup);
  Panel("Window", popup, kCenter, {0, 0}, {680, 420}, palette::kPanel, 22.0f);
  mc.msgHeading = Label("Heading", popup, "", kCenter, {0, 140}, {620, 80},
                        {56, palette::kAccent, ui::TextAlign::Center, true});
  mc.msgDescription = Label("Description", popup, "", kCenter, {0, 40}, {620, 100},
                            {32, palette::kText, ui::TextAlign::Center, false});
  MakeButton(
      "OKButton", popup, "OK", kCenter, {-140, -120}, {240, 84}, palette::kGreen, [ref] { ref->OKButton(); },
      38.0f);
  MakeButton("WeaponsButton", popup, "WEAPONS", kCenter, {140, -120}, {240, 84}, palette::kSteel,
             [ref] { ref->WeaponsButton(); });
  popup.SetActive(false);
  mc.HUD = hud;
  mc.msgPopup = popup;
}

}  // namespace

std::shared_ptr<WeaponsInfo> CheckWeaponCatalogue() {
  auto catalogue = WeaponsInfo::LoadCatalogue();
  auto balance = kit::Balance::LoadPackaged();  // the mission's weapons and how they handle
  for (size_t i = 0; i < catalogue->weapons.size(); ++i) {
    const std::string& name = catalogue->weapons[i]->assetName;
    if (balance->handling.count(name)) continue;
    std::string known;
    for (auto& [k, h] : balance->handling) known += (known.empty() ? "" : ", ") + k;
    throw engine::ResourceError(engine::Assets::PathOf(std::string(WeaponsInfo::kResourcePath) + ".json") +
                                ": weapons[" + std::to_string(i) + "].assetName: \"" + name +
                                "\" is not a weapon of the mission (" + known + ")");
  }
  return catalogue;
}

void BuildLevelScene() {
  // The level is read once, here, and handed to the pieces that play it.
  const LevelContext level = LevelContext::Read();
  auto catalogue = CheckWeaponCatalogue();
  auto balance = kit::Balance::LoadPackaged();
  auto arena = kit::Arena::Load("Maps/arena");
  if (!arena)
    throw engine::ResourceError(engine::Assets::PathOf("Maps/arena.json") + ": the arena map is missing");
  if (arena->playerPositions.size() < static_cast<size_t>(kMarkerCount) ||
      arena->spawnZones.size() < static_cast<size_t>(kMarkerCount))
    throw engine::ResourceError(engine::Assets::PathOf("Maps/arena.json") +
                                ": the mission needs 24 start markers and 24 spawn zones");

  engine::CreateObject("Arena").AddComponent<kit::ArenaHost>().arena = arena;

  auto& markers = engine::CreateObject("PlayerPositions");
  std::vector<ObjectRef> markerRefs;
  for (int i = 0; i < kMarkerCount; ++i) {
    auto& m = engine::CreateObject("Marker" + std::to_string(i), &markers);
    m.transform().localPosition = arena->playerPositions[static_cast<size_t>(i)];
    markerRefs.push_back(m);
  }
  auto& zones = engine::CreateObject("SpawnZones");
  std::vector<ObjectRef> zoneRefs;
  for (int i = 0; i < kMarkerCount; ++i) {
    const kit::SpawnZone& z = arena->spawnZones[static_cast<size_t>(i)];
    auto& o = engine::CreateObject("Zone" + std::to_string(i), &zones);
    o.AddComponent<SubEnemySpawner>();
    o.transform().localPosition = z.position;
    o.transform().localScale = engine::Vec3(z.sizeX, 1.0f, z.sizeZ);
    zoneRefs.push_back(o);
  }

  // The HUD canvas and the touch-input rig before the player; the HUD's own widgets
  // are added once the controller exists (drawn over the touch controls).
  auto& hud = Canvas("HUD", 1);
  hud.GetComponent<ui::Canvas>()->duringPlay = true;  // the pause button keeps the pointer captured
  input::InputRig& rig = input::BuildTouchControls(hud);
  Ref<input::InputRig> rigRef = rig;
  SetUpTouchButtons(hud);

  // The player before the controller: its active weapon reports first every frame.
  kit::PlayerDef playerDef = MakePlayerDef(*catalogue, *balance);
  playerDef.input = std::make_shared<kit::HumanInput>(rigRef);
  auto& player = kit::MakePlayer(playerDef, arena->playerPositions[0]);
  AddLook(player, rigRef);

  auto& gcObj = engine::CreateObject("GameController");
  auto& gc = gcObj.AddComponent<GameController>();
  gc.level = level;
  Ref<GameController> gcRef = gc;
  gc.winReward = kWinReward;
  // A reserve of 1 until the first report, so the ammunition test cannot fire before it.
  gc.bulletsLeft = 1;
  gc.ammoLeft = 1;
  gc.fpsPlayerScript = player;
  gc.playerPosition = markerRefs;

  auto& spawner = engine::CreateObject("EnemySpawner").AddComponent<EnemySpawner>();
  spawner.level = level;
  spawner.ObjectSpawn = {kit::MakeEnemyTemplate(balance->hunter), kit::MakeEnemyTemplate(balance->soldier)};
  spawner.SubSpawner = zoneRefs;
  spawner.MaxObject = kMaxObject;
  spawner.AutoSpawn = false;
  spawner.PlayerEnter = false;

  BuildHud(hud, gc, gcRef);
  gc.HUD = hud;
  WirePauseKey(rig, gcRef);
  gcObj.AddComponent<PauseOnReturn>().controller = gcRef;

  auto& pause = Canvas("PausePanel", 10);
  BuildPausePanel(pause, gcRef);
  pause.SetActive(false);
  gc.pausePanel = pause;

  auto& over = Canvas("GameOver", 10);
  BuildGameOver(over, gc, gcRef);
  gc.gameOver = over;

  auto& win = Canvas("GameWin", 10);
  BuildGameWin(win, gc, gcRef);
  win.SetActive(false);
  gc.gameWin = win;

  BuildMessageCanvas(Canvas("MessageCanvas", 15), hud);

  auto& loading = Canvas("Loading", 20);
  Backdrop(loading, palette::kNight);
  Label("Text", loading, "LOADING...", kCenter, {0, 0}, {600, 80},
        {48, palette::kText, ui::TextAlign::Center, true});
  gc.loading = loading;

  // Shots, impacts, footsteps and the end-of-level stingers.
  engine::CreateObject("LevelAudio").AddComponent<LevelAudio>();
}

}  // namespace scenes
