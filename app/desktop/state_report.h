#pragma once
// --report-state SECONDS: what a person at the window sees, as one JSON line on stdout
// every SECONDS of wall time, for tests that drive the real window from outside:
//   {"state":true,"scene","gameTime","timeScale","covers":[reason...],
//    "pointer":{"captured","visible"},"player":{"x","y","z","hp"} (in a level),
//    "shown":[path...] (the panels and popups up now, from a fixed list),
//    "buttons":{path:[x,y]} (every button that can be pressed, its centre in window
//    coordinates, the ones a pointer reaches first listed last)}
#include <string>

#include "platform/engine/runtime.h"

namespace desktop {

class StateReport {
 public:
  explicit StateReport(double everySeconds) : every_(everySeconds) {}
  // Prints a line when `every` seconds have passed since the last. `pixelRatio` is
  // drawable pixels per window coordinate.
  void MaybePrint(engine::Runtime& rt, double now, float pixelRatio, bool pointerCaptured,
                  bool pointerVisible);

 private:
  double every_;
  double last_ = -1e9;
};

}  // namespace desktop
