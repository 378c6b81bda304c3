#pragma once
// [SECTION] Reading what comes from outside: bounded files, depth-limited JSON.
//
// Every file, reply or flag value the game did not write itself goes through these
// before anything copies, dumps or walks it:
//
//   std::string why;
//   auto text = engine::ReadRegularFile(path, engine::kMaxSettingsFileBytes, &why);
//   if (!text) throw ConfigError(why);
//   engine::JsonInput in = engine::ParseJsonInput(*text);
//   if (!in) throw ConfigError(path + ": " + in.error);
//   Use(in.value);
//
// nlohmann's copy, dump and comparison recurse once per nesting level, so a document of
// 400,000 nested '[' would overflow the stack in any of them. ParseJsonInput
// builds the document in one pass that counts the nesting and stops at the first value
// nested deeper than kMaxJsonDepth, so a refused document is never built past it.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// Arrays and objects nest at most this deep (the outermost one is level 1).
inline constexpr int kMaxJsonDepth = 64;
// Deployment settings, persisted remote values and --config files.
inline constexpr size_t kMaxSettingsFileBytes = 1 << 20;  // 1 MiB
// Packaged data resources (weapon catalogue, arena maps).
inline constexpr size_t kMaxResourceFileBytes = 16 << 20;  // 16 MiB

struct JsonInput {
  nlohmann::json value;  // discarded when error is set
  std::string error;     // "" on success; else why, with the byte offset for syntax errors
  explicit operator bool() const { return error.empty(); }
};

// Parses `text`; refuses syntax errors and anything nested deeper than `maxDepth`.
// `allowComments` accepts // and /* */ comments (settings files).
JsonInput ParseJsonInput(std::string_view text, bool allowComments = false, int maxDepth = kMaxJsonDepth);

// Reads a whole regular file of at most `maxBytes`. Directories, FIFOs, devices and
// sockets are refused without blocking on them (the file is opened non-blocking and
// checked with fstat before any read). nullopt with a reason naming the path otherwise.
std::optional<std::string> ReadRegularFile(const std::string& path, size_t maxBytes, std::string* error);

// Renames `path` to path + "." + tag + "-<unix time>", adding "-2", "-3"... while that
// name is taken, and never replaces an existing file. Returns the new path, "" when the
// rename failed (the file then stays where it was).
std::string MoveAsideUnique(const std::string& path, const std::string& tag = "corrupt");

}  // namespace engine
