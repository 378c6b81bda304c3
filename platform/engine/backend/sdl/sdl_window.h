#pragma once
// [SECTION] The desktop window: SDL2 with an OpenGL ES 3.0 context (or desktop
// GL 3.3 core when ES is unavailable), translating SDL events into the
// backend-neutral input events of platform/engine/input_events.h.
//
// The only place in the code base that names SDL. With no display server
// (SDL_VIDEODRIVER=offscreen) the window is an EGL pbuffer on Mesa llvmpipe and
// everything still renders, which the screenshot mode relies on.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/input_events.h"

namespace engine::sdl {

struct WindowConfig {
  std::string title = "Tarvion";
  int width = 1280;  // window size in screen coordinates (landscape by default)
  int height = 720;
  bool fullscreen = false;  // desktop fullscreen
  bool resizable = true;
  bool vsync = true;
  // Samples per pixel on a real GPU; 0 turns multisampling off. A software
  // rasteriser (llvmpipe) always gets none, and so does a GPU that refuses it.
  int msaaSamples = 4;
  bool depthBuffer = true;  // off when every frame is drawn into a framebuffer of its own
};

// True for the context descriptions of CPU renderers (llvmpipe, softpipe, ...).
bool IsSoftwareRenderer(const std::string& contextDescription);

class Window {
 public:
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Opens the window and makes its GL context current. nullptr (and why) on failure.
  static std::unique_ptr<Window> Open(const WindowConfig& config, std::string* whyNot = nullptr);
  // SDL_GL_GetProcAddress, for engine::gl::Load.
  static void* GetProcAddress(const char* name);

  // Translates every pending SDL event. F11 and Alt+Enter toggle fullscreen here
  // and are not forwarded. A resize is reported as WindowResize in drawable pixels.
  // A lost focus raises the Unfocused cover (engine::Cover) until the focus is back,
  // and a minimised or hidden window the Hidden one until it is shown again.
  void PollEvents(std::vector<input::InputEvent>& out);
  void SwapBuffers();

  int drawableWidth() const;
  int drawableHeight() const;
  // Drawable pixels per window coordinate (2 on a high-DPI screen).
  float pixelRatio() const;
  bool fullscreen() const { return fullscreen_; }
  void SetFullscreen(bool on);
  void ToggleFullscreen() { SetFullscreen(!fullscreen_); }
  // Pointer lock (relative mouse mode: the cursor is hidden and deltas keep coming).
  void SetPointerLock(bool locked);
  bool pointerLocked() const { return locked_; }
  void SetCursorVisible(bool visible);
  // "offscreen", "x11", "wayland", ...
  std::string videoDriver() const;
  // True when vsync could be switched on.
  bool vsync() const { return vsync_; }
  // Samples per pixel of the window's framebuffer (0: not multisampled).
  int samples() const { return samples_; }
  // What the context reports, e.g. "OpenGL ES 3.2 Mesa 22.3.6 (llvmpipe ...)".
  std::string contextDescription() const { return description_; }

 private:
  Window() = default;
  void* window_ = nullptr;
  void* context_ = nullptr;
  bool fullscreen_ = false;
  bool locked_ = false;
  bool cursorVisible_ = true;
  bool vsync_ = false;
  int samples_ = 0;
  std::string description_;
};

// Seconds from an arbitrary start, high resolution.
double Now();

}  // namespace engine::sdl
