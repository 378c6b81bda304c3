#pragma once
// [SECTION] Whole files as bytes, and numbers as text, through the C library: what the
// engine and the game read and write whole goes through here rather than iostreams,
// which would add their locale machinery to the web page's download.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// The file's bytes, or nullopt when it cannot be opened or read.
std::optional<std::string> ReadFileBytes(const std::string& path);
// Whether the file opens for reading.
bool FileReadable(const std::string& path);
// Replaces the file's contents with `bytes` (not atomic: DataFiles::Write is). False when
// it cannot be created or any byte fails to reach it.
bool WriteFileBytes(const std::string& path, std::string_view bytes);

// A number as std::ostream prints it by default: six significant digits ("%g"), so
// 0.5 -> "0.5", 500 -> "500", 1e-07 -> "1e-07".
inline std::string NumberText(double d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", d);
  return buf;
}

}  // namespace engine
