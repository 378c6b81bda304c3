#pragma once
// [SECTION] Backend-neutral input events.
//
// A backend (SDL, the web page) or a test or script makes these; the front-end posts
// them with input::PostEvent (platform/input/input.h). They queue up and are
// dispatched at one fixed point of the next frame: the runtime's input hook
// (Runtime::onInput, before the Starts and Updates), installed by input::InstallInputHook.
// The engine declares them so that its backends need nothing above the engine.
//
// Coordinates:
//   - positions are normalised screen coordinates: x from 0 (left edge) to 1 (right
//     edge), y from 0 (top edge) to 1 (bottom edge), as SDL touch events and browser
//     events give them once divided by the window size;
//   - mouse deltas are window pixels, x right and y down (SDL xrel/yrel), and keep
//     coming while the pointer is locked;
//   - the window size is in drawable pixels (the UI lays out in those).
// Posting is main-thread only (SDL and the browser deliver events there).
#include <cstdint>
#include <string_view>
#include <variant>

#include "platform/engine/object.h"

namespace input {

using engine::Vec2;

// Our own key codes (layout-independent positions, named after the US layout).
// clang-format off
enum class Key : uint16_t {
  Unknown = 0,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Alpha0, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
  Space, Enter, Escape, Tab, Backspace, Delete, Insert, Home, End, PageUp, PageDown,
  Up, Down, Left, Right,
  LeftShift, RightShift, LeftControl, RightControl, LeftAlt, RightAlt,
  Minus, Equals, LeftBracket, RightBracket, Semicolon, Quote, Comma, Period, Slash, Backslash, Backquote,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Keypad0, Keypad1, Keypad2, Keypad3, Keypad4, Keypad5, Keypad6, Keypad7, Keypad8, Keypad9, KeypadEnter,
  Count
};
// clang-format on

// "A", "Alpha1", "Space", "LeftShift", ... (the enumerator's name); "Unknown" for others.
std::string_view KeyName(Key k);
// Inverse of KeyName (exact, case-sensitive); Key::Unknown when no key has that name.
Key KeyFromName(std::string_view name);

enum class MouseButton : uint8_t { Left = 0, Right = 1, Middle = 2 };
inline constexpr int kMouseButtonCount = 3;

// The pointer id under which the mouse stands in for a finger (see input::Settings).
inline constexpr int64_t kMousePointerId = -1;

struct KeyDown {
  Key key = Key::Unknown;
  bool repeat = false;  // auto-repeat while held: ignored for edges
};
struct KeyUp {
  Key key = Key::Unknown;
};
// Absolute and relative motion at once; under pointer lock only `delta` means anything.
struct MouseMove {
  Vec2 position{0};  // normalised, see above
  Vec2 delta{0};     // window pixels since the previous MouseMove
};
struct MouseButtonDown {
  MouseButton button = MouseButton::Left;
  Vec2 position{0};
};
struct MouseButtonUp {
  MouseButton button = MouseButton::Left;
  Vec2 position{0};
};
// Wheel notches: y > 0 away from the user (scroll up), x > 0 to the right.
struct MouseWheel {
  float y = 0.0f;
  float x = 0.0f;
};
// Touch: `pointerId` is the backend's finger id, stable from down to up.
struct FingerDown {
  int64_t pointerId = 0;
  Vec2 position{0};
};
struct FingerMove {
  int64_t pointerId = 0;
  Vec2 position{0};
};
struct FingerUp {
  int64_t pointerId = 0;
  Vec2 position{0};
};
// The drawable size changed (also post one at start-up).
struct WindowResize {
  int width = 1280;
  int height = 720;
};
// The window lost the keyboard and mouse: every held key, button and finger is released.
struct FocusLost {};
// The user closed the window: the runtime is asked to quit.
struct QuitRequest {};

using InputEvent = std::variant<KeyDown, KeyUp, MouseMove, MouseButtonDown, MouseButtonUp, MouseWheel,
                                FingerDown, FingerMove, FingerUp, WindowResize, FocusLost, QuitRequest>;

}  // namespace input
