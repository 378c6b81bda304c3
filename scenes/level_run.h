#pragma once
// Headless runs of the mission scene for tarvion-sim, the tests and the benchmarks:
// the real "Level_SPAWN" scene, played by the kit's bot or by a scripted stand-in,
// from its creation to its end panel. The runtime, a settings store and the
// long-lived objects (CreateLongLivedObjects) must exist.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/object.h"
#include "platform/kit/bot.h"

namespace scenes {

enum class PlayMode {
  Bot,        // the kit's autopilot plays
  KillAll,    // one enemy a second is killed through its damage component; no enemy hurts the player
  Die,        // the player takes lethal damage half a second in
  EmptyAmmo,  // every weapon's magazine and reserve are emptied one second in
  Idle,       // the player stands still (tests drive the rest)
};

struct LevelRunResult {
  int32_t level = 0;
  std::string outcome;  // "won", "lost", "timeout"
  std::string gameOverText;
  int32_t enemies = 0;  // the controller's totalEnemies
  int32_t killed = 0;   // EnemySpawner::_killedEnemies
  int32_t hunters = 0;  // enemies created from the hunter template
  int32_t startMarker = 0;
  int32_t winReward = 0;
  int32_t cashBefore = 0;
  int32_t cashAfter = 0;
  int32_t lastLevelComplete = 0;
  std::vector<std::string> events;  // analytics events of the run, in order
  bool briefingShown = false;
  double simSeconds = 0;
  uint64_t frames = 0;
};

// Runtime::FindByPath that keeps what it found: the look-up walks every root (and
// copies their list) on each call, and a run asks for the same objects every frame.
// The kept object is the answer while it lives and still stands at the path: its
// name and its parents' up to a root, none of them being destroyed. Roots and
// children keep their order and new ones go last, so nothing can come before it,
// as long as no other object is renamed onto the path (the game renames nothing).
class PathLookup {
 public:
  explicit PathLookup(std::string path) : path_(std::move(path)) {}
  engine::Object* Find(const engine::Runtime& rt) const;

 private:
  bool StillAtPath(const engine::Object& o) const;
  std::string path_;
  mutable engine::ObjectRef found_;
};

class LevelRun {
 public:
  static constexpr double kFrameStep = 1.0 / 60.0;

  // `skill` picks the autopilot's options in PlayMode::Bot.
  LevelRun(engine::Runtime& rt, PlayMode mode, kit::BotSkill skill = kit::BotSkill::Sharp);
  // Stores `level` under "currentLevel" (as the level list does) and loads the scene.
  void Start(int32_t level);
  // One frame of kFrameStep seconds.
  void Frame();
  bool Ended() const;  // the loss or the win panel is up
  // Frames until Ended() or `maxSeconds` of simulated time; returns the frames run.
  uint64_t RunToEnd(double maxSeconds);
  LevelRunResult Result() const;

 private:
  engine::Runtime& rt_;
  PathLookup gameOver_{"GameOver"}, gameWin_{"GameWin"};
  int32_t level_ = 0;
  int32_t cashBefore_ = 0;
  uint64_t frames_ = 0;
};

}  // namespace scenes
