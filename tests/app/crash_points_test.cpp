// Crash points: the real tarvion-sim runs a win and a purchase, and is killed at the
// k-th sync of its settings store, for every k the flow makes. After each kill the
// store holds the flow's values all old or all new: a level is never recorded as won
// with its reward unpaid, and a weapon never owned without being paid for (or paid
// for and not owned).
//
// The kill comes from a small LD_PRELOAD shim (tests/crash/sync_kill_shim.c) that
// raises SIGKILL inside fsync/fdatasync before the call runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/sim_child.h"
#include "support/temp_dir.h"

namespace {
namespace fs = std::filesystem;

using Outcome = test::SimOutcome;

// Runs tarvion-sim with `env` added to the environment; stdout is kept, stderr dropped.
Outcome Sim(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  return test::RunSim(args, env);
}

// Every key of the store in `dir` with its value as text.
std::map<std::string, std::string> Dump(const std::string& dir) {
  std::map<std::string, std::string> keys;
  std::istringstream lines(Sim({"store", "dump", "--data-dir", dir}).out);
  for (std::string line; std::getline(lines, line);) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded()) continue;
    keys[j["key"].get<std::string>()] = j["value"].dump();
  }
  return keys;
}

std::string Get(const std::map<std::string, std::string>& keys, const std::string& k) {
  auto it = keys.find(k);
  return it == keys.end() ? "<absent>" : it->second;
}

struct Flow {
  const char* name;
  std::vector<std::pair<std::string, std::string>> seed;  // int keys stored before the run
  std::vector<std::string> keys;                          // the keys that must change together
  std::string script;                                     // "" for a play run
  std::vector<std::string> args;                          // --data-dir D is appended
};
void PrintTo(const Flow& f, std::ostream* os) {
  *os << f.name;
}

const Flow kFlows[] = {
    {"Win",
     {{"Cash", "1234"}, {"LastLevelComplete", "4"}},
     {"LastLevelComplete", "Cash"},
     "",
     {"play", "--level", "5", "--kill-all"}},
    {"Purchase",
     {{"Cash", "5000"}},
     {"HasWeaponNumber1", "Cash"},
     "wait-scene mainMenuScene 10\n"
     "press MenuCanvas/WeaponsButton\n"
     "press WeaponCanvas/WeaponList/Weapon1\n"
     "press WeaponCanvas/Display/BuyButton\n"
     "expect-store HasWeaponNumber1 1\n",
     {"script"}},
};

class CrashPoints : public testing::TestWithParam<Flow> {};

}  // namespace

TEST_P(CrashPoints, AKillAtAnySyncLeavesTheFlowAllOldOrAllNew) {
  const Flow& flow = GetParam();
  test::TempDir dir;
  const std::string seeded = dir.File("seeded");
  fs::create_directory(seeded);
  for (auto& [k, v] : flow.seed)
    ASSERT_EQ(Sim({"store", "set", k, "int", v, "--data-dir", seeded}).status, 0);
  std::vector<std::string> args = flow.args;
  if (!flow.script.empty()) {
    std::ofstream(dir.File("flow.txt")) << flow.script;
    args.push_back(dir.File("flow.txt"));
  }
  auto values = [&](const std::map<std::string, std::string>& keys) {
    std::vector<std::string> v;
    for (auto& k : flow.keys) v.push_back(Get(keys, k));
    return v;
  };
  const std::vector<std::string> before = values(Dump(seeded));

  // Each run starts from a copy of the seeded store.
  auto runWithKillAt = [&](long k, const std::string& countFile) {
    const std::string run = dir.File("run");
    fs::remove_all(run);
    fs::create_directory(run);
    fs::copy_file(seeded + "/settings.db", run + "/settings.db");
    std::vector<std::string> a = args;
    a.insert(a.end(), {"--data-dir", run});
    std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
    if (const char* o = std::getenv("ASAN_OPTIONS"); o && *o) asan += std::string(":") + o;
    Outcome o =
        Sim(a, {std::string("LD_PRELOAD=") + TARVION_SYNC_SHIM, "TARVION_SYNC_MATCH=settings.db",
                "TARVION_KILL_AT_SYNC=" + std::to_string(k), "TARVION_SYNC_COUNT=" + countFile, asan});
    return std::make_pair(o, values(Dump(run)));
  };

  // A run with no kill: how many syncs the flow makes, and what it leaves.
  const std::string countFile = dir.File("count");
  auto [clean, after] = runWithKillAt(0, countFile);
  ASSERT_TRUE(WIFEXITED(clean.status) && WEXITSTATUS(clean.status) == 0) << clean.out;
  long syncs = 0;
  std::ifstream(countFile) >> syncs;
  ASSERT_GT(syncs, 0) << "the shim saw no sync of the store";
  ASSERT_NE(after, before) << "the flow changed nothing";

  int sawOld = 0, sawNew = 0;
  for (long k = 1; k <= syncs; ++k) {
    auto [o, got] = runWithKillAt(k, "");
    ASSERT_TRUE(WIFSIGNALED(o.status) && WTERMSIG(o.status) == SIGKILL) << "sync " << k << " was not reached";
    if (got == before) {
      ++sawOld;
    } else if (got == after) {
      ++sawNew;
    } else {
      ADD_FAILURE() << "killed at sync " << k << " of " << syncs << ": " << testing::PrintToString(got)
                    << " is neither " << testing::PrintToString(before) << " nor "
                    << testing::PrintToString(after);
    }
  }
  // Kills landed on both sides of the flow's commit.
  EXPECT_GT(sawOld, 0);
  EXPECT_GT(sawNew, 0);
}

INSTANTIATE_TEST_SUITE_P(Flows, CrashPoints, testing::ValuesIn(kFlows),
                         [](const auto& info) { return std::string(info.param.name); });
