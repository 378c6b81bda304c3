#pragma once
// tarvion-sim subcommands. Each file in app/sim adds its own; main() wires them.
#include <CLI/CLI.hpp>
#include <functional>
#include <vector>

namespace sim {

// Adds a subcommand to `app`; sets `run` to what executes it (returns the exit code).
using CommandAdder = void (*)(CLI::App& app, std::function<int()>& run);

// Registered at static-initialisation time by each command file.
std::vector<CommandAdder>& Commands();
struct RegisterCommand {
  explicit RegisterCommand(CommandAdder a) { Commands().push_back(a); }
};

}  // namespace sim
