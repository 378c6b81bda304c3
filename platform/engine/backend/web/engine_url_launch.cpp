// URL launch in the browser: a new tab through window.open, with no opener, so the page
// opened cannot reach back into the game. Application::OpenURL has checked the scheme.
#include <emscripten/emscripten.h>

#include "platform/engine/log.h"
#include "platform/engine/url_launch.h"

namespace engine {

bool LaunchUrl(const std::string& url) {
  int ok = EM_ASM_INT(
      {
        try {
          var w = window.open(UTF8ToString($0), '_blank', 'noopener,noreferrer');
          // With noopener most browsers return null even when the tab opened.
          return 1;
        } catch (e) {
          return 0;
        }
      },
      url.c_str());
  if (!ok) Log::Write("OpenURL: the browser refused to open a new tab");
  return ok != 0;
}

}  // namespace engine
