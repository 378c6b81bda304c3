#pragma once
// [SECTION] The system clipboard (text only).
//
// The front-end installs the real one (the desktop: SDL's clipboard); with none
// installed, SetText keeps the text in the process only (headless runs, tests), so
// callers behave the same everywhere. Main thread.
#include <functional>
#include <string>

namespace engine {

class Clipboard {
 public:
  // Puts the text on the clipboard; returns whether the system took it.
  using Setter = std::function<bool(const std::string& text)>;
  static void Install(Setter setter);  // an empty setter goes back to the in-process one
  static bool SetText(const std::string& text);
  // The last text set through SetText in this process ("" when none).
  static const std::string& lastText();
};

}  // namespace engine
