#pragma once

#include <vector>

namespace engine {

// Sets an environment variable for the libraries this process loads, not for the
// programs it starts (a link opened with xdg-open starts the player's browser):
// unless the environment already has it, it is set here and left out of every
// child's environment. Returns whether it was set here. Call it only while the
// process has one thread (a static initialiser), as setenv may not race a reader.
bool SetForThisProcessOnly(const char* name, const char* value);

// This process's environment without what SetForThisProcessOnly added, ending in a
// null pointer, for posix_spawn; valid until the environment next changes.
std::vector<char*> EnvironmentForChildren();

}  // namespace engine
