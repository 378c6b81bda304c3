/*
 * Opens a desktop window with an OpenGL context through SDL and turns SDL's event queue into the
 * engine's input events. Opening starts SDL once per process, tries OpenGL ES before desktop GL,
 * and may then swap the first window for a multisampled one after seeing which renderer it got.
 * Polling appends translated events to the caller's list, and also raises or lowers the engine's
 * cover as the window loses focus or is hidden. The setters record a new state after asking SDL,
 * so the stored flags can be used to skip repeated requests.
 */
#include "platform/engine/backend/sdl/sdl_window.h"

#include <SDL2/SDL.h>

#include <thread>

#include "platform/engine/backend/gl_driver_thread.h"
#include "platform/engine/cover.h"

namespace engine::sdl {
namespace {

// Works from scancodes, which name physical key positions, so the result does not depend on the
// keyboard layout. The range cases need the engine's keys to be consecutive in the same order as
// SDL's: D is three past A in both. Keys without a counterpart give Unknown, which PollEvents
// drops.
input::Key TranslateKey(SDL_Scancode sc) {
  using input::Key;
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
    return static_cast<Key>(static_cast<int>(Key::A) + (sc - SDL_SCANCODE_A));
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9)
    return static_cast<Key>(static_cast<int>(Key::Alpha1) + (sc - SDL_SCANCODE_1));
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12)
    return static_cast<Key>(static_cast<int>(Key::F1) + (sc - SDL_SCANCODE_F1));
  if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9)
    return static_cast<Key>(static_cast<int>(Key::Keypad1) + (sc - SDL_SCANCODE_KP_1));
  switch (sc) {
    // SDL places 0 after 9, both in the top row and on the keypad, so the zeros cannot join the
    // ranges that start at 1.
    case SDL_SCANCODE_0:
      return Key::Alpha0;
    case SDL_SCANCODE_KP_0:
      return Key::Keypad0;
    case SDL_SCANCODE_KP_ENTER:
      return Key::KeypadEnter;
    case SDL_SCANCODE_SPACE:
      return Key::Space;
    case SDL_SCANCODE_RETURN:
      return Key::Enter;
    case SDL_SCANCODE_ESCAPE:
      return Key::Escape;
    case SDL_SCANCODE_TAB:
      return Key::Tab;
    case SDL_SCANCODE_BACKSPACE:
      return Key::Backspace;
    case SDL_SCANCODE_DELETE:
      return Key::Delete;
    case SDL_SCANCODE_INSERT:
      return Key::Insert;
    case SDL_SCANCODE_HOME:
      return Key::Home;
    case SDL_SCANCODE_END:
      return Key::End;
    case SDL_SCANCODE_PAGEUP:
      return Key::PageUp;
    case SDL_SCANCODE_PAGEDOWN:
      return Key::PageDown;
    case SDL_SCANCODE_UP:
      return Key::Up;
    case SDL_SCANCODE_DOWN:
      return Key::Down;
    case SDL_SCANCODE_LEFT:
      return Key::Left;
    case SDL_SCANCODE_RIGHT:
      return Key::Right;
    case SDL_SCANCODE_LSHIFT:
      return Key::LeftShift;
    case SDL_SCANCODE_RSHIFT:
      return Key::RightShift;
    case SDL_SCANCODE_LCTRL:
      return Key::LeftControl;
    case SDL_SCANCODE_RCTRL:
      return Key::RightControl;
    case SDL_SCANCODE_LALT:
      return Key::LeftAlt;
    case SDL_SCANCODE_RALT:
      return Key::RightAlt;
    case SDL_SCANCODE_MINUS:
      return Key::Minus;
    case SDL_SCANCODE_EQUALS:
      return Key::Equals;
    case SDL_SCANCODE_LEFTBRACKET:
      return Key::LeftBracket;
    case SDL_SCANCODE_RIGHTBRACKET:
      return Key::RightBracket;
    case SDL_SCANCODE_SEMICOLON:
      return Key::Semicolon;
    case SDL_SCANCODE_APOSTROPHE:
      return Key::Quote;
    case SDL_SCANCODE_COMMA:
      return Key::Comma;
    case SDL_SCANCODE_PERIOD:
      return Key::Period;
    case SDL_SCANCODE_SLASH:
      return Key::Slash;
    case SDL_SCANCODE_BACKSLASH:
      return Key::Backslash;
    case SDL_SCANCODE_GRAVE:
      return Key::Backquote;
    default:
      return Key::Unknown;
  }
}

// Buttons other than right and middle, including the side buttons, are reported as Left.
input::MouseButton TranslateButton(uint8_t b) {
  switch (b) {
    case SDL_BUTTON_RIGHT:
      return input::MouseButton::Right;
    case SDL_BUTTON_MIDDLE:
      return input::MouseButton::Middle;
    default:
      return input::MouseButton::Left;
  }
}

// Set once SDL_Init succeeds and not cleared when a window closes, so later windows reuse the
// running SDL. A failed start leaves it false, and the next Open tries again.
bool g_sdlStarted = false;
// Exists for its initialiser, which runs during static initialisation and so puts the request in
// place before any context is created.
[[maybe_unused]] const bool g_driverThreadAsked = backend::AskForDriverThread();

// One window with a GL context made current: ES 3.0 or GL 3.3 core, with `samples`
// samples per pixel (0: none).
bool CreateGlWindow(const WindowConfig& cfg, uint32_t flags, bool es, int samples, void** window,
                    void** context, std::string* error) {
  // GL attributes are global to SDL and outlast a failed attempt, so each try starts from the
  // defaults. They have to be set before the window is created, because its pixel format is chosen
  // from them.
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                      es ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  // Asks for 3.0 with the ES profile and 3.3 with the core profile.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, es ? 0 : 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, cfg.depthBuffer ? 24 : 0);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 0 ? 1 : 0);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples);
  SDL_Window* win = SDL_CreateWindow(cfg.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     cfg.width, cfg.height, flags);
  if (!win) {
    *error = SDL_GetError();
    return false;
  }
  SDL_GLContext ctx = SDL_GL_CreateContext(win);
  if (!ctx) {
    *error = SDL_GetError();
    // The window goes as well, so a failed try leaves nothing behind. The output pointers stay
    // untouched, and Open relies on that when it tests for a null context.
    SDL_DestroyWindow(win);
    return false;
  }
  *window = win;
  *context = ctx;
  return true;
}

// What the current context reports, e.g. "OpenGL ES 3.2 Mesa 22.3.6 (llvmpipe ...)".
std::string ContextDescription() {
  using GetStringFn = const unsigned char* (*)(unsigned int);
  // Looked up through SDL at run time, so this code needs no GL header or loader. A context has to
  // be current for the strings to be available.
  auto getString = reinterpret_cast<GetStringFn>(SDL_GL_GetProcAddress("glGetString"));
  if (!getString) return "";
  const unsigned char* v = getString(0x1F02 /* GL_VERSION */);
  const unsigned char* r = getString(0x1F01 /* GL_RENDERER */);
  return std::string(v ? reinterpret_cast<const char*>(v) : "?") + " (" +
         (r ? reinterpret_cast<const char*>(r) : "?") + ")";
}

}  // namespace

// Matches case-sensitive substrings of the version and renderer text. An empty or unrecognised
// description counts as hardware.
bool IsSoftwareRenderer(const std::string& description) {
  for (const char* name : {"llvmpipe", "softpipe", "Software Rasterizer", "SwiftShader"})
    if (description.find(name) != std::string::npos) return true;
  return false;
}

// Seconds since the first call, which fixes the origin and returns a value close to 0. Subtracting
// the integer counters before converting to double keeps precision even when the raw counter is
// very large.
double Now() {
  static const uint64_t freq = SDL_GetPerformanceFrequency();
  static const uint64_t start = SDL_GetPerformanceCounter();
  return static_cast<double>(SDL_GetPerformanceCounter() - start) / static_cast<double>(freq);
}

void* Window::GetProcAddress(const char* name) {
  return SDL_GL_GetProcAddress(name);
}

// Returns null with a reason if SDL cannot start or neither context type can be made. Being
// refused multisampling or vsync is no failure: the window opens without it, and samples_ and
// vsync_ show what was obtained.
std::unique_ptr<Window> Window::Open(const WindowConfig& cfg, std::string* whyNot) {
  if (!g_sdlStarted) {
    // Touch stays touch: the game handles fingers itself, so no synthetic mouse.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    // By default SDL asks X11 window managers to suspend compositing for its windows; "0"
    // withdraws that request.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
      if (whyNot) *whyNot = std::string("SDL could not start its video: ") + SDL_GetError();
      return nullptr;
    }
    g_sdlStarted = true;
  }
  // Owned from here on, so an early return destroys whatever has been created so far.
  std::unique_ptr<Window> w(new Window());
  uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  if (cfg.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (cfg.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  std::string lastError;
  // GLES 3.0 first, then desktop GL 3.3 core; without multisampling, hidden while
  // it may still be replaced by a multisampled one.
  bool es = true;
  for (bool tryEs : {true, false}) {
    uint32_t f = flags | (cfg.msaaSamples > 0 ? SDL_WINDOW_HIDDEN : 0);
    if (CreateGlWindow(cfg, f, tryEs, 0, &w->window_, &w->context_, &lastError)) {
      // Remembered so that the multisampled window below asks for the same kind of context that
      // has just worked.
      es = tryEs;
      break;
    }
  }
  if (!w->context_) {
    if (whyNot) *whyNot = "no OpenGL ES 3.0 or OpenGL 3.3 context could be created: " + lastError;
    return nullptr;
  }
  // The renderer's name can only be read from a live context, which is why a plain window is made
  // before multisampling is decided.
  w->description_ = ContextDescription();
  if (cfg.msaaSamples > 0) {
    // Multisampling only on a real GPU: a software rasteriser pays for it with
    // several times the framebuffer memory, the fill and a slower start.
    void* msaaWindow = nullptr;
    // The replacement goes into separate variables while the first window still exists, so a
    // refused sample count leaves a working window to fall back on.
    void* msaaContext = nullptr;
    if (!IsSoftwareRenderer(w->description_) &&
        CreateGlWindow(cfg, flags, es, cfg.msaaSamples, &msaaWindow, &msaaContext, &lastError)) {
      // Creating the new context made it current, so the old one can go without leaving the thread
      // without a context. The context is deleted before its window.
      SDL_GL_DeleteContext(w->context_);
      SDL_DestroyWindow(static_cast<SDL_Window*>(w->window_));
      w->window_ = msaaWindow;
      w->context_ = msaaContext;
      w->samples_ = cfg.msaaSamples;
    } else {
      // Multisampling was requested but is not used, so the plain window, created hidden, is kept
      // and has to be shown.
      SDL_ShowWindow(static_cast<SDL_Window*>(w->window_));
    }
  }
  // The swap interval applies to the current context, so the one that was kept is made current
  // first.
  SDL_GL_MakeCurrent(static_cast<SDL_Window*>(w->window_), w->context_);
  // True only if vsync was wanted and the driver accepted it. With vsync off, the interval is set
  // to 0 explicitly because a driver's default may be on.
  w->vsync_ = cfg.vsync && SDL_GL_SetSwapInterval(1) == 0;
  if (!cfg.vsync) SDL_GL_SetSwapInterval(0);
  w->fullscreen_ = cfg.fullscreen;
  return w;
}

// Copes with a half-opened window, whose pointers may be null. Relative mouse mode is global to
// SDL, so it is released here instead of outliving the window that asked for it. SDL itself stays
// initialised.
Window::~Window() {
  if (locked_) SDL_SetRelativeMouseMode(SDL_FALSE);
  if (context_) SDL_GL_DeleteContext(context_);
  if (window_) SDL_DestroyWindow(static_cast<SDL_Window*>(window_));
}

// Drains SDL's queue and appends to the list without clearing it. Events come out in the order SDL
// delivers them, apart from the cover changes, which take effect at once during the loop.
void Window::PollEvents(std::vector<input::InputEvent>& out) {
  SDL_Window* win = static_cast<SDL_Window*>(window_);
  int ww = 1, wh = 1;
  SDL_GetWindowSize(win, &ww, &wh);
  // Maps window coordinates to fractions of the window: x = 400 in an 800-wide window gives 0.5.
  // SDL reports the mouse in window units, so the divisor is the window size and not the drawable
  // size, which can be larger on high-DPI screens. The floor of 1 prevents division by zero.
  auto norm = [&](int x, int y) {
    return Vec2(static_cast<float>(x) / static_cast<float>(std::max(ww, 1)),
                static_cast<float>(y) / static_cast<float>(std::max(wh, 1)));
  };
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        out.push_back(input::QuitRequest{});
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          // Refreshes the size that norm captured by reference, so mouse events later in the same
          // drain are scaled to the new window. The resize event itself carries drawable pixels.
          SDL_GetWindowSize(win, &ww, &wh);
          out.push_back(input::WindowResize{drawableWidth(), drawableHeight()});
        } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
          // The player went to another window: the game holds still until they are back.
          out.push_back(input::FocusLost{});
          engine::Cover::Raise(engine::CoverReason::Unfocused);
        } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
          engine::Cover::Lower(engine::CoverReason::Unfocused);
        } else if (e.window.event == SDL_WINDOWEVENT_MINIMIZED || e.window.event == SDL_WINDOWEVENT_HIDDEN) {
          // Hidden is kept apart from Unfocused, and each is lowered by its own events: restoring
          // a window does not clear the unfocused reason until focus returns too.
          engine::Cover::Raise(engine::CoverReason::Hidden);
        } else if (e.window.event == SDL_WINDOWEVENT_RESTORED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
                   e.window.event == SDL_WINDOWEVENT_MAXIMIZED) {
          engine::Cover::Lower(engine::CoverReason::Hidden);
        }
        break;
      case SDL_KEYDOWN: {
        SDL_Scancode sc = e.key.keysym.scancode;
        bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
        // F11 and Alt+Enter are handled here and their first press is not passed on. Key repeats
        // are excluded, since holding the key would otherwise keep flipping the mode; those
        // repeats and the release are still reported as ordinary key events.
        if (!e.key.repeat && (sc == SDL_SCANCODE_F11 || (alt && sc == SDL_SCANCODE_RETURN))) {
          ToggleFullscreen();
          break;
        }
        input::Key k = TranslateKey(sc);
        if (k != input::Key::Unknown) out.push_back(input::KeyDown{k, e.key.repeat != 0});
        break;
      }
      case SDL_KEYUP: {
        input::Key k = TranslateKey(e.key.keysym.scancode);
        if (k != input::Key::Unknown) out.push_back(input::KeyUp{k});
        break;
      }
      case SDL_MOUSEMOTION:
        // Drops mouse events that SDL synthesises from touch, which would otherwise report a
        // finger twice. The same check guards both button cases.
        if (e.motion.which == SDL_TOUCH_MOUSEID) break;
        // The position is a fraction of the window, but the movement stays in SDL's relative
        // units. Under pointer lock the movement is the useful part, because the cursor does not
        // travel.
        out.push_back(
            input::MouseMove{norm(e.motion.x, e.motion.y),
                             Vec2(static_cast<float>(e.motion.xrel), static_cast<float>(e.motion.yrel))});
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.which == SDL_TOUCH_MOUSEID) break;
        out.push_back(input::MouseButtonDown{TranslateButton(e.button.button), norm(e.button.x, e.button.y)});
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID) break;
        out.push_back(input::MouseButtonUp{TranslateButton(e.button.button), norm(e.button.x, e.button.y)});
        break;
      case SDL_MOUSEWHEEL: {
        // With flipped ("natural") scrolling SDL delivers negated values, so multiplying by -1
        // restores the usual sign: a flipped -1 becomes 1. The vertical amount is passed first,
        // then the horizontal.
        float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        out.push_back(
            input::MouseWheel{static_cast<float>(e.wheel.y) * flip, static_cast<float>(e.wheel.x) * flip});
        break;
      }
      // SDL already gives finger positions as 0..1, so they skip norm. The finger id links the
      // down, move and up events of one touch.
      case SDL_FINGERDOWN:
        out.push_back(
            input::FingerDown{static_cast<int64_t>(e.tfinger.fingerId), Vec2(e.tfinger.x, e.tfinger.y)});
        break;
      case SDL_FINGERMOTION:
        out.push_back(
            input::FingerMove{static_cast<int64_t>(e.tfinger.fingerId), Vec2(e.tfinger.x, e.tfinger.y)});
        break;
      case SDL_FINGERUP:
        out.push_back(
            input::FingerUp{static_cast<int64_t>(e.tfinger.fingerId), Vec2(e.tfinger.x, e.tfinger.y)});
        break;
      default:
        break;
    }
  }
}

void Window::SwapBuffers() {
  SDL_GL_SwapWindow(static_cast<SDL_Window*>(window_));
}

// Framebuffer pixels, the unit for a GL viewport. On a high-DPI screen this can exceed the window
// size used for mouse positions.
int Window::drawableWidth() const {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(window_), &w, &h);
  return w;
}

int Window::drawableHeight() const {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(window_), &w, &h);
  return h;
}

// Drawable pixels per window unit, taken from the widths alone: 1600 pixels across an 800-unit
// window give 2.0.
float Window::pixelRatio() const {
  int ww = 1, wh = 1;
  SDL_GetWindowSize(static_cast<SDL_Window*>(window_), &ww, &wh);
  return static_cast<float>(drawableWidth()) / static_cast<float>(std::max(ww, 1));
}

// Uses borderless fullscreen at the desktop's resolution, so the display mode does not change. The
// flag follows only when SDL reports success, so a refused switch leaves it describing the real
// state.
void Window::SetFullscreen(bool on) {
  if (SDL_SetWindowFullscreen(static_cast<SDL_Window*>(window_), on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0)
    fullscreen_ = on;
}

void Window::SetPointerLock(bool locked) {
  if (locked == locked_) return;
  // Relative mode can be refused (no mouse, offscreen driver); then stay unlocked.
  if (SDL_SetRelativeMouseMode(locked ? SDL_TRUE : SDL_FALSE) == 0) locked_ = locked;
}

void Window::SetCursorVisible(bool visible) {
  // Skips the SDL call when nothing changes, so a caller may set this every frame.
  if (visible == cursorVisible_) return;
  SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
  cursorVisible_ = visible;
}

std::string Window::videoDriver() const {
  // SDL returns null while no video driver is initialised, and a std::string must not be built
  // from null.
  const char* d = SDL_GetCurrentVideoDriver();
  return d ? d : "";
}

}  // namespace engine::sdl
