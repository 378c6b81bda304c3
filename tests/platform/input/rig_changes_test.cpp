// Changes to a rig's layout and to the set of rigs, made between frames or in the middle
// of one, take effect as the dispatch promises: bindings follow their names (a renamed,
// added or removed button or axis is matched by name at the next refresh, and a name no
// axis or button has is made at the end of the list), the current rig is the first active
// and enabled one in scene order at the moment it is asked for, and the dispatch refreshes
// the rigs that were active when its refresh pass began.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "input_fixture.h"
#include "platform/engine/ui/ui.h"
#include "platform/input/touch_controls.h"

using input::InputEvent;
using input::InputRig;
using input::Key;
using input::MouseButton;
using input::VirtualButton;

namespace {

// Adds the rig to an object of its own, after setting that object's active flag, so a rig made
// with active false starts out inactive. Creation order matters to callers: an object made later
// comes later in scene order, which decides the current rig.
InputRig& MakeRig(const char* name = "InputRig", bool active = true) {
  auto& o = engine::CreateObject(name);
  o.SetActive(active);
  return o.AddComponent<InputRig>();
}

class RigChanges : public test::InputFixture {};

// One case's own runtime, for the tables whose cases each start from nothing.
struct Fresh {
  engine::Runtime rt;
  // The hook goes in with the runtime, before a case can run a frame, so input is dispatched from
  // frame 1 on.
  Fresh() { input::InstallInputHook(rt); }
  // touchScreen is a static setting and outlives the runtime. Without this reset, a case that
  // turns it on would leave it on for whichever test runs next.
  ~Fresh() { input::Settings::touchScreen = false; }
  void Frame() { rt.Frame(1.0 / 60.0); }
};

// Returns the index of the first button with this name, or buttons.size() when there is none, so
// callers must compare with the size before they index.
size_t IndexOf(const std::vector<VirtualButton>& buttons, std::string_view name) {
  for (size_t i = 0; i < buttons.size(); ++i)
    if (buttons[i].name == name) return i;
  return buttons.size();
}
// The name must be in the list: for a missing one IndexOf gives the size, and erasing at end() is
// undefined. Later buttons move down by one, so positions taken earlier no longer hold.
void EraseButton(InputRig& rig, std::string_view name) {
  rig.buttons.erase(rig.buttons.begin() + static_cast<std::ptrdiff_t>(IndexOf(rig.buttons, name)));
}
// As with EraseButton, the axis must exist, because the result of find_if goes straight to erase.
void EraseAxis(InputRig& rig, std::string_view name) {
  auto it = std::find_if(rig.axes.begin(), rig.axes.end(), [&](auto& a) { return a.name == name; });
  rig.axes.erase(it);
}

// One row of the layout table. Both callbacks get the same rig, and the events are posted between
// them, so the changed layout and the new input first meet in the second refresh.
struct LayoutCase {
  const char* name;
  std::function<void(InputRig&)> change;  // after a first frame, before the events
  std::vector<InputEvent> events;
  std::function<void(InputRig&)> expect;  // after the next frame
};

TEST_F(RigChanges, BindingsFollowTheLayoutAsItIsAtEachRefresh) {
  // clang-format off
  const std::vector<LayoutCase> cases = {
      {"a renamed button keeps its old state; its key makes the name again at the end",
       [](InputRig& r) { r.Button(input::kReload).name = "Grenade"; }, {input::KeyDown{Key::R}},
       [](InputRig& r) {
         // Renaming touches only the name. R is still bound to Reload, finds no such button and
         // has one appended, so the 7 default buttons become 8 and Grenade stays up.
         EXPECT_FALSE(r.GetButton("Grenade"));
         EXPECT_TRUE(r.GetButtonDown(input::kReload));
         EXPECT_EQ(r.buttons.back().name, input::kReload);
         EXPECT_EQ(r.buttons.size(), 8u);
       }},
      {"a key bound to another button drives that one",
       [](InputRig& r) {
         for (auto& k : r.keyBindings)
           if (k.button == input::kReload) k.button = input::kJump;
       },
       {input::KeyDown{Key::R}},
       [](InputRig& r) {
         // Only the name inside the binding changed, so R now presses Jump and nothing is left to
         // press Reload.
         EXPECT_TRUE(r.GetButtonDown(input::kJump));
         EXPECT_FALSE(r.GetButton(input::kReload));
       }},
      {"a key bound to another key", [](InputRig& r) { r.keyBindings[0].key = Key::T; },
       {input::KeyDown{Key::R}, input::KeyDown{Key::T}},
       [](InputRig& r) { EXPECT_TRUE(r.GetButtonDown(input::kReload)); }},
      {"buttons swapped in the list keep their names",
       [](InputRig& r) { std::swap(r.buttons[0], r.buttons[3]); },
       {input::MouseButtonDown{MouseButton::Left}},
       [](InputRig& r) {
         // The swap put Fire at index 3. A binding that remembered index 0 from the first frame
         // would hold the wrong button here.
         EXPECT_EQ(r.buttons[3].name, input::kFire);
         EXPECT_TRUE(r.buttons[3].held);
         EXPECT_FALSE(r.buttons[0].held);
       }},
      {"a removed button is made again by its key, at the end",
       [](InputRig& r) { EraseButton(r, input::kJump); }, {input::KeyDown{Key::Space}},
       [](InputRig& r) {
         // Erasing Jump leaves 6 buttons; the Space binding appends it again as the seventh,
         // already pressed in that same refresh.
         EXPECT_TRUE(r.GetButtonDown(input::kJump));
         EXPECT_EQ(IndexOf(r.buttons, input::kJump), r.buttons.size() - 1);
         EXPECT_EQ(r.buttons.size(), 7u);
       }},
      {"an added key binding works at once",
       [](InputRig& r) { r.keyBindings.push_back({input::kFire, Key::F}); }, {input::KeyDown{Key::F}},
       [](InputRig& r) { EXPECT_TRUE(r.GetButton(input::kFire)); }},
      {"a mouse binding moved to another button",
       [](InputRig& r) { r.mouseBindings[0].button = input::kJump; },
       {input::MouseButtonDown{MouseButton::Left}},
       [](InputRig& r) {
         EXPECT_TRUE(r.GetButtonDown(input::kJump));
         EXPECT_FALSE(r.GetButton(input::kFire));
       }},
      {"of two buttons with one name the first takes the input",
       [](InputRig& r) { r.buttons.push_back({input::kFire}); },
       {input::MouseButtonDown{MouseButton::Left}},
       [](InputRig& r) {
         // Lookup stops at the first match, so the copy at the end stays up although its name is
         // the same.
         EXPECT_TRUE(r.buttons[0].held);
         EXPECT_FALSE(r.buttons.back().held);
       }},
      {"a duplicate takes over once the first is gone",
       [](InputRig& r) {
         // The list goes from 7 to 8 and back to 7, with the only remaining Fire now last. No new
         // button is needed, which the size check confirms.
         r.buttons.push_back({input::kFire});
         r.buttons.erase(r.buttons.begin());
       },
       {input::MouseButtonDown{MouseButton::Left}},
       [](InputRig& r) {
         EXPECT_TRUE(r.buttons.back().held);
         EXPECT_EQ(r.buttons.size(), 7u);
       }},
      {"a button list swapped in whole",
       [](InputRig& r) {
         // After the swap the local vector owns the old buttons and frees them when the lambda
         // returns, so a pointer kept from the first refresh would dangle. The order is also
         // reversed, with Jump at 0 and Fire at 1.
         std::vector<VirtualButton> fresh = {{input::kJump}, {input::kFire}};
         r.buttons.swap(fresh);
       },
       {input::KeyDown{Key::Space}, input::MouseButtonDown{MouseButton::Left}},
       [](InputRig& r) {
         // Both posted inputs land by name in the two supplied buttons. The other four are
         // appended although their keys are up, because a binding makes its button whether or not
         // it is pressed: 2 + 4 = 6.
         EXPECT_TRUE(r.buttons[0].pressed);
         EXPECT_TRUE(r.buttons[1].held);
         EXPECT_TRUE(r.GetButtonDown(input::kReload) == false);
         EXPECT_EQ(r.buttons.size(), 6u);  // Reload, Sprint, Pause and Aim made again by their keys
       }},
      {"a removed movement axis comes back unclamped",
       [](InputRig& r) { EraseAxis(r, input::kHorizontal); },
       {input::KeyDown{Key::D}, input::KeyDown{Key::Right}},
       [](InputRig& r) { EXPECT_EQ(r.GetAxis(input::kHorizontal), 2.0f); }},
      {"a renamed look axis keeps its scale; the mouse feeds a fresh one",
       [](InputRig& r) {
         // The scale is set before the rename so that it can serve as a marker: it must stay with
         // the renamed axis and not pass to the new one.
         r.Axis(input::kMouseX).scale = 3.0f;
         r.Axis(input::kMouseX).name = "Old X";
       },
       {input::MouseMove{{0.5f, 0.5f}, {10, 0}}},
       [](InputRig& r) {
         // The fresh axis takes the whole mouse delta, 10 * 0.05 = 0.5, while the old one gets no
         // input and still has its scale of 3.
         EXPECT_FLOAT_EQ(r.GetAxis(input::kMouseX), 10 * 0.05f);
         EXPECT_EQ(r.GetAxis("Old X"), 0.0f);
         EXPECT_EQ(r.FindAxis("Old X")->scale, 3.0f);
       }},
      {"an axis list emptied and a key axis added",
       [](InputRig& r) {
         // Lean is added after the existing key axes, with E as its positive key and Q as its
         // negative one.
         r.axes.clear();
         r.keyAxes.push_back({"Lean", Key::E, Key::Q});
       },
       {input::KeyDown{Key::Q}, input::KeyDown{Key::W}},
       [](InputRig& r) {
         // Q alone gives Lean -1 and W gives Vertical +1. Horizontal is made as well, though none
         // of its keys is down. The three key axes come before the mouse ones, which puts Mouse X
         // at index 3 of 5.
         EXPECT_EQ(r.GetAxis("Lean"), -1.0f);
         EXPECT_EQ(r.GetAxis(input::kVertical), 1.0f);
         ASSERT_EQ(r.axes.size(), 5u);
         EXPECT_EQ(r.axes[0].name, input::kHorizontal);  // made in the order the bindings ask
         EXPECT_EQ(r.axes[3].name, input::kMouseX);
       }},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share the fixture's runtime, so held keys and buttons from the last case are
    // cleared and the hook is installed again before a new rig is made.
    input::ResetInput();
    input::InstallInputHook(rt);
    auto& rig = MakeRig();
    Lock();
    // This frame refreshes the rig with its default layout, so the change then has to overcome
    // anything the bindings worked out here.
    Frame();
    c.change(rig);
    for (const auto& e : c.events) Post(e);
    Frame();
    c.expect(rig);
    // A rig left behind would come before the next case's rig in scene order and be the current
    // one there.
    engine::Destroy(&rig.object());
  }
}

TEST_F(RigChanges, ReadsBetweenFramesSeeTheLayoutAsItIsNow) {
  auto& rig = MakeRig();
  Lock();
  Post(input::MouseButtonDown{MouseButton::Left});
  Post(input::KeyDown{Key::W});
  Frame();
  ASSERT_TRUE(Read(rig).fireHold);
  // No frame runs from here on, so each expectation depends on a lookup at the time of reading.
  // The renamed button keeps its held state as Shoot, while a read of Fire finds nothing.
  rig.Button(input::kFire).name = "Shoot";
  EXPECT_FALSE(Read(rig).fireHold);
  EXPECT_TRUE(rig.GetButton("Shoot"));
  rig.Axis(input::kVertical).name = "Forward";
  // W is still down, but its value sits in the axis now called Forward, so the move reads as zero.
  EXPECT_EQ(Read(rig).move, input::Vec2(0));
  // A button added by hand counts at once with the state it is given, here held and pressed,
  // without any input event.
  rig.buttons.push_back({input::kFire, true, true, false});
  EXPECT_TRUE(Read(rig).fireHold);
  EXPECT_TRUE(Read(rig).firePress);
}

// A component whose Update and LateUpdate run what a case gives them, once, in frame 2.
class Hook : public engine::Component {
 public:
  std::function<void()> atUpdate, atLate;
  void Update() override { Once(atUpdate); }
  void LateUpdate() override { Once(atLate); }

 private:
  // Does nothing outside frame 2 and keeps the function for later. The function is moved out and
  // the member cleared before the call, so it cannot run a second time and stays alive even if it
  // destroys or changes the hook's own object.
  static void Once(std::function<void()>& f) {
    if (!f || engine::Time::frameCount() != 2) return;
    auto g = std::move(f);
    f = nullptr;
    g();
  }
};

// An empty atUpdate means the case changes nothing. The current rig is compared by its object's
// name, so two rigs on one object look alike here.
struct MidFrameCase {
  const char* name;
  // Rigs "A" and "B" (B made after A, inactive when bInactive) and a hook, made before frame 1.
  bool bInactive;
  std::function<void(InputRig& a, InputRig& b)> atUpdate;
  // Which rig is current in the LateUpdate of frame 2 ("A", "B" or "none").
  const char* currentLate;
  // Which rig is current in frame 3, when R (down in frame 3) reaches it as a press.
  const char* currentNext;
};

// Each case runs three frames: one to settle, one in which the hook makes the change in Update and
// notes the current rig in LateUpdate, and one in which R is pressed to show that the current rig
// is also being refreshed.
TEST(RigChangesMidFrame, TheCurrentRigFollowsChangesMadeInUpdate) {
  // clang-format off
  const std::vector<MidFrameCase> cases = {
      {"the first rig in scene order is current", false, nullptr, "A", "A"},
      {"a rig destroyed in Update is gone for the rest of the frame", false,
       [](InputRig& a, InputRig&) { engine::Destroy(&a.object()); }, "B", "B"},
      {"both destroyed", false,
       [](InputRig& a, InputRig& b) {
         engine::Destroy(&a.object());
         engine::Destroy(&b.object());
       },
       "none", "none"},
      {"a rig deactivated in Update", false,
       [](InputRig& a, InputRig&) { a.object().SetActive(false); }, "B", "B"},
      {"a rig disabled in Update", false, [](InputRig& a, InputRig&) { a.SetEnabled(false); }, "B", "B"},
      {"a rig activated in Update is current at once and refreshed from the next frame", true,
       [](InputRig& a, InputRig& b) {
         // B starts inactive, so it missed the refresh of frame 2. It is still current by
         // LateUpdate, and in frame 3 it gets R as a press.
         a.object().SetActive(false);
         b.object().SetActive(true);
       },
       "B", "B"},
      {"a rig made in Update", true,
       [](InputRig& a, InputRig&) {
         // With A and B both inactive, only the rig made just now can be current.
         a.object().SetActive(false);
         engine::CreateObject("C").AddComponent<InputRig>();
       },
       "C", "C"},
      {"a rig moved under a later root follows it in scene order", false,
       [](InputRig& a, InputRig& b) { a.object().SetParent(&b.object()); }, "B", "B"},
      {"a long-lived rig comes first", false,
       [](InputRig&, InputRig& b) { engine::KeepAcrossScenes(b.object()); }, "B", "B"},
      {"a second rig on the same object comes after the first", true,
       [](InputRig& a, InputRig&) {
         a.object().SetActive(false);
         auto& c = engine::CreateObject("C");
         // Both rigs sit on C, so the name cannot tell them apart. The press check in frame 3
         // does: the disabled rig would not report Reload as down.
         c.AddComponent<InputRig>().SetEnabled(false);
         c.AddComponent<InputRig>();
       },
       "C", "C"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh f;
    auto& a = MakeRig("A");
    auto& b = MakeRig("B", !c.bInactive);
    auto& hook = engine::CreateObject("Hook").AddComponent<Hook>();
    std::string late = "?";
    // Asks for the current rig on every call and copies its name, so the result stays valid after
    // the rig is destroyed.
    auto name = [] {
      InputRig* r = InputRig::Current();
      return r ? r->object().name() : std::string("none");
    };
    if (c.atUpdate) hook.atUpdate = [&a, &b, f = c.atUpdate] { f(a, b); };
    hook.atLate = [&] { late = name(); };
    f.Frame();
    f.Frame();
    EXPECT_EQ(late, c.currentLate);
    // Posted after frame 2 has ended, so R is a new press in frame 3 and not a key already held.
    input::PostEvent(input::KeyDown{Key::R});
    f.Frame();
    EXPECT_EQ(name(), c.currentNext);
    if (InputRig* r = InputRig::Current()) {
      EXPECT_TRUE(r->GetButtonDown(input::kReload));
      EXPECT_TRUE(input::Actions::Pressed(input::kReload));
    } else {
      EXPECT_FALSE(input::Actions::Pressed(input::kReload));
    }
  }
}

// The two expected states tell a refreshed rig from a skipped one: a rig refreshed twice with Esc
// down goes from HP to H-, while one skipped the second time stays at HP.
struct DispatchCase {
  const char* name;
  bool bInactive;
  // Run by rig A's pause event, in the dispatch of the frame in which Esc went down.
  std::function<void(InputRig& b)> onPause;
  // B's Pause button ("H" held, "P" pressed) after that frame and after the next, or
  // "gone" once B is destroyed. A rig left out of a refresh keeps what it last had.
  const char* bThatFrame;
  const char* bNextFrame;
};

// Takes a null pointer to mean the rig is destroyed. Held and pressed are read separately, so H-
// is a key kept down past its first frame.
std::string PauseState(const InputRig* r) {
  if (!r) return "gone";
  std::string s;
  s += r->GetButton(input::kPause) ? 'H' : '-';
  s += r->GetButtonDown(input::kPause) ? 'P' : '-';
  return s;
}

// A comes first in scene order, so its pause handler runs before B's turn in the same pass. A B
// activated there has to wait; by the next frame Esc is no longer new, so it reads H- and never P.
// A B disabled there is skipped in both frames and stays at --.
TEST(RigChangesMidFrame, RigsChangedByAPauseHandlerWaitForTheNextDispatch) {
  // clang-format off
  const std::vector<DispatchCase> cases = {
      {"nothing changes", false, nullptr, "HP", "H-"},
      {"a rig activated by the handler", true, [](InputRig& b) { b.object().SetActive(true); },
       "--", "H-"},
      {"a rig deactivated by the handler is still refreshed that frame", false,
       [](InputRig& b) { b.object().SetActive(false); }, "HP", "HP"},
      {"a rig disabled by the handler is not", false, [](InputRig& b) { b.SetEnabled(false); }, "--", "--"},
      {"a rig destroyed by the handler is still refreshed that frame", false,
       [](InputRig& b) { engine::Destroy(&b.object()); }, "HP", "gone"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh f;
    auto& a = MakeRig("A");
    auto& b = MakeRig("B", !c.bInactive);
    // B may be destroyed in frame 2, after which the plain reference must not be used. The Ref
    // gives null by then, which PauseState reports as gone.
    engine::Ref<InputRig> bRef = b;
    int pausesA = 0;
    a.onPause.Subscribe([&, change = c.onPause] {
      // The change is made on the first pause only, and the count is checked later to show that
      // holding Esc does not raise the event again.
      if (++pausesA == 1 && change) change(b);
    });
    // Read in frame 2's LateUpdate: a destroyed rig lasts until the end of that frame.
    std::string thatFrame = "?";
    engine::CreateObject("Hook").AddComponent<Hook>().atLate = [&] { thatFrame = PauseState(bRef.get()); };
    f.Frame();
    // Posted between frames 1 and 2, so the handler runs in the one frame in which the hook takes
    // its reading.
    input::PostEvent(input::KeyDown{Key::Escape});
    f.Frame();
    EXPECT_EQ(pausesA, 1);
    EXPECT_EQ(thatFrame, c.bThatFrame);
    f.Frame();
    EXPECT_EQ(PauseState(bRef.get()), c.bNextFrame);
  }
}

// A control that adds a fixed amount to one axis every frame.
class Constant : public input::TouchControl {
 public:
  std::string axis = "Test";
  float amount = 1.0f;
  // Declines every finger, so what this control adds never depends on touches.
  bool OnPointerDown(const input::PointerData&) override { return false; }
  void OnPointerMove(const input::PointerData&) override {}
  void OnPointerUp(const input::PointerData&) override {}
  // Reads axis and amount anew on each call, so a case can change either between frames and see it
  // in the next refresh.
  void Contribute(InputRig& rig) override { rig.AddAxisInput(axis, amount); }
};

struct ControlsCase {
  const char* name;
  std::function<void(engine::Object& controls, InputRig& rig)> change;  // after a first frame
  float want;                                                           // "Test" after the next
};

// Each layout starts with one Constant adding 1 to Test. Contributions are summed anew in each
// refresh, so the wanted value shows which controls were asked: 3 means the added 2 counted too, 0
// means the original was left out.
TEST(RigChangesMidFrame, OnScreenControlsAreTheOnesUnderTheLayoutAtEachRefresh) {
  // The return type is spelled out because a lambda would otherwise return the component by copy.
  auto extra = [](engine::Object& parent, const char* name, float amount) -> Constant& {
    auto& c = engine::CreateObject(name, &parent).AddComponent<Constant>();
    c.amount = amount;
    return c;
  };
  // clang-format off
  const std::vector<ControlsCase> cases = {
      {"a control added", [&](engine::Object& root, InputRig&) { extra(root, "More", 2.0f); }, 3.0f},
      {"a control added deeper", [&](engine::Object& root, InputRig&) { extra(*root.Find("Buttons/Fire"), "More", 2.0f); },
       3.0f},
      {"a control's object hidden", [](engine::Object& root, InputRig&) { root.Find("Constant")->SetActive(false); }, 0.0f},
      {"its parent hidden", [&](engine::Object& root, InputRig&) {
         // The new control's own object stays active; only the parent is hidden. Its 2 must still
         // be left out, leaving 1.
         auto& group = engine::CreateObject("Group", &root);
         extra(group, "More", 2.0f);
         group.SetActive(false);
       }, 1.0f},
      {"a control disabled",
       [](engine::Object& root, InputRig&) { root.Find("Constant")->GetComponent<Constant>()->SetEnabled(false); },
       0.0f},
      {"a control destroyed", [](engine::Object& root, InputRig&) { engine::Destroy(root.Find("Constant")); }, 0.0f},
      {"a second control on one object is not asked", [](engine::Object& root, InputRig&) {
         // Only the first control on an object is asked, so the sum stays 1 and does not become 6.
         root.Find("Constant")->AddComponent<Constant>().amount = 5.0f;
       }, 1.0f},
      {"a control renamed to another axis",
       [](engine::Object& root, InputRig&) { root.Find("Constant")->GetComponent<Constant>()->axis = "Other"; },
       0.0f},
      {"a control moved out of the layout",
       [](engine::Object& root, InputRig&) { root.Find("Constant")->SetParent(nullptr); }, 0.0f},
      {"the rig pointed at another layout", [&](engine::Object&, InputRig& rig) {
         // The old layout still exists with its Constant, but the rig no longer points at it, so
         // only 4 + 0.5 counts.
         auto& other = engine::CreateObject("OtherControls");
         extra(other, "A", 4.0f);
         extra(other, "B", 0.5f);
         rig.controls = other;
       }, 4.5f},
      {"no layout", [](engine::Object&, InputRig& rig) { rig.controls = engine::ObjectRef(); }, 0.0f},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh f;
    // No finger is posted in this test, and on-screen controls otherwise stay hidden until a first
    // touch or until the mouse stands in for one.
    input::Settings::touchScreen = true;
    auto& canvas = engine::CreateObject("HUD");
    canvas.AddComponent<engine::ui::Canvas>();
    InputRig& rig = input::BuildTouchControls(canvas);
    engine::Object& root = *rig.controls.get();
    extra(root, "Constant", 1.0f);
    f.Frame();
    // Confirms that the control counted before the change. Otherwise the cases that want 0 would
    // pass without showing anything.
    ASSERT_EQ(rig.GetAxis("Test"), 1.0f);
    c.change(root, rig);
    f.Frame();
    EXPECT_EQ(rig.GetAxis("Test"), c.want);
  }
}

TEST_F(RigChanges, ARenamedTouchButtonFeedsItsNewName) {
  auto& canvas = engine::CreateObject("HUD");
  canvas.AddComponent<engine::ui::Canvas>();
  InputRig& rig = input::BuildTouchControls(canvas);
  auto* reload = rig.controls->Find("Buttons/Reload")->GetComponent<input::TouchButton>();
  // The finger goes down on Reload at canvas point (910, 280) and is never lifted, so each later
  // difference comes from the name alone.
  Post(input::FingerDown{1, At(1280 - 370, 280)});
  Frame();
  EXPECT_TRUE(rig.GetButton(input::kReload));
  // The held control now feeds Jump, and Reload, with nothing feeding it, is up by the next
  // refresh.
  reload->buttonName = input::kJump;
  Frame();
  EXPECT_FALSE(rig.GetButton(input::kReload));
  EXPECT_TRUE(rig.GetButton(input::kJump));
  // No button has this name yet, so the touch control has one made at the end of the list, just as
  // a key binding would.
  reload->buttonName = "Grenade";
  Frame();
  EXPECT_TRUE(rig.GetButton("Grenade"));
  EXPECT_EQ(rig.buttons.back().name, "Grenade");
}

}  // namespace
