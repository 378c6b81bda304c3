// tarvion-sim play --level N [--seed S] [--data-dir D] (--bot | --kill-all | --die | --empty-ammo)
//                  [--max-seconds T] [--config PATH] [--set KEY=VALUE]...
// Plays the real mission scene headless (manual clock, 1/60 s frames, as fast as the
// CPU allows) from its creation until the loss or win panel shows, or T seconds of
// simulated time pass. Prints one JSON line (fields in the README). Bad deployment
// settings are reported on stderr with exit code 2; a settings store that cannot be
// saved (read-only, or not opened at all) with exit code 3.
#include <chrono>
#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/number_flags.h"
#include "app/sim/commands.h"
#include "app/sim/deployment_flags.h"
#include "platform/engine/app.h"
#include "platform/engine/random.h"
#include "platform/engine/store/default_store.h"
#include "scenes/bootstrap.h"
#include "scenes/level_run.h"
#include "scenes/scenes.h"
#include "scenes/waves_scene.h"

namespace sim {
namespace {

struct PlayArgs {
  int32_t level = 1;
  uint64_t seed = 1;
  std::string dataDir;
  bool bot = false, killAll = false, die = false, emptyAmmo = false;
  double maxSeconds = 600.0;
  std::string scene = "Level_SPAWN";
  DeploymentFlags deployment;
};

// The wave generator's test scene: one line with each wave's spawn and the counters.
int PlayWaves(const PlayArgs& a) {
  if (a.die || a.emptyAmmo) {
    std::cerr << "tarvion-sim play --scene waves: use --bot or --kill-all\n";
    return 2;
  }
  if (!InstallDeployment(a.deployment, "play")) return 2;
  if (!a.dataDir.empty()) engine::Application::SetDataDir(a.dataDir);
  engine::OpenDefaultStore();
  engine::Application::SetLaunchUrls(false);
  engine::Random::InitState(a.seed);
  auto wallStart = std::chrono::steady_clock::now();
  engine::Runtime rt;
  scenes::RegisterAll(rt);
  scenes::CreateLongLivedObjects();
  scenes::WavesRunResult r = scenes::RunWaves(
      rt, a.level, a.bot ? scenes::WavesMode::Bot : scenes::WavesMode::KillAll, a.maxSeconds);
  double wallMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count();
  nlohmann::ordered_json out;
  out["scene"] = scenes::kWaves;
  out["level"] = r.level;
  out["total"] = r.total;
  out["outcome"] = r.outcome;
  nlohmann::ordered_json waves = nlohmann::ordered_json::array();
  for (auto& w : r.waves) waves.push_back({{"wave", w.wave}, {"spawned", w.spawned}, {"at", w.at}});
  out["waves"] = waves;
  out["generated"] = r.generated;
  out["killed"] = r.killed;
  out["alive"] = r.alive;
  out["simSeconds"] = r.simSeconds;
  out["frames"] = r.frames;
  out["wallMs"] = wallMs;
  std::cout << out.dump() << std::endl;
  return 0;
}

int Play(const PlayArgs& a) {
  if (a.scene == scenes::kWaves) return PlayWaves(a);
  using scenes::PlayMode;
  PlayMode mode = a.bot       ? PlayMode::Bot
                  : a.killAll ? PlayMode::KillAll
                  : a.die     ? PlayMode::Die
                              : PlayMode::EmptyAmmo;
  if (!InstallDeployment(a.deployment, "play")) return 2;
  if (!a.dataDir.empty()) engine::Application::SetDataDir(a.dataDir);
  engine::StoreHealth store = engine::OpenDefaultStore().Health();
  if (!store.saved()) {
    // A run whose win or loss cannot be recorded would report made-up balances.
    std::cerr << "tarvion-sim play: progress cannot be saved (" << engine::DefaultStorePath()
              << "): " << store.problem << "\n";
    return 3;
  }
  engine::Application::SetLaunchUrls(false);
  engine::Random::InitState(a.seed);

  auto wallStart = std::chrono::steady_clock::now();
  engine::Runtime rt;
  scenes::RegisterAll(rt);
  scenes::CreateLongLivedObjects();
  scenes::LevelRun run(rt, mode);
  run.Start(a.level);
  run.RunToEnd(a.maxSeconds);
  double wallMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count();

  scenes::LevelRunResult r = run.Result();
  nlohmann::ordered_json out;
  out["level"] = r.level;
  out["outcome"] = r.outcome;
  out["gameOverText"] = r.gameOverText;
  out["enemies"] = r.enemies;
  out["killed"] = r.killed;
  out["hunters"] = r.hunters;
  out["startMarker"] = r.startMarker;
  out["winReward"] = r.winReward;
  out["cashBefore"] = r.cashBefore;
  out["cashAfter"] = r.cashAfter;
  out["lastLevelComplete"] = r.lastLevelComplete;
  out["events"] = r.events;
  out["briefingShown"] = r.briefingShown;
  out["simSeconds"] = r.simSeconds;
  out["frames"] = r.frames;
  out["wallMs"] = wallMs;
  std::cout << out.dump() << std::endl;
  return 0;
}

void AddPlayCommand(CLI::App& app, std::function<int()>& run) {
  auto args = std::make_shared<PlayArgs>();
  auto* cmd = app.add_subcommand("play", "Play the mission scene headless until its end panel");
  cmd->add_option("--level", args->level, "Level number (1 or more)")
      ->required()
      ->check(CLI::Range(1, std::numeric_limits<int32_t>::max()));
  cmd->add_option("--scene", args->scene, "Level_SPAWN (default) or waves, the wave generator's test scene")
      ->check(CLI::IsMember({std::string(scenes::kLevel), std::string(scenes::kWaves)}));
  cmd->add_option("--seed", args->seed, "Random seed (default 1): the same seed replays the same run");
  cmd->add_option("--data-dir", args->dataDir, "App-data folder (default: the game's)");
  cmd->add_option("--max-seconds", args->maxSeconds, "Simulated seconds before giving up (default 600)")
      ->check(app_flags::Seconds(app_flags::kMaxSeconds, false));
  auto* modes = cmd->add_option_group("mode", "How the level is played");
  modes->add_flag("--bot", args->bot, "The autopilot plays");
  modes->add_flag("--kill-all", args->killAll, "One enemy a second is killed; the player takes no damage");
  modes->add_flag("--die", args->die, "The player takes lethal damage");
  modes->add_flag("--empty-ammo", args->emptyAmmo, "Magazine and reserve are emptied");
  modes->require_option(1);
  AddDeploymentFlags(*cmd, args->deployment);
  cmd->callback([args, &run] { run = [args] { return Play(*args); }; });
}

RegisterCommand regPlay(AddPlayCommand);

}  // namespace
}  // namespace sim
