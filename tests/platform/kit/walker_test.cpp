/*
 * Checks how the player's body moves against the fixture's floor, wall, crate and step. Each test
 * makes a World first and then a Rig in it, writes the wanted input into the scripted source,
 * advances the frames and reads the position of the feet. Expected positions come from the box
 * sizes in the test arena and from the walker's own radius and speeds, so changing the arena's
 * boxes moves them.
 */
#include <gtest/gtest.h>

#include "tests/platform/kit/kit_fixture.h"

using kit::Vec3;

namespace {

// The raw pointers are borrowed from the player object and the input is shared with it, so a
// change to input->next reaches the player in later frames. Yaw is in degrees: 0 faces -z, 90
// faces +x and 180 faces +z.
struct Rig {
  std::shared_ptr<kit::ScriptedInput> input = std::make_shared<kit::ScriptedInput>();
  kit::Player* player = nullptr;
  kit::Walker* walker = nullptr;
  kit::LookBase* look = nullptr;
  explicit Rig(Vec3 feet, float yaw = 0) {
    kit::PlayerDef def;
    def.weapons = {kittest::TestGun("Gun", 10, 10)};
    def.input = input;
    auto& o = kit::MakePlayer(def, feet);
    player = o.GetComponent<kit::Player>();
    walker = o.GetComponent<kit::Walker>();
    look = player->look.get();
    look->rotationX = yaw;
  }
  Vec3 feet() const { return player->Feet(); }
};

TEST(Walker, DoesNotPassThroughWalls) {
  kittest::World w;
  Rig rig(Vec3(0, 0, 0), 90.0f);  // facing +x, toward the wall at x = 5
  rig.input->next.move = {0, 1};
  rig.input->next.sprintHold = true;
  // The rig does not ask for followSprintHold, so holding the key is not enough; the test sets the
  // flag itself, in the level's place.
  rig.walker->sprintActive = true;
  w.Run(3.0);
  // The wall is centred on x = 5.5 and 1 m thick, so its near face is at 5.0 and the feet stop one
  // radius before it.
  EXPECT_NEAR(rig.feet().x, 5.0f - rig.walker->radius, 0.02f);
  EXPECT_NEAR(rig.feet().z, 0.0f, 0.01f);
  EXPECT_TRUE(rig.walker->grounded);
  // Sliding: pushing diagonally into the wall moves along it.
  rig.input->next.move = {-1, 1};  // forward-left: +x and -z
  w.Run(1.0);
  EXPECT_LT(rig.feet().x, 5.0f - rig.walker->radius + 0.02f);
  EXPECT_LT(rig.feet().z, -2.0f);
}

TEST(Walker, FallsAndLandsOnTheFloor) {
  kittest::World w;
  Rig rig(Vec3(0, 6, -8));
  w.Frames(2);
  EXPECT_FALSE(rig.walker->grounded);
  w.Run(2.0);
  EXPECT_TRUE(rig.walker->grounded);
  EXPECT_NEAR(rig.feet().y, 0.0f, 1e-4f);
  EXPECT_NEAR(rig.walker->velocity.y, 0.0f, 1e-4f);
  // A jump goes up and comes back down.
  rig.input->next.jumpPress = true;
  // The press lasts a single frame, so the body jumps once and the later landing check is not
  // spoiled by a second jump.
  w.Frames(1);
  rig.input->next.jumpPress = false;
  w.Frames(10);
  EXPECT_GT(rig.feet().y, 0.3f);
  w.Run(1.5);
  EXPECT_NEAR(rig.feet().y, 0.0f, 1e-4f);
  EXPECT_TRUE(rig.walker->grounded);
}

TEST(Walker, StepsOntoLowLedgesButNotCrates) {
  {
    // Each half has its own block because a World clears the current arena when it ends; the first
    // must be gone before the second sets its own.
    kittest::World w;
    Rig toStep(Vec3(0, 0, 4), 180.0f);  // facing +z, the 0.4 m step at z 7..9
    toStep.input->next.move = {0, 1};
    // The time is bounded on both sides: the feet must cover more than 3 m to pass z = 7, but a
    // longer run could carry them beyond the far edge at z = 9 and down to the floor again.
    w.Run(0.9);
    EXPECT_NEAR(toStep.feet().y, 0.4f, 1e-3f);
    EXPECT_GT(toStep.feet().z, 7.0f);
  }
  {
    kittest::World w;
    Rig toCrate(Vec3(-5, 0, -1), 0.0f);  // facing -z, the 1.2 m crate at z -5.6..-4.4
    toCrate.input->next.move = {0, 1};
    w.Run(2.0);
    EXPECT_NEAR(toCrate.feet().y, 0.0f, 1e-4f);
    // The crate's near face is at -5 + 0.6 = -4.4, so the feet stay one radius in front of it,
    // less 2 cm of tolerance.
    EXPECT_GT(toCrate.feet().z, -4.4f + toCrate.walker->radius - 0.02f);
  }
}

TEST(Walker, SprintUsesTheLevelsFlagAndDeadPlayersStandStill) {
  kittest::World w;
  Rig rig(Vec3(-10, 0, 0), 0.0f);  // facing -z, open floor
  rig.input->next.move = {0, 1};
  rig.input->next.sprintHold = true;  // held, but the level has not passed it on
  w.Run(1.0);
  // The run starts at z = 0 and goes toward -z for one second, so the negated z is both the
  // distance and the average speed.
  float walked = -rig.feet().z;
  Vec3 start = rig.feet();
  rig.walker->sprintActive = true;
  w.Run(1.0);
  float sprinted = start.z - rig.feet().z;
  EXPECT_NEAR(walked, rig.walker->walkSpeed, 0.5f);
  EXPECT_NEAR(sprinted, rig.walker->sprintSpeed, 0.3f);
  // No input once the hit points are gone.
  rig.player->ApplyDamage(1000, Vec3(0));
  // The damage is far more than the player has, and the result must be exactly zero, not a
  // negative number.
  EXPECT_EQ(rig.player->HitPoints, 0.0f);
  // The move input is still held forward. Half a second lets leftover motion end before the
  // position is taken for comparison.
  w.Run(0.5);
  Vec3 stopped = rig.feet();
  w.Run(0.5);
  EXPECT_NEAR(glm::length(rig.feet() - stopped), 0.0f, 1e-3f);
  EXPECT_FALSE(rig.player->input->state.fireHold);
}

TEST(Walker, ATeleportStartsFromRestAndTellsTheLook) {
  kittest::World w;
  Rig rig(Vec3(-10, 0, 0), 0.0f);
  rig.input->next.move = {0, 1};
  w.Run(0.5);
  // Input is released before the teleport, so any drift from the new place could only come from
  // speed kept from the walk.
  rig.input->next.move = {0, 0};
  rig.player->transform().SetPosition(Vec3(10, 0, 12));
  w.Frames(1);
  EXPECT_NEAR(rig.look->playerMovedTime, engine::Time::time(), 1e-6f);
  w.Frames(5);
  EXPECT_NEAR(glm::length(rig.feet() - Vec3(10, 0, 12)), 0.0f, 1e-3f);
}

}  // namespace
