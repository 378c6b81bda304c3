#pragma once
// [SECTION] The touch-input kit: device state, cursor, and the dispatch point.
//
//   input::InstallInputHook(rt);          // once per runtime (a rig installs it too)
//   input::PostEvent(input::KeyDown{input::Key::W});
//   rt.Frame(1.0 / 60);                   // dispatched at the frame's input point
//   input::Input::GetKey(input::Key::W);  // true from now until the key-up is dispatched
//
// Everything here is main-thread state. "This frame" means "during the dispatch at
// the start of this frame": edges (GetKeyDown, GetMouseButtonDown, wheel, mouse
// delta) read the same from every Update of the frame and clear at the next dispatch.
//
// Dispatch order within one frame (DispatchPendingEvents):
//   1. the previous frame's edges and deltas clear;
//   2. queued events apply in the order they were posted: keys and mouse buttons,
//      pointers routed to the on-screen controls (input::TouchControl) or to the UI
//      widgets (engine::ui::DispatchPointer), window size, focus loss, quit;
//   3. every active InputRig recomputes its axes and virtual buttons and raises
//      its pause event when "Pause" went down.
#include <array>
#include <cstddef>

#include "platform/engine/input_events.h"
#include "platform/engine/object.h"
#include "platform/engine/ui/layout.h"

namespace input {

enum class CursorLock { None, Locked };

// The cursor as the game wants it. The front-end applies it after each frame:
// pointer capture (relative mouse mode) when ShouldCapturePointer(), the system
// cursor shown when ShouldShowPointer().
struct Cursor {
  static inline CursorLock lockState = CursorLock::None;
  static inline bool visible = true;
  // Locked, unless the mouse stands in for a finger (Settings::mouseAsTouch).
  static bool ShouldCapturePointer();
  static bool ShouldShowPointer();
};

struct Settings {
  // The mouse acts as one finger (pointer id kMousePointerId) on the on-screen
  // controls and the UI, and never turns the view or fires by itself. For playing
  // the touch layout on a desktop without a touch screen.
  static inline bool mouseAsTouch = false;
  // The front-end knows a touch screen is present (the web on a phone, or SDL
  // reports a touch device). The on-screen controls also appear at the first touch.
  static inline bool touchScreen = false;
};

inline constexpr size_t kKeyCount = static_cast<size_t>(Key::Count);

// Every key's state after this frame's dispatch, indexed by Key: what GetKey, GetKeyDown
// and GetKeyUp answer, for readers that look at many keys each frame.
struct KeyTable {
  std::array<bool, kKeyCount> held{}, down{}, up{};
  bool Held(Key k) const { return held[Index(k)]; }
  bool Down(Key k) const { return down[Index(k)]; }
  bool Up(Key k) const { return up[Index(k)]; }
  // Key::Unknown (never held) for a value outside the enumeration.
  static size_t Index(Key k) {
    auto i = static_cast<size_t>(k);
    return i < kKeyCount ? i : 0;
  }
};

// Device state after this frame's dispatch.
struct Input {
  static bool GetKey(Key k);      // held
  static bool GetKeyDown(Key k);  // went down this frame
  static bool GetKeyUp(Key k);    // went up this frame
  static const KeyTable& keys();
  static bool GetMouseButton(MouseButton b);
  static bool GetMouseButtonDown(MouseButton b);
  static bool GetMouseButtonUp(MouseButton b);
  // The mouse buttons as the game sees them: only presses that began while the
  // mouse drove the game (a click on "Resume" held into play never fires).
  static bool GameMouseButton(MouseButton b);
  static bool GameMouseButtonDown(MouseButton b);
  static Vec2 mousePosition();         // normalised, origin top-left
  static Vec2 mouseDelta();            // pixels moved this frame (x right, y down)
  static Vec2 mouseWheel();            // notches this frame: .y up > 0, .x right > 0
  static engine::ui::Screen screen();  // drawable pixels (1280 x 720 until a WindowResize)
  // A finger has touched the screen since the input state was reset.
  static bool touchSeen();
  // The mouse plays the game directly: the cursor is locked and the mouse is not
  // standing in for a finger. Then motion feeds "Mouse X"/"Mouse Y" and the buttons
  // fire and aim; otherwise the left button is a pointer on the UI and the controls.
  static bool MouseDrivesGame();
  // Whether the on-screen touch controls should be shown.
  static bool ShowTouchControls();
};

// Queues an event for the next dispatch (the next frame's input point).
void PostEvent(const InputEvent& e);
// Sets rt.onInput to dispatch the queued events (chaining a hook already there).
// Installing again on the same runtime does nothing; installing on a new runtime
// resets the input state first (tests make one runtime after another).
void InstallInputHook(engine::Runtime& rt);
// What the hook runs each frame; exposed for front-ends that drive their own hook.
void DispatchPendingEvents(engine::Runtime& rt);
// Forgets queued events, held keys and buttons, pointers and the cursor state
// (Settings are left as the front-end set them).
void ResetInput();
size_t PendingEventCount();

}  // namespace input
