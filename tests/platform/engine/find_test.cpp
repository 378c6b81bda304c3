// Look-ups by type and the active-in-hierarchy state stay true while the tree changes
// shape between and during frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/runtime.h"

using namespace engine;

namespace {
class Base : public Component {
 public:
  std::string label;
};
class Derived : public Base {};
// A second base ahead of Component, so the Base part sits at an offset.
struct Padding {
  virtual ~Padding() = default;
  double pad = 0;
};
class Offset : public Padding, public Base {};
class Other : public Component {};

std::vector<std::string> Labels(const Runtime& rt) {
  std::vector<std::string> out;
  for (Base* b : rt.FindComponents<Base>()) out.push_back(b->label);
  return out;
}

Base& Add(Object& o, const std::string& label, int kind) {
  Base* b = kind == 0   ? &o.AddComponent<Base>()
            : kind == 1 ? static_cast<Base*>(&o.AddComponent<Derived>())
                        : static_cast<Base*>(&o.AddComponent<Offset>());
  b->label = label;
  return *b;
}
}  // namespace

TEST(FindComponents, FollowsSceneOrderThroughAddsMovesDeactivationsAndDestroys) {
  Runtime rt;
  auto& a = rt.CreateObject("a");
  auto& b = rt.CreateObject("b");
  Add(a, "a", 0);
  Add(b, "b", 1);
  b.AddComponent<Other>();
  EXPECT_EQ(Labels(rt), (std::vector<std::string>{"a", "b"}));

  // A derived type found through its base, at an offset too; later objects come later.
  auto& c = rt.CreateObject("c", &a);
  Base& offset = Add(c, "c", 2);
  EXPECT_EQ(Labels(rt), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(rt.FindComponents<Offset>().front(), &offset);
  EXPECT_EQ(rt.FindComponents<Base>()[1], &offset);

  // Moving an object moves it in the order.
  c.SetParent(&b);
  EXPECT_EQ(Labels(rt), (std::vector<std::string>{"a", "b", "c"}));

  // An inactive parent hides its subtree, and reactivating brings it back.
  b.SetActive(false);
  EXPECT_FALSE(c.activeInTree());
  EXPECT_EQ(Labels(rt), (std::vector<std::string>{"a"}));
  EXPECT_EQ(rt.FindComponent<Other>(), nullptr);
  c.SetParent(&a);  // out from under the inactive parent
  EXPECT_TRUE(c.activeInTree());
  EXPECT_EQ(Labels(rt), (std::vector<std::string>{"a", "c"}));
  b.SetActive(true);
  EXPECT_EQ(Labels(rt), (std::vector<std::string>{"a", "c", "b"}));

  // A child that is inactive itself stays inactive when its parent comes back.
  c.SetActive(false);
  a.SetActive(false);
  a.SetActive(true);
  EXPECT_FALSE(c.activeInTree());
  EXPECT_EQ(Labels(rt), (std::vector<std::string>{"a", "b"}));

  // Destroyed objects drop out.
  rt.Destroy(&b);
  EXPECT_EQ(Labels(rt), (std::vector<std::string>{"a"}));
  EXPECT_EQ(rt.FindComponent<Other>(), nullptr);
}

namespace {
// Creates one Base per frame from Update and reports what it finds each time.
class Grower : public Component {
 public:
  std::vector<size_t> seen;
  void Update() override {
    seen.push_back(Runtime::Current().FindComponents<Base>().size());
    Add(Runtime::Current().CreateObject("grown"), "g", 0);
    seen.push_back(Runtime::Current().FindComponents<Base>().size());
  }
};
// Counts its own frames: a type with Update keeps being called after others opt out.
class Counter : public Component {
 public:
  int updates = 0, lates = 0;
  void Update() override { ++updates; }
  void LateUpdate() override { ++lates; }
};
}  // namespace

TEST(FindComponents, SeesObjectsCreatedEarlierInTheSameFrame) {
  Runtime rt;
  auto& g = rt.CreateObject("grower").AddComponent<Grower>();
  auto& counter = rt.CreateObject("counter").AddComponent<Counter>();
  rt.CreateObject("plain").AddComponent<Other>();  // no Update of its own
  for (int i = 0; i < 3; ++i) rt.Frame(1.0 / 60);
  EXPECT_EQ(g.seen, (std::vector<size_t>{0, 1, 1, 2, 2, 3}));
  EXPECT_EQ(counter.updates, 3);
  EXPECT_EQ(counter.lates, 3);
}
