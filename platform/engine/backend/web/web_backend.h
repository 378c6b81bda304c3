#pragma once
// The browser page as the frame loop's backend (engine::Backend). The page shows each
// frame itself when the frame function returns, so Present does nothing.
#include "platform/engine/backend/web/web_page.h"
#include "platform/engine/frame_loop.h"

namespace engine::web {

class PageBackend final : public Backend {
 public:
  explicit PageBackend(Page& page) : page_(page), features_(Features()) {}
  // Known before the page opens: the scenes built first already read them.
  static BackendFeatures Features() {
    BackendFeatures f;
    f.name = "web";
    f.window = true;
    f.wallClock = true;
    f.pointerLock = true;
    f.canQuit = false;  // a tab is closed by the player only
    f.workerThreads = false;
    return f;
  }
  const BackendFeatures& features() const override { return features_; }
  void Poll(std::vector<input::InputEvent>& out) override { page_.PollEvents(out); }
  void Present() override {}
  double Now() const override { return web::Now(); }
  void SetPointer(bool captured, bool visible) override {
    page_.SetPointerLock(captured);
    page_.SetCursorVisible(visible);
  }

 private:
  Page& page_;
  BackendFeatures features_;
};

}  // namespace engine::web
