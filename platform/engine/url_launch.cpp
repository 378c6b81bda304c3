// Native URL launch: posix_spawn of xdg-open with the URL as one argument, never a shell.
#include "platform/engine/url_launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "platform/engine/log.h"
#include "platform/engine/process_env.h"

namespace engine {

bool LaunchUrl(const std::string& url) {
  pid_t pid;
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The game's own settings for its libraries stay out of the browser it starts.
  std::vector<char*> env = EnvironmentForChildren();
  int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, const_cast<char* const*>(argv), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    Log::Write("OpenURL: could not start xdg-open");
    return false;
  }
  // xdg-open may take a while (or hand over to a browser that stays up): a small
  // thread waits for this one child, so it never lingers as a zombie and the frame is
  // never blocked. It waits for this pid only, leaving every other child alone.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace engine
