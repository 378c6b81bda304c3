// Runs the real tarvion-sim in a child process, for the command-line tests.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace test {

struct SimOutcome {
  int status = 0;  // waitpid status; -1 if the child could not be started
  std::string out;
};

// Runs tarvion-sim with `args`, and `env` ("NAME=value") added to its environment.
// Its stdout is kept; its stderr (the game's log) is dropped.
inline SimOutcome RunSim(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  SimOutcome o;
  int out[2];
  if (pipe(out) != 0) return {-1, {}};
  pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    return {-1, {}};
  }
  if (pid == 0) {
    dup2(out[1], 1);
    int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, 2);
    close(out[0]);
    close(out[1]);
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    std::string sim = TARVION_SIM_PATH;
    std::vector<std::string> copy = args;
    std::vector<char*> argv{sim.data()};
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(sim.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) o.out.append(buf, static_cast<size_t>(n));
  close(out[0]);
  waitpid(pid, &o.status, 0);
  return o;
}

}  // namespace test
