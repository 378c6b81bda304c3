// The autopilot's perception (it knows only what it has seen or heard) and the aim
// assist it plays with on a touch screen.
#include "platform/kit/bot.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/kit/aim_assist.h"
#include "platform/kit/angles.h"
#include "tests/platform/kit/kit_fixture.h"

using kit::Vec3;

namespace {

kit::EnemyAI& PlaceEnemy(Vec3 at) {
  kit::EnemyDef d = kit::SoldierDef();
  d.damagePerShot = 0;
  d.listenRange = 0;  // stays where it is
  auto& o = engine::Instantiate(kit::MakeEnemyTemplate(d), at);
  return *o.GetComponent<kit::EnemyAI>();
}

// The player at the origin looking down -z; the test arena's wall stands across x = 5.
struct BotWorld : kittest::World {
  std::shared_ptr<kit::BotInput> bot;
  kit::Player* player = nullptr;
  explicit BotWorld(kit::BotSkill skill = kit::BotSkill::Sharp) {
    bot = std::make_shared<kit::BotInput>(kit::BotOptionsFor(skill));
    kit::PlayerDef def;
    def.weapons = kit::DefaultWeapons();
    def.input = bot;
    player = kit::MakePlayer(def, Vec3(0, 0, 0)).GetComponent<kit::Player>();
  }
};

TEST(BotPerception, KnowsOnlyWhatItSeesOrHears) {
  BotWorld w;
  kit::EnemyAI& behindWall = PlaceEnemy(Vec3(12, 0, 0));  // beyond the wall, out of earshot
  kit::EnemyAI& inView = PlaceEnemy(Vec3(0, 0, -15));
  w.Frames(20);
  EXPECT_TRUE(w.bot->Knows(&inView));
  EXPECT_FALSE(w.bot->Knows(&behindWall));
  // A shot from it is heard through the wall.
  behindWall.lastShotTime = engine::Time::time();
  w.Frames(10);
  EXPECT_TRUE(w.bot->Knows(&behindWall));
}

TEST(BotPerception, HearsStepsOnlyWithinHearingRange) {
  for (float x : {8.0f, 30.0f}) {
    SCOPED_TRACE(x);
    BotWorld w;
    kit::EnemyAI& e = PlaceEnemy(Vec3(x, 0, 6));  // behind the player's back and the wall
    w.Frames(2);
    for (int i = 0; i < 10; ++i) {
      e.speed = e.walkSpeed;  // walking (it stands still otherwise)
      w.Frames(1);
    }
    EXPECT_EQ(w.bot->Knows(&e), x < kit::BotOptionsFor(kit::BotSkill::Sharp).stepHearing);
  }
}

TEST(BotSkills, NamesRoundTripAndOnlyTouchPlaysWithAimAssist) {
  for (kit::BotSkill s : {kit::BotSkill::Sharp, kit::BotSkill::Casual, kit::BotSkill::Touch}) {
    kit::BotSkill parsed{};
    ASSERT_TRUE(kit::ParseBotSkill(kit::BotSkillName(s), parsed));
    EXPECT_EQ(parsed, s);
    EXPECT_EQ(kit::BotOptionsFor(s).aimAssist, s == kit::BotSkill::Touch);
  }
  kit::BotSkill out{};
  EXPECT_FALSE(kit::ParseBotSkill("expert", out));
  // The sharp one reacts and turns faster than a thumb.
  EXPECT_LT(kit::BotOptionsFor(kit::BotSkill::Sharp).reactionTime,
            kit::BotOptionsFor(kit::BotSkill::Touch).reactionTime);
  EXPECT_GT(kit::BotOptionsFor(kit::BotSkill::Sharp).turnRate,
            kit::BotOptionsFor(kit::BotSkill::Touch).turnRate);
}

TEST(AimAssist, SlowsOverABodyPullsGentlyAndNeverThroughAWall) {
  kittest::World w;
  kit::AimAssistOptions on;
  on.enabled = true;
  kit::AimAssistOptions off = on;
  off.enabled = false;
  const Vec3 eye(0, 1.6f, 0);
  const float dt = 1.0f / 60.0f;
  struct Case {
    const char* what;
    Vec3 enemy;
    float viewYaw;  // degrees; the enemy's direction is YawOf(enemy)
    const kit::AimAssistOptions* options;
    bool slows, pulls;
  } cases[] = {
      {"crosshair on the body", Vec3(0, 0, -15), 0.0f, &on, true, false},
      {"a little off", Vec3(0, 0, -15), 4.0f, &on, false, true},
      {"far off", Vec3(0, 0, -15), 30.0f, &on, false, false},
      {"behind the wall", Vec3(12, 0, 0), 90.0f + 3.0f, &on, false, false},
      {"switched off", Vec3(0, 0, -15), 4.0f, &off, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kit::EnemyAI& e = PlaceEnemy(c.enemy);
    w.Frames(1);
    kit::AimAssistStep s = kit::ComputeAimAssist(*c.options, eye, c.viewYaw, 0.0f, dt);
    EXPECT_EQ(s.lookFactor < 1.0f, c.slows);
    float turn = std::hypot(s.yaw, s.pitch);
    EXPECT_EQ(turn > 0.0f, c.pulls);
    EXPECT_LE(turn, on.pullRate * dt + 1e-5f);  // bounded
    if (c.pulls) {
      EXPECT_GT(s.yaw * (kit::YawOf(c.enemy) - c.viewYaw), 0.0f) << "turns toward the enemy";
    }
    engine::Destroy(&e.object());
    w.Frames(1);
  }
}

}  // namespace
