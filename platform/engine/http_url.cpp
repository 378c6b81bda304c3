// The address check every HTTP implementation (libcurl natively, fetch in the browser) shares.
#include <algorithm>
#include <cctype>
#include <string>

#include "platform/engine/http.h"

namespace engine {

// Takes addresses apart as plain text, with no name lookup, to decide what may be fetched.
// IsDownloadAllowed builds on the others: the general check runs first, then https passes, and
// plain http passes only when HostOf yields a host that IsLoopbackHost accepts. No state is kept
// between calls.
bool Http::IsFetchableUrl(const std::string& url) {
  auto sep = url.find("://");
  if (sep == std::string::npos) return false;
  std::string scheme = url.substr(0, sep);
  for (auto& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (scheme != "http" && scheme != "https") return false;
  // A host must follow, and the address must not carry control characters or spaces.
  if (url.size() <= sep + 3 || url[sep + 3] == '/') return false;
  return std::none_of(url.begin(), url.end(),
                      [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

namespace {
std::string Lower(std::string s) {
  for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}
}  // namespace

std::string Http::HostOf(const std::string& url) {
  auto sep = url.find("://");
  if (sep == std::string::npos) return "";
  std::string rest = url.substr(sep + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
  if (!rest.empty() && rest[0] == '[') return Lower(rest.substr(1, rest.find(']') - 1));
  return Lower(rest.substr(0, rest.find(':')));
}

bool Http::IsLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  // 127.0.0.0/8, written as four decimal parts.
  if (host.rfind("127.", 0) != 0) return false;
  int parts = 0;
  size_t i = 0;
  // The <= lets a trailing dot produce one last empty part, which is refused. 127.1 passes every
  // part but fails the count of four.
  while (i <= host.size()) {
    size_t j = host.find('.', i);
    if (j == std::string::npos) j = host.size();
    std::string part = host.substr(i, j - i);
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), ::isdigit) ||
        std::stoi(part) > 255)
      return false;
    ++parts;
    i = j + 1;
  }
  return parts == 4;
}

bool Http::IsDownloadAllowed(const std::string& url, const std::string& from) {
  if (!IsFetchableUrl(url)) return false;
  std::string scheme = Lower(url.substr(0, url.find(':')));
  if (scheme == "https") return true;
  if (!IsLoopbackHost(HostOf(url))) return false;
  return from.empty() || IsLoopbackHost(HostOf(from));
}

}  // namespace engine
