#pragma once
// The deployment-settings flags of the tarvion-sim subcommands that run the game:
//   --config PATH      settings file (default $TARVION_CONFIG, else config/deployment.json)
//   --set KEY=VALUE    override one setting (repeatable): --set remoteConfig.endpoint=
// The environment overrides (TARVION_REMOTE_CONFIG_URL, ...) apply between the two.
#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace sim {

struct DeploymentFlags {
  std::string configPath;
  std::vector<std::string> overrides;
};

void AddDeploymentFlags(CLI::App& cmd, DeploymentFlags& flags);

// Installs the settings before the game starts. A file that is missing, not JSON or
// has a bad key, or a bad override, is reported on stderr (prefixed by `command`)
// and gives false: the caller exits with code 2 and runs nothing.
bool InstallDeployment(const DeploymentFlags& flags, const char* command);

}  // namespace sim
