/*
 * Collects device events in a queue and turns them, once per frame, into the key, mouse and
 * pointer state that game code reads. DispatchPendingEvents clears last frame's edges, runs the
 * batch through Apply, then lets the active rigs refresh from the result. Route finds the
 * on-screen control or UI widget under a press, and the Capture stored for that pointer sends its
 * later moves and its up to the same taker. Everything shares the one State behind S(), which the
 * first InstallInputHook on a runtime resets, dropping whatever was queued before.
 */
#include "platform/input/input.h"

#include <array>
#include <map>
#include <type_traits>
#include <vector>

#include "platform/engine/cover.h"
#include "platform/engine/runtime.h"
#include "platform/input/rig.h"
#include "platform/input/touch_controls.h"

namespace input {
namespace {

using engine::Runtime;
namespace ui = engine::ui;

constexpr size_t kKeys = kKeyCount;

// Where one pointer went down and what took it.
struct Capture {
  // A pointer that nothing took is stored too, as None: its moves and its up then reach nobody,
  // even if it slides onto a button.
  enum class Kind { None, Control, Ui } kind = Kind::None;
  engine::Ref<TouchControl> control;
  int uiId = 0;
  // Brought up to date after each move. Deltas are measured from it, and CancelEverything uses it
  // as the place of the up.
  Vec2 lastPixel{0};
  float unit = 1.0f;  // pixels per canvas unit of the control's canvas
  // Taken at the press and not refreshed, so a drag is measured against the control's box as it
  // was then.
  CanvasRect rect;
};

struct State {
  std::vector<InputEvent> queue;
  KeyTable keys;
  std::array<bool, kMouseButtonCount> mouseHeld{}, mouseDown{}, mouseUp{};
  // Set only by presses that begin while the mouse drives the game and no cover is up; mouseHeld
  // follows the button in either case.
  std::array<bool, kMouseButtonCount> gameHeld{}, gameDown{};
  Vec2 mousePos{0.5f};
  Vec2 mouseDelta{0};
  Vec2 wheel{0};
  ui::Screen screen;
  bool touchSeen = false;
  bool covered = false;  // a cover was up at the last dispatch
  std::map<int64_t, Capture> pointers;
};

State& S() {
  static State s;
  return s;
}

size_t KeyIndex(Key k) {
  return KeyTable::Index(k);
}
size_t ButtonIndex(MouseButton b) {
  auto i = static_cast<size_t>(b);
  return i < kMouseButtonCount ? i : 0;
}

// On a 1280 x 720 screen (0.5, 0.25) becomes (640, 180); y still runs downward.
Vec2 ToPixel(Vec2 normalised) {
  return Vec2(normalised.x * S().screen.width, normalised.y * S().screen.height);
}

// Canvas y runs upward, so the box's lower pixel edge (max.y) gives the minimum. With height 720
// and unit 2, pixel rows 600 to 700 become canvas y 10 to 60.
CanvasRect ToCanvas(const ui::PixelRect& box, float unit) {
  float h = S().screen.height;
  return CanvasRect{Vec2(box.min.x / unit, (h - box.max.y) / unit),
                    Vec2(box.max.x / unit, (h - box.min.y) / unit)};
}
Vec2 ToCanvas(Vec2 pixel, float unit) {
  return Vec2(pixel.x / unit, (S().screen.height - pixel.y) / unit);
}

// [SECTION] Hit testing: the UI's rules (engine::ui::HitTest) plus the touch controls.

bool UiInteractive(const engine::Object* o) {
  // A disabled widget does not count, so Owner looks past it to the parents.
  if (auto* b = o->GetComponent<ui::Button>(); b && b->enabled()) return true;
  if (auto* s = o->GetComponent<ui::Slider>(); s && s->enabled()) return true;
  if (auto* r = o->GetComponent<ui::ScrollRect>(); r && r->enabled()) return true;
  return false;
}
TouchControl* OwnControl(const engine::Object* o) {
  auto* c = o->GetComponent<TouchControl>();
  return c && c->enabled() ? c : nullptr;
}

// Nothing lets Route go on to the nodes behind, while Blocked ends the search. PointerDown
// delivers neither.
enum class HitKind { Nothing, Control, Ui, Blocked };
struct Hit {
  HitKind kind = HitKind::Nothing;
  TouchControl* control = nullptr;
  // Points into the vector Route filled, so it holds only until that vector is laid out again.
  const ui::Node* node = nullptr;  // the control's node
};

// The nearest control or UI widget owning `o` (itself included), up to its canvas.
Hit Owner(engine::Object* o, const std::vector<ui::Node>& nodes) {
  for (engine::Object* p = o; p; p = p->parent()) {
    if (TouchControl* c = OwnControl(p)) {
      for (const auto& n : nodes)
        if (n.object == p) return Hit{c->interactable ? HitKind::Control : HitKind::Blocked, c, &n};
      // The control has no node in this layout and so no box to report: the pointer stops here
      // instead of reaching what lies behind.
      return Hit{HitKind::Blocked};
    }
    if (UiInteractive(p)) return Hit{HitKind::Ui};
    // The canvas object itself has been checked by now; its parents are not asked.
    if (p->GetComponent<ui::Canvas>()) break;
  }
  return Hit{};
}

// Lays the UI out afresh, then walks the nodes from the last to the first, so where boxes overlap
// the later node wins.
Hit Route(Runtime& rt, Vec2 pixel, std::vector<ui::Node>& nodes) {
  ui::Layout(rt, S().screen, nodes);
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    const ui::Node& n = *it;
    if (n.clipped && !n.clip.Contains(pixel)) continue;
    if (!n.box.Contains(pixel)) continue;
    engine::Object* o = n.object;
    if (OwnControl(o) || UiInteractive(o)) return Owner(o, nodes);
    // An image inside a button or control acts for its owner. One without an owner blocks only if
    // it can be seen: colour alpha 0.5, opacity 0.5 and node alpha 0.02 multiply to 0.005, and the
    // pointer goes through.
    if (auto* img = o->GetComponent<ui::Image>(); img && img->enabled()) {
      Hit h = Owner(o, nodes);
      if (h.kind != HitKind::Nothing) return h;
      // A visible panel blocks what is behind it.
      if (img->color.a * img->opacity * n.alpha > 0.01f) return Hit{HitKind::Blocked};
    }
    // Text passes a press on to its owner as an image does, but text without an owner never
    // blocks.
    if (auto* txt = o->GetComponent<ui::Text>(); txt && txt->enabled()) {
      Hit h = Owner(o, nodes);
      if (h.kind != HitKind::Nothing) return h;
    }
  }
  return Hit{};
}

// [SECTION] Pointers

int FreeUiId(int64_t pointerId) {
  if (pointerId == kMousePointerId) return 0;  // the UI's mouse pointer
  // Takes the smallest number from 1 that no captured UI pointer holds: with 1 and 3 in use the
  // next finger gets 2. PointerUp frees a number by erasing its capture.
  for (int id = 1;; ++id) {
    bool used = false;
    for (auto& [pid, c] : S().pointers) used |= c.kind == Capture::Kind::Ui && c.uiId == id;
    if (!used) return id;
  }
}

// Must run before lastPixel is moved on, or the delta would be zero. With unit 2, going from pixel
// (100, 200) to (110, 180) gives a delta of (5, 10): up is positive.
PointerData DataFor(const Capture& c, int64_t id, Vec2 pixel) {
  PointerData d;
  d.pointerId = id;
  d.position = ToCanvas(pixel, c.unit);
  Vec2 dp = pixel - c.lastPixel;
  d.delta = Vec2(dp.x / c.unit, -dp.y / c.unit);
  d.rect = c.rect;
  return d;
}

void PointerUp(Runtime& rt, int64_t id, Vec2 pixel, bool cancel) {
  auto it = S().pointers.find(id);
  if (it == S().pointers.end()) return;
  // Copied and erased before any handler runs, so a handler that leads back here finds this
  // pointer already gone.
  Capture c = it->second;
  S().pointers.erase(it);
  if (c.kind == Capture::Kind::Control) {
    // The control may have been destroyed during the press, hence the test. It gets the same call
    // for a cancel as for an ordinary up; only the UI is told the difference.
    if (TouchControl* ctl = c.control.get()) ctl->OnPointerUp(DataFor(c, id, pixel));
  } else if (c.kind == Capture::Kind::Ui) {
    ui::DispatchPointer(rt, cancel ? ui::PointerPhase::Cancel : ui::PointerPhase::Up, pixel, S().screen,
                        c.uiId);
  }
}

void PointerDown(Runtime& rt, int64_t id, Vec2 pixel) {
  if (S().pointers.count(id)) PointerUp(rt, id, pixel, true);  // a lost up: start over
  // Kept between calls to reuse its storage. The hit's node points into it, so unit and rect are
  // read before the control's handler runs.
  static std::vector<ui::Node> nodes;
  Hit hit = Route(rt, pixel, nodes);
  Capture c;
  c.lastPixel = pixel;
  // Under a cover only its own buttons answer, never the on-screen controls.
  if (hit.kind == HitKind::Control && engine::Cover::Up()) hit.kind = HitKind::Blocked;
  if (hit.kind == HitKind::Control) {
    c.unit = hit.node->canvas ? ui::CanvasScale(*hit.node->canvas, S().screen) : 1.0f;
    c.rect = ToCanvas(hit.node->box, c.unit);
    PointerData d = DataFor(c, id, pixel);
    // A control may refuse the press. The capture then stays None and the pointer is not offered
    // to anything behind.
    if (hit.control->OnPointerDown(d)) {
      c.kind = Capture::Kind::Control;
      c.control = hit.control;
    }
  } else if (hit.kind == HitKind::Ui) {
    // The UI finds the same widget by the same rules; a blocked pointer reaches nothing.
    c.uiId = FreeUiId(id);
    if (ui::DispatchPointer(rt, ui::PointerPhase::Down, pixel, S().screen, c.uiId))
      c.kind = Capture::Kind::Ui;
  }
  S().pointers[id] = c;
}

void PointerMove(Runtime& rt, int64_t id, Vec2 pixel) {
  auto it = S().pointers.find(id);
  // No press is open for this id, as with a finger whose capture was cancelled: the move is
  // dropped.
  if (it == S().pointers.end()) return;
  Capture& c = it->second;
  if (c.kind == Capture::Kind::Control) {
    TouchControl* ctl = c.control.get();
    // A control switched off in mid-drag gets no more moves, but PointerUp still tells it of the
    // end.
    if (ctl && ctl->activeAndEnabled()) ctl->OnPointerMove(DataFor(c, id, pixel));
  } else if (c.kind == Capture::Kind::Ui) {
    ui::DispatchPointer(rt, ui::PointerPhase::Move, pixel, S().screen, c.uiId);
  }
  c.lastPixel = pixel;
}

void CancelEverything(Runtime& rt) {
  State& s = S();
  for (size_t i = 0; i < kKeys; ++i)
    if (s.keys.held[i]) {
      // Raises the up edge as a real release would. A down edge from the same frame stays, so a
      // quick tap can still be read.
      s.keys.held[i] = false;
      s.keys.up[i] = true;
    }
  for (size_t i = 0; i < kMouseButtonCount; ++i) {
    if (s.mouseHeld[i]) s.mouseUp[i] = true;
    s.mouseHeld[i] = s.gameHeld[i] = false;
  }
  // PointerUp erases from the map, so the ids and places are copied out before the walk.
  std::vector<std::pair<int64_t, Vec2>> open;
  for (auto& [id, c] : s.pointers) open.push_back({id, c.lastPixel});
  for (auto& [id, px] : open) PointerUp(rt, id, px, true);
}

// The rigs whose objects are active and not being destroyed, in scene order, into `out`
// (kept by the caller: its handlers may add or destroy rigs while it walks them).
void ActiveRigs(std::vector<InputRig*>& out) {
  out.clear();
  for (InputRig* r : InputRig::InSceneOrder()) {
    if (!r->attached()) continue;
    const engine::Object& o = r->object();
    // Disabled rigs are listed too: they still show or hide their controls, and the dispatch skips
    // them when it refreshes.
    if (o.activeInTree() && !o.destroyPending()) out.push_back(r);
  }
}

void ShowControlsOnFirstTouch() {
  if (S().touchSeen) return;
  // Set before the rigs are asked, because ShowTouchControls reads it. FingerDown calls this ahead
  // of PointerDown, so the very first touch can already land on a control.
  S().touchSeen = true;
  static std::vector<InputRig*> rigs;
  ActiveRigs(rigs);
  for (size_t i = 0; i < rigs.size(); ++i) rigs[i]->UpdateControlsVisibility();
}

// The visitor for one queued event, with an overload for each event type.
struct Apply {
  Runtime& rt;
  State& s;
  void operator()(const KeyDown& e) {
    size_t i = KeyIndex(e.key);
    // Index 0 stands for an unknown key. Key repeats and presses under a cover are dropped as
    // well, so down is raised once for each press.
    if (i == 0 || e.repeat || s.keys.held[i] || s.covered) return;
    s.keys.held[i] = s.keys.down[i] = true;
  }
  void operator()(const KeyUp& e) {
    size_t i = KeyIndex(e.key);
    if (i == 0 || !s.keys.held[i]) return;
    s.keys.held[i] = false;
    s.keys.up[i] = true;
  }
  void operator()(const MouseMove& e) {
    s.mousePos = e.position;
    // Adds up over the frame: two moves of 3 and 4 pixels read as 7. The position above is
    // followed even under a cover.
    if (!s.covered) s.mouseDelta += e.delta;
    if (s.pointers.count(kMousePointerId)) PointerMove(rt, kMousePointerId, ToPixel(e.position));
  }
  void operator()(const MouseButtonDown& e) {
    size_t i = ButtonIndex(e.button);
    s.mousePos = e.position;
    if (s.mouseHeld[i]) return;
    s.mouseHeld[i] = s.mouseDown[i] = true;
    // What a press means is settled here and kept until its release. Under a cover the left button
    // acts as a pointer even while the cursor is locked, so the cover's buttons can be clicked.
    if (Input::MouseDrivesGame() && !s.covered) {
      s.gameHeld[i] = s.gameDown[i] = true;
    } else if (e.button == MouseButton::Left) {
      PointerDown(rt, kMousePointerId, ToPixel(e.position));
    }
  }
  void operator()(const MouseButtonUp& e) {
    size_t i = ButtonIndex(e.button);
    s.mousePos = e.position;
    if (s.mouseHeld[i]) s.mouseUp[i] = true;
    s.mouseHeld[i] = s.gameHeld[i] = false;
    // Sent whatever the press was for: a press that went to the game has no capture, and PointerUp
    // then does nothing.
    if (e.button == MouseButton::Left) PointerUp(rt, kMousePointerId, ToPixel(e.position), false);
  }
  void operator()(const MouseWheel& e) {
    if (s.covered) return;
    s.wheel += Vec2(e.x, e.y);
    if (!Input::MouseDrivesGame()) ui::DispatchWheel(rt, ToPixel(s.mousePos), e.y, s.screen);
  }
  void operator()(const FingerDown& e) {
    ShowControlsOnFirstTouch();
    PointerDown(rt, e.pointerId, ToPixel(e.position));
  }
  void operator()(const FingerMove& e) { PointerMove(rt, e.pointerId, ToPixel(e.position)); }
  void operator()(const FingerUp& e) { PointerUp(rt, e.pointerId, ToPixel(e.position), false); }
  void operator()(const WindowResize& e) {
    // A width or height of zero keeps the last size, so the layout is not worked out for an empty
    // screen.
    if (e.width > 0 && e.height > 0)
      s.screen = ui::Screen{static_cast<float>(e.width), static_cast<float>(e.height)};
  }
  void operator()(const FocusLost&) { CancelEverything(rt); }
  void operator()(const QuitRequest&) { rt.Quit(); }
};

// A named type instead of a lambda, so that InstallInputHook can recognise it in rt.onInput.
struct DispatchHook {
  std::function<void()> chained;
  void operator()() const {
    // The earlier hook goes first, so events it posts are dispatched in this same frame.
    if (chained) chained();
    DispatchPendingEvents(Runtime::Current());
  }
};

}  // namespace

// [SECTION] Public API

bool Cursor::ShouldCapturePointer() {
  return lockState == CursorLock::Locked && !Settings::mouseAsTouch;
}
bool Cursor::ShouldShowPointer() {
  return visible || Settings::mouseAsTouch;
}

bool Input::GetKey(Key k) {
  return S().keys.held[KeyIndex(k)];
}
bool Input::GetKeyDown(Key k) {
  return S().keys.down[KeyIndex(k)];
}
bool Input::GetKeyUp(Key k) {
  return S().keys.up[KeyIndex(k)];
}
const KeyTable& Input::keys() {
  return S().keys;
}
bool Input::GetMouseButton(MouseButton b) {
  return S().mouseHeld[ButtonIndex(b)];
}
bool Input::GetMouseButtonDown(MouseButton b) {
  return S().mouseDown[ButtonIndex(b)];
}
bool Input::GetMouseButtonUp(MouseButton b) {
  return S().mouseUp[ButtonIndex(b)];
}
bool Input::GameMouseButton(MouseButton b) {
  return S().gameHeld[ButtonIndex(b)];
}
bool Input::GameMouseButtonDown(MouseButton b) {
  return S().gameDown[ButtonIndex(b)];
}
Vec2 Input::mousePosition() {
  return S().mousePos;
}
Vec2 Input::mouseDelta() {
  return S().mouseDelta;
}
Vec2 Input::mouseWheel() {
  return S().wheel;
}
engine::ui::Screen Input::screen() {
  return S().screen;
}
bool Input::touchSeen() {
  return S().touchSeen;
}
bool Input::MouseDrivesGame() {
  return Cursor::lockState == CursorLock::Locked && !Settings::mouseAsTouch;
}
bool Input::ShowTouchControls() {
  // The first touch keeps the controls wanted until ResetInput.
  return Settings::touchScreen || Settings::mouseAsTouch || S().touchSeen;
}

void PostEvent(const InputEvent& e) {
  S().queue.push_back(e);
}
size_t PendingEventCount() {
  return S().queue.size();
}

void DispatchPendingEvents(Runtime& rt) {
  State& s = S();
  s.keys.down.fill(false);
  s.keys.up.fill(false);
  s.mouseDown.fill(false);
  s.mouseUp.fill(false);
  s.gameDown.fill(false);
  s.mouseDelta = Vec2(0);
  s.wheel = Vec2(0);
  // A cover went up: what was held is let go, as when the window loses the focus.
  bool covered = engine::Cover::Up();
  // Runs after the edges were cleared, so the ups it raises last through this frame, and only on
  // the frame the cover appears.
  if (covered && !s.covered) CancelEverything(rt);
  s.covered = covered;
  // Handlers may post more events (scripts); those wait for the next frame.
  std::vector<InputEvent> batch = std::move(s.queue);
  // A moved-from vector is not guaranteed to be empty.
  s.queue.clear();
  // Settings may have changed since the last frame: show or hide the controls before
  // any pointer looks for them.
  static std::vector<InputRig*> shown, refreshed;
  ActiveRigs(shown);
  for (size_t i = 0; i < shown.size(); ++i) shown[i]->UpdateControlsVisibility();
  Apply apply{rt, s};
  for (const InputEvent& e : batch) std::visit(apply, e);
  // Listed again because the events may have added, removed or switched off rigs. Refreshing after
  // the whole batch gives each rig the frame's final device state.
  ActiveRigs(refreshed);
  for (size_t i = 0; i < refreshed.size(); ++i)
    if (refreshed[i]->enabled()) refreshed[i]->Refresh();
}

void InstallInputHook(Runtime& rt) {
  if (rt.onInput && rt.onInput.target<DispatchHook>()) return;
  ResetInput();
  rt.onInput = DispatchHook{std::move(rt.onInput)};
}

void ResetInput() {
  State& s = S();
  // Captures are dropped without an up to their controls. The screen size and the first-touch mark
  // return to their defaults too.
  s = State{};
  Cursor::lockState = CursorLock::None;
  Cursor::visible = true;
  engine::ui::ResetPointers();
}

}  // namespace input
