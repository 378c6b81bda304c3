// tarvion-sim script FILE [--data-dir D] [--seed S] [--paced] [--config PATH] [--set KEY=VALUE]...
// Drives the whole app headless from its start-up scene through a script of waits,
// button presses and expectations (the language is in scenes/script_runner.h and the
// README). Prints a JSON line per failed expectation and a summary line; the exit code
// is 0 when everything passed, 1 when an expectation failed, 2 on a syntax error, bad
// deployment settings or a run that could not start.
//
// When the script takes screenshots, the run draws every frame into an offscreen GL
// context (EGL, no window); without one, each screenshot command fails with the reason.
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "app/number_flags.h"
#include "app/sim/commands.h"
#include "app/sim/deployment_flags.h"
#include "app/sim/offscreen_frames.h"
#include "scenes/script_runner.h"

namespace sim {
namespace {

struct ScriptArgs {
  std::string file;
  std::string dataDir;
  uint64_t seed = 1;
  bool paced = false;
  DeploymentFlags deployment;
};

int RunScriptFile(const ScriptArgs& a) {
  std::ifstream in(a.file, std::ios::binary);
  if (!in) {
    std::cerr << "tarvion-sim script: cannot read " << a.file << "\n";
    return 2;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string source = text.str();
  if (!InstallDeployment(a.deployment, "script")) return 2;

  scenes::ScriptOptions o;
  o.fileName = a.file;
  o.dataDir = a.dataDir;
  o.seed = a.seed;
  o.paced = a.paced;

  // Pictures only when the script asks for them: GL start-up costs time.
  std::vector<scenes::ScriptCommand> commands;
  std::string error;
  bool wantsPictures = false;
  if (scenes::ParseScript(source, a.file, commands, error))
    for (auto& c : commands) wantsPictures |= c.verb == "screenshot";
  std::unique_ptr<OffscreenFrames> frames;
  std::string whyNoPictures;
  if (wantsPictures) {
    frames = OffscreenFrames::Create(&whyNoPictures);
    if (!frames) std::cerr << "tarvion-sim script: no pictures: " << whyNoPictures << "\n";
  }
  if (frames) {
    o.onRuntimeReady = [&] { frames->Attach(); };
    o.screenshot = [&](const std::string& file, std::string& why) { return frames->Save(file, why); };
  } else if (wantsPictures) {
    o.screenshot = [&](const std::string&, std::string& why) {
      why = "no offscreen GL: " + whyNoPictures;
      return false;
    };
  }
  scenes::ScriptResult r = scenes::RunScript(source, o, std::cout, std::cerr);
  return r.exitCode;
}

void AddScriptCommand(CLI::App& app, std::function<int()>& run) {
  auto args = std::make_shared<ScriptArgs>();
  auto* cmd = app.add_subcommand("script", "Drive the whole app from a script of presses and expectations");
  cmd->add_option("FILE", args->file, "The script")->required();
  cmd->add_option("--data-dir", args->dataDir, "App-data folder (default: a fresh temporary folder)");
  cmd->add_option("--seed", args->seed, "Random seed, 0 to 2^64-1 (default 1)")->check(app_flags::Seed());
  cmd->add_flag("--paced", args->paced, "Pace the clock to real time (default: as fast as the CPU allows)");
  AddDeploymentFlags(*cmd, args->deployment);
  cmd->callback([args, &run] { run = [args] { return RunScriptFile(*args); }; });
}

RegisterCommand regScript(AddScriptCommand);

}  // namespace
}  // namespace sim
