// Crash points: the real tarvion-sim runs a win, a purchase and the two rewarded offers,
// and is killed at the k-th sync of its settings store, for every k the flow makes.
// After each kill the store holds the flow's values all old or all new: a level is never
// recorded as won with its reward unpaid, a weapon never owned without being paid for
// (or paid for and not owned), and a reward never counted without its cash and the
// stamp of the ad that earned it.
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

// A key's value as text; "Key?" names a key whose value is a time: only whether it is
// there counts.
std::string Get(const std::map<std::string, std::string>& keys, const std::string& k) {
  const bool presence = !k.empty() && k.back() == '?';
  auto it = keys.find(presence ? k.substr(0, k.size() - 1) : k);
  if (it == keys.end()) return "<absent>";
  return presence ? "<present>" : it->second;
}

struct Flow {
  const char* name;
  std::vector<std::pair<std::string, std::string>> seed;  // int keys stored before the run
  std::vector<std::string> keys;                          // the keys that must change together
  std::string script;                                     // "" for a play run
  std::vector<std::string> args;                          // --data-dir D is appended
  // The flow's first commit, when it makes two (the win before the double reward): a
  // run of this script alone gives the one state allowed between old and new.
  std::string firstCommit = "";
};
void PrintTo(const Flow& f, std::ostream* os) {
  *os << f.name;
}

// Pieces of the rewarded flows' scripts.
constexpr const char* kNoUnityVideo = "consent ok\nads unity rewarded nofill\n";
constexpr const char* kNoInterstitials =
    "ads unity interstitial nofill\nads applovin interstitial nofill\nads admob interstitial nofill\n";
constexpr const char* kMenu = "wait-scene mainMenuScene 10\nwait 2\n";
constexpr const char* kWinLevel1 =
    "press MenuCanvas/PlayButton\n"
    "press LevelCanvas/Levels/Level01\n"
    "press LevelCanvas/StartButton\n"
    "wait-scene Level_SPAWN 10\n"
    "frames 2\n"
    "kill-enemies\n"
    "wait 3\n"
    "expect-active GameWin true\n";
constexpr const char* kWatchAdMobReward =
    "expect-ad admob rewarded\n"
    "watch-ad\n"
    "wait 0.5\n"
    "expect-store TimesRewarded 1\n";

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
    // The shop's free cash from AdMob, which also counts the reward (Unity has no fill).
    {"ShopReward",
     {{"Cash", "1000"}, {"TimesRewarded", "0"}},
     {"Cash", "TimesRewarded", "LastAdViewedTime?"},
     std::string(kNoUnityVideo) + kMenu +
         "press MenuCanvas/WeaponsButton\n"
         "frames 1\n"
         "press WeaponCanvas/FreeCashButton\n" +
         kWatchAdMobReward,
     {"script"}},
    // A win, then the win panel's double reward from AdMob. No interstitial shows, so
    // the reward writes the first ad stamp.
    {"DoubleReward",
     {{"Cash", "1000"}, {"TimesRewarded", "0"}},
     {"Cash", "TimesRewarded", "LastAdViewedTime?", "LastLevelComplete"},
     std::string(kNoUnityVideo) + kNoInterstitials + kMenu + kWinLevel1 +
         "press GameWin/DoubleRewardButton\n" + kWatchAdMobReward,
     {"script"},
     std::string(kNoUnityVideo) + kNoInterstitials + kMenu + kWinLevel1},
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
  auto argsFor = [&](const std::string& script, const std::string& file) {
    std::vector<std::string> a = flow.args;
    if (!script.empty()) {
      std::ofstream(dir.File(file)) << script;
      a.push_back(dir.File(file));
    }
    return a;
  };
  const std::vector<std::string> args = argsFor(flow.script, "flow.txt");
  auto values = [&](const std::map<std::string, std::string>& keys) {
    std::vector<std::string> v;
    for (auto& k : flow.keys) v.push_back(Get(keys, k));
    return v;
  };
  const std::vector<std::string> before = values(Dump(seeded));

  // Each run starts from a copy of the seeded store.
  auto runWithKillAt = [&](long k, const std::string& countFile, const std::vector<std::string>& flowArgs) {
    const std::string run = dir.File("run");
    fs::remove_all(run);
    fs::create_directory(run);
    fs::copy_file(seeded + "/settings.db", run + "/settings.db");
    std::vector<std::string> a = flowArgs;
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
  auto [clean, after] = runWithKillAt(0, countFile, args);
  ASSERT_TRUE(WIFEXITED(clean.status) && WEXITSTATUS(clean.status) == 0) << clean.out;
  std::vector<std::string> between = before;
  if (!flow.firstCommit.empty()) {
    auto [first, firstState] = runWithKillAt(0, "", argsFor(flow.firstCommit, "first.txt"));
    ASSERT_TRUE(WIFEXITED(first.status) && WEXITSTATUS(first.status) == 0) << first.out;
    ASSERT_NE(firstState, before);
    ASSERT_NE(firstState, after);
    between = firstState;
  }
  long syncs = 0;
  std::ifstream(countFile) >> syncs;
  ASSERT_GT(syncs, 0) << "the shim saw no sync of the store";
  ASSERT_NE(after, before) << "the flow changed nothing";

  int sawOld = 0, sawNew = 0;
  for (long k = 1; k <= syncs; ++k) {
    auto [o, got] = runWithKillAt(k, "", args);
    if (!(WIFSIGNALED(o.status) && WTERMSIG(o.status) == SIGKILL)) {
      // This run synced fewer times than the clean one: on a loaded machine a worker's
      // result can land a frame later and two writes then share a commit. It ran to its
      // end, so it must have left the new state.
      ASSERT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0) << "sync " << k << ": " << o.out;
      EXPECT_EQ(got, after) << "a run that was not killed at sync " << k << " left "
                            << testing::PrintToString(got);
      ++sawNew;
      continue;
    }
    if (got == before || got == between) {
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
