// The mission scene's sounds, on the real level scene with LevelAudio added.
#include "game/level_audio.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "game/game_sounds.h"
#include "level_fixture.h"
#include "platform/engine/audio/audio.h"
#include "platform/engine/runtime.h"

namespace {

// Tests hear nothing: the null device, unless the caller chose another.
[[maybe_unused]] const bool kNullDevice = [] { return ::setenv("ALSOFT_DRIVERS", "null", 0) == 0; }();

// Tests raise the kit's events or change game state directly, then read LevelAudio's counts, so no
// result depends on samples coming out of a device.
class LevelAudioTest : public LevelFixture {
 protected:
  void SetUp() override {
    LevelFixture::SetUp();
    // A fatal failure here makes gtest skip the test body, so no body has to cope with a device
    // that did not open.
    ASSERT_TRUE(engine::Audio::Init());
    engine::AudioListener::SetVolume(1.0f);
  }
  // Level 1 with the scene's LevelAudio; the first frame has run.
  LevelAudio& Start() {
    Load(1);
    audio = engine::FindComponent<LevelAudio>();
    EXPECT_NE(audio, nullptr) << "the mission scene carries its LevelAudio";
    // A missing component is reported by the EXPECT above; one is then created so that the
    // returned reference is valid and the test can go on.
    if (!audio) audio = &engine::CreateObject("LevelAudio").AddComponent<LevelAudio>();
    Frames(2);
    // Has to follow the frames: enemies exist only from the first one, and before it there would
    // be nobody to disarm.
    Harmless();
    return *audio;
  }
  LevelAudio* audio = nullptr;
};

}  // namespace

TEST(LevelAudioSounds, EachCatalogueWeaponGetsItsOwnShotSound) {
  // The last five rows have no catalogue name to go by. Boomstick, with 6 projectiles, must come
  // out as a shotgun although its 0.9 s rate equals MarksmanRifle's.
  struct Case {
    const char* name;
    int projectiles;
    float fireRate;
    bool automatic;
    int clip;
    WeaponSound sound;
  } cases[] = {
      {"Pistol", 1, 0.2f, false, 12, WeaponSound::Pistol},
      {"SMG", 1, 0.07f, true, 35, WeaponSound::SMG},
      {"Shotgun", 8, 0.8f, false, 8, WeaponSound::Shotgun},
      {"AssaultRifle", 1, 0.11f, true, 30, WeaponSound::Rifle},
      {"MarksmanRifle", 1, 0.9f, false, 10, WeaponSound::Marksman},
      {"LMG", 1, 0.09f, true, 100, WeaponSound::LMG},
      // Unknown names go by handling.
      {"Sidearm", 1, 0.3f, false, 7, WeaponSound::Pistol},
      {"Boomstick", 6, 0.9f, false, 2, WeaponSound::Shotgun},
      {"Chopper", 1, 0.06f, true, 30, WeaponSound::SMG},
      {"Saw", 1, 0.1f, true, 150, WeaponSound::LMG},
      {"Longshot", 1, 1.2f, false, 5, WeaponSound::Marksman},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ClassifyWeapon(c.name, c.projectiles, c.fireRate, c.automatic, c.clip), c.sound) << c.name;
  // Starting b at a + 1 compares each pair once and no sound with itself. The samples are
  // compared, so two kinds sharing one recording would fail.
  for (int a = 0; a < kWeaponSoundCount; ++a)
    for (int b = a + 1; b < kWeaponSoundCount; ++b)
      EXPECT_NE(GameSounds::Shot(WeaponSound(a))->data(), GameSounds::Shot(WeaponSound(b))->data())
          << a << " " << b;
}

TEST_F(LevelAudioTest, PlayerWeaponEventsPlayTheirSounds) {
  LevelAudio& a = Start();
  kit::WeaponBehavior* w = player().weapons->ActiveWeapon();
  ASSERT_TRUE(w);
  // A baseline, since the scene may already have one-shots sounding; only the increase is checked.
  int voices = engine::Audio::activeOneShots();
  w->fired.Raise();
  w->dryFired.Raise();
  w->impact.Raise({0, 1, -5}, {0, 0, 1}, false);
  w->impact.Raise({0, 1, -5}, {0, 0, 1}, true);
  w->impact.Raise({0, 1, -5}, {0, 0, 1}, true);  // a third in one frame is not heard
  EXPECT_EQ(a.counts().playerShots, 1);
  EXPECT_EQ(a.counts().empties, 1);
  EXPECT_EQ(a.counts().impacts, 2);
  // One shot, one empty click and two impacts make four new voices.
  EXPECT_EQ(engine::Audio::activeOneShots(), voices + 4);

  // Magazines reload in one go, the shotgun a shell at a time.
  auto& shotgun = kitWeapon("Shotgun");
  // Three raises are to give two sounds: one shell for the shotgun's start and finish, one reload
  // for the other weapon's start.
  shotgun.reloadStarted.Raise();
  shotgun.reloadFinished.Raise();
  w->reloadStarted.Raise();
  EXPECT_EQ(a.counts().shells, 1);
  EXPECT_EQ(a.counts().reloads, 1);
}

TEST_F(LevelAudioTest, EnemiesShotsAndDeathsAreHeardOnceEach) {
  LevelAudio& a = Start();
  auto enemies = kit::EnemyAI::All();
  ASSERT_FALSE(enemies.empty());
  enemies.front()->shot.Raise();
  EXPECT_EQ(a.counts().enemyShots, 1);
  KillAll();
  // With two frames, a death heard again on the second would push the count above the number of
  // enemies.
  Frames(2);
  EXPECT_EQ(a.counts().enemyDeaths, static_cast<int>(enemies.size()));
}

TEST_F(LevelAudioTest, HitsOnThePlayerAndFootsteps) {
  LevelAudio& a = Start();
  player().ApplyDamage(5, {0, 0, 0});
  player().ApplyDamage(5, {0, 0, 0});  // the same burst
  EXPECT_EQ(a.counts().playerHits, 1);
  // The interval that merges hits into one sound must therefore be over by about 0.2 s.
  Seconds(0.2);
  player().ApplyDamage(5, {0, 0, 0});
  EXPECT_EQ(a.counts().playerHits, 2);

  int before = a.counts().footsteps;
  player().walker->distanceWalked += 10.0f;  // as if it had walked 10 m this frame
  // A frame adds one step at most, so two 10 m jumps over two frames give before + 2 and not one
  // step per stride.
  Frames(1);
  player().walker->distanceWalked += 10.0f;
  Frames(1);
  EXPECT_EQ(a.counts().footsteps, before + 2);
}

TEST_F(LevelAudioTest, TheWinStingerPlaysOnceWhenTheWinPanelShows) {
  LevelAudio& a = Start();
  EXPECT_EQ(a.counts().wins, 0);
  KillAll();
  Seconds(3.0);  // two seconds of real time, then the panel
  ASSERT_TRUE(gc().gameWin->activeInTree());
  // The panel stays up for another second, so a stinger restarted by later frames would show as
  // more than one win.
  Seconds(1.0);
  EXPECT_EQ(a.counts().wins, 1);
  EXPECT_EQ(a.counts().losses, 0);
}

TEST_F(LevelAudioTest, TheLossStingerPlaysWhenTheLossPanelShows) {
  LevelAudio& a = Start();
  player().ApplyDamage(1000, {0, 0, 0});
  Seconds(3.0);
  ASSERT_TRUE(gc().gameOver->activeInTree());
  EXPECT_EQ(a.counts().losses, 1);
}

TEST_F(LevelAudioTest, TheLevelHasAnEarOnThePlayersCamera) {
  Start();
  auto* ear = engine::FindComponent<engine::AudioListener>();
  ASSERT_TRUE(ear);
  EXPECT_EQ(&ear->object(), player().camera.get());
}
