// The tarvion-sim script language: every line is checked before anything runs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scenes/script_runner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<scenes::ScriptCommand> commands;
  std::string error;
  scenes::ParseScript(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.txt", commands,
                      error);
  return 0;
}
