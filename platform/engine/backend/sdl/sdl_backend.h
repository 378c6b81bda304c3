#pragma once
// The desktop window as the frame loop's backend (engine::Backend).
#include "platform/engine/backend/sdl/sdl_window.h"
#include "platform/engine/frame_loop.h"

namespace engine::sdl {

class WindowBackend final : public Backend {
 public:
  // `present`: false for runs that draw every frame into a target of their own
  // (screenshots, timing), whose window is never shown.
  WindowBackend(Window& window, bool present) : window_(window), present_(present) {
    features_.name = "sdl";
    features_.window = present;
    features_.wallClock = true;
    features_.pointerLock = true;
    features_.canQuit = true;
    features_.workerThreads = true;
  }
  const BackendFeatures& features() const override { return features_; }
  void Poll(std::vector<input::InputEvent>& out) override { window_.PollEvents(out); }
  void Present() override {
    if (present_) window_.SwapBuffers();
  }
  double Now() const override { return sdl::Now(); }
  void SetPointer(bool captured, bool visible) override {
    window_.SetPointerLock(captured);
    window_.SetCursorVisible(visible);
  }

 private:
  Window& window_;
  bool present_;
  BackendFeatures features_;
};

}  // namespace engine::sdl
