// The address check every HTTP implementation (libcurl natively, fetch in the browser) shares.
#include <algorithm>
#include <cctype>

#include "platform/engine/http.h"

namespace engine {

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

}  // namespace engine
