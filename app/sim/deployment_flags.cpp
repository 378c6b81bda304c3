#include "app/sim/deployment_flags.h"

#include <iostream>

#include "platform/engine/config.h"

namespace sim {

void AddDeploymentFlags(CLI::App& cmd, DeploymentFlags& flags) {
  cmd.add_option("--config", flags.configPath,
                 "Deployment settings file (default: $TARVION_CONFIG, else config/deployment.json)");
  // One KEY=VALUE per --set, so a positional argument after it is never taken as one.
  cmd.add_option("--set", flags.overrides, "Override one deployment setting: key.path=value (repeatable)")
      ->expected(1)
      ->take_all();
}

bool InstallDeployment(const DeploymentFlags& flags, const char* command) {
  try {
    engine::DeploymentConfig::Install(
        engine::DeploymentConfig::FromSources(flags.configPath, flags.overrides));
    return true;
  } catch (const engine::ConfigError& e) {
    std::cerr << "tarvion-sim " << command << ": " << e.what() << "\n";
    return false;
  }
}

}  // namespace sim
