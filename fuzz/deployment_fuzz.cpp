// Deployment settings: a settings file, then --set overrides, one per line after a line
// holding only "--".
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "platform/engine/config.h"
#include "platform/engine/outside_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> overrides;
  if (auto cut = text.find("\n--\n"); cut != std::string::npos) {
    std::istringstream rest(text.substr(cut + 4));
    for (std::string line; std::getline(rest, line);) overrides.push_back(line);
    text.resize(cut);
  }
  engine::JsonInput in = engine::ParseJsonInput(text, /*allowComments=*/true);
  if (!in || !in.value.is_object()) return 0;
  try {
    nlohmann::json doc = in.value;
    for (auto& o : overrides) {
      auto eq = o.find('=');
      if (eq == std::string::npos) continue;
      engine::DeploymentConfig::CheckKnownKey(doc, o.substr(0, eq));
      engine::DeploymentConfig::Override(doc, o.substr(0, eq), o.substr(eq + 1));
    }
    auto config = engine::DeploymentConfig::Parse(doc, "fuzz.json");
    (void)config.Describe();
    (void)config.document->dump();  // what the sections' owners read and copy
  } catch (const engine::ConfigError&) {
  }
  return 0;
}
