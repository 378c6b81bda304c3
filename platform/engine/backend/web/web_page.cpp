#include "platform/engine/backend/web/web_page.h"

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>
#include <emscripten/html5_webgl.h>
// The WebGL entry points themselves, declared, for the renderer's table below.
#define GL_GLES_PROTOTYPES 1
#include <GLES3/gl3.h>

#include <cstring>
#include <string_view>

#include "platform/engine/cover.h"
#include "platform/engine/render/gl.h"

namespace engine::web {

struct Page::Access {
  static Page& Of(void* user) { return *static_cast<Page*>(user); }
  static void Post(Page& p, input::InputEvent e) { p.queue_.push_back(std::move(e)); }
  static input::Vec2 Normalised(const Page& p, double cssX, double cssY) {
    return input::Vec2(static_cast<float>(cssX / p.cssWidth_), static_cast<float>(cssY / p.cssHeight_));
  }
  static void Resize(Page& p) { p.Resize(); }
  static bool& Lost(Page& p) { return p.lost_; }
  static bool& Restored(Page& p) { return p.restored_; }
  static bool LockWanted(const Page& p) { return p.lockWanted_; }
  static void MarkTouchScreen(Page& p) { p.touchScreen_ = true; }
  static const std::string& Canvas(const Page& p) { return p.canvas_; }
};

namespace {
using A = Page::Access;

// KeyboardEvent.code (the key's position, whatever the layout) to our key codes.
input::Key KeyOf(const char* code) {
  std::string_view c(code);
  if (c.size() == 4 && c.substr(0, 3) == "Key" && c[3] >= 'A' && c[3] <= 'Z')
    return static_cast<input::Key>(static_cast<int>(input::Key::A) + (c[3] - 'A'));
  if (c.size() == 6 && c.substr(0, 5) == "Digit" && c[5] >= '0' && c[5] <= '9')
    return static_cast<input::Key>(static_cast<int>(input::Key::Alpha0) + (c[5] - '0'));
  if (c.size() == 2 && c[0] == 'F' && c[1] >= '1' && c[1] <= '9')
    return static_cast<input::Key>(static_cast<int>(input::Key::F1) + (c[1] - '1'));
  struct Named {
    std::string_view code;
    input::Key key;
  };
  static const Named kNamed[] = {
      {"Space", input::Key::Space},
      {"Enter", input::Key::Enter},
      {"Escape", input::Key::Escape},
      {"Tab", input::Key::Tab},
      {"Backspace", input::Key::Backspace},
      {"ArrowUp", input::Key::Up},
      {"ArrowDown", input::Key::Down},
      {"ArrowLeft", input::Key::Left},
      {"ArrowRight", input::Key::Right},
      {"ShiftLeft", input::Key::LeftShift},
      {"ShiftRight", input::Key::RightShift},
      {"ControlLeft", input::Key::LeftControl},
      {"ControlRight", input::Key::RightControl},
      {"AltLeft", input::Key::LeftAlt},
      {"AltRight", input::Key::RightAlt},
      {"F10", input::Key::F10},
      {"F11", input::Key::F11},
      {"F12", input::Key::F12},
  };
  for (const auto& n : kNamed)
    if (n.code == c) return n.key;
  return input::Key::Unknown;
}

// Browsers start audio suspended until a user gesture; a touch's end, a click or a key
// is one. Every OpenAL context's WebAudio context is resumed then.
void ResumeAudio() {
  EM_ASM({
    if (typeof AL == 'undefined' || !AL.contexts) return;
    for (var id in AL.contexts) {
      var c = AL.contexts[id];
      if (c && c.audioCtx && c.audioCtx.state != 'running') c.audioCtx.resume();
    }
  });
}

// A hidden page keeps no sound going: every OpenAL context's WebAudio context is
// suspended, and resumed when the page shows again (it had been started by then, or is
// started at the next gesture as above).
void SuspendAudio() {
  EM_ASM({
    if (typeof AL == 'undefined' || !AL.contexts) return;
    for (var id in AL.contexts) {
      var c = AL.contexts[id];
      if (c && c.audioCtx && c.audioCtx.state == 'running') c.audioCtx.suspend();
    }
  });
}

EM_BOOL OnKey(int type, const EmscriptenKeyboardEvent* e, void* user) {
  Page& p = A::Of(user);
  input::Key k = KeyOf(e->code);
  if (type == EMSCRIPTEN_EVENT_KEYDOWN) {
    ResumeAudio();
    A::Post(p, input::KeyDown{k, e->repeat != 0});
  } else {
    A::Post(p, input::KeyUp{k});
  }
  // Keep the page from scrolling or the browser from acting on the game's keys;
  // F5, F11, F12 and the like stay the browser's.
  return k != input::Key::Unknown && !(k >= input::Key::F1 && k <= input::Key::F12);
}

input::MouseButton ButtonOf(unsigned short b) {
  return b == 2 ? input::MouseButton::Right : b == 1 ? input::MouseButton::Middle : input::MouseButton::Left;
}

EM_BOOL OnMouse(int type, const EmscriptenMouseEvent* e, void* user) {
  Page& p = A::Of(user);
  auto pos = A::Normalised(p, e->targetX, e->targetY);
  switch (type) {
    case EMSCRIPTEN_EVENT_MOUSEDOWN:
      ResumeAudio();
      if (A::LockWanted(p)) emscripten_request_pointerlock(A::Canvas(p).c_str(), 0);
      A::Post(p, input::MouseButtonDown{ButtonOf(e->button), pos});
      return true;
    case EMSCRIPTEN_EVENT_MOUSEUP:
      A::Post(p, input::MouseButtonUp{ButtonOf(e->button), pos});
      return true;
    case EMSCRIPTEN_EVENT_MOUSEMOVE:
      A::Post(p, input::MouseMove{
                     pos, input::Vec2(static_cast<float>(e->movementX), static_cast<float>(e->movementY))});
      return true;
    default:
      return false;
  }
}

EM_BOOL OnWheel(int, const EmscriptenWheelEvent* e, void* user) {
  // deltaY > 0 scrolls down (towards the user); a notch is about 100 pixels or 3 lines.
  double unit = e->deltaMode == DOM_DELTA_PIXEL ? 100.0 : e->deltaMode == DOM_DELTA_LINE ? 3.0 : 1.0;
  A::Post(A::Of(user),
          input::MouseWheel{static_cast<float>(-e->deltaY / unit), static_cast<float>(e->deltaX / unit)});
  return true;
}

EM_BOOL OnTouch(int type, const EmscriptenTouchEvent* e, void* user) {
  Page& p = A::Of(user);
  for (int i = 0; i < e->numTouches; ++i) {
    const EmscriptenTouchPoint& t = e->touches[i];
    if (!t.isChanged) continue;
    auto pos = A::Normalised(p, t.targetX, t.targetY);
    switch (type) {
      case EMSCRIPTEN_EVENT_TOUCHSTART:
        A::Post(p, input::FingerDown{t.identifier, pos});
        break;
      case EMSCRIPTEN_EVENT_TOUCHMOVE:
        A::Post(p, input::FingerMove{t.identifier, pos});
        break;
      default:  // end and cancel
        A::Post(p, input::FingerUp{t.identifier, pos});
        break;
    }
  }
  if (type == EMSCRIPTEN_EVENT_TOUCHEND) ResumeAudio();
  A::MarkTouchScreen(p);
  return true;  // no emulated mouse events, no scrolling or zooming
}

EM_BOOL OnResize(int, const EmscriptenUiEvent*, void* user) {
  A::Resize(A::Of(user));
  return false;
}

EM_BOOL OnBlur(int, const EmscriptenFocusEvent*, void* user) {
  A::Post(A::Of(user), input::FocusLost{});
  return false;
}

// A hidden page holds the game still (engine::Cover: a level comes back paused) and
// keeps no sound going.
EM_BOOL OnVisibility(int, const EmscriptenVisibilityChangeEvent* e, void* user) {
  if (e->hidden) {
    A::Post(A::Of(user), input::FocusLost{});
    engine::Cover::Raise(engine::CoverReason::Hidden);
    SuspendAudio();
  } else {
    engine::Cover::Lower(engine::CoverReason::Hidden);
    ResumeAudio();
  }
  return false;
}

// The game holds still until the picture is back (the front-end lowers the cover once
// it has rebuilt its drawing in the restored context).
EM_BOOL OnContextLost(int, const void*, void* user) {
  Page& p = A::Of(user);
  engine::Cover::Raise(engine::CoverReason::LostContext);
  A::Lost(p) = true;
  A::Restored(p) = false;  // a restore not yet taken is void: the new context is gone too
  return true;             // preventDefault: tells the browser we want the context back
}

// The context stays lost for the game until it takes the restore (TakeRestored) and
// has rebuilt its GL objects: nothing may draw with the old ones in between.
EM_BOOL OnContextRestored(int, const void*, void* user) {
  A::Restored(A::Of(user)) = true;
  return true;
}
}  // namespace

Page::~Page() {
  const char* c = canvas_.c_str();
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, nullptr);
  emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, nullptr);
  emscripten_set_mousedown_callback(c, nullptr, true, nullptr);
  emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, nullptr);
  emscripten_set_mousemove_callback(c, nullptr, true, nullptr);
  emscripten_set_wheel_callback(c, nullptr, true, nullptr);
  emscripten_set_touchstart_callback(c, nullptr, true, nullptr);
  emscripten_set_touchmove_callback(c, nullptr, true, nullptr);
  emscripten_set_touchend_callback(c, nullptr, true, nullptr);
  emscripten_set_touchcancel_callback(c, nullptr, true, nullptr);
  emscripten_set_resize_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, nullptr);
  emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, nullptr);
  emscripten_set_visibilitychange_callback(nullptr, true, nullptr);
  emscripten_set_webglcontextlost_callback(c, nullptr, true, nullptr);
  emscripten_set_webglcontextrestored_callback(c, nullptr, true, nullptr);
  if (context_) emscripten_webgl_destroy_context(context_);
}

namespace {
// Makes the canvas' WebGL2 context with `attr`, but without multisampling, and reads the
// renderer's name from it. A software rasteriser (SwiftShader, llvmpipe) keeps that
// context: multisampling would cost it in every frame and twice as long at start-up, so
// there the edges stay plain, as on the desktop; emscripten_webgl_create_context with
// the same attributes then adopts it (a second getContext on a canvas returns the context
// it has), so a software start makes a single context. On a GPU the canvas is swapped for
// a fresh copy, where the multisampled context is made. False when there is no WebGL2.
bool MakeContextOnce(const std::string& canvas, const EmscriptenWebGLContextAttributes& a, bool* software) {
  int r = EM_ASM_INT(
      {
        var c = document.querySelector(UTF8ToString($0));
        if (!c || !c.getContext) return -1;
        var gl = c.getContext('webgl2', {
          alpha : !!$1,
          depth : !!$2,
          stencil : !!$3,
          antialias : false,
          premultipliedAlpha : !!$4,
          preserveDrawingBuffer : !!$5,
          powerPreference : [ 'default', 'low-power', 'high-performance' ][$6] || 'default',
          failIfMajorPerformanceCaveat : !!$7
        });
        if (!gl) return -1;
        var name = String(gl.getParameter(gl.RENDERER));
        var info = gl.getExtension('WEBGL_debug_renderer_info');
        if (info) name += ' ' + gl.getParameter(info.UNMASKED_RENDERER_WEBGL);
        if (new RegExp('swiftshader|llvmpipe|softpipe|software', 'i').test(name)) return 1;
        var fresh = c.cloneNode(false);  // its id, size and tab index; no listeners yet
        c.parentNode.replaceChild(fresh, c);
        if (Module.canvas == c) Module.canvas = fresh;
        var lose = gl.getExtension('WEBGL_lose_context');
        if (lose) lose.loseContext();
        return 0;
      },
      canvas.c_str(), a.alpha, a.depth, a.stencil, a.premultipliedAlpha, a.preserveDrawingBuffer,
      a.powerPreference, a.failIfMajorPerformanceCaveat);
  *software = r == 1;
  return r >= 0;
}
}  // namespace

std::unique_ptr<Page> Page::Open(const std::string& canvasSelector, std::string* whyNot) {
  std::unique_ptr<Page> p(new Page());
  p->canvas_ = canvasSelector;
  EmscriptenWebGLContextAttributes attr;
  emscripten_webgl_init_context_attributes(&attr);
  attr.majorVersion = 2;
  attr.minorVersion = 0;
  attr.alpha = false;
  attr.depth = true;
  attr.stencil = false;
  attr.premultipliedAlpha = false;
  attr.powerPreference = EM_WEBGL_POWER_PREFERENCE_HIGH_PERFORMANCE;
  // 4x multisampling on a GPU only (see MakeContextOnce).
  bool software = false;
  if (MakeContextOnce(p->canvas_, attr, &software)) {
    attr.antialias = !software;
    p->context_ = emscripten_webgl_create_context(p->canvas_.c_str(), &attr);
  }
  if (p->context_ <= 0) {
    if (whyNot) *whyNot = "this browser has no WebGL2";
    return nullptr;
  }
  emscripten_webgl_make_context_current(p->context_);

  void* u = p.get();
  const char* c = p->canvas_.c_str();
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, u, true, OnKey);
  emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, u, true, OnKey);
  emscripten_set_mousedown_callback(c, u, true, OnMouse);
  // A button let go outside the canvas still ends its press.
  emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, u, true, OnMouse);
  emscripten_set_mousemove_callback(c, u, true, OnMouse);
  emscripten_set_wheel_callback(c, u, true, OnWheel);
  emscripten_set_touchstart_callback(c, u, true, OnTouch);
  emscripten_set_touchmove_callback(c, u, true, OnTouch);
  emscripten_set_touchend_callback(c, u, true, OnTouch);
  emscripten_set_touchcancel_callback(c, u, true, OnTouch);
  emscripten_set_resize_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, u, true, OnResize);
  emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, u, true, OnBlur);
  emscripten_set_visibilitychange_callback(u, true, OnVisibility);
  emscripten_set_webglcontextlost_callback(c, u, true, OnContextLost);
  emscripten_set_webglcontextrestored_callback(c, u, true, OnContextRestored);
  // The context menu would cover the game on a right click or a long press.
  EM_ASM({
    document.addEventListener(
        'contextmenu', function(e) { e.preventDefault(); });
  });
  p->Resize();
  return p;
}

void* Page::GetProcAddress(const char* name) {
  // Only the entry points the renderer loads (engine::gl's list), linked directly: a
  // look-up by name in emscripten's glue would keep all of WebGL 1 and 2 in the page.
  struct Entry {
    const char* name;
    void* fn;
  };
  static const Entry kEntries[] = {
#define TARVION_GL_ENTRY(UP, Name) {"gl" #Name, reinterpret_cast<void*>(&::gl##Name)},
      TARVION_GL_FUNCTIONS(TARVION_GL_ENTRY)
#undef TARVION_GL_ENTRY
  };
  for (const Entry& e : kEntries)
    if (std::strcmp(e.name, name) == 0) return e.fn;
  return nullptr;
}

void Page::Resize() {
  double w = 0, h = 0;
  emscripten_get_element_css_size(canvas_.c_str(), &w, &h);
  if (w < 1 || h < 1) return;
  // The device pixel ratio, capped by the page (shell.html, tarvionPixelRatio).
  double ratio =
      EM_ASM_DOUBLE({ return Module.tarvionPixelRatio ? Module.tarvionPixelRatio() : devicePixelRatio; });
  if (!(ratio > 0)) ratio = 1;
  cssWidth_ = w;
  cssHeight_ = h;
  ratio_ = static_cast<float>(ratio);
  int pw = static_cast<int>(w * ratio + 0.5), ph = static_cast<int>(h * ratio + 0.5);
  if (pw == width_ && ph == height_) return;
  width_ = pw;
  height_ = ph;
  // Resizing a canvas reallocates its WebGL drawing buffer; the page sizes it before
  // the context is made (shell.html), so the first call usually has nothing to do.
  int cw = 0, ch = 0;
  emscripten_get_canvas_element_size(canvas_.c_str(), &cw, &ch);
  if (cw != pw || ch != ph) emscripten_set_canvas_element_size(canvas_.c_str(), pw, ph);
  queue_.push_back(input::WindowResize{pw, ph});
}

void Page::PollEvents(std::vector<input::InputEvent>& out) {
  // Some browsers change the ratio (zoom, moving to another screen) with no resize.
  Resize();
  // A phone held upright: the page shows "Rotate your phone" (the same query as its
  // style sheet, shell.html) and the game holds still under it.
  bool upright =
      EM_ASM_INT({ return matchMedia('(orientation: portrait) and (pointer: coarse)').matches ? 1 : 0; });
  if (upright != upright_) {
    upright_ = upright;
    if (upright)
      engine::Cover::Raise(engine::CoverReason::Rotate);
    else
      engine::Cover::Lower(engine::CoverReason::Rotate);
  }
  for (auto& e : queue_) out.push_back(std::move(e));
  queue_.clear();
}

void Page::SetPointerLock(bool wanted) {
  if (touchScreen_) wanted = false;  // phones have no pointer to lock
  lockWanted_ = wanted;
  if (!wanted) {
    EmscriptenPointerlockChangeEvent s;
    if (emscripten_get_pointerlock_status(&s) == EMSCRIPTEN_RESULT_SUCCESS && s.isActive)
      emscripten_exit_pointerlock();
  }
}

void Page::SetCursorVisible(bool visible) {
  EM_ASM(
      {
        var c = document.querySelector(UTF8ToString($0));
        if (c) c.style.cursor = $1 ? 'default' : 'none';
      },
      canvas_.c_str(), visible ? 1 : 0);
}

bool Page::TakeRestored() {
  if (!restored_) return false;
  restored_ = false;
  lost_ = false;
  return true;
}

bool Page::hidden() const {
  EmscriptenVisibilityChangeEvent v;
  return emscripten_get_visibility_status(&v) == EMSCRIPTEN_RESULT_SUCCESS && v.hidden;
}

double Now() {
  return emscripten_get_now() / 1000.0;
}

}  // namespace engine::web
