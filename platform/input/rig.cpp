/*
 * Turns keys, mouse and on-screen controls into named axes and buttons, and keeps track of which
 * rig answers for the game. Refresh rebuilds these values each frame from the state in Input,
 * after the frame's events were applied; the getters then only read them. Bindings refer to axes
 * and buttons by name, so Resolve looks the names up once and Resolved reuses the places until a
 * list or a name changes. Rigs enter a shared registry when constructed and leave it when
 * destroyed; InputRig::Current and the input dispatch walk it in scene order.
 */
#include "platform/input/rig.h"

#include <algorithm>
#include <unordered_map>

#include "platform/engine/runtime.h"
#include "platform/input/input.h"
#include "platform/input/touch_controls.h"

namespace input {

// [SECTION] The rigs in scene order

namespace {

struct Registry {
  std::vector<InputRig*> rigs;
  // Cleared when a rig is added. Removing one leaves the others in order, so the destructor does
  // not touch it.
  bool sorted = true;
  uint64_t sortedAt = 0;  // the tree's structure version the order was worked out for
};
Registry& Rigs() {
  static Registry r;
  return r;
}

// Scene order: the runtime's walk (long-lived roots first, depth first), then the place
// among the object's components.
void SortInSceneOrder(std::vector<InputRig*>& rigs) {
  // Holds just the objects that carry a rig, so the walk below has little to look up for the
  // others.
  std::unordered_map<const engine::Object*, size_t> rank;
  for (InputRig* r : rigs)
    if (r->attached()) rank.emplace(&r->object(), 0);
  size_t n = 0;
  engine::Runtime::Current().ForEachObject([&](engine::Object& o) {
    // Counts from 1, which leaves rank 0 for an object the walk does not reach.
    ++n;
    if (auto it = rank.find(&o); it != rank.end()) it->second = n;
  });
  // Rigs on the third and the seventh object visited get (3, ...) and (7, ...); two rigs on one
  // object are told apart by the second number. A rig without an object sorts first.
  auto key = [&](InputRig* r) -> std::pair<size_t, size_t> {
    if (!r->attached()) return {0, 0};
    const engine::Object& o = r->object();
    size_t at = 0;
    while (at < o.components().size() && o.components()[at].get() != r) ++at;
    return {rank[&o], at};
  };
  // Stable, so rigs with equal keys keep the order in which they were made.
  std::stable_sort(rigs.begin(), rigs.end(), [&](InputRig* a, InputRig* b) { return key(a) < key(b); });
}

// The serial of each resolution of a layout, unique across rigs.
uint64_t g_layoutSerial = 0;

}  // namespace

const std::vector<InputRig*>& InputRig::InSceneOrder() {
  Registry& r = Rigs();
  // One rig needs no sorting, and without a runtime there is no tree to walk; the list is then
  // returned as it stands.
  if (r.rigs.size() >= 2 && engine::Runtime::Exists()) {
    uint64_t now = engine::Runtime::Current().structureVersion();
    if (!r.sorted || r.sortedAt != now) {
      SortInSceneOrder(r.rigs);
      r.sorted = true;
      r.sortedAt = now;
    }
  }
  // This is the live list, which changes when a rig is made or destroyed. A caller whose handlers
  // may do that has to walk a copy.
  return r.rigs;
}

InputRig::~InputRig() {
  Registry& r = Rigs();
  if (auto it = std::find(r.rigs.begin(), r.rigs.end(), this); it != r.rigs.end()) r.rigs.erase(it);
}

InputRig::InputRig() {
  Registry& registry = Rigs();
  registry.rigs.push_back(this);
  registry.sorted = false;
  axes = {
      {kMouseX, 1.0f, false},
      {kMouseY, 1.0f, false},
      {kHorizontal, 1.0f, true},
      {kVertical, 1.0f, true},
  };
  // Switch gets no key or mouse button below; it is left to the on-screen controls and to code
  // that feeds the rig.
  for (const char* b : {kFire, kAim, kReload, kJump, kSprint, kSwitch, kPause}) buttons.push_back({b});
  // Two rows may feed one axis. W and Up held together add up to 2, which Refresh brings back to 1
  // on a clamped axis.
  keyAxes = {
      {kHorizontal, Key::D, Key::A},
      {kHorizontal, Key::Right, Key::Left},
      {kVertical, Key::W, Key::S},
      {kVertical, Key::Up, Key::Down},
  };
  keyBindings = {
      {kReload, Key::R},          {kJump, Key::Space},   {kSprint, Key::LeftShift},
      {kSprint, Key::RightShift}, {kPause, Key::Escape},
  };
  mouseBindings = {
      {kFire, MouseButton::Left},
      {kAim, MouseButton::Right},
  };
}

void InputRig::OnCreate() {
  // A scene with a rig gets its input dispatched even when no front-end hooked it.
  InstallInputHook(engine::Runtime::Current());
}

// [SECTION] Lookup

VirtualAxis* InputRig::FindAxis(std::string_view name) {
  // The first entry of a name wins, here and in FirstNamed. The pointer holds only until the list
  // grows.
  for (auto& a : axes)
    if (a.name == name) return &a;
  return nullptr;
}
const VirtualAxis* InputRig::FindAxis(std::string_view name) const {
  return const_cast<InputRig*>(this)->FindAxis(name);
}
VirtualAxis& InputRig::Axis(std::string_view name) {
  if (VirtualAxis* a = FindAxis(name)) return *a;
  // Growing the list may move it in memory, so references taken earlier end here. The new size
  // also makes Resolved work the places out again.
  axes.push_back({std::string(name)});
  return axes.back();
}
float InputRig::GetAxis(std::string_view name) const {
  const VirtualAxis* a = FindAxis(name);
  return a ? a->value() : 0.0f;
}
float InputRig::GetAxisRaw(std::string_view name) const {
  const VirtualAxis* a = FindAxis(name);
  return a ? a->raw : 0.0f;
}

VirtualButton* InputRig::FindButton(std::string_view name) {
  for (auto& b : buttons)
    if (b.name == name) return &b;
  return nullptr;
}
const VirtualButton* InputRig::FindButton(std::string_view name) const {
  return const_cast<InputRig*>(this)->FindButton(name);
}
VirtualButton& InputRig::Button(std::string_view name) {
  if (VirtualButton* b = FindButton(name)) return *b;
  buttons.push_back({std::string(name)});
  return buttons.back();
}
bool InputRig::GetButton(std::string_view name) const {
  const VirtualButton* b = FindButton(name);
  return b && b->held;
}
bool InputRig::GetButtonDown(std::string_view name) const {
  const VirtualButton* b = FindButton(name);
  return b && b->pressed;
}
bool InputRig::GetButtonUp(std::string_view name) const {
  const VirtualButton* b = FindButton(name);
  return b && b->released;
}

void InputRig::AddAxisInput(std::string_view axis, float raw) {
  // Sources are summed. What is added outside Refresh lasts until the next Refresh clears it, and
  // is not clamped.
  Axis(axis).raw += raw;
}

void InputRig::AddButtonInput(std::string_view button, bool held, bool pressedThisFrame) {
  VirtualButton& b = Button(button);
  // Sources are joined by "or", so one that reports false cannot undo another's press.
  b.held = b.held || held;
  b.pressed = b.pressed || pressedThisFrame;
}

InputRig* InputRig::Current() {
  if (!engine::Runtime::Exists()) return nullptr;
  // Searched at each call, so switching a rig off or destroying it takes effect at once. With
  // several candidates the first in scene order answers.
  for (InputRig* r : InSceneOrder()) {
    if (!r->attached()) continue;
    const engine::Object& o = r->object();
    if (o.activeInTree() && !o.destroyPending() && r->enabled()) return r;
  }
  return nullptr;
}

// [SECTION] Resolved places

namespace {
// Both tables are indexed by the enum's value, so their order must match StandardAxis and
// StandardButton.
constexpr const char* kStandardAxisNames[kStandardAxes] = {kMouseX, kMouseY, kHorizontal, kVertical};
constexpr const char* kStandardButtonNames[kStandardButtons] = {kFire,   kAim,    kReload, kJump,
                                                                kSprint, kSwitch, kPause};
// Gives the largest size_t when the name is absent; the getters compare the place with kNone
// before they index.
template <class List>
size_t FirstNamed(const List& list, std::string_view name) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].name == name) return i;
  return ~size_t{0};
}
}  // namespace

const InputRig::Layout& InputRig::Resolved() const {
  const Layout& l = layout_;
  // Growing or replacing a list shows in its address or size. A name changed in place shows in
  // neither, which is why InputName::changes() is compared as well.
  if (l.nameChanges != InputName::changes() || l.lists[0] != axes.data() || l.sizes[0] != axes.size() ||
      l.lists[1] != buttons.data() || l.sizes[1] != buttons.size() || l.lists[2] != keyAxes.data() ||
      l.sizes[2] != keyAxes.size() || l.lists[3] != keyBindings.data() || l.sizes[3] != keyBindings.size() ||
      l.lists[4] != mouseBindings.data() || l.sizes[4] != mouseBindings.size())
    Resolve();
  return layout_;
}

// Const because it writes only the cached layout, not the lists it describes.
void InputRig::Resolve() const {
  Layout& l = layout_;
  l.keyAxis.resize(keyAxes.size());
  for (size_t i = 0; i < keyAxes.size(); ++i) l.keyAxis[i] = FirstNamed(axes, keyAxes[i].axis);
  l.keyButton.resize(keyBindings.size());
  for (size_t i = 0; i < keyBindings.size(); ++i) l.keyButton[i] = FirstNamed(buttons, keyBindings[i].button);
  l.mouseButton.resize(mouseBindings.size());
  for (size_t i = 0; i < mouseBindings.size(); ++i)
    l.mouseButton[i] = FirstNamed(buttons, mouseBindings[i].button);
  for (int i = 0; i < kStandardAxes; ++i) l.axis[i] = FirstNamed(axes, kStandardAxisNames[i]);
  for (int i = 0; i < kStandardButtons; ++i) l.button[i] = FirstNamed(buttons, kStandardButtonNames[i]);
  l.nameChanges = InputName::changes();
  l.lists[0] = axes.data();
  l.sizes[0] = axes.size();
  l.lists[1] = buttons.data();
  l.sizes[1] = buttons.size();
  l.lists[2] = keyAxes.data();
  l.sizes[2] = keyAxes.size();
  l.lists[3] = keyBindings.data();
  l.sizes[3] = keyBindings.size();
  l.lists[4] = mouseBindings.data();
  l.sizes[4] = mouseBindings.size();
  // A fresh number each time makes every Place found under an earlier layout, or in another rig,
  // count as out of date.
  l.serial = ++g_layoutSerial;
}

float InputRig::GetAxis(StandardAxis a) const {
  size_t at = Resolved().axis[static_cast<int>(a)];
  // A standard axis that was removed from the list reads 0; in the same way a missing button reads
  // false.
  return at != kNone ? axes[at].value() : 0.0f;
}
bool InputRig::GetButton(StandardButton b) const {
  size_t at = Resolved().button[static_cast<int>(b)];
  return at != kNone && buttons[at].held;
}
bool InputRig::GetButtonDown(StandardButton b) const {
  size_t at = Resolved().button[static_cast<int>(b)];
  return at != kNone && buttons[at].pressed;
}

void InputRig::AddAxisInput(StandardAxis axis, float raw) {
  int i = static_cast<int>(axis);
  // The name goes along with the place for the case where the list has no such axis.
  AxisAt(Resolved().axis[i], kStandardAxisNames[i]).raw += raw;
}

void InputRig::AddAxisInput(const InputName& axis, float raw, Place& place) {
  uint64_t serial = Resolved().serial;
  if (place.layout != serial) {
    // A name this rig lacks is made now; that changes the layout, so the place is found
    // once more at the next use.
    Axis(axis);
    // Say the serial is 7 and the new axis lands at index 4: place becomes {7, 4}. The next call
    // sees serial 8, finds 4 again and stores {8, 4}, and from then on no name is searched.
    place = {serial, FirstNamed(axes, axis)};
  }
  axes[place.index].raw += raw;
}

void InputRig::AddButtonInput(const InputName& button, bool held, bool pressedThisFrame, Place& place) {
  uint64_t serial = Resolved().serial;
  if (place.layout != serial) {
    Button(button);
    // The serial was read before Button could lengthen the list, so after an addition it is
    // already old and the next call looks again.
    place = {serial, FirstNamed(buttons, button)};
  }
  VirtualButton& b = buttons[place.index];
  b.held = b.held || held;
  b.pressed = b.pressed || pressedThisFrame;
}

// [SECTION] The per-frame refresh

void InputRig::UpdateControlsVisibility() {
  // With this off, whoever owns the controls object decides when it shows.
  if (!autoShowControls) return;
  if (engine::Object* c = controls.get()) c->SetActive(Input::ShowTouchControls());
}

void InputRig::GatherControls(engine::Object& root) {
  // Flattens the tree under the root, parents before children, so that Refresh need not walk it
  // each frame. Inactive objects are listed too, since Refresh tests them itself.
  controlList_.clear();
  auto walk = [this](auto& self, engine::Object& o) -> void {
    if (auto* c = o.GetComponent<TouchControl>()) controlList_.push_back({&o, c});
    for (engine::Object* ch : o.children()) self(self, *ch);
  };
  walk(walk, root);
  // Refresh compares these two and gathers again when the root was swapped or the tree's structure
  // changed.
  controlsRoot_ = root.id();
  controlsStructure_ = engine::Runtime::Current().structureVersion();
}

void InputRig::Refresh() {
  UpdateControlsVisibility();

  for (auto& a : axes) a.raw = 0.0f;
  // Keeps last frame's held state, which is needed for the releases further down. Entries for new
  // buttons start as not held.
  wasHeld_.resize(buttons.size(), 0);
  for (size_t i = 0; i < buttons.size(); ++i) {
    wasHeld_[i] = buttons[i].held;
    buttons[i].held = buttons[i].pressed = buttons[i].released = false;
  }

  // Keyboard. Between here and the on-screen controls nothing but this rig runs, so the
  // places stay right; a name that is made meanwhile goes at the end of its list.
  const Layout& l = Resolved();
  const KeyTable& keys = Input::keys();
  for (size_t i = 0; i < keyAxes.size(); ++i) {
    const KeyAxisBinding& k = keyAxes[i];
    // Opposite keys held together cancel out to 0.
    AxisAt(l.keyAxis[i], k.axis).raw +=
        (keys.Held(k.positive) ? 1.0f : 0.0f) - (keys.Held(k.negative) ? 1.0f : 0.0f);
  }
  for (size_t i = 0; i < keyBindings.size(); ++i) {
    const KeyBinding& k = keyBindings[i];
    VirtualButton& b = ButtonAt(l.keyButton[i], k.button);
    b.held = b.held || keys.Held(k.key);
    // Down is read apart from held, so a key tapped and let go within one frame still counts as
    // pressed.
    b.pressed = b.pressed || keys.Down(k.key);
  }

  // Mouse, when it plays the game (pointer locked).
  bool mouseGame = Input::MouseDrivesGame();
  if (mouseGame) {
    for (size_t i = 0; i < mouseBindings.size(); ++i) {
      const MouseBinding& m = mouseBindings[i];
      VirtualButton& b = ButtonAt(l.mouseButton[i], m.button);
      // Uses the game's view of the button, so a click that began on the UI does not fire when
      // play resumes.
      b.held = b.held || Input::GameMouseButton(m.mouseButton);
      b.pressed = b.pressed || Input::GameMouseButtonDown(m.mouseButton);
    }
    Vec2 d = Input::mouseDelta();
    // Not scaled by frame time, since the delta is already the distance moved in this frame. At
    // 0.1 per pixel, 30 pixels to the right add 3.
    AddAxisInput(StandardAxis::MouseX, d.x * mouseLookPerPixel);
    AddAxisInput(StandardAxis::MouseY, -d.y * mouseLookPerPixel);  // mouse moved up looks up
  }

  // On-screen controls: the ones active now, each object's first, in tree order.
  if (engine::Object* root = controls.get(); root && root->activeInTree()) {
    if (controlsRoot_ != root->id() || controlsStructure_ != engine::Runtime::Current().structureVersion())
      GatherControls(*root);
    // The list is settled before any control contributes; enabled() is asked again just before
    // each one's turn.
    activeControls_.clear();
    for (auto [o, c] : controlList_)
      if (o->activeInTree()) activeControls_.push_back(c);
    for (size_t i = 0; i < activeControls_.size(); ++i)
      if (TouchControl* c = activeControls_[i]; c->enabled()) c->Contribute(*this);
  }

  // Clamped after the last source has added its share: a key's 1 and a stick's 0.6 in the same
  // direction give 1, not 1.6.
  for (auto& a : axes)
    if (a.clampUnit) a.raw = std::clamp(a.raw, -1.0f, 1.0f);

  // The button list may have grown (a control fed a new name).
  wasHeld_.resize(buttons.size(), 0);
  for (size_t i = 0; i < buttons.size(); ++i) {
    VirtualButton& b = buttons[i];
    // Two cases: held last frame and not now, or pressed and let go within this frame, when held
    // was never seen. Letting go of one of two bound keys is no release while the other stays
    // down.
    b.released = (wasHeld_[i] && !b.held) || (b.pressed && !b.held);
  }

  // Weapon choice.
  selectSlot = -1;
  // Relies on the digit keys following one another in Key. If 2 and 5 go down in the same frame,
  // the later pass wins and slot 5 is chosen; -1 means no choice.
  for (int n = 1; n <= 9; ++n)
    if (keys.Down(static_cast<Key>(static_cast<int>(Key::Alpha0) + n))) selectSlot = n;
  cycle = 0;
  if (mouseGame) {
    // Only the sign counts: three notches in one frame still move one step.
    float w = Input::mouseWheel().y;
    if (w > 0) cycle = 1;
    if (w < 0) cycle = -1;
  }
  // Comes after the wheel and so overrides it: wheel down together with Switch gives 1.
  if (GetButtonDown(StandardButton::Switch)) cycle = 1;

  // Raised last, so that handlers see this rig's finished values for the frame.
  if (GetButtonDown(StandardButton::Pause)) onPause.Raise();
}

// [SECTION] Actions

bool Actions::Held(std::string_view button) {
  // Without a usable rig the answer is false, so callers need no check of their own.
  InputRig* r = InputRig::Current();
  return r && r->GetButton(button);
}
bool Actions::Pressed(std::string_view button) {
  InputRig* r = InputRig::Current();
  return r && r->GetButtonDown(button);
}
bool Actions::PausePressed() {
  InputRig* r = InputRig::Current();
  return r && r->GetButtonDown(StandardButton::Pause);
}

}  // namespace input
