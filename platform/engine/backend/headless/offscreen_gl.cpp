/*
 * Creates an OpenGL ES 3.0 context without a window, using an EGL library loaded at run time, so a
 * machine without EGL gets a reason from Create instead of failing to start. Create loads the
 * library, looks up the entry points, picks a display and makes the new context current on the
 * calling thread. The library handle and lookup function are shared by the whole process and
 * outlive each OffscreenGL.
 */
#include "platform/engine/backend/headless/offscreen_gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>

#include "platform/engine/backend/gl_driver_thread.h"

namespace engine::headless {
namespace {

// Exists for its initialiser, which has to run before a context is made; the value itself is not
// read.
[[maybe_unused]] const bool g_driverThreadAsked = backend::AskForDriverThread();
void* g_lib = nullptr;
PFNEGLGETPROCADDRESSPROC g_getProc = nullptr;

template <class Fn>
Fn Get(const char* name) {
  // Gives null while the library is not loaded, so callers test the pointer before calling through
  // it.
  return reinterpret_cast<Fn>(g_getProc ? g_getProc(name) : nullptr);
}

bool OpenLibrary(std::string* whyNot) {
  // Set only once loading has fully succeeded, so a failed attempt is tried again on the next
  // call.
  if (g_getProc) return true;
  for (const char* name : {"libEGL.so.1", "libEGL.so"}) {
    g_lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (g_lib) break;
  }
  if (!g_lib) {
    if (whyNot) *whyNot = "libEGL.so.1 is not installed (Debian package libegl1 and libegl-mesa0)";
    return false;
  }
  g_getProc = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(dlsym(g_lib, "eglGetProcAddress"));
  if (!g_getProc) {
    if (whyNot) *whyNot = "libEGL has no eglGetProcAddress";
    return false;
  }
  return true;
}

}  // namespace

void* OffscreenGL::GetProcAddress(const char* name) {
  return g_getProc ? reinterpret_cast<void*>(g_getProc(name)) : nullptr;
}

std::unique_ptr<OffscreenGL> OffscreenGL::Create(std::string* whyNot) {
  if (!OpenLibrary(whyNot)) return nullptr;
  auto getPlatformDisplay = Get<PFNEGLGETPLATFORMDISPLAYEXTPROC>("eglGetPlatformDisplayEXT");
  auto getDisplay = Get<PFNEGLGETDISPLAYPROC>("eglGetDisplay");
  auto initialize = Get<PFNEGLINITIALIZEPROC>("eglInitialize");
  auto bindApi = Get<PFNEGLBINDAPIPROC>("eglBindAPI");
  auto chooseConfig = Get<PFNEGLCHOOSECONFIGPROC>("eglChooseConfig");
  auto createContext = Get<PFNEGLCREATECONTEXTPROC>("eglCreateContext");
  auto makeCurrent = Get<PFNEGLMAKECURRENTPROC>("eglMakeCurrent");
  // The two display getters are left out because each may be missing: the code below checks them
  // separately.
  if (!initialize || !bindApi || !chooseConfig || !createContext || !makeCurrent) {
    if (whyNot) *whyNot = "libEGL lacks a core EGL entry point";
    return nullptr;
  }
  // Surfaceless first: it needs no X server and no GPU device node.
  EGLDisplay display = EGL_NO_DISPLAY;
  if (getPlatformDisplay)
    display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  // The default display is tried both when there is no surfaceless one and when that one fails to
  // initialise.
  if (display == EGL_NO_DISPLAY || !initialize(display, &major, &minor)) {
    display = getDisplay ? getDisplay(EGL_DEFAULT_DISPLAY) : EGL_NO_DISPLAY;
    if (display == EGL_NO_DISPLAY || !initialize(display, &major, &minor)) {
      if (whyNot) *whyNot = "no EGL display could be initialised (is libegl-mesa0 installed?)";
      return nullptr;
    }
  }
  if (!bindApi(EGL_OPENGL_ES_API)) {
    if (whyNot) *whyNot = "EGL cannot bind the OpenGL ES API";
    return nullptr;
  }
  const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  chooseConfig(display, configAttribs, &config, 1, &count);
  const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
  // If no config matched, `count` is still 0 and a null config is passed. Drivers with
  // EGL_KHR_no_config_context accept that; otherwise creation fails and is reported below.
  EGLContext context = createContext(display, count > 0 ? config : nullptr, EGL_NO_CONTEXT, contextAttribs);
  if (context == EGL_NO_CONTEXT) {
    if (whyNot) *whyNot = "EGL could not create an OpenGL ES 3.0 context";
    return nullptr;
  }
  // With no surface there is no default framebuffer to draw into, so rendering has to target a
  // framebuffer object.
  if (!makeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    if (whyNot) *whyNot = "EGL could not make the context current without a surface";
    return nullptr;
  }
  std::unique_ptr<OffscreenGL> gl(new OffscreenGL());
  gl->display_ = display;
  gl->context_ = context;
  using GetStringFn = const unsigned char* (*)(unsigned int);
  // Asked only now because glGetString needs a current context.
  if (auto getString = Get<GetStringFn>("glGetString")) {
    const unsigned char* v = getString(0x1F02 /* GL_VERSION */);
    if (v) gl->version_ = reinterpret_cast<const char*>(v);
  }
  return gl;
}

OffscreenGL::~OffscreenGL() {
  auto makeCurrent = Get<PFNEGLMAKECURRENTPROC>("eglMakeCurrent");
  auto destroyContext = Get<PFNEGLDESTROYCONTEXTPROC>("eglDestroyContext");
  // Released first because EGL puts off destroying a context while it is current. This affects
  // only the calling thread, so destroy the object on the thread that uses the context.
  if (makeCurrent) makeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (destroyContext && context_) destroyContext(display_, context_);
  // The display stays initialised: Mesa does not like re-initialising it repeatedly
  // within one process, and a later Create reuses it.
}

}  // namespace engine::headless
