// engine::Event raises over a snapshot of its handlers.
#include "platform/engine/event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using engine::Event;

TEST(EngineEvent, HandlersMayUnsubscribeThemselvesAndOthersWhileRaised) {
  Event<int> ev;
  std::vector<std::string> calls;
  Event<int>::Token a = 0, c = 0;
  a = ev.Subscribe([&](int v) {
    calls.push_back("a" + std::to_string(v));
    ev.Unsubscribe(a);  // itself: its std::function must survive this call
  });
  ev.Subscribe([&](int v) {
    calls.push_back("b" + std::to_string(v));
    ev.Unsubscribe(c);  // a later one: it still sees this raise, not the next
    ev.Subscribe([&](int w) { calls.push_back("late" + std::to_string(w)); });
  });
  c = ev.Subscribe([&](int v) { calls.push_back("c" + std::to_string(v)); });

  ev.Raise(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1", "c1"}));
  calls.clear();
  ev.Raise(2);
  EXPECT_EQ(calls, (std::vector<std::string>{"b2", "late2"}));
}

TEST(EngineEvent, ClearDuringRaiseFinishesTheRaise) {
  Event<> ev;
  int n = 0;
  ev.Subscribe([&] {
    ++n;
    ev.Clear();
  });
  ev.Subscribe([&] { ++n; });
  ev.Raise();
  EXPECT_EQ(n, 2);
  EXPECT_EQ(ev.size(), 0u);
  ev.Raise();
  EXPECT_EQ(n, 2);
}
