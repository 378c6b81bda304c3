/*
 * Checks when components get their callbacks as scenes load, objects are created, switched on and
 * off or destroyed, and scenes change, and also how transforms combine. Small components write
 * their callbacks to one shared log, and the tests step a Runtime frame by frame and compare that
 * log with the promised order. Handles are tested alongside: they must turn empty once their
 * object is gone. The log outlives each test, so a test that reads it has to clear it first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/backend/headless/headless.h"
#include "platform/engine/dispatcher.h"
#include "platform/engine/runtime.h"

using namespace engine;

namespace {
std::vector<std::string> g_log;

// Logs each callback as tag:callback, so the order across several objects can be read from one
// list.
class Recorder : public Component {
 public:
  std::string tag_;
  explicit Recorder(std::string t = "") : tag_(std::move(t)) {}
  void OnCreate() override { g_log.push_back(tag_ + ":OnCreate"); }
  void OnEnable() override { g_log.push_back(tag_ + ":OnEnable"); }
  void Start() override { g_log.push_back(tag_ + ":Start"); }
  void Update() override { g_log.push_back(tag_ + ":Update"); }
  void OnDisable() override { g_log.push_back(tag_ + ":OnDisable"); }
  void OnDestroy() override { g_log.push_back(tag_ + ":OnDestroy"); }
};

// Creates an object from inside a Start call, which is the case where the runtime is in the middle
// of its Start pass when something new appears.
class Spawner : public Component {
 public:
  Template tmpl;
  void Start() override {
    g_log.push_back("S:Start");
    Instantiate(tmpl);
  }
};
}  // namespace

TEST(Lifecycle, SceneLoadAwakesAllBeforeAnyStartAndUpdatesInSceneOrder) {
  g_log.clear();
  Runtime rt;
  rt.RegisterScene({"A", 0, [] {
                      auto& a = CreateObject("a");
                      a.AddComponent<Recorder>("a");
                      auto& b = CreateObject("b", &a);
                      b.AddComponent<Recorder>("b");
                      auto& c = CreateObject("c");
                      c.AddComponent<Recorder>("c");
                    }});
  rt.LoadScene("A");
  rt.Frame(1.0 / 60);
  // The child b comes right after its parent a and before the next root c. OnCreate and OnEnable
  // run as a pair for each component, and no Start runs until the whole scene has been built.
  std::vector<std::string> want = {"a:OnCreate", "a:OnEnable", "b:OnCreate", "b:OnEnable",
                                   "c:OnCreate", "c:OnEnable", "a:Start",    "b:Start",
                                   "c:Start",    "a:Update",   "b:Update",   "c:Update"};
  EXPECT_EQ(g_log, want);
}

TEST(Lifecycle, ObjectsCreatedDuringStartStartNextFrameAndDestroyIsEndOfFrame) {
  g_log.clear();
  Runtime rt;
  rt.RegisterScene({"A", 0, [] {
                      auto& s = CreateObject("spawner").AddComponent<Spawner>();
                      s.tmpl = {"enemy", []() -> Object& {
                                  auto& e = CreateObject("enemy");
                                  e.AddComponent<Recorder>("e");
                                  return e;
                                }};
                    }});
  rt.LoadScene("A");
  rt.Frame(1.0 / 60);
  // The enemy is created and enabled at once, but it joins neither the Start pass that made it nor
  // this frame's Update.
  EXPECT_EQ(g_log, (std::vector<std::string>{"S:Start", "e:OnCreate", "e:OnEnable"}));
  g_log.clear();
  rt.Frame(1.0 / 60);
  EXPECT_EQ(g_log, (std::vector<std::string>{"e:Start", "e:Update"}));

  ObjectRef enemy = rt.FindByPath("enemy");
  ASSERT_TRUE(enemy);
  g_log.clear();
  // Destroyed outside a frame: immediate. Inside a frame it waits for the end.
  struct Killer : Component {
    ObjectRef target;
    void Update() override {
      Destroy(target);
      // Destroy inside a frame only marks the object, so the handle must still be valid on the
      // very next line. It turns empty when the frame ends, as the checks below confirm.
      g_log.push_back(target ? "still-there" : "gone");
    }
  };
  auto& k = rt.CreateObject("killer").AddComponent<Killer>();
  k.target = enemy;
  rt.Frame(1.0 / 60);  // killer starts next frame
  rt.Frame(1.0 / 60);
  EXPECT_FALSE(enemy);
  EXPECT_NE(std::find(g_log.begin(), g_log.end(), "still-there"), g_log.end());
  EXPECT_NE(std::find(g_log.begin(), g_log.end(), "e:OnDestroy"), g_log.end());
}

TEST(Lifecycle, ObjectCreatedByAMainThreadTaskStartsInTheNextFrame) {
  Runtime rt;
  g_log.clear();
  // The posted task runs inside the next Frame call, and an object it creates has to wait one more
  // frame for its Start.
  MainThread::Post([] { CreateObject("late").AddComponent<Recorder>("late"); });
  rt.Frame(1.0 / 60);
  EXPECT_EQ(g_log, (std::vector<std::string>{"late:OnCreate", "late:OnEnable"}));
  rt.Frame(1.0 / 60);
  EXPECT_EQ(g_log, (std::vector<std::string>{"late:OnCreate", "late:OnEnable", "late:Start", "late:Update"}));
}

TEST(Lifecycle, InactiveObjectWaitsForActivationAndDeactivationDisables) {
  g_log.clear();
  Runtime rt;
  Object* panel = nullptr;
  rt.RegisterScene({"A", 0, [&] {
                      panel = &CreateObject("panel");
                      panel->SetActive(false);
                      CreateObject("btn", panel).AddComponent<Recorder>("p");
                    }});
  rt.LoadScene("A");
  headless::Advance(rt, 0.1);
  // Under an inactive parent not even OnCreate runs, although the button itself was never switched
  // off.
  EXPECT_TRUE(g_log.empty());
  panel->SetActive(true);
  // Activation calls OnCreate and OnEnable within SetActive itself, without waiting for a frame.
  // Only Start and Update are left to the frame.
  EXPECT_EQ(g_log, (std::vector<std::string>{"p:OnCreate", "p:OnEnable"}));
  rt.Frame(1.0 / 60);
  panel->SetActive(false);
  EXPECT_EQ(g_log.back(), "p:OnDisable");
}

TEST(Lifecycle, SceneSwitchKeepsPersistentObjectsAndHandlesGoStale) {
  g_log.clear();
  Runtime rt;
  rt.RegisterScene({"A", 0, [] {
                      auto& keep = CreateObject("keep");
                      keep.AddComponent<Recorder>("k");
                      KeepAcrossScenes(keep);
                      CreateObject("temp").AddComponent<Recorder>("t");
                    }});
  rt.RegisterScene({"B", 1, [] {}});
  rt.LoadScene("A");
  ObjectRef keep = rt.FindByPath("keep");
  ObjectRef temp = rt.FindByPath("temp");
  // Handles to the object and to its component are both taken before the switch, since each kind
  // has to notice on its own that its target is gone.
  Ref<Recorder> tempRec = temp->GetComponent<Recorder>();
  rt.LoadScene("B");
  EXPECT_TRUE(keep);
  EXPECT_FALSE(temp);
  EXPECT_FALSE(tempRec);
  EXPECT_EQ(rt.GetActiveScene().name, "B");
  EXPECT_EQ(rt.GetActiveScene().buildIndex, 1);
}

TEST(Lifecycle, TransformsComposeWithParents) {
  Runtime rt;
  auto& p = rt.CreateObject("p");
  p.transform().localPosition = {10, 0, 0};
  p.transform().localRotation = YawPitch(90, 0);  // facing +X
  auto& c = rt.CreateObject("c", &p);
  c.transform().localPosition = {0, 0, -2};  // two metres ahead of the parent
  // The parent's yaw of 90 turns the child's local -Z into +X, so two metres ahead of x = 10 is x
  // = 12.
  Vec3 w = c.transform().position();
  EXPECT_NEAR(w.x, 12.0f, 1e-4);
  EXPECT_NEAR(w.z, 0.0f, 1e-4);
  // Sets the world position under a parent that is moved and turned, so the local position has to
  // be worked out backwards for the read to match.
  c.transform().SetPosition({0, 5, 0});
  EXPECT_NEAR(c.transform().position().y, 5.0f, 1e-4);
  Vec2 yp = YawPitchOf(YawPitch(30, -20));
  EXPECT_NEAR(yp.x, 30, 1e-3);
  EXPECT_NEAR(yp.y, -20, 1e-3);
}

namespace {
class Single : public Component {
 public:
  // A handle and not a raw pointer, so it tests as empty once its object is destroyed and a later
  // instance can take the place.
  static Ref<Single> instance;
  int enables = 0;
  void OnCreate() override {
    if (!instance) {
      instance = this;
    } else if (instance.get() != this) {
      // Removes the whole object while AddComponent is still working on it. The runtime must cope
      // with the component vanishing before that call has returned.
      Destroy(&object());
    }
  }
  void OnEnable() override { ++enables; }
};
Ref<Single> Single::instance;
}  // namespace

TEST(Lifecycle, DuplicateThatDestroysItselfInAwakeOutsideAFrameIsSafe) {
  Runtime rt;
  auto& first = rt.CreateObject("first").AddComponent<Single>();
  ObjectRef dup = rt.CreateObject("dup");
  // The returned reference is dropped on purpose, because the component is already gone when the
  // call comes back.
  dup->AddComponent<Single>();  // destroys its own object from OnCreate
  EXPECT_FALSE(dup);
  EXPECT_EQ(Single::instance.get(), &first);
  EXPECT_EQ(first.enables, 1);
}
