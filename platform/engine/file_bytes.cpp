/*
 * Reads and writes whole files through C streams, reporting failure by return value, with Closer
 * releasing the read handles on every path.
 */
#include "platform/engine/file_bytes.h"

#include <sys/stat.h>

#include <memory>

namespace engine {
namespace {

struct Closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, Closer>;

}  // namespace

std::optional<std::string> ReadFileBytes(const std::string& path) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return std::nullopt;
  std::string bytes;
  struct stat st {};
  if (fstat(fileno(f.get()), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::nullopt;  // opens for reading, but holds no bytes
    // The size only saves reallocations; the loop below reads until the end whatever it says.
    if (S_ISREG(st.st_mode) && st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
  }
  char buf[16384];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) bytes.append(buf, n);
  // fread also returns 0 on an error, so this check keeps a partial read from passing as the whole
  // file.
  if (std::ferror(f.get())) return std::nullopt;
  return bytes;
}

bool FileReadable(const std::string& path) {
  return File(std::fopen(path.c_str(), "rb")) != nullptr;
}

bool WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so the file is closed even after a short write, and buffered bytes that
  // fail to flush are reported.
  return std::fclose(f) == 0 && ok;
}

}  // namespace engine
