/*
 * Puts a player with test guns into the small arena and checks magazines, reloads, ammunition
 * reports, hits and weapon changes. Armed builds the player and hands out its weapons; a test then
 * either calls Fire, StartReload and SelectWeapon itself or sets the scripted input, which takes
 * effect as frames run. TestGun's figures set the timing: 0.1 s between shots, 1 s for a reload
 * and no spread. Tests that install a level link finder capture a local link, so they clear the
 * finder before they end.
 */
#include <gtest/gtest.h>

#include "tests/platform/kit/kit_fixture.h"

using kit::Vec3;

namespace {

struct Armed {
  std::shared_ptr<kit::ScriptedInput> input = std::make_shared<kit::ScriptedInput>();
  kit::Player* player = nullptr;
  kit::WeaponsComponent* weapons = nullptr;
  explicit Armed(std::vector<kit::WeaponDef> guns, int start = 0, Vec3 feet = Vec3(-10, 0, 10)) {
    kit::PlayerDef def;
    def.weapons = std::move(guns);
    def.startWeapon = start;
    def.input = input;
    auto& o = kit::MakePlayer(def, feet);
    player = o.GetComponent<kit::Player>();
    weapons = player->weapons.get();
  }
  kit::WeaponBehavior& at(int i) const { return *weapons->BehaviorAt(static_cast<size_t>(i)); }
};

// Fires `shots` rounds as fast as the weapon allows (pressing the trigger through the API).
int FireRounds(kittest::World& w, kit::WeaponBehavior& g, int shots) {
  int fired = 0;
  // The limit of 2000 frames, about 33 s, makes a gun that cannot fire return too low a count
  // instead of looping forever. Calls refused between shots are not counted.
  for (int frame = 0; frame < 2000 && fired < shots; ++frame) {
    if (g.Fire()) ++fired;
    w.Frames(1);
  }
  return fired;
}

struct AmmoCase {
  const char* what;
  int32_t clip, perReload, ammo;
  int shots;
  int32_t leftAfterShots, ammoAfterShots;
  int32_t leftAfterReload, ammoAfterReload;
};

// A reload moves rounds from the reserve and stops at whichever runs out first, the gap or the
// reserve. With 18 of 30 loaded and 5 in reserve it ends at 23 and 0. Shell by shell, 5 of 8 with
// 10 in reserve takes three single rounds, ending at 8 and 7.
TEST(Weapon, MagazineAndReserveArithmetic) {
  const AmmoCase cases[] = {
      {"part of a magazine", 30, 30, 90, 10, 20, 90, 30, 80},
      {"reserve smaller than the gap", 30, 30, 5, 12, 18, 5, 23, 0},
      {"emptied: reloads by itself", 12, 12, 30, 12, 0, 30, 12, 18},
      {"shell by shell", 8, 1, 10, 3, 5, 10, 8, 7},
      {"shell by shell, reserve runs out", 8, 1, 2, 5, 3, 2, 5, 0},
      {"nothing in reserve", 6, 6, 0, 4, 2, 0, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kittest::World w;
    kit::WeaponDef def = kittest::TestGun("Gun", c.clip, c.ammo);
    def.bulletsToReload = c.perReload;
    Armed a({def});
    w.Frames(1);
    kit::WeaponBehavior& g = a.at(0);
    ASSERT_EQ(FireRounds(w, g, c.shots), c.shots);
    EXPECT_EQ(g.bulletsLeft, c.leftAfterShots);
    EXPECT_EQ(g.ammo, c.ammoAfterShots);
    // An emptied gun has to start reloading on its own, so only a partly full one is told to.
    if (g.bulletsLeft > 0) g.StartReload();
    // Long enough for the shell by shell rows, which load up to three rounds one after another.
    w.Run(12.0);
    EXPECT_FALSE(g.reloading);
    EXPECT_EQ(g.bulletsLeft, c.leftAfterReload);
    EXPECT_EQ(g.ammo, c.ammoAfterReload);
  }
}

TEST(Weapon, NoShotsWhileReloadingAndDryFireWhenEmpty) {
  kittest::World w;
  Armed a({kittest::TestGun("Gun", 10, 20)});
  w.Frames(1);
  kit::WeaponBehavior& g = a.at(0);
  ASSERT_EQ(FireRounds(w, g, 3), 3);
  int started = 0, finished = 0, dry = 0;
  g.reloadStarted.Subscribe([&] { ++started; });
  g.reloadFinished.Subscribe([&] { ++finished; });
  g.dryFired.Subscribe([&] { ++dry; });
  ASSERT_TRUE(g.StartReload());
  // A second request during a reload is refused and must not raise reloadStarted again, which the
  // count of 1 below confirms.
  EXPECT_FALSE(g.StartReload());
  w.Run(0.5);
  EXPECT_FALSE(g.Fire());
  // Half a second into a 1 s reload the magazine still holds 10 - 3 = 7: the rounds arrive at the
  // end, not gradually. After 1.1 s it holds 10, and the reserve is 20 - 3 = 17.
  EXPECT_EQ(g.bulletsLeft, 7);
  w.Run(0.6);
  EXPECT_EQ(g.bulletsLeft, 10);
  EXPECT_EQ(g.ammo, 17);
  EXPECT_TRUE(g.Fire());
  EXPECT_EQ(started, 1);
  EXPECT_EQ(finished, 1);
  // A full magazine does not reload.
  w.Run(1.2);
  ASSERT_TRUE(g.StartReload());  // one round short
  w.Run(1.2);
  EXPECT_FALSE(g.StartReload());
  // Empty with no reserve: the trigger clicks once per pull.
  g.ammo = 0;
  // Asks for exactly the ten rounds loaded, so no call reaches the empty magazine and the dry
  // count is still 0 before the trigger is held.
  FireRounds(w, g, 10);
  EXPECT_EQ(g.bulletsLeft, 0);
  a.input->next.fireHold = true;
  w.Run(1.0);
  // Releasing the trigger for two frames separates the pulls: 1 s held gives one click, and the
  // second hold gives the other.
  a.input->next.fireHold = false;
  w.Frames(2);
  a.input->next.fireHold = true;
  w.Run(0.5);
  EXPECT_EQ(dry, 2);
}

TEST(Weapon, ActiveWeaponReportsAmmoEveryFrame) {
  kittest::World w;
  kittest::AmmoLink link;
  kit::SetLevelLinkFinder([&]() -> kit::LevelLink* { return &link; });
  Armed a({kittest::TestGun("Pistol", 12, 24), kittest::TestGun("Rifle", 30, 90)}, 1);
  w.Frames(10);
  EXPECT_EQ(link.reports, 10);  // only the weapon in hand reports
  EXPECT_EQ(link.bullets, 30);
  EXPECT_EQ(link.ammo, 90);
  a.input->next.fireHold = true;
  w.Run(0.5);
  a.input->next.fireHold = false;
  w.Frames(1);
  EXPECT_EQ(link.bullets, a.at(1).bulletsLeft);
  EXPECT_LT(link.bullets, 30);
  // SelectWeapon returns a sequence that does its work only when started on the component, here
  // the player's weapons.
  engine::StartSequence(*a.weapons, a.weapons->SelectWeapon(0, false, false));
  w.Run(1.0);
  EXPECT_EQ(link.bullets, 12);
  EXPECT_EQ(link.ammo, 24);
  kit::SetLevelLinkFinder(nullptr);
}

TEST(Weapon, PausedGameNeitherFiresNorSwitchesButStillReports) {
  kittest::World w;
  kittest::AmmoLink link;
  kit::SetLevelLinkFinder([&]() -> kit::LevelLink* { return &link; });
  Armed a({kittest::TestGun("Pistol", 12, 24), kittest::TestGun("Rifle", 30, 90)}, 1);
  w.Frames(1);
  engine::Time::SetTimeScale(0);
  a.input->next.fireHold = true;
  a.input->next.cycle = 1;
  w.Frames(30);
  EXPECT_EQ(a.at(1).bulletsLeft, 30);
  EXPECT_EQ(a.weapons->currentWeapon, 1);
  EXPECT_FALSE(a.weapons->switching);
  // One frame before the pause and 30 during it: frames keep running at time scale 0, and the
  // display must not lose its numbers.
  EXPECT_EQ(link.reports, 31);
  engine::Time::SetTimeScale(1);
  a.input->next.cycle = 0;
  // The trigger is still held from the pause while the cycle request has been cleared, so the gun
  // in hand fires and no switch begins.
  w.Frames(3);
  EXPECT_LT(a.at(1).bulletsLeft, 30);
  kit::SetLevelLinkFinder(nullptr);
}

TEST(Weapon, HitScanDamagesTheEnemyItHitsAndKicks) {
  kittest::World w;
  // The player at (-10, 0, 10) looks down -z at an enemy 6 m away.
  Armed a({kittest::TestGun("Rifle", 30, 90)});
  auto& enemy = engine::Instantiate(kit::MakeEnemyTemplate(kit::SoldierDef()), Vec3(-10, 0, 4));
  auto* dmg = enemy.GetComponent<kit::EnemyDamage>();
  // Raised so that one shot cannot kill, which leaves the exact loss of hit points to be compared.
  dmg->hitPoints = 500;
  kit::WeaponBehavior& g = a.at(0);
  int flesh = 0, walls = 0;
  g.impact.Subscribe([&](Vec3, Vec3, bool f) { f ? ++flesh : ++walls; });
  w.Frames(1);
  ASSERT_TRUE(g.Fire());
  EXPECT_FLOAT_EQ(dmg->hitPoints, 500.0f - static_cast<float>(g.damage));
  EXPECT_EQ(flesh, 1);
  EXPECT_GT(a.player->look->recoilY, 0.0f);
  EXPECT_NEAR(g.tracerTo.z, 4.35f, 0.05f);  // the front of its head
  // Recoil settles back.
  w.Run(1.0);
  EXPECT_NEAR(a.player->look->recoilY, 0.0f, 1e-3f);
  // Turned away, the shot hits the floor far off, not the enemy.
  a.player->look->rotationX = 90;
  w.Frames(2);
  ASSERT_TRUE(g.Fire());
  EXPECT_EQ(flesh, 1);
}

TEST(WeaponSwitch, SelectSequenceLowersWaitsAndRaises) {
  kittest::World w;
  Armed a({kittest::TestGun("Pistol", 12, 24), kittest::TestGun("Rifle", 30, 90)});
  w.Frames(1);
  kit::WeaponsComponent& ws = *a.weapons;
  // The checks at 0.1, 0.3 and 0.45 s are placed for a switch of 0.4 s. Another default would make
  // them meaningless, so the test stops here.
  ASSERT_FLOAT_EQ(ws.switchTime, 0.4f);
  engine::ObjectRef pistol = ws.weaponOrder[0], rifle = ws.weaponOrder[1];
  EXPECT_TRUE(pistol->activeFlag());
  EXPECT_FALSE(rifle->activeFlag());
  engine::StartSequence(*a.weapons, ws.SelectWeapon(1, false, false));
  // True before any frame has run: starting the sequence carries it at once to its first wait.
  EXPECT_TRUE(ws.switching);
  w.Run(0.1);  // lowering the pistol
  EXPECT_TRUE(pistol->activeFlag());
  EXPECT_FALSE(rifle->activeFlag());
  EXPECT_FALSE(a.at(0).Fire());
  EXPECT_LT(ws.weaponRaise, 1.0f);
  w.Run(0.2);  // t = 0.3: raising the rifle
  EXPECT_FALSE(pistol->activeFlag());
  EXPECT_TRUE(rifle->activeFlag());
  EXPECT_EQ(ws.currentWeapon, 1);
  EXPECT_TRUE(ws.switching);
  // The new weapon is already in view but refuses to fire until the raise is complete.
  EXPECT_FALSE(a.at(1).Fire());
  w.Run(0.15);  // t = 0.45: ready
  EXPECT_FALSE(ws.switching);
  EXPECT_TRUE(a.at(1).Fire());
  // Unknown numbers and the weapon in hand change nothing.
  engine::StartSequence(*a.weapons, ws.SelectWeapon(7, false, false));
  engine::StartSequence(*a.weapons, ws.SelectWeapon(1, false, false));
  EXPECT_FALSE(ws.switching);
  EXPECT_EQ(ws.currentWeapon, 1);
}

TEST(WeaponSwitch, SwitchingCancelsAReload) {
  kittest::World w;
  Armed a({kittest::TestGun("Pistol", 12, 24), kittest::TestGun("Rifle", 30, 90)});
  w.Frames(1);
  FireRounds(w, a.at(0), 2);
  ASSERT_TRUE(a.at(0).StartReload());
  engine::StartSequence(*a.weapons, a.weapons->SelectWeapon(1, false, false));
  EXPECT_FALSE(a.at(0).reloading);
  // Twice the reload time, so a reload that was only hidden and not cancelled would show up. The
  // magazine must stay at 12 - 2 = 10 with the reserve untouched.
  w.Run(2.0);
  EXPECT_EQ(a.at(0).bulletsLeft, 10);
  EXPECT_EQ(a.at(0).ammo, 24);
}

TEST(WeaponSwitch, CyclingAndSlotKeysSkipWeaponsWithoutCycleSelect) {
  kittest::World w;
  std::vector<kit::WeaponDef> guns;
  for (int i = 0; i < 4; ++i) guns.push_back(kittest::TestGun("Gun" + std::to_string(i), 10, 10));
  guns[1].cycleSelect = false;
  guns[3].cycleSelect = false;
  Armed a(guns);
  w.Frames(1);
  // The steps run in order on one player, each starting from the weapon the last one left in hand.
  // A cycle of 0 or a slot of -1 means no request of that kind.
  struct Step {
    int cycle, slot, expect;
  } steps[] = {
      {+1, -1, 2},             // 0 -> skips 1 -> 2
      {+1, -1, 0},             // 2 -> skips 3 -> wraps to 0
      {-1, -1, 2},             // 0 -> back past 3 -> 2
      {0, 1, 2},               // slot key for a weapon without cycleSelect: refused
      {0, 3, 2},   {0, 0, 0},  // slot key for an allowed weapon
      {0, 9, 0},               // no such slot
  };
  for (const auto& s : steps) {
    SCOPED_TRACE("cycle " + std::to_string(s.cycle) + " slot " + std::to_string(s.slot));
    a.input->next.cycle = s.cycle;
    a.input->next.selectSlot = s.slot;
    w.Frames(1);
    // The request lasts a single frame, so one press makes one step. The 0.6 s that follow outlast
    // the 0.4 s switch before the result is read.
    a.input->next.cycle = 0;
    a.input->next.selectSlot = -1;
    w.Run(0.6);
    EXPECT_EQ(a.weapons->currentWeapon, s.expect);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(a.weapons->weaponOrder[static_cast<size_t>(i)]->activeFlag(), i == s.expect);
  }
  // The level's own selection is not bound by cycleSelect.
  engine::StartSequence(*a.weapons, a.weapons->SelectWeapon(3, false, false));
  w.Run(0.6);
  EXPECT_EQ(a.weapons->currentWeapon, 3);
}

}  // namespace
