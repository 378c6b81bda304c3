// tarvion-sim play --level N[,N...] [--seed S[,S...]] [--repeat R] [--data-dir D]
//                  (--bot | --kill-all | --die | --empty-ammo) [--bot-skill sharp|casual|touch]
//                  [--weapon NAME] [--max-seconds T] [--config PATH] [--set KEY=VALUE]...
// Plays the real mission scene headless (manual clock, 1/60 s frames, as fast as the
// CPU allows) from its creation until the loss or win panel shows, or T seconds of
// simulated time pass. Prints one JSON line (fields in the README). Bad deployment
// settings are reported on stderr with exit code 2; a settings store that cannot be
// saved (read-only, or not opened at all) with exit code 3.
//
// Several levels, seeds or rounds play one after another in this one process, each
// run as a launch of its own on a fresh data folder, so each line is the one a single
// play of that level and seed prints; a summary line of the frames and wall times
// follows (how fast the code runs once it has run a while, beside its first run).
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/number_flags.h"
#include "app/sim/commands.h"
#include "app/sim/deployment_flags.h"
#include "platform/engine/app.h"
#include "platform/engine/random.h"
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "platform/engine/store/default_store.h"
#include "platform/remote/analytics.h"
#include "progress/weapons_info.h"
#include "scenes/bootstrap.h"
#include "scenes/level_run.h"
#include "scenes/scenes.h"
#include "scenes/waves_scene.h"

namespace sim {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

constexpr int32_t kMaxRepeat = 100000;

struct PlayArgs {
  std::vector<int32_t> levels;
  std::vector<uint64_t> seeds{1};
  int32_t repeat = 1;
  std::string dataDir;
  bool bot = false, killAll = false, die = false, emptyAmmo = false;
  double maxSeconds = 600.0;
  std::string scene = "Level_SPAWN";
  std::string botSkill = "sharp";
  std::string weapon;  // catalogue weapon owned and equipped before the run
  DeploymentFlags deployment;
};

// What a run took, for the summary of several.
struct Measured {
  uint64_t frames = 0;
  double wallMs = 0;
};

double MillisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The wave generator's test scene: one line with each wave's spawn and the counters.
Measured PlayWaves(const PlayArgs& a, int32_t level, uint64_t seed) {
  engine::OpenDefaultStore();
  engine::Application::SetLaunchUrls(false);
  engine::Random::InitState(seed);
  auto wallStart = std::chrono::steady_clock::now();
  engine::Runtime rt;
  scenes::RegisterAll(rt);
  scenes::CreateLongLivedObjects();
  scenes::WavesRunResult r =
      scenes::RunWaves(rt, level, a.bot ? scenes::WavesMode::Bot : scenes::WavesMode::KillAll, a.maxSeconds);
  double wallMs = MillisSince(wallStart);
  ordered_json out;
  out["scene"] = scenes::kWaves;
  out["level"] = r.level;
  out["total"] = r.total;
  out["outcome"] = r.outcome;
  ordered_json waves = ordered_json::array();
  for (auto& w : r.waves) waves.push_back({{"wave", w.wave}, {"spawned", w.spawned}, {"at", w.at}});
  out["waves"] = waves;
  out["generated"] = r.generated;
  out["killed"] = r.killed;
  out["alive"] = r.alive;
  out["simSeconds"] = r.simSeconds;
  out["frames"] = r.frames;
  out["wallMs"] = wallMs;
  std::cout << out.dump() << std::endl;
  return {r.frames, wallMs};
}

// The mission scene; exit code 3 (and no line) when progress cannot be saved.
int PlayLevel(const PlayArgs& a, int32_t level, uint64_t seed, Measured& measured) {
  using scenes::PlayMode;
  PlayMode mode = a.bot       ? PlayMode::Bot
                  : a.killAll ? PlayMode::KillAll
                  : a.die     ? PlayMode::Die
                              : PlayMode::EmptyAmmo;
  engine::StoreHealth store = engine::OpenDefaultStore().Health();
  if (!store.saved()) {
    // A run whose win or loss cannot be recorded would report made-up balances.
    std::cerr << "tarvion-sim play: progress cannot be saved (" << engine::DefaultStorePath()
              << "): " << store.problem << "\n";
    return 3;
  }
  engine::Application::SetLaunchUrls(false);
  engine::Random::InitState(seed);
  if (!a.weapon.empty()) {
    // As if bought in the shop: owned and equipped.
    auto catalogue = WeaponsInfo::LoadCatalogue();
    bool found = false;
    std::string names;
    for (size_t i = 0; i < catalogue->weapons.size(); ++i) {
      const Weapon& w = *catalogue->weapons[i];
      names += (names.empty() ? "" : ", ") + w.assetName;
      if (found || (w.assetName != a.weapon && w.weaponName != a.weapon)) continue;
      found = true;
      engine::Settings::SetInt("HasWeaponNumber" + std::to_string(i), 1);
      engine::Settings::SetInt("SelectedWeapon", static_cast<int32_t>(i));
    }
    if (!found) {
      std::cerr << "tarvion-sim play: --weapon " << a.weapon << " is not in the catalogue (" << names
                << ")\n";
      return 2;
    }
  }
  kit::BotSkill skill = kit::BotSkill::Sharp;
  kit::ParseBotSkill(a.botSkill, skill);

  auto wallStart = std::chrono::steady_clock::now();
  engine::Runtime rt;
  scenes::RegisterAll(rt);
  scenes::CreateLongLivedObjects();
  scenes::LevelRun run(rt, mode, skill);
  run.Start(level);
  run.RunToEnd(a.maxSeconds);
  double wallMs = MillisSince(wallStart);

  scenes::LevelRunResult r = run.Result();
  ordered_json out;
  out["level"] = r.level;
  out["outcome"] = r.outcome;
  if (mode == PlayMode::Bot) out["botSkill"] = a.botSkill;
  if (!a.weapon.empty()) out["weapon"] = a.weapon;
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
  measured = {r.frames, wallMs};
  return 0;
}

int PlayOne(const PlayArgs& a, int32_t level, uint64_t seed, Measured& measured) {
  if (a.scene == scenes::kWaves) {
    measured = PlayWaves(a, level, seed);
    return 0;
  }
  return PlayLevel(a, level, seed, measured);
}

double MsPerFrame(const Measured& m) {
  return m.frames > 0 ? m.wallMs / static_cast<double>(m.frames) : 0.0;
}

ordered_json Totals(const std::vector<Measured>& runs) {
  Measured sum;
  for (const Measured& m : runs) {
    sum.frames += m.frames;
    sum.wallMs += m.wallMs;
  }
  std::vector<double> perFrame;
  for (const Measured& m : runs) perFrame.push_back(MsPerFrame(m));
  std::sort(perFrame.begin(), perFrame.end());
  double median = 0;
  if (!perFrame.empty()) {
    size_t n = perFrame.size();
    median = n % 2 ? perFrame[n / 2] : (perFrame[n / 2 - 1] + perFrame[n / 2]) / 2;
  }
  return {{"runs", runs.size()},
          {"frames", sum.frames},
          {"wallMs", sum.wallMs},
          {"msPerFrame", MsPerFrame(sum)},
          {"msPerFrameMedian", median}};
}

// Several runs: round after round of every level with every seed, each on a fresh
// data folder (D/run-K, which must not exist yet, or a temporary one removed after
// the run), then the summary line.
int PlayMany(const PlayArgs& a) {
  size_t perRound = a.levels.size() * a.seeds.size();
  size_t total = perRound * static_cast<size_t>(a.repeat);
  auto folderOf = [&](size_t k) { return (fs::path(a.dataDir) / ("run-" + std::to_string(k + 1))).string(); };
  if (!a.dataDir.empty())
    for (size_t k = 0; k < total; ++k) {
      std::error_code ec;
      if (fs::exists(folderOf(k), ec) || ec) {
        std::cerr << "tarvion-sim play: " << folderOf(k)
                  << " already exists; several runs each need a fresh data folder\n";
        return 2;
      }
    }

  auto processStart = std::chrono::steady_clock::now();
  std::vector<Measured> first, later;
  for (size_t k = 0; k < total; ++k) {
    int32_t level = a.levels[(k % perRound) / a.seeds.size()];
    uint64_t seed = a.seeds[k % a.seeds.size()];
    std::string folder;
    bool temporary = a.dataDir.empty();
    std::error_code ec;
    if (temporary) {
      folder = (fs::temp_directory_path(ec) / "tarvion-play-XXXXXX").string();
      if (ec || !mkdtemp(folder.data())) {
        std::cerr << "tarvion-sim play: cannot make a temporary data folder: " << std::strerror(errno)
                  << "\n";
        return 2;
      }
    } else {
      folder = folderOf(k);
      fs::create_directories(folder, ec);
      if (ec) {
        std::cerr << "tarvion-sim play: cannot make " << folder << ": " << ec.message() << "\n";
        return 2;
      }
    }
    // Every run after the first starts as a new launch would.
    if (k > 0) scenes::ResetProcessState();
    engine::Application::SetDataDir(folder);
    engine::Application::SetThrowAwayData(temporary);
    Measured m;
    int code = PlayOne(a, level, seed, m);
    // Nothing stays open in the folder once the run is over.
    remote::Analytics::Close();
    engine::SetCurrentStore(engine::MakeMemoryStore());
    if (temporary) fs::remove_all(folder, ec);
    if (code != 0) return code;
    (k < perRound ? first : later).push_back(m);
  }

  ordered_json out;
  out["summary"] = true;
  out["levels"] = a.levels;
  out["seeds"] = a.seeds;
  out["repeat"] = a.repeat;
  std::vector<Measured> all = first;
  all.insert(all.end(), later.begin(), later.end());
  ordered_json sum = Totals(all);
  out["runs"] = sum["runs"];
  out["frames"] = sum["frames"];
  out["simSeconds"] = static_cast<double>(sum["frames"].get<uint64_t>()) * scenes::LevelRun::kFrameStep;
  out["wallMs"] = sum["wallMs"];
  out["processWallMs"] = MillisSince(processStart);
  out["firstRound"] = Totals(first);
  if (!later.empty()) out["laterRounds"] = Totals(later);
  std::cout << out.dump() << std::endl;
  return 0;
}

int Play(const PlayArgs& a) {
  if (a.scene == scenes::kWaves && (a.die || a.emptyAmmo)) {
    std::cerr << "tarvion-sim play --scene waves: use --bot or --kill-all\n";
    return 2;
  }
  if (!InstallDeployment(a.deployment, "play")) return 2;
  if (a.levels.size() * a.seeds.size() > 1 || a.repeat > 1) return PlayMany(a);
  Measured m;
  if (!a.dataDir.empty()) {
    engine::Application::SetDataDir(a.dataDir);
    return PlayOne(a, a.levels.front(), a.seeds.front(), m);
  }
  // No folder given: a throw-away one, as for several runs; the player's own folder is
  // never touched by a simulated level.
  std::error_code ec;
  std::string folder = (fs::temp_directory_path(ec) / "tarvion-play-XXXXXX").string();
  if (ec || !mkdtemp(folder.data())) {
    std::cerr << "tarvion-sim play: cannot make a temporary data folder: " << std::strerror(errno) << "\n";
    return 2;
  }
  engine::Application::SetDataDir(folder);
  engine::Application::SetThrowAwayData(true);
  int code = PlayOne(a, a.levels.front(), a.seeds.front(), m);
  remote::Analytics::Close();
  engine::SetCurrentStore(engine::MakeMemoryStore());
  fs::remove_all(folder, ec);
  return code;
}

void AddPlayCommand(CLI::App& app, std::function<int()>& run) {
  auto args = std::make_shared<PlayArgs>();
  auto* cmd = app.add_subcommand("play", "Play the mission scene headless until its end panel");
  cmd->add_option("--level", args->levels, "Level number (1 or more); several, comma-separated, play in turn")
      ->required()
      ->delimiter(',')
      ->check(CLI::Range(1, std::numeric_limits<int32_t>::max()));
  cmd->add_option("--scene", args->scene, "Level_SPAWN (default) or waves, the wave generator's test scene")
      ->check(CLI::IsMember({std::string(scenes::kLevel), std::string(scenes::kWaves)}));
  cmd->add_option("--seed", args->seeds,
                  "Random seed (default 1): the same seed replays the same run; several, comma-separated, "
                  "play each level with each")
      ->delimiter(',')
      ->check(app_flags::Seed());
  cmd->add_option("--repeat", args->repeat, "Play every level and seed this many times in this process")
      ->check(CLI::Range(1, kMaxRepeat));
  cmd->add_option("--data-dir", args->dataDir,
                  "App-data folder, kept with full durability; with several runs, run-K in it for the K-th "
                  "run (default: a throw-away temporary folder for each run)");
  cmd->add_option("--max-seconds", args->maxSeconds, "Simulated seconds before giving up (default 600)")
      ->check(app_flags::Seconds(app_flags::kMaxSeconds, false));
  auto* modes = cmd->add_option_group("mode", "How the level is played");
  modes->add_flag("--bot", args->bot, "The autopilot plays");
  modes->add_flag("--kill-all", args->killAll, "One enemy a second is killed; the player takes no damage");
  modes->add_flag("--die", args->die, "The player takes lethal damage");
  modes->add_flag("--empty-ammo", args->emptyAmmo, "Magazine and reserve are emptied");
  modes->require_option(1);
  cmd->add_option("--bot-skill", args->botSkill, "How the autopilot plays: sharp (default), casual or touch")
      ->check(CLI::IsMember({"sharp", "casual", "touch"}));
  cmd->add_option("--weapon", args->weapon, "Own and equip this catalogue weapon (asset or shop name) first");
  AddDeploymentFlags(*cmd, args->deployment);
  cmd->callback([args, &run] { run = [args] { return Play(*args); }; });
}

RegisterCommand regPlay(AddPlayCommand);

}  // namespace
}  // namespace sim
