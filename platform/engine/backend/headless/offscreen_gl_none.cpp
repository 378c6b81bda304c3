// The headless front-end where no offscreen context exists (the web build under node):
// Create says why and returns nullptr, so tools that want pictures report it and go on.
#include "platform/engine/backend/headless/offscreen_gl.h"

namespace engine::headless {

OffscreenGL::~OffscreenGL() {
  display_ = context_ = nullptr;  // never set here
}

std::unique_ptr<OffscreenGL> OffscreenGL::Create(std::string* whyNot) {
  if (whyNot) *whyNot = "this build has no offscreen OpenGL context";
  return nullptr;
}

void* OffscreenGL::GetProcAddress(const char*) {
  return nullptr;
}

}  // namespace engine::headless
