#include "platform/engine/outside_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

namespace engine {
namespace {
using nlohmann::json;

// Builds the document with the library's own builder as the parser goes, counting
// nesting, and stops at the first level past the limit: a refused document is never
// built deeper than that, and an accepted one is read once.
class CheckedBuild final : public nlohmann::json_sax<json> {
 public:
  CheckedBuild(json& out, int maxDepth) : dom_(out, false), maxDepth_(maxDepth) {}
  std::string error;

  bool null() override { return dom_.null(); }
  bool boolean(bool v) override { return dom_.boolean(v); }
  bool number_integer(number_integer_t v) override { return dom_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) override { return dom_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) override { return dom_.number_float(v, s); }
  bool string(string_t& v) override { return dom_.string(v); }
  bool binary(binary_t& v) override { return dom_.binary(v); }
  bool start_object(std::size_t n) override { return Enter() && dom_.start_object(n); }
  bool key(string_t& k) override { return dom_.key(k); }
  bool end_object() override {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) override { return Enter() && dom_.start_array(n); }
  bool end_array() override {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override {
    // e.what() already gives the line and column; the byte offset helps with one-line replies.
    error = "not valid JSON at byte " + std::to_string(position) + " (" + e.what() + ")";
    return false;
  }

 private:
  bool Enter() {
    if (++depth_ <= maxDepth_) return true;
    error = "nested deeper than " + std::to_string(maxDepth_) + " levels";
    return false;
  }
  nlohmann::detail::json_sax_dom_parser<json> dom_;
  int maxDepth_;
  int depth_ = 0;
};

}  // namespace

JsonInput ParseJsonInput(std::string_view text, bool allowComments, int maxDepth) {
  JsonInput out;
  CheckedBuild build(out.value, maxDepth);
  bool ok = json::sax_parse(text, &build, json::input_format_t::json, true, allowComments);
  if (!ok) {
    out.error = build.error.empty() ? "not valid JSON" : build.error;
    out.value = json(json::value_t::discarded);
  }
  return out;
}

std::optional<std::string> ReadRegularFile(const std::string& path, size_t maxBytes, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<std::string> {
    if (error) *error = path + ": " + why;
    return std::nullopt;
  };
  // O_NONBLOCK: opening a FIFO with no writer must not wait for one.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT) return fail("not found");
    return fail(std::strerror(err));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return fail(std::strerror(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(S_ISDIR(st.st_mode) ? "is a folder, not a file" : "is not a regular file");
  }
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
    ::close(fd);
    return fail("is larger than " + std::to_string(maxBytes) + " bytes");
  }
  std::string bytes;
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  // The file may grow while it is read: one byte past the cap is enough to refuse it.
  for (;;) {
    if (got == bytes.size()) {
      if (bytes.size() > maxBytes) break;
      bytes.resize(std::min(maxBytes + 1, bytes.size() + 4096));
    }
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return fail(std::strerror(err));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got > maxBytes) return fail("is larger than " + std::to_string(maxBytes) + " bytes");
  bytes.resize(got);
  return bytes;
}

std::string MoveAsideUnique(const std::string& path, const std::string& tag) {
  std::string base = path + "." + tag + "-" + std::to_string(static_cast<long long>(std::time(nullptr)));
  for (int n = 1; n < 1000; ++n) {
    std::string target = n == 1 ? base : base + "-" + std::to_string(n);
    // A hard link fails when the name is taken, so nothing is ever replaced; then the
    // old name goes. rename() alone would overwrite an earlier file of the same second.
    if (::link(path.c_str(), target.c_str()) == 0) {
      ::unlink(path.c_str());
      return target;
    }
    if (errno == EEXIST) continue;
    if (errno == ENOENT) return "";
    // No hard links on this file system: check, then rename (a race here is harmless:
    // two moves in the same second of the same file).
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) continue;
    return std::rename(path.c_str(), target.c_str()) == 0 ? target : "";
  }
  return "";
}

}  // namespace engine
