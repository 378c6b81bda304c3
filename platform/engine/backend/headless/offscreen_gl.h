#pragma once
// An offscreen OpenGL ES 3 context with no window and no display server: EGL on
// Mesa's surfaceless platform (llvmpipe when there is no GPU). Used by the render
// tests, benchmarks and tools that need pictures from a headless run.
//
// libEGL is opened at run time, so nothing links against it; when it (or a GLES 3
// capable driver) is missing, Create returns nullptr and says why.
#include <memory>
#include <string>

namespace engine::headless {

class OffscreenGL {
 public:
  ~OffscreenGL();
  OffscreenGL(const OffscreenGL&) = delete;
  OffscreenGL& operator=(const OffscreenGL&) = delete;

  // Creates the context and makes it current on the calling thread.
  static std::unique_ptr<OffscreenGL> Create(std::string* whyNot = nullptr);
  // eglGetProcAddress of the loaded EGL; pass it to engine::gl::Load.
  static void* GetProcAddress(const char* name);
  // "OpenGL ES 3.2 Mesa ..." as the context reports it.
  std::string version() const { return version_; }

 private:
  OffscreenGL() = default;
  void* display_ = nullptr;
  void* context_ = nullptr;
  std::string version_;
};

}  // namespace engine::headless
