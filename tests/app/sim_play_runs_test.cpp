// `tarvion-sim play` with several levels, seeds or rounds in one process: every run
// prints the line a single play of its level and seed prints (all but the wall time),
// in round, level, seed order, and a summary of the frames follows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/sim_child.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;

// Runs tarvion-sim with `args` in a child process; its stdout, one JSON value a line
// (the game's log on stderr is dropped).
std::vector<json> Sim(const std::vector<std::string>& args) {
  test::SimOutcome run = test::RunSim(args);
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0)
      << "tarvion-sim exited with " << run.status;
  std::vector<json> lines;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  return lines;
}

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> parts;
  std::istringstream in(list);
  for (std::string p; std::getline(in, p, ',');) parts.push_back(p);
  return parts;
}

struct Runs {
  const char* name;
  std::vector<std::string> mode;  // how the level is played, as play's flags
  const char* levels;
  const char* seeds;
  int repeat;
  bool dataDir;  // --data-dir given (run-K in it), or temporary folders
};

void PrintTo(const Runs& r, std::ostream* os) {
  *os << r.name;
}

// clang-format off
const Runs kRuns[] = {
    // The autopilot's fights, the player's death half a second in, the wave scene.
    {"BotLevelsAndSeeds", {"--bot"},                          "1,3", "2,7", 2, true},
    {"DieThreeRounds",    {"--die"},                          "4",   "5",   3, false},
    {"Waves",             {"--scene", "waves", "--kill-all"}, "2",   "3",   2, true},
};
// clang-format on

class SimPlayRuns : public ::testing::TestWithParam<Runs> {};

TEST_P(SimPlayRuns, EachRunPrintsWhatASinglePlayPrints) {
  const Runs& r = GetParam();
  std::vector<std::string> levels = Split(r.levels), seeds = Split(r.seeds);
  std::vector<json> single;
  for (const auto& level : levels)
    for (const auto& seed : seeds) {
      test::TempDir dir;
      std::vector<std::string> args{"play", "--level", level, "--seed", seed, "--data-dir", dir.path()};
      args.insert(args.end(), r.mode.begin(), r.mode.end());
      std::vector<json> lines = Sim(args);
      ASSERT_EQ(lines.size(), 1u);
      lines[0].erase("wallMs");
      single.push_back(lines[0]);
    }

  test::TempDir dir;
  std::vector<std::string> args{
      "play", "--level", r.levels, "--seed", r.seeds, "--repeat", std::to_string(r.repeat)};
  if (r.dataDir) args.insert(args.end(), {"--data-dir", dir.path()});
  args.insert(args.end(), r.mode.begin(), r.mode.end());
  std::vector<json> lines = Sim(args);
  size_t runs = single.size() * static_cast<size_t>(r.repeat);
  ASSERT_EQ(lines.size(), runs + 1);
  uint64_t frames = 0;
  for (size_t k = 0; k < runs; ++k) {
    json line = lines[k];
    ASSERT_TRUE(line.contains("wallMs")) << line;
    line.erase("wallMs");
    EXPECT_EQ(line, single[k % single.size()]) << "run " << k + 1;
    frames += line["frames"].get<uint64_t>();
  }
  const json& summary = lines.back();
  EXPECT_EQ(summary["runs"], runs);
  EXPECT_EQ(summary["frames"], frames);
  EXPECT_EQ(summary["firstRound"]["runs"], single.size());
  EXPECT_EQ(summary["laterRounds"]["runs"], runs - single.size());
  if (r.dataDir) {
    for (size_t k = 1; k <= runs; ++k) {
      EXPECT_TRUE(std::filesystem::exists(dir.File("run-" + std::to_string(k) + "/settings.db"))) << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Play, SimPlayRuns, ::testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
