/*
 * Spawns soldiers and hunters from the kit's templates and checks what a level relies on: their
 * parts, a died event raised once per death, and how they hear, chase and shoot the player. Spawn
 * fills a Spawned record and subscribes a handler that writes into it, so the tests read results
 * from the record after letting time pass. Target supplies a player whose scripted input is left
 * untouched here, so it stays where it was put. Game time moves only through the World's Frames
 * and Run calls, and values written straight into a component are judged after the frames that
 * follow.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/kit/nav.h"
#include "tests/platform/kit/kit_fixture.h"

using kit::Vec3;

namespace {

// The component pointers are plain and do not show that an enemy is gone; root does, as it turns
// false once the object is destroyed.
struct Spawned {
  engine::ObjectRef root;
  kit::EnemyDamage* damage = nullptr;
  kit::EnemyAI* ai = nullptr;
  int died = 0;
  // The starting value is far above zero, so a handler that never ran also fails the check for
  // zero or less.
  float hitPointsWhenDied = 999;
};

// The died handler keeps the address of the record passed in, so the record must not be copied or
// moved while the enemy can still die.
void Spawn(Spawned& s, const kit::EnemyDef& def, Vec3 at) {
  auto& o = engine::Instantiate(kit::MakeEnemyTemplate(def), at);
  s.root = o;
  s.damage = o.GetComponent<kit::EnemyDamage>();
  s.ai = o.GetComponent<kit::EnemyAI>();
  Spawned* sp = &s;
  s.damage->died.Subscribe([sp] {
    ++sp->died;
    // Copied inside the handler because the value at the moment of the event is what counts, not
    // the one left afterwards.
    sp->hitPointsWhenDied = sp->damage->hitPoints;
  });
}

TEST(EnemyTemplate, HasTheComponentsTheLevelUses) {
  kittest::World w;
  Spawned h, s;
  Spawn(h, kit::HunterDef(), Vec3(0, 0, -5));
  Spawn(s, kit::SoldierDef(), Vec3(3, 0, -5));
  EXPECT_TRUE(h.ai->huntPlayer);
  EXPECT_TRUE(h.ai->isHunter);
  EXPECT_FALSE(s.ai->huntPlayer);
  EXPECT_EQ(h.ai->CharacterDamageComponent.get(), h.damage);
  EXPECT_LE(h.ai->listenRange, 55.0f);  // the spawner stops tracking wider ears
  EXPECT_LE(s.ai->listenRange, 55.0f);
  engine::Object* body = h.root->Find("Body");
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->tag, "Flesh");
  auto flesh = engine::FindObjectsWithTag("Flesh");
  EXPECT_EQ(flesh.size(), 2u);
}

// The died event fires exactly once, whatever the way to death.
TEST(EnemyDamage, DiedIsRaisedExactlyOnce) {
  struct Case {
    const char* what;
    std::function<void(kittest::World&, Spawned&)> act;
    bool gone;  // the object no longer exists at the end
  } cases[] = {
      {"damage past zero twice",
       [](kittest::World& w, Spawned& s) {
         s.damage->ApplyDamage(150, Vec3(0));
         // This lands on an enemy that is already dead and must not raise the event again.
         s.damage->ApplyDamage(50, Vec3(0));
         w.Frames(3);
       },
       false},
      {"destroyed after death",
       [](kittest::World& w, Spawned& s) {
         s.damage->ApplyDamage(100, Vec3(0));
         w.Frames(2);
         engine::Destroy(s.root);
         w.Frames(2);
       },
       true},
      {"destroyed while alive",
       [](kittest::World& w, Spawned& s) {
         engine::Destroy(s.root);
         w.Frames(2);
       },
       true},
      {"its Flesh body destroyed while alive",
       [](kittest::World& w, Spawned&) {
         // The tag sits on the Body object, not on the root. Destroying it must still count as a
         // death and take the root with it.
         for (auto* f : engine::FindObjectsWithTag("Flesh")) engine::Destroy(f);
         w.Frames(2);
       },
       true},
      {"hit points set to zero from outside",
       [](kittest::World& w, Spawned& s) {
         // Written to the field, bypassing ApplyDamage, so the death has to be noticed during the
         // frames that follow.
         s.damage->hitPoints = 0;
         w.Frames(2);
       },
       false},
      {"the corpse is removed after a few seconds",
       [](kittest::World& w, Spawned& s) {
         s.damage->ApplyDamage(500, Vec3(0));
         w.Run(s.damage->corpseTime + 0.5);
       },
       true},
      {"destroyed in the middle of a frame by another component",
       [](kittest::World& w, Spawned& s) {
         struct Killer : engine::Component {
           engine::ObjectRef target;
           void Update() override {
             // The reference turns false after the first Destroy, so the later Update does not
             // destroy the target a second time.
             if (target) engine::Destroy(target);
           }
         };
         engine::CreateObject("killer").AddComponent<Killer>().target = s.root;
         w.Frames(2);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kittest::World w;
    Spawned s;
    Spawn(s, kit::SoldierDef(), Vec3(0, 0, -5));
    w.Frames(1);
    c.act(w, s);
    EXPECT_EQ(s.died, 1);
    // This also covers the rows that deal no damage: an enemy destroyed at full health must
    // already show zero or less when its handlers run.
    EXPECT_LE(s.hitPointsWhenDied, 0.0f);  // the spawner's hand-over skips it
    EXPECT_EQ(static_cast<bool>(s.root), !c.gone);
  }
}

TEST(EnemyDamage, UnloadingTheSceneRaisesNothing) {
  kittest::World w;
  static int died = 0;
  // A static keeps its value when the test is repeated in one process, so it is cleared here.
  // Being static also lets the scene's lambdas count without capturing a local.
  died = 0;
  w.rt.RegisterScene({"A", 0, [] {
                        auto& o =
                            engine::Instantiate(kit::MakeEnemyTemplate(kit::SoldierDef()), Vec3(0, 0, -5));
                        o.GetComponent<kit::EnemyDamage>()->died.Subscribe([] { ++died; });
                      }});
  w.rt.RegisterScene({"B", 1, [] {}});
  w.rt.LoadScene("A");
  w.Frames(2);
  w.rt.LoadScene("B");
  w.Frames(2);
  EXPECT_EQ(died, 0);
  // Leaving a scene must also empty the lists of enemies and bodies, or the next scene would still
  // see those of the last one.
  EXPECT_TRUE(kit::EnemyAI::All().empty());
  EXPECT_TRUE(kit::Physics::Bodies().empty());
}

TEST(EnemyDamage, DeadEnemiesLieDownAndStopBlockingShots) {
  kittest::World w;
  Spawned s;
  Spawn(s, kit::SoldierDef(), Vec3(0, 0, -5));
  w.Frames(1);
  s.damage->ApplyDamage(500, Vec3(0, 1.6f, 0));
  // No frame passes between the damage and these checks: death, and the loss of the body that
  // stops rays, take effect within ApplyDamage.
  EXPECT_EQ(s.ai->mode, kit::EnemyAI::Mode::Dead);
  EXPECT_FALSE(kit::Physics::Raycast(Vec3(0, 1, 0), Vec3(0, 0, -1), 20, kit::kEnemies));
  w.Run(1.0);
  EXPECT_FLOAT_EQ(s.ai->deathPhase, 1.0f);
  EXPECT_FALSE(s.ai->alive());
}

// [SECTION] AI

struct Target {
  std::shared_ptr<kit::ScriptedInput> input = std::make_shared<kit::ScriptedInput>();
  kit::Player* player = nullptr;
  explicit Target(Vec3 feet) {
    kit::PlayerDef def;
    def.weapons = {kittest::TestGun("Rifle", 30, 90)};
    def.input = input;
    player = kit::MakePlayer(def, feet).GetComponent<kit::Player>();
  }
};

TEST(EnemyAI, HunterComesAroundTheWallAndShoots) {
  kittest::World w;
  Target t(Vec3(10, 0, 0));  // behind the wall at x = 5 (z -10..10)
  Spawned h;
  Spawn(h, kit::HunterDef(), Vec3(0, 0, 0));
  w.Frames(5);
  // The wall hides the player at the start, so damage found later means the hunter has walked
  // around it.
  EXPECT_FALSE(h.ai->seesPlayer);
  w.Run(20.0);
  EXPECT_LT(t.player->HitPoints, 100.0f);
  EXPECT_GT(h.ai->lastShotTime, 0.0f);
}

TEST(EnemyAI, SoldiersHearShotsWithinTheirListeningRange) {
  struct Case {
    float distance;
    bool hears;
  } cases[] = {{10.0f, true}, {25.0f, true}, {35.0f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.distance);
    kittest::World w(kittest::MapArena());
    // North street: the soldier faces away (-z is ahead of it; the shot comes from +x).
    Target t(Vec3(-30 + c.distance, 0, -30));
    t.player->look->rotationX = 0;
    Spawned s;
    Spawn(s, kit::SoldierDef(), Vec3(-30, 0, -30));
    s.ai->listenRange = 30.0f;
    s.ai->fieldOfView = 60.0f;
    s.ai->yaw = 180.0f;
    w.Frames(2);
    // The narrow view and the turned back rule out sight, and this confirms it, so a later alert
    // can only have begun with the shot. With a listening range of 30 m, the shots at 10 and 25 m
    // are heard and the one at 35 m is not.
    ASSERT_FALSE(s.ai->seesPlayer);
    t.player->weapons->ActiveWeapon()->Fire();
    w.Frames(30);
    // Attack counts as well: in the 30 frames after the shot, an alerted soldier may already have
    // gone on to fight.
    bool alerted = s.ai->mode == kit::EnemyAI::Mode::Alert || s.ai->mode == kit::EnemyAI::Mode::Attack;
    EXPECT_EQ(alerted, c.hears);
  }
}

TEST(EnemyAI, HuntHandedOverLaterMakesASoldierHunt) {
  kittest::World w(kittest::MapArena());
  Target t(Vec3(30, 0, 30));
  Spawned s;
  Spawn(s, kit::SoldierDef(), Vec3(-30, 0, -30));
  w.Run(3.0);
  // Before the hand-over the soldier must keep near its home, with 1 m of slack on the patrol
  // radius, so the approach measured below comes from hunting.
  EXPECT_LT(glm::length(s.ai->home - s.ai->body.feet), s.ai->patrolRadius + 1.0f);
  s.ai->huntPlayer = true;  // the spawner's hand-over
  float before = glm::length(s.ai->body.feet - t.player->Feet());
  w.Run(8.0);
  EXPECT_TRUE(s.ai->mode == kit::EnemyAI::Mode::Hunt || s.ai->mode == kit::EnemyAI::Mode::Attack);
  // The two start at opposite corners, about 85 m apart, so the check asks for 15 m gained in 8 s
  // and not for arrival.
  EXPECT_LT(glm::length(s.ai->body.feet - t.player->Feet()), before - 15.0f);
}

// An enemy that appears after the player has stopped moving still finds the way.
TEST(EnemyAI, LateHunterFindsAPlayerWhoStandsStill) {
  kittest::World w(kittest::MapArena());
  Target t(Vec3(30, 0, 30));
  w.Run(1.0);
  ASSERT_NE(kit::PlayerField(), nullptr);  // someone used the field while no enemy was around
  w.Run(1.0);
  Spawned late;
  Spawn(late, kit::HunterDef(), Vec3(-30, 0, -30));
  float before = glm::length(late.ai->body.feet - t.player->Feet());
  w.Run(8.0);
  EXPECT_LT(glm::length(late.ai->body.feet - t.player->Feet()), before - 15.0f);
}

}  // namespace
