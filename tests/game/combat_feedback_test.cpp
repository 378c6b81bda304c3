// The HUD's combat feedback in the real mission scene: a mark on each hit, a distinct
// one on a kill, a killed enemy no longer in the way of the next shot, and pointers
// toward the last enemies out of view.
#include "game/combat_feedback.h"

#include <gtest/gtest.h>

#include "game/level_fixture.h"
#include "platform/kit/angles.h"

namespace {

class CombatFeedbackTest : public LevelFixture {
 protected:
  void Play() {
    Load(1);  // four enemies
    Frames(1);
    Harmless();
    Seconds(0.5);
  }
  engine::ui::RectTransform* rt_(const char* path) {
    return rt.FindByPath(path)->GetComponent<engine::ui::RectTransform>();
  }
  std::vector<kit::EnemyDamage*> Living() {
    std::vector<kit::EnemyDamage*> v;
    for (auto* ai : kit::EnemyAI::All())
      if (ai->alive()) v.push_back(ai->CharacterDamageComponent.get());
    return v;
  }
};

TEST_F(CombatFeedbackTest, AHitMarksAKillMarksDifferently) {
  Play();
  EXPECT_FALSE(shown("HUD/HitMarker"));
  EXPECT_FALSE(shown("HUD/KillMark"));
  auto living = Living();
  ASSERT_FALSE(living.empty());
  living[0]->ApplyDamage(1.0f, player().EyePosition());
  Frames(1);
  EXPECT_TRUE(shown("HUD/HitMarker"));
  EXPECT_FALSE(shown("HUD/KillMark"));
  Seconds(0.5);
  EXPECT_FALSE(shown("HUD/HitMarker"));  // it fades
  living[0]->ApplyDamage(living[0]->hitPoints, player().EyePosition());
  Frames(1);
  EXPECT_TRUE(shown("HUD/KillMark"));
  EXPECT_FALSE(shown("HUD/HitMarker"));
}

TEST_F(CombatFeedbackTest, AKilledEnemyStopsTakingShotsAtOnce) {
  Play();
  kit::EnemyAI* e = kit::EnemyAI::All().front();
  kit::Vec3 chest = e->body.feet + kit::Vec3(0, 1.2f, 0);
  kit::Vec3 from = chest + kit::Vec3(0, 0, 3.0f);
  EXPECT_TRUE(kit::Physics::Raycast(from, chest - from, 5.0f, kit::kEnemies));
  e->CharacterDamageComponent->ApplyDamage(1e6f, from);
  // The same frame: the body lets the next shot through while it falls.
  EXPECT_FALSE(kit::Physics::Raycast(from, chest - from, 5.0f, kit::kEnemies));
}

TEST_F(CombatFeedbackTest, PointsTowardTheLastEnemiesOutOfView) {
  Play();
  auto living = Living();
  ASSERT_EQ(living.size(), 4u);
  Frames(1);
  EXPECT_FALSE(shown("HUD/EnemyPointer0"));  // four left: no pointers yet
  living[0]->ApplyDamage(1e6f, {});
  // Three left, and the player turns its back on them: each gets a pointer, down the ring.
  kit::Vec3 toThem(0);
  for (auto* ai : kit::EnemyAI::All())
    if (ai->alive()) toThem += glm::normalize(kit::Flat(ai->body.feet - player().Feet()));
  player().look->rotationX = kit::YawOf(toThem) + 180.0f;
  Frames(60);  // the smoothed view catches up
  int pointers = 0;
  for (const char* p : {"HUD/EnemyPointer0", "HUD/EnemyPointer1", "HUD/EnemyPointer2"}) pointers += shown(p);
  int behind = 0;
  float viewYaw = kit::YawOf(player().AimDirection());
  for (auto* ai : kit::EnemyAI::All())
    if (ai->alive() &&
        std::abs(kit::WrapDegrees(kit::YawOf(ai->body.feet - player().EyePosition()) - viewYaw)) >= 48.0f)
      ++behind;
  EXPECT_GE(behind, 2);
  EXPECT_EQ(pointers, behind);
  auto* rt = rt_("HUD/EnemyPointer0");
  EXPECT_LT(rt->offsetMin.y + rt->offsetMax.y, 0.0f);  // in the lower half: behind
  KillAll();
  Frames(1);
  EXPECT_FALSE(shown("HUD/EnemyPointer0"));
}

}  // namespace
