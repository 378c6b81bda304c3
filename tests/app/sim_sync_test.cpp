// Durability by folder: the simulator's throw-away data folders (play, script and
// campaign without --data-dir) sync nothing to disk, while a folder given with
// --data-dir, which may be a player's own, syncs every write. The real tarvion-sim runs
// under the sync-counting shim (tests/crash/sync_kill_shim.c), with HOME and the XDG
// data folder pointed at an empty folder that must stay empty.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/sim_child.h"
#include "support/temp_dir.h"

namespace {
namespace fs = std::filesystem;

struct SyncCase {
  const char* name;
  std::vector<std::string> args;
  bool givenFolder;  // --data-dir <a folder of the test's> is appended
  bool expectSyncs;
};
void PrintTo(const SyncCase& c, std::ostream* os) {
  *os << c.name;
}

class SimSync : public ::testing::TestWithParam<SyncCase> {};

TEST_P(SimSync, OnlyAGivenFolderIsSyncedToDisk) {
  const SyncCase& c = GetParam();
  test::TempDir dir;
  const std::string home = dir.File("home"), data = dir.File("data"), tmp = dir.File("tmp");
  fs::create_directories(home);
  fs::create_directories(data);
  fs::create_directories(tmp);
  std::ofstream(dir.File("short.txt")) << "wait-scene mainMenuScene 10\n";
  std::vector<std::string> args = c.args;
  for (auto& a : args)
    if (a == "SCRIPT") a = dir.File("short.txt");
  if (c.givenFolder) args.insert(args.end(), {"--data-dir", data});
  const std::string countFile = dir.File("count");
  std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
  if (const char* o = std::getenv("ASAN_OPTIONS"); o && *o) asan += std::string(":") + o;
  test::SimOutcome o =
      test::RunSim(args, {std::string("LD_PRELOAD=") + TARVION_SYNC_SHIM, "TARVION_SYNC_COUNT=" + countFile,
                          "HOME=" + home, "XDG_DATA_HOME=" + home, "TMPDIR=" + tmp, asan});
  ASSERT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0) << o.out;
  long syncs = -1;
  std::ifstream(countFile) >> syncs;
  if (c.expectSyncs)
    EXPECT_GT(syncs, 0) << "a given folder must be durable";
  else
    EXPECT_EQ(syncs, 0) << "a throw-away folder synced to disk";
  EXPECT_TRUE(fs::is_empty(home)) << "the player's own data folder was touched";
  EXPECT_TRUE(fs::is_empty(tmp)) << "the throw-away folder was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Folders, SimSync,
    ::testing::Values(SyncCase{"PlayThrowAway", {"play", "--level", "1", "--kill-all"}, false, false},
                      SyncCase{"PlayGivenFolder", {"play", "--level", "1", "--kill-all"}, true, true},
                      SyncCase{
                          "PlaySeveralThrowAway", {"play", "--level", "1,2", "--kill-all"}, false, false},
                      SyncCase{"ScriptThrowAway", {"script", "SCRIPT"}, false, false},
                      SyncCase{"ScriptGivenFolder", {"script", "SCRIPT"}, true, true}),
    [](const ::testing::TestParamInfo<SyncCase>& i) { return std::string(i.param.name); });

}  // namespace
