// Bad flags of the two front-ends end with a clear message and a non-zero exit code,
// before anything runs: NaN times used to be taken (and never ended a run), a misspelt
// --set key used to become a new, unread setting.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <ostream>
#include <string>

namespace {

// Runs the sim and desktop programs as child processes, one bad command line per test, and checks
// how they end. Each row of kCases becomes a test whose body picks the program, has RunCommand run
// it through the shell, and compares the returned Outcome with the row. The captured output is
// also the failure message, so a wrong exit code shows what the program said.
struct Outcome {
  int exitCode = -1;
  std::string output;  // stdout and stderr
};

// The command goes through the shell, so it may start with variable assignments and its arguments
// are split at spaces. Output is read to its end before pclose, so a child with much to say can't
// block on a full pipe.
Outcome RunCommand(const std::string& command) {
  Outcome o;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  // The exit code stays -1 here, which fails both kinds of row: it is neither 2 nor above 0.
  if (!p) return o;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) o.output.append(buf, n);
  int status = ::pclose(p);
  // pclose gives a wait status, not an exit code: an exit with 2 has to be unpacked to 2. Anything
  // but a normal exit becomes -1.
  o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

struct BadFlags {
  const char* name;
  const char* program;  // "sim" or "desktop"
  const char* args;
  int exitCode;  // -1: any non-zero code
  // A part of the message, looked for anywhere in the joined stdout and stderr.
  const char* says;
};

// GoogleTest finds this by argument type and prints the row's name in place of the struct's raw
// bytes.
void PrintTo(const BadFlags& c, std::ostream* os) {
  *os << c.name;
}

// clang-format off
const BadFlags kCases[] = {
    {"SimMaxSecondsNaN",       "sim", "play --level 1 --kill-all --max-seconds nan", -1, "must be a number of seconds above 0"},
    {"SimMaxSecondsHuge",      "sim", "play --level 1 --kill-all --max-seconds 1e300", -1, "up to 86400"},
    {"SimMisspeltSetKey",      "sim", "play --level 1 --kill-all --set remoteConfig.endpont=http://h/t", 2,
                                      "did you mean \"remoteConfig.endpoint\""},
    {"SimScriptMisspeltSetKey","sim", "script tests/e2e/startup_to_menu.txt --set analytics.batchsize=3", 2,
                                      "did you mean \"analytics.batchSize\""},
    {"SimConfigDevZero",       "sim", "play --level 1 --kill-all --config /dev/zero", 2, "is not a regular file"},
    {"SimBatchSizeHuge",       "sim", "play --level 1 --kill-all --set analytics.batchSize=1e300", 2,
                                      "must be between 1 and 1000"},
    {"SimIdForTwoFormats",     "sim", "play --level 1 --kill-all --set ads.unity.placementIdInter=Android_Rewarded", 2,
                                      "\"ads.unity.placementIdInter\" and \"ads.unity.rewardShopPlacementId\" name the same id"},
    {"SimScriptSeedNegative",  "sim", "script /dev/null --seed -1", -1, "must be a whole number from 0 to 18446744073709551615"},
    {"SimScriptSeedTooLarge",  "sim", "script /dev/null --seed 18446744073709551616", -1, "must be a whole number from 0"},
    {"SimPlaySeedHex",         "sim", "play --level 1 --kill-all --seed 0x10", -1, "must be a whole number from 0"},
    {"DesktopSeedNegative",    "desktop", "--seed -1", -1, "must be a whole number from 0"},
    {"DesktopQuitAfterNaN",    "desktop", "--quit-after nan", -1, "must be a number of seconds above 0"},
    {"DesktopAfterNaN",        "desktop", "--screenshot /tmp/never.png --after nan", -1, "must be a number of seconds from 0"},
    {"DesktopMisspeltSetKey",  "desktop", "--set remoteConfig.endpont=http://h/t", 2, "did you mean \"remoteConfig.endpoint\""},
    {"DesktopIdForTwoFormats", "desktop", "--set ads.unity.placementIdInter=Android_Rewarded", 2, "name the same id"},
};
// clang-format on

class CommandLine : public ::testing::TestWithParam<BadFlags> {};

TEST_P(CommandLine, BadFlagsStopWithAClearError) {
  const BadFlags& c = GetParam();
#if defined(__EMSCRIPTEN__)
  GTEST_SKIP() << "the front-ends are run as child processes, which WebAssembly under node cannot start";
#endif
  // Both paths are macros set at build time; an empty desktop path means that program was not
  // built.
  std::string program = std::string(c.program) == "sim" ? TARVION_SIM_PATH : TARVION_DESKTOP_PATH;
  if (program.empty()) GTEST_SKIP() << "this build has no desktop front-end";
  // The offscreen driver lets the desktop program run on a machine with no display.
  Outcome o = RunCommand("SDL_VIDEODRIVER=offscreen " + program + " " + c.args);
  // SimMisspeltSetKey must exit with exactly 2, while SimMaxSecondsNaN, with -1 in its row, passes
  // on any code above 0.
  if (c.exitCode >= 0) {
    EXPECT_EQ(o.exitCode, c.exitCode) << o.output;
  } else {
    EXPECT_GT(o.exitCode, 0) << o.output;
  }
  EXPECT_NE(o.output.find(c.says), std::string::npos) << o.output;
}

// The row's name becomes the end of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Flags, CommandLine, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
