// Changes made in the middle of a frame's passes (Start, Update, LateUpdate) take effect the
// way the frame order promises: what a callback does to an object later in scene order shows
// in the same pass, what it does to one already passed waits for the next frame, objects and
// components made during a pass start in the next frame, and a move in the tree takes effect
// from the next frame on.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/engine/runtime.h"

using namespace engine;

namespace {
// One string for the whole run, with entries separated by spaces, so that a case can state its
// expected order as plain text.
std::string g_log;

void Note(const std::string& tag, const char* what) {
  if (!g_log.empty()) g_log += ' ';
  g_log += tag + ":" + what;
}

class Actor : public Component {
 public:
  std::string tag;
  // Each runs once: at Start, or at the Update / LateUpdate of frame `actFrame`.
  std::function<void()> atStart, atUpdate, atLate;
  // Frame 1 is left for the ordinary Start, Update and LateUpdate, so by default an action meets
  // actors that are already running.
  uint64_t actFrame = 2;
  explicit Actor(std::string t) : tag(std::move(t)) {}
  void OnCreate() override { Note(tag, "OnCreate"); }
  void OnEnable() override { Note(tag, "OnEnable"); }
  void Start() override {
    Note(tag, "Start");
    Run(atStart);
  }
  void Update() override {
    Note(tag, "Update");
    if (Time::frameCount() == actFrame) Run(atUpdate);
  }
  void LateUpdate() override {
    Note(tag, "Late");
    if (Time::frameCount() == actFrame) Run(atLate);
  }
  void OnDisable() override { Note(tag, "OnDisable"); }
  void OnDestroy() override { Note(tag, "OnDestroy"); }

 private:
  static void Run(std::function<void()>& f) {
    if (!f) return;
    // The action is moved out and the member cleared before the call. This keeps it from running
    // twice, and the function stays alive in the local even if it destroys the actor that owned
    // it.
    auto once = std::move(f);
    f = nullptr;
    once();
  }
};

// A scene of root objects "a", "b", "c" (one Actor each, tagged like the object) plus what
// the case adds; `set` wires the actions.
struct World {
  Runtime& rt;
  std::map<std::string, Object*> objects;
  std::map<std::string, Actor*> actors;
  Actor& Make(const std::string& name, Object* parent = nullptr, bool active = true) {
    auto& o = rt.CreateObject(name, parent);
    // The active state is set before the component is added, so an inactive object does not get
    // OnCreate until a case activates it.
    o.SetActive(active);
    // These are plain pointers and are not cleared on destruction, so a case must not look up an
    // object in a frame after the one that destroyed it.
    objects[name] = &o;
    return *(actors[name] = &o.AddComponent<Actor>(name));
  }
  Object& O(const std::string& n) { return *objects.at(n); }
  Actor& A(const std::string& n) { return *actors.at(n); }
};

struct MidPassCase {
  const char* name;
  std::vector<std::string> inactive;  // of a, b, c: made inactive
  std::function<void(World&)> set;
  std::string want;  // frames 1, 2 and 3, separated by " |"
};

class MidPass : public testing::TestWithParam<MidPassCase> {};

TEST_P(MidPass, TakesEffectWhereTheFrameOrderPromises) {
  const MidPassCase& tc = GetParam();
  Runtime rt;
  World w{rt, {}, {}};
  // The order of creation is the scene order, which is what "earlier" and "later" mean in the
  // cases.
  for (const char* n : {"a", "b", "c"}) {
    bool off = std::find(tc.inactive.begin(), tc.inactive.end(), n) != tc.inactive.end();
    w.Make(n, nullptr, !off);
  }
  tc.set(w);
  // Cleared after the setup, so the OnCreate and OnEnable entries from building the world, and
  // whatever `set` switches off, do not appear in the expected text.
  g_log.clear();
  for (int f = 0; f < 3; ++f) {
    if (f) g_log += " |";
    rt.Frame(1.0 / 60);
  }
  EXPECT_EQ(g_log, tc.want) << tc.name;
}

// Each expected text follows the pass in progress. When a activates the inactive c from Update, c
// is created and enabled at once but gets no Update or LateUpdate in that frame, because it has
// not started. When c is moved under a, the running Update pass still goes a, b, c, and the
// LateUpdate pass after it already goes a, c, b.
const MidPassCase kMidPass[] = {
    {"Start activates a later object: it starts and updates in the same frame",
     {"b"},
     [](World& w) { w.A("a").atStart = [&w] { w.O("b").SetActive(true); }; },
     "a:Start b:OnCreate b:OnEnable b:Start c:Start a:Update b:Update c:Update a:Late b:Late c:Late |"
     " a:Update b:Update c:Update a:Late b:Late c:Late | a:Update b:Update c:Update a:Late b:Late c:Late"},
    {"Start activates an earlier object and a later one: the earlier starts next frame",
     {"a", "c"},
     [](World& w) {
       // The Start pass is at b. The turn of a is over, so it is only created and enabled now and
       // starts in frame 2, while c is still to come and starts in this same pass.
       w.A("b").atStart = [&w] {
         w.O("a").SetActive(true);
         w.O("c").SetActive(true);
       };
     },
     "b:Start a:OnCreate a:OnEnable c:OnCreate c:OnEnable c:Start b:Update c:Update b:Late c:Late |"
     " a:Start a:Update b:Update c:Update a:Late b:Late c:Late | a:Update b:Update c:Update a:Late b:Late "
     "c:Late"},
    {"Start disables a later component and enables it again from a later Start",
     {},
     [](World& w) {
       // At its turn b is disabled, so its Start is skipped. When c enables it again that turn has
       // passed, and b gets no Update or LateUpdate in frame 1 either. Its Start follows in frame
       // 2.
       w.A("a").atStart = [&w] { w.A("b").SetEnabled(false); };
       w.A("c").atStart = [&w] { w.A("b").SetEnabled(true); };
     },
     "a:Start b:OnDisable c:Start b:OnEnable a:Update c:Update a:Late c:Late |"
     " b:Start a:Update b:Update c:Update a:Late b:Late c:Late | a:Update b:Update c:Update a:Late b:Late "
     "c:Late"},
    {"Update activates a later object: it starts in the next frame",
     {"c"},
     [](World& w) { w.A("a").atUpdate = [&w] { w.O("c").SetActive(true); }; },
     "a:Start b:Start a:Update b:Update a:Late b:Late |"
     " a:Update c:OnCreate c:OnEnable b:Update a:Late b:Late |"
     " c:Start a:Update b:Update c:Update a:Late b:Late c:Late"},
    {"Update enables a later component that never started: it starts in the next frame",
     {},
     [](World& w) {
       // Disabled during setup, after OnCreate has already run. Enabling it therefore logs only
       // OnEnable, and its first Start comes in frame 3.
       w.A("b").SetEnabled(false);
       w.A("a").atUpdate = [&w] { w.A("b").SetEnabled(true); };
     },
     "a:Start c:Start a:Update c:Update a:Late c:Late |"
     " a:Update b:OnEnable c:Update a:Late c:Late |"
     " b:Start a:Update b:Update c:Update a:Late b:Late c:Late"},
    {"Update disables a later component: no Update and no LateUpdate for it",
     {},
     [](World& w) { w.A("a").atUpdate = [&w] { w.A("b").SetEnabled(false); }; },
     "a:Start b:Start c:Start a:Update b:Update c:Update a:Late b:Late c:Late |"
     " a:Update b:OnDisable c:Update a:Late c:Late | a:Update c:Update a:Late c:Late"},
    {"Update destroys a later object: skipped at once, gone at the end of the frame",
     {},
     [](World& w) { w.A("a").atUpdate = [&w] { Destroy(&w.O("b")); }; },
     "a:Start b:Start c:Start a:Update b:Update c:Update a:Late b:Late c:Late |"
     " a:Update c:Update a:Late c:Late b:OnDisable b:OnDestroy | a:Update c:Update a:Late c:Late"},
    {"Update destroys itself and the object before it: no LateUpdate for either",
     {},
     [](World& w) {
       // Both have had their Update by now, but neither gets a LateUpdate. OnDisable and OnDestroy
       // wait until after c:Late and then run object by object, a before b.
       w.A("b").atUpdate = [&w] {
         Destroy(&w.O("a"));
         Destroy(&w.O("b"));
       };
     },
     "a:Start b:Start c:Start a:Update b:Update c:Update a:Late b:Late c:Late |"
     " a:Update b:Update c:Update c:Late a:OnDisable a:OnDestroy b:OnDisable b:OnDestroy |"
     " c:Update c:Late"},
    {"Update adds a component to an earlier object: it starts next frame in scene order",
     {},
     [](World& w) { w.A("b").atUpdate = [&w] { w.O("a").AddComponent<Actor>("a2"); }; },
     "a:Start b:Start c:Start a:Update b:Update c:Update a:Late b:Late c:Late |"
     " a:Update b:Update a2:OnCreate a2:OnEnable c:Update a:Late b:Late c:Late |"
     " a2:Start a:Update a2:Update b:Update c:Update a:Late a2:Late b:Late c:Late"},
    {"Update creates an object: it starts in the next frame, last in scene order",
     {},
     [](World& w) { w.A("a").atUpdate = [&w] { w.Make("d"); }; },
     "a:Start b:Start c:Start a:Update b:Update c:Update a:Late b:Late c:Late |"
     " a:Update d:OnCreate d:OnEnable b:Update c:Update a:Late b:Late c:Late |"
     " d:Start a:Update b:Update c:Update d:Update a:Late b:Late c:Late d:Late"},
    {"Update deactivates an object already passed and a later one reactivates it",
     {},
     [](World& w) {
       w.A("b").actFrame = 0;
       // This happens before b's turn, so b has no Update in frame 2. By the time c switches it on
       // again that turn is over and is not made up for, but the LateUpdate pass finds b active.
       // There is no second Start, because b has already started.
       w.A("a").atUpdate = [&w] { w.O("b").SetActive(false); };
       w.A("c").atUpdate = [&w] { w.O("b").SetActive(true); };
     },
     "a:Start b:Start c:Start a:Update b:Update c:Update a:Late b:Late c:Late |"
     " a:Update b:OnDisable c:Update b:OnEnable a:Late b:Late c:Late |"
     " a:Update b:Update c:Update a:Late b:Late c:Late"},
    {"Update moves a later object under an earlier one: the new order holds from the next frame",
     {},
     [](World& w) { w.A("a").atUpdate = [&w] { w.O("c").SetParent(&w.O("a")); }; },
     "a:Start b:Start c:Start a:Update b:Update c:Update a:Late b:Late c:Late |"
     " a:Update b:Update c:Update a:Late c:Late b:Late |"
     " a:Update c:Update b:Update a:Late c:Late b:Late"},
    {"LateUpdate deactivates a later object and activates an earlier inactive one",
     {"a"},
     [](World& w) {
       // The LateUpdate pass has not reached c, so c loses its call in this frame. The turn of a
       // is over, so a is only created and enabled, and it gets Start, Update and LateUpdate in
       // frame 3.
       w.A("b").atLate = [&w] {
         w.O("c").SetActive(false);
         w.O("a").SetActive(true);
       };
     },
     "b:Start c:Start b:Update c:Update b:Late c:Late |"
     " b:Update c:Update b:Late c:OnDisable a:OnCreate a:OnEnable |"
     " a:Start a:Update b:Update a:Late b:Late"},
    {"An inactive parent activated from Update: its child starts next frame",
     {},
     [](World& w) {
       // The parent has no Actor, so only the child appears in the log. The child is active itself
       // but held back by its parent, and it comes last in scene order because p was created after
       // c.
       auto& p = CreateObject("p");
       p.SetActive(false);
       w.Make("kid", &p);
       // The capture refers to the object itself, not to the local name p, so it is still valid
       // when the action runs in frame 2.
       w.A("c").atUpdate = [&p] { p.SetActive(true); };
     },
     "a:Start b:Start c:Start a:Update b:Update c:Update a:Late b:Late c:Late |"
     " a:Update b:Update c:Update kid:OnCreate kid:OnEnable a:Late b:Late c:Late |"
     " kid:Start a:Update b:Update c:Update kid:Update a:Late b:Late c:Late kid:Late"},
};
// Turns each table entry into a test of its own, with a new Runtime and World, so one case cannot
// affect the next.
INSTANTIATE_TEST_SUITE_P(Engine, MidPass, testing::ValuesIn(kMidPass));

}  // namespace
