#pragma once
// Pictures of a headless run: an offscreen OpenGL ES context (EGL, no window), the
// renderer, the UI drawer and the kit's scene visuals, drawn on demand at 1280 x 720
// exactly as the desktop front-end draws a frame.
#include <memory>
#include <string>

namespace sim {

class OffscreenFrames {
 public:
  ~OffscreenFrames();
  // Nullptr, with the reason, when no GL context or renderer can be made here.
  static std::unique_ptr<OffscreenFrames> Create(std::string* whyNot);
  // Draws the current runtime's frame and writes it as a PNG.
  bool Save(const std::string& file, std::string& why);
  // Nothing to hook per frame: pictures are drawn when asked for.
  void Attach() {}

 private:
  OffscreenFrames();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim
