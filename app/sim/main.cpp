// tarvion-sim: the headless command line for designers, testers and benchmarks.
// Output is stable JSON, one object per line (see README).
#include <iostream>

#include "app/sim/commands.h"
#include "platform/engine/audio/audio.h"
#include "platform/engine/log.h"

namespace sim {
std::vector<CommandAdder>& Commands() {
  static std::vector<CommandAdder> c;
  return c;
}
}  // namespace sim

int main(int argc, char** argv) {
  CLI::App app{"tarvion-sim: Tarvion without a window"};
  app.require_subcommand(1);
  std::function<int()> run;
  for (auto add : sim::Commands()) add(app, run);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  // Bots, tools and tests make no sound and generate none.
  engine::AudioOptions audio;
  audio.silent = true;
  engine::Audio::Init(audio);
  try {
    return run ? run() : 1;
  } catch (const std::exception& e) {
    engine::LogError(std::string("tarvion-sim: ") + e.what());
    return 2;
  }
}
