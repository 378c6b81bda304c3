/*
 * Plays the sounds for what happens in a level. Start subscribes to events of the player, the
 * player's weapons and the enemies, and Update renews those subscriptions when the main player or
 * the set of enemies changes. Steps, landings and the win and loss screens are polled in Update
 * instead. The handlers count each sound in counts_ and play it either through one shared
 * AudioSource or at a point in the world. The callbacks capture this, so OnDestroy has to undo the
 * subscriptions on objects that still exist.
 */
#include "game/level_audio.h"

#include <algorithm>
#include <iterator>

#include "game/game_controller.h"
#include "platform/engine/runtime.h"

using engine::AudioSource;
using engine::Vec3;

// [SECTION] Lifecycle

void LevelAudio::OnCreate() {
  // A source set beforehand is kept; otherwise one on the same object is reused or added. The
  // handlers use source without a check, so this must run before Start hooks them up.
  if (!source) {
    auto* own = object().GetComponent<AudioSource>();
    source = own ? own : &object().AddComponent<AudioSource>();
  }
}

void LevelAudio::Start() {
  if (auto* p = kit::Player::Main()) HookPlayer(*p);
  HookEnemies();
  EnsureListener();
}

void LevelAudio::Update() {
  kit::Player* main = kit::Player::Main();
  if (main && main != player_.get()) {
    UnhookPlayer();
    HookPlayer(*main);
    EnsureListener();
  }
  HookEnemies();
  Footsteps();
  Stingers();
  WarmUp();
}

void LevelAudio::OnDestroy() {
  UnhookPlayer();
  for (auto& h : enemies_) {
    if (auto* ai = h.ai.get()) ai->shot.Unsubscribe(h.shot);
    if (auto* d = h.damage.get()) d->died.Unsubscribe(h.died);
  }
  enemies_.clear();
}

// [SECTION] Finding what to listen to

WeaponSound LevelAudio::SoundFor(const kit::WeaponBehavior& w) {
  return ClassifyWeapon(w.object().name(), w.projectiles, w.fireRate, w.automatic, w.bulletsPerClip);
}

void LevelAudio::HookPlayer(kit::Player& p) {
  player_ = &p;
  damagedToken_ = p.damaged.Subscribe([this](float) { PlayPlayerHit(); });
  if (p.walker) {
    lastDistance_ = p.walker->distanceWalked;
    // Starting from the walker's present values avoids a false landing sound, and the first step
    // comes after half a stride.
    nextStepAt_ = lastDistance_ + stepDistance * 0.5f;
    lastLand_ = p.walker->lastLandTime;
  }
  if (!p.weapons) return;
  for (size_t i = 0; i < p.weapons->weaponOrder.size(); ++i) {
    kit::WeaponBehavior* w = p.weapons->BehaviorAt(i);
    if (!w) continue;
    WeaponHook h;
    h.weapon = w;
    WeaponSound kind = SoundFor(*w);
    // Loading 1 round at a time into a clip of 8 counts as per shell; 0, or 8 of 8, counts as a
    // whole magazine. kind and perShell are read once, so changing a weapon's settings later
    // doesn't change its sounds.
    bool perShell = w->bulletsToReload > 0 && w->bulletsToReload < w->bulletsPerClip;
    h.fired = w->fired.Subscribe([this, kind] { PlayPlayerShot(kind); });
    h.reload = w->reloadStarted.Subscribe([this, perShell] {
      if (perShell) return;  // each shell has its own sound
      ++counts_.reloads;
      source->PlayOneShot(GameSounds::Reload(), handlingVolume);
    });
    if (perShell)
      h.reloadDone = w->reloadFinished.Subscribe([this] {
        ++counts_.shells;
        source->PlayOneShot(GameSounds::ReloadShell(), handlingVolume);
      });
    h.dry = w->dryFired.Subscribe([this] {
      ++counts_.empties;
      source->PlayOneShot(GameSounds::Empty(), handlingVolume);
    });
    h.impact = w->impact.Subscribe([this](Vec3 point, Vec3, bool flesh) {
      // A shotgun's pellets land together: two impact sounds a frame are plenty.
      uint64_t frame = engine::Time::frameCount();
      // The counter is shared by all the player's weapons. Eight pellets in one frame give two
      // sounds, and the other six are dropped without being counted.
      if (frame != impactFrame_) {
        impactFrame_ = frame;
        impactsThisFrame_ = 0;
      }
      if (impactsThisFrame_++ < 2) PlayImpact(point, flesh);
    });
    weapons_.push_back(h);
  }
}

void LevelAudio::UnhookPlayer() {
  if (auto* p = player_.get()) p->damaged.Unsubscribe(damagedToken_);
  for (auto& h : weapons_) {
    auto* w = h.weapon.get();
    if (!w) continue;
    w->fired.Unsubscribe(h.fired);
    w->reloadStarted.Unsubscribe(h.reload);
    if (h.reloadDone) w->reloadFinished.Unsubscribe(h.reloadDone);
    w->dryFired.Unsubscribe(h.dry);
    w->impact.Unsubscribe(h.impact);
  }
  weapons_.clear();
  player_ = {};
}

void LevelAudio::HookEnemies() {
  // Forget enemies that are gone, so a new one at a reused address is hooked again.
  enemies_.erase(std::remove_if(enemies_.begin(), enemies_.end(), [](const EnemyHook& h) { return !h.ai; }),
                 enemies_.end());
  for (kit::EnemyAI* ai : kit::EnemyAI::All()) {
    bool known =
        std::any_of(enemies_.begin(), enemies_.end(), [ai](const EnemyHook& h) { return h.key == ai; });
    if (known) continue;
    EnemyHook h;
    h.key = ai;
    h.ai = ai;
    // The callbacks hold this reference, not the raw pointer, so they can tell when the enemy is
    // gone.
    engine::Ref<kit::EnemyAI> ref(ai);
    h.shot = ai->shot.Subscribe([this, ref] {
      kit::EnemyAI* e = ref.get();
      if (!e) return;
      PlayEnemyShot(e->lastShotFrom, e->isHunter);
      // A miss cracks into the arena next to the player.
      if (!e->lastShotHit) {
        // Played directly, so misses don't count towards the two-a-frame limit in HookPlayer.
        // About one in four is a ricochet.
        ++counts_.impacts;
        engine::AudioSource::PlayClipAtPoint(GameSounds::ImpactWorld((rng_ >> 3) % 4 == 0 ? 1 : 0),
                                             e->lastShotTo, impactVolume * 0.7f, Vary(0.08f), 2.0f, 60.0f);
      }
    });
    if (auto* d = ai->CharacterDamageComponent.get()) {
      h.damage = d;
      h.died = d->died.Subscribe([this, ref] {
        if (auto* e = ref.get()) PlayEnemyDeath(e->transform().position() + Vec3(0, 1.2f, 0));
      });
    }
    enemies_.push_back(h);
  }
}

void LevelAudio::EnsureListener() {
  if (engine::FindComponent<engine::AudioListener>()) return;
  kit::Player* p = player_.get();
  if (!p) return;
  engine::Object* ear = p->camera ? p->camera.get() : &p->object();
  ear->AddComponent<engine::AudioListener>();
}

// [SECTION] Polled sounds

void LevelAudio::Footsteps() {
  kit::Player* p = player_.get();
  if (!p || !p->walker) return;
  kit::Walker& w = *p->walker;
  if (w.lastLandTime != lastLand_) {
    // Landing from a jump or a drop.
    lastLand_ = w.lastLandTime;
    PlayFootstep(1.6f);
    // The landing stands in for a footstep, so the next one waits for half a stride instead of
    // following at once.
    nextStepAt_ = w.distanceWalked + stepDistance * 0.5f;
  }
  // Without this, a total reset from 118 to 0 with the next step due at 120 would leave the player
  // silent for 120 units. Now the next step is due at once.
  if (w.distanceWalked < lastDistance_) nextStepAt_ = w.distanceWalked;  // reset by the kit
  lastDistance_ = w.distanceWalked;
  if (w.grounded && w.distanceWalked >= nextStepAt_) {
    PlayFootstep(w.sprintActive ? 1.25f : 1.0f);
    nextStepAt_ = w.distanceWalked + (w.sprintActive ? sprintStepDistance : stepDistance);
  }
}

void LevelAudio::Stingers() {
  GameController* gc = GameController::Instance();
  if (!gc) return;
  auto shown = [](const engine::ObjectRef& a, const engine::ObjectRef& b) {
    return (a && a->activeInTree()) || (b && b->activeInTree());
  };
  bool win = shown(gc->gameWin, gc->gameWinCrossPromo);
  bool loss = shown(gc->gameOver, gc->gameOverCrossPromo);
  if (win && !winShown_) PlayWin();
  if (loss && !lossShown_) PlayLoss();
  // Remembering the state each frame makes a stinger play only when its screen goes from hidden to
  // shown, not for as long as it stays up. Hiding and showing it again replays the sound.
  winShown_ = win;
  lossShown_ = loss;
}

void LevelAudio::WarmUp() {
  // One sound a frame, so the first shot of each kind plays without a hitch.
  using Getter = std::shared_ptr<engine::AudioClip> (*)();
  static const Getter kList[] = {
      [] { return GameSounds::Shot(WeaponSound::Pistol); },
      [] { return GameSounds::Shot(WeaponSound::SMG); },
      [] { return GameSounds::Shot(WeaponSound::Shotgun); },
      [] { return GameSounds::Shot(WeaponSound::Rifle); },
      [] { return GameSounds::Shot(WeaponSound::Marksman); },
      [] { return GameSounds::Shot(WeaponSound::LMG); },
      GameSounds::EnemyShot,
      GameSounds::Reload,
      GameSounds::ReloadShell,
      GameSounds::Empty,
      [] { return GameSounds::ImpactWorld(0); },
      [] { return GameSounds::ImpactWorld(1); },
      GameSounds::ImpactFlesh,
      GameSounds::PlayerHit,
      GameSounds::EnemyDeath,
      [] { return GameSounds::Footstep(0); },
      [] { return GameSounds::Footstep(1); },
      [] { return GameSounds::Footstep(2); },
      [] { return GameSounds::Footstep(3); },
      GameSounds::WinStinger,
      GameSounds::LossStinger,
  };
  // Without a device nothing is heard, so nothing need be made.
  if (warmed_ < std::size(kList) && engine::Audio::available()) kList[warmed_++]()->data();
}

// [SECTION] The sounds

float LevelAudio::Vary(float amount) {
  // An xorshift generator: rng_ must start non-zero, since zero would stay zero. The top 24 bits
  // divided by 2^24 give a fraction from 0 up to just under 1, so an amount of 0.03 returns a
  // factor between 0.97 and 1.03.
  rng_ ^= rng_ << 13;
  rng_ ^= rng_ >> 17;
  rng_ ^= rng_ << 5;
  float u = static_cast<float>(rng_ >> 8) * (1.0f / 16777216.0f);
  return 1.0f + amount * (2.0f * u - 1.0f);
}

void LevelAudio::PlayPlayerShot(WeaponSound kind) {
  ++counts_.playerShots;
  source->pitch = Vary(0.03f);
  source->PlayOneShot(GameSounds::Shot(kind), playerShotVolume);
  // The pitch belongs to the shared source, and reloads, dry fire and stingers play on it without
  // setting their own, so it has to go back to 1.
  source->pitch = 1.0f;
}

void LevelAudio::PlayEnemyShot(Vec3 from, bool hunter) {
  ++counts_.enemyShots;
  AudioSource::PlayClipAtPoint(GameSounds::EnemyShot(), from, enemyShotVolume,
                               Vary(0.04f) * (hunter ? 0.93f : 1.0f), 5.0f, 150.0f);
}

void LevelAudio::PlayImpact(Vec3 point, bool flesh) {
  ++counts_.impacts;
  auto clip = flesh ? GameSounds::ImpactFlesh() : GameSounds::ImpactWorld((rng_ >> 5) % 4 == 0 ? 1 : 0);
  AudioSource::PlayClipAtPoint(clip, point, impactVolume, Vary(0.1f), 3.0f, 80.0f);
}

void LevelAudio::PlayPlayerHit() {
  // A burst lands as one hit.
  float now = engine::Time::time();
  // The window runs from the last hit that was heard, not the last one taken. Hits at 0, 0.05,
  // 0.10 and 0.15 s after a quiet spell sound at 0 and 0.15; the others are not counted.
  if (now - lastHitSound_ < 0.12f) return;
  lastHitSound_ = now;
  ++counts_.playerHits;
  source->pitch = Vary(0.06f);
  source->PlayOneShot(GameSounds::PlayerHit(), hitVolume);
  source->pitch = 1.0f;
}

void LevelAudio::PlayEnemyDeath(Vec3 at) {
  ++counts_.enemyDeaths;
  AudioSource::PlayClipAtPoint(GameSounds::EnemyDeath(), at, deathVolume, Vary(0.08f), 4.0f, 100.0f);
}

void LevelAudio::PlayFootstep(float volumeScale) {
  ++counts_.footsteps;
  // Moves on by 1 or 2 out of 4, so the same variant never plays twice in a row: after 3 comes 0
  // or 1.
  stepVariant_ = (stepVariant_ + 1 + static_cast<int>((rng_ >> 7) % 2)) % GameSounds::kFootstepVariants;
  source->pitch = Vary(0.06f);
  source->PlayOneShot(GameSounds::Footstep(stepVariant_), footstepVolume * volumeScale);
  source->pitch = 1.0f;
}

void LevelAudio::PlayWin() {
  ++counts_.wins;
  source->PlayOneShot(GameSounds::WinStinger(), stingerVolume);
}

void LevelAudio::PlayLoss() {
  ++counts_.losses;
  source->PlayOneShot(GameSounds::LossStinger(), stingerVolume);
}
