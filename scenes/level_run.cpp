/*
 * Runs a level frame by frame with no person at the controls and reports how it ended. LevelRun
 * finds or creates one PlayDriver, which outlives scene loads and acts on the player and enemies
 * as its mode asks. Start loads the scene, RunToEnd steps frames until an end panel shows, a quit
 * is requested or time runs out, and Result gathers the outcome. Result must be read before the
 * next Start, which clears the frame count and the analytics session. PathLookup remembers the
 * object it found, so the checks made every frame seldom search the tree.
 */
#include "scenes/level_run.h"

#include <memory>
#include <string_view>

#include "game/enemy_spawner.h"
#include "game/game_controller.h"
#include "platform/ads/sandbox.h"
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "platform/engine/ui/ui.h"
#include "platform/kit/bot.h"
#include "platform/kit/kit.h"
#include "platform/remote/analytics.h"
#include "progress/prefs.h"
#include "scenes/level_scene.h"
#include "scenes/scenes.h"

namespace scenes {
namespace {

// Plays the part of the player. Lives on a long-lived object, so it updates before
// every object of the scene each frame.
class PlayDriver : public engine::Component {
 public:
  PlayMode mode = PlayMode::Idle;
  kit::BotSkill skill = kit::BotSkill::Sharp;
  bool briefingDismissed = false;

  // The consent form and ads are dealt with before the scene check, so they are also cleared while
  // a menu is open. The rest needs the level scene and a player.
  void Update() override {
    auto& rt = engine::Runtime::Current();
    // The consent form holds the game still: an unattended run consents, as it confirms
    // the briefing.
    if (auto& ads = ads::sandbox::Sandbox::Get(); ads.consentFormShown()) ads.AnswerConsent(true);
    // A full-screen ad holds the game still too (between the levels of a campaign an
    // interstitial comes now and then): watched to its end and closed, as a player does,
    // without waiting out its countdown on the wall clock.
    if (auto& ads = ads::sandbox::Sandbox::Get(); ads.showing()) {
      ads.FinishCountdown();
      ads.Close();
    }
    if (rt.GetActiveScene().name != kLevel) return;
    kit::Player* player = kit::Player::Main();
    if (!player) return;
    // A player other than the bound one means a new attempt: binding restarts the clock and
    // supplies fresh input.
    if (player != boundPlayer_.get()) Bind(*player);
    DismissBriefing(rt);
    DismissRatePopup(rt);

    double t = rt.time() - sceneStart_;
    switch (mode) {
      case PlayMode::KillAll:
        // Repeated each frame so that enemies spawned later are disarmed too.
        for (auto* ai : kit::EnemyAI::All()) ai->damagePerShot = 0.0f;
        if (t >= nextKill_) {
          // Stepping from the last due time, not from `t`, keeps the kills due at 1, 2, 3 seconds
          // without drift. A turn that finds no living enemy is used up all the same.
          nextKill_ += 1.0;
          KillOne(*player);
        }
        break;
      case PlayMode::Die:
        if (!acted_ && t >= 0.5) {
          acted_ = true;
          player->ApplyDamage(player->HitPoints + 1.0f, player->Feet());
        }
        break;
      case PlayMode::EmptyAmmo:
        if (!acted_ && t >= 1.0) {
          acted_ = true;
          for (auto& w : player->weapons->weaponOrder)
            if (auto* b = w ? w->GetComponent<kit::WeaponBehavior>() : nullptr) {
              // The magazine and the spare rounds are both emptied, since spare rounds would allow
              // a reload.
              b->bulletsLeft = 0;
              b->ammo = 0;
            }
        }
        break;
      case PlayMode::Bot:
      case PlayMode::Idle:
        break;
    }
  }

 private:
  void Bind(kit::Player& player) {
    boundPlayer_ = &player;
    sceneStart_ = engine::Runtime::Current().time();
    nextKill_ = 1.0;
    acted_ = false;
    // The source is made anew for each player, so no bot state carries over from the attempt
    // before.
    if (mode == PlayMode::Bot) {
      player.input->source = std::make_shared<kit::BotInput>(kit::BotOptionsFor(skill));
    } else {
      player.input->source = std::make_shared<kit::ScriptedInput>();
    }
  }

  // The rate-us popup after a won level stays over the next one, and a panel with
  // buttons frees the pointer and stops the look: answered "later", as a player who
  // wants to play on does.
  void DismissRatePopup(engine::Runtime& rt) {
    auto* popup = ratePopup_.Find(rt);
    if (!popup || !popup->activeInTree()) return;
    // Tried in this order until a press is accepted; the later names serve when an earlier button
    // is absent, hidden or refuses.
    for (const char* name : {"Window/LaterButton", "Window/CloseButton", "Window/NoButton"}) {
      engine::Object* o = popup->Find(name);
      auto* b = o && o->activeInTree() ? o->GetComponent<engine::ui::Button>() : nullptr;
      if (b && b->Press()) return;
    }
  }

  void DismissBriefing(engine::Runtime& rt) {
    auto* popup = popup_.Find(rt);
    if (!popup || !popup->activeInTree()) return;
    // The flag is set only when the press is accepted; a popup that stays up is tried again next
    // frame.
    if (auto* ok = rt.FindByPath(level_paths::kMsgOkButton);
        ok && ok->GetComponent<engine::ui::Button>()->Press())
      briefingDismissed = true;
  }

  static void KillOne(kit::Player& player) {
    // Takes the first living enemy and deals one point more than its health through ApplyDamage,
    // the kit's own damage call. With none alive it does nothing.
    for (auto* ai : kit::EnemyAI::All()) {
      kit::EnemyDamage* d = ai->CharacterDamageComponent.get();
      if (!d || d->dead || d->hitPoints <= 0.0f) continue;
      d->ApplyDamage(d->hitPoints + 1.0f, player.Feet());
      return;
    }
  }

  PathLookup popup_{level_paths::kMsgPopup};
  PathLookup ratePopup_{"RateGamePopup"};
  engine::Ref<kit::Player> boundPlayer_;
  double sceneStart_ = 0;
  double nextKill_ = 1.0;
  bool acted_ = false;
};

// Searched for on each call, so separate LevelRun objects share one driver; null before the first
// is constructed.
PlayDriver* FindDriver() {
  PlayDriver* found = nullptr;
  engine::Runtime::Current().ForEachObject([&](engine::Object& o) {
    if (!found) found = o.GetComponent<PlayDriver>();
  });
  return found;
}

bool PanelShown(const engine::Runtime& rt, const PathLookup& panel) {
  auto* o = panel.Find(rt);
  return o && o->activeInTree();
}

}  // namespace

engine::Object* PathLookup::Find(const engine::Runtime& rt) const {
  engine::Object* o = found_.get();
  // A remembered object is reused only while it still sits at the path, which costs a walk up its
  // parents. A failed search stores null, so an absent object is searched for again on each call.
  if (o && StillAtPath(*o)) return o;
  o = rt.FindByPath(path_);
  found_ = o;
  return o;
}

// Matches names from the object upwards against the path from its end. For "A/B/C" the object must
// be C, its parent B, and B's parent A with no parent of its own. One ancestor awaiting
// destruction is enough to fail.
bool PathLookup::StillAtPath(const engine::Object& o) const {
  std::string_view rest = path_;
  for (const engine::Object* g = &o; g; g = g->parent()) {
    auto slash = rest.rfind('/');
    std::string_view name = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    if (g->destroyPending() || g->name() != name) return false;
    if (slash == std::string_view::npos) return g->parent() == nullptr;
    rest = rest.substr(0, slash);
  }
  // The parents ran out while path parts remained, as when B in "A/B/C" has become a root.
  return false;
}

LevelRun::LevelRun(engine::Runtime& rt, PlayMode mode, kit::BotSkill skill) : rt_(rt) {
  PlayDriver* driver = FindDriver();
  if (!driver) {
    auto& o = rt.CreateObject("~PlayDriver");
    rt.KeepAcrossScenes(o);
    driver = &o.AddComponent<PlayDriver>();
  }
  // Also applies to a driver that already existed, so the newest LevelRun decides how the level is
  // played.
  driver->mode = mode;
  driver->skill = skill;
}

void LevelRun::Start(int32_t level) {
  level_ = level;
  if (PlayDriver* d = FindDriver()) d->briefingDismissed = false;
  // The level number is stored and the cash read before the scene loads, so `cashBefore_` holds
  // the amount from before the attempt.
  engine::Settings::SetInt("currentLevel", level);
  cashBefore_ = Prefs::Instance()->CurrentCash();
  remote::Analytics::ClearSession();
  frames_ = 0;
  rt_.LoadScene(kLevel);
}

void LevelRun::Frame() {
  rt_.Frame(kFrameStep);
  ++frames_;
}

bool LevelRun::Ended() const {
  return PanelShown(rt_, gameOver_) || PanelShown(rt_, gameWin_);
}

uint64_t LevelRun::RunToEnd(double maxSeconds) {
  // Time is counted from this call, so calling again grants a fresh allowance. The 1e-9 absorbs
  // rounding in the product, which could otherwise add a frame when the limit is a whole number of
  // steps.
  uint64_t start = frames_;
  while (!Ended() && !rt_.quitRequested() &&
         static_cast<double>(frames_ - start) * kFrameStep < maxSeconds - 1e-9)
    Frame();
  return frames_ - start;
}

LevelRunResult LevelRun::Result() const {
  LevelRunResult r;
  r.level = level_;
  bool won = PanelShown(rt_, gameWin_), lost = PanelShown(rt_, gameOver_);
  // A win takes precedence if both panels show. "timeout" stands for neither, which includes a run
  // ended by a quit request.
  r.outcome = won ? "won" : lost ? "lost" : "timeout";
  if (auto* t = rt_.FindByPath(level_paths::kGameOverText))
    r.gameOverText = t->GetComponent<engine::ui::Text>()->text;
  if (GameController* gc = GameController::Instance()) {
    r.enemies = gc->totalEnemies;
    r.winReward = gc->winReward;
  }
  if (auto* spawner = engine::FindComponent<EnemySpawner>()) r.hunters = spawner->huntersCreated;
  r.killed = EnemySpawner::_killedEnemies;
  r.startMarker = GameController::positionIndex;
  r.cashBefore = cashBefore_;
  r.cashAfter = Prefs::Instance()->CurrentCash();
  r.lastLevelComplete = engine::Settings::GetInt("LastLevelComplete", 0);
  r.events = remote::Analytics::SessionEvents();
  if (PlayDriver* d = FindDriver()) r.briefingShown = d->briefingDismissed;
  r.frames = frames_;
  // Covers the frames of all RunToEnd calls since Start, not just the last.
  r.simSeconds = static_cast<double>(frames_) * kFrameStep;
  return r;
}

}  // namespace scenes
