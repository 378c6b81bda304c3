// tarvion-sim against a settings store it cannot fully use: a data folder that is a
// file, a read-only file or folder, a file this user may not read, a full disk. The
// command says why and exits non-zero instead of passing memory off as the store, and
// the file on disk is never changed or moved.
//
// Permissions are enforced on a child process: run as root (as CI is), the child drops
// to the "nobody" user first, because root reads and writes whatever chmod says.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {
namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

struct SimRun {
  int exitCode = -1;
  std::string out, err;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The player: this user, or "nobody" when the tests run as root.
class Player {
 public:
  bool asNobody() const { return geteuid() == 0; }
  // Makes `path` (a folder or file of the test) belong to the player.
  void Own(const std::string& path) const {
    if (asNobody()) {
      EXPECT_EQ(chown(path.c_str(), kNobody, kNobody), 0) << path;
    }
  }
  // Runs tarvion-sim as the player; `fileSizeLimit` > 0 makes every write past that many
  // bytes of a file fail, as on a full disk.
  SimRun Sim(const std::vector<std::string>& args, rlim_t fileSizeLimit = 0) const {
    // Pipes, not files: a file-size limit does not apply to them.
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
      if (asNobody() && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
        _exit(126);
      if (fileSizeLimit > 0) {
        signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead of killing the process
        rlimit lim{fileSizeLimit, fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &lim);
      }
      std::vector<char*> argv;
      std::string sim = TARVION_SIM_PATH;
      argv.push_back(sim.data());
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(sim.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    SimRun r;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    for (int open = 2; open > 0;) {
      if (poll(fds, 2, -1) < 0) break;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
        char buf[4096];
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
          sinks[i]->append(buf, static_cast<size_t>(n));
        } else {
          close(fds[i].fd);
          fds[i].fd = -1;
          --open;
        }
      }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
  }
};

struct Expect {
  std::vector<std::string> args;  // --data-dir D is appended
  int exitCode;
  const char* outHas;
  const char* errHas;
};

struct Case {
  const char* name;
  bool seeded;  // the store holds Cash 1234 before the damage
  // Damages `data` (the data folder, or the path given as one); returns the folder to pass.
  std::function<std::string(const std::string& data)> damage;
  rlim_t fileSizeLimit;
  std::vector<Expect> expect;
};
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

const std::vector<std::string> kPlay = {"play", "--level", "1", "--kill-all"};

// clang-format off
const Case kCases[] = {
    {"DataFolderIsAFile", false,
     [](const std::string& d) { fs::remove_all(d); std::ofstream(d) << "not a folder"; return d; }, 0,
     {{{"store", "set", "Cash", "int", "5"}, 3, "", "is a file, not a folder"},
      {{"store", "dump"}, 3, "", "cannot be used"},
      {kPlay, 3, "", "progress cannot be saved"}}},
    {"ReadOnlyFolder", true,
     [](const std::string& d) { chmod(d.c_str(), 0555); return d; }, 0,
     {{{"store", "dump"}, 0, "1234", "read-only"},
      {{"store", "get", "Cash"}, 0, "1234", "read-only"},
      {{"store", "set", "Cash", "int", "5"}, 3, "", "read-only"},
      {kPlay, 3, "", "progress cannot be saved"}}},
    {"ReadOnlyFile", true,
     [](const std::string& d) { chmod((d + "/settings.db").c_str(), 0444); return d; }, 0,
     {{{"store", "dump"}, 0, "1234", "read-only"},
      {{"store", "set", "Cash", "int", "5"}, 3, "", "read-only"},
      {kPlay, 3, "", "progress cannot be saved"}}},
    {"UnreadableFile", true,
     [](const std::string& d) { chmod((d + "/settings.db").c_str(), 0); return d; }, 0,
     {{{"store", "dump"}, 3, "", "no permission to read"},
      {{"store", "set", "Cash", "int", "5"}, 3, "", "no permission to read"},
      {kPlay, 3, "", "no permission to read"}}},
    {"FullDisk", true, [](const std::string& d) { return d; }, 1,
     {{{"store", "dump"}, 0, "1234", "read-only"},
      {{"store", "set", "Cash", "int", "5"}, 3, "", "read-only"},
      {kPlay, 3, "", "progress cannot be saved"}}},
    {"FullDiskAndNoStoreYet", false, [](const std::string& d) { return d; }, 1,
     {{{"store", "set", "Cash", "int", "5"}, 3, "", "cannot be used"},
      {kPlay, 3, "", "progress cannot be saved"}}},
};
// clang-format on

class SimStoreUnusable : public testing::TestWithParam<Case> {};

}  // namespace

TEST_P(SimStoreUnusable, SaysWhyExitsNonZeroAndLeavesTheFileAsItWas) {
  const Case& c = GetParam();
  test::TempDir scratch;
  chmod(scratch.path().c_str(), 0755);  // the player must reach the data folder
  Player player;
  const std::string data = scratch.File("data");
  fs::create_directory(data);
  player.Own(data);
  // Under root the binary runs as "nobody", who may not reach a build inside a private
  // folder (a clone under mktemp -d): then permissions cannot be enforced here.
  if (player.asNobody()) {
    int probe = player.Sim({"levels", "--from", "1", "--to", "1"}).exitCode;
    if (probe == 126 || probe == 127) GTEST_SKIP() << "could not run tarvion-sim as the nobody user";
  }
  if (c.seeded) {
    SimRun seed = player.Sim({"store", "set", "Cash", "int", "1234", "--data-dir", data});
    if (seed.exitCode == 126) GTEST_SKIP() << "could not run as the nobody user to enforce permissions";
    ASSERT_EQ(seed.exitCode, 0) << seed.err;
  }
  const std::string before = c.seeded ? ReadAll(data + "/settings.db") : "";
  const std::string dir = c.damage(data);

  for (const auto& e : c.expect) {
    std::vector<std::string> args = e.args;
    args.insert(args.end(), {"--data-dir", dir});
    std::string cmd;
    for (auto& a : e.args) cmd += a + " ";
    SimRun r = player.Sim(args, c.fileSizeLimit);
    EXPECT_EQ(r.exitCode, e.exitCode) << cmd << "\nstdout: " << r.out << "\nstderr: " << r.err;
    EXPECT_NE(r.out.find(e.outHas), std::string::npos) << cmd << "\nstdout: " << r.out;
    EXPECT_NE(r.err.find(e.errHas), std::string::npos) << cmd << "\nstderr: " << r.err;
  }

  // Repaired, the store holds what it held: nothing was moved aside, lost or changed.
  if (c.seeded) {
    chmod(data.c_str(), 0755);
    chmod((data + "/settings.db").c_str(), 0644);
    for (auto& entry : fs::directory_iterator(data))
      EXPECT_EQ(entry.path().filename().string().find(".corrupt"), std::string::npos) << entry.path();
    EXPECT_EQ(ReadAll(data + "/settings.db"), before) << "the store file was changed";
    SimRun after = player.Sim({"store", "get", "Cash", "--data-dir", data});
    EXPECT_NE(after.out.find("1234"), std::string::npos) << after.out << after.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, SimStoreUnusable, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });
