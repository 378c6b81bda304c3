/*
 * Sets environment variables for this process and filters the same names out of the list meant for
 * child programs.
 */
#include "platform/engine/process_env.h"

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace engine {
namespace {

// Constant-initialised, so static initialisers elsewhere may call in at any point.
constexpr int kMaxOwn = 4;
constinit const char* g_own[kMaxOwn] = {};
constinit int g_ownCount = 0;

// The '=' test keeps a name such as FOO from matching FOOBAR=1.
bool IsOwn(const char* entry) {
  for (int i = 0; i < g_ownCount; ++i) {
    size_t n = std::strlen(g_own[i]);
    if (std::strncmp(entry, g_own[i], n) == 0 && entry[n] == '=') return true;
  }
  return false;
}

}  // namespace

bool SetForThisProcessOnly(const char* name, const char* value) {
  if (std::getenv(name) || g_ownCount == kMaxOwn) return false;
  if (setenv(name, value, /*overwrite=*/0) != 0) return false;
  // The pointer is kept, not a copy, so name must outlive later calls, as a string literal does.
  g_own[g_ownCount++] = name;
  return true;
}

std::vector<char*> EnvironmentForChildren() {
  std::vector<char*> env;
  for (char** e = environ; e && *e; ++e)
    if (!IsOwn(*e)) env.push_back(*e);
  env.push_back(nullptr);
  return env;
}

}  // namespace engine
