// tarvion-sim store dump | get KEY | set KEY (int|float|string) VALUE [--data-dir D]
// Reads or edits the persistent settings store (<data dir>/settings.db).
//   dump: one line per key, sorted: {"key":"Cash","type":"int","value":250}
//   get:  the same line for one key; {"key":"X","present":false} and exit code 1 when absent
//   set:  stores the value and prints its line; a bad type or value is refused with exit code 2
// A store that cannot be opened (or, for set, is read-only) exits with code 3 and says why.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/sim/commands.h"
#include "platform/engine/app.h"
#include "platform/engine/store.h"
#include "platform/engine/store/default_store.h"

namespace sim {
namespace {

// Exit code of a command whose settings store cannot be used (see README).
constexpr int kStoreUnusable = 3;

struct StoreArgs {
  std::string dataDir;
  std::string key;
  std::string type;
  std::string value;
};

// Keys and text values are whatever the file holds: a byte that is not UTF-8 is shown
// as U+FFFD, and the rest of the store is still printed.
constexpr auto kStoreReplace = nlohmann::ordered_json::error_handler_t::replace;

nlohmann::ordered_json Line(const std::string& key, const engine::StoreValue& v) {
  nlohmann::ordered_json j;
  j["key"] = key;
  if (auto* i = std::get_if<int32_t>(&v)) {
    j["type"] = "int";
    j["value"] = *i;
  } else if (auto* f = std::get_if<float>(&v)) {
    j["type"] = "float";
    j["value"] = *f;
  } else {
    j["type"] = "string";
    j["value"] = std::get<std::string>(v);
  }
  return j;
}

std::optional<engine::StoreValue> Find(const engine::SettingsStore& store, const std::string& key) {
  for (auto& [k, v] : store.All())
    if (k == key) return v;
  return std::nullopt;
}

// The store, or nullptr (after saying why on stderr) when it cannot serve `command`:
// a store that could not be opened at all is never shown as an empty one, and a
// read-only one is read but never written.
engine::SettingsStore* Open(const StoreArgs& a, const char* command, bool writes) {
  if (!a.dataDir.empty()) engine::Application::SetDataDir(a.dataDir);
  auto& store = engine::OpenDefaultStore();
  engine::StoreHealth h = store.Health();
  const std::string where = engine::DefaultStorePath();
  if (h.mode == engine::StoreMode::MemoryOnly) {
    std::cerr << "tarvion-sim store " << command << ": the settings store " << where
              << " cannot be used: " << h.problem << "\n";
    return nullptr;
  }
  if (h.mode == engine::StoreMode::ReadOnly) {
    if (writes) {
      std::cerr << "tarvion-sim store " << command
                << ": nothing was stored, the settings store is read-only: " << h.problem << "\n";
      return nullptr;
    }
    std::cerr << "tarvion-sim store " << command << ": the settings store is read-only: " << h.problem
              << "\n";
  }
  return &store;
}

std::optional<int32_t> ParseInt(const std::string& s) {
  int32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

std::optional<float> ParseFloat(const std::string& s) {
  if (s.empty() || std::isspace(static_cast<unsigned char>(s[0]))) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  float v = std::strtof(s.c_str(), &end);
  if (end != s.c_str() + s.size() || errno == ERANGE || !std::isfinite(v)) return std::nullopt;
  return v;
}

int Dump(const StoreArgs& a) {
  auto* store = Open(a, "dump", false);
  if (!store) return kStoreUnusable;
  for (auto& [k, v] : store->All()) std::cout << Line(k, v).dump(-1, ' ', false, kStoreReplace) << '\n';
  return 0;
}

int Get(const StoreArgs& a) {
  auto* store = Open(a, "get", false);
  if (!store) return kStoreUnusable;
  if (auto v = Find(*store, a.key)) {
    std::cout << Line(a.key, *v).dump(-1, ' ', false, kStoreReplace) << '\n';
    return 0;
  }
  nlohmann::ordered_json j;
  j["key"] = a.key;
  j["present"] = false;
  std::cout << j.dump(-1, ' ', false, kStoreReplace) << '\n';
  return 1;
}

int Set(const StoreArgs& a) {
  // Check everything before the store is opened, so a refused command changes nothing.
  std::optional<engine::StoreValue> value;
  if (a.type == "int") {
    if (auto v = ParseInt(a.value))
      value = *v;
    else {
      std::cerr << "tarvion-sim store set: \"" << a.value << "\" is not a 32-bit integer\n";
      return 2;
    }
  } else if (a.type == "float") {
    if (auto v = ParseFloat(a.value))
      value = *v;
    else {
      std::cerr << "tarvion-sim store set: \"" << a.value << "\" is not a finite 32-bit float\n";
      return 2;
    }
  } else if (a.type == "string") {
    value = a.value;
  } else {
    std::cerr << "tarvion-sim store set: unknown type \"" << a.type << "\" (use int, float or string)\n";
    return 2;
  }
  if (a.key.empty()) {
    std::cerr << "tarvion-sim store set: the key is empty\n";
    return 2;
  }
  auto* opened = Open(a, "set", true);
  if (!opened) return kStoreUnusable;
  auto& store = *opened;
  bool ok = std::visit(
      [&](auto&& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, int32_t>)
          return store.SetInt(a.key, v);
        else if constexpr (std::is_same_v<T, float>)
          return store.SetFloat(a.key, v);
        else
          return store.SetString(a.key, v);
      },
      *value);
  if (!ok) {
    std::cerr << "tarvion-sim store set: could not store \"" << a.key << "\": " << store.Health().problem
              << "\n";
    return 1;
  }
  std::cout << Line(a.key, *value).dump(-1, ' ', false, kStoreReplace) << '\n';
  return 0;
}

void AddStoreCommand(CLI::App& app, std::function<int()>& run) {
  auto args = std::make_shared<StoreArgs>();
  auto* cmd = app.add_subcommand("store", "Read or edit the persistent settings store");
  cmd->require_subcommand(1);
  cmd->add_option("--data-dir", args->dataDir, "App-data folder (default: the game's)");

  auto* dump = cmd->add_subcommand("dump", "Every key with its type and value, one JSON line each");
  dump->callback([args, &run] { run = [args] { return Dump(*args); }; });

  auto* get = cmd->add_subcommand("get", "One key");
  get->add_option("KEY", args->key, "Key")->required();
  get->callback([args, &run] { run = [args] { return Get(*args); }; });

  auto* set = cmd->add_subcommand("set", "Store a value");
  set->add_option("KEY", args->key, "Key")->required();
  set->add_option("TYPE", args->type, "int, float or string")->required();
  set->add_option("VALUE", args->value, "Value")->required();
  set->callback([args, &run] { run = [args] { return Set(*args); }; });

  // --data-dir is also accepted after the action (store get Cash --data-dir D).
  for (auto* sub : {dump, get, set}) sub->add_option("--data-dir", args->dataDir, "App-data folder");
}

RegisterCommand regStore(AddStoreCommand);

}  // namespace
}  // namespace sim
