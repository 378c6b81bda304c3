#pragma once
// The process state a scene or level test meets, put back as a new process has it, so
// that no test sees what an earlier one in the same binary left behind:
//   - the runtime's main-thread queue and worker tasks (finished, then dropped),
//   - the settings store (a new in-memory one, unless kept),
//   - the ad networks (a fresh sandbox set),
//   - the rate popup and the shared-link record,
//   - the analytics session (an in-memory queue, no events),
//   - the remote configuration (its defaults and fetched values),
//   - the clocks (the wall clock back on the system clock), the asset cache and the
//     random state.
//
//   class MyTest : public test::FreshProcess {};   // resets in SetUp
//   test::ResetProcessState({.seed = 7});           // from a fixture's own SetUp
//   test::ResetProcessState({.keepStore = true});   // a relaunch over the same device
#include <gtest/gtest.h>

#include <cstdint>

namespace test {

struct ProcessReset {
  bool keepStore = false;  // keep the installed settings store (a relaunch)
  uint64_t seed = 1;       // engine::Random's new state
};

void ResetProcessState(const ProcessReset& how = {});

class FreshProcess : public ::testing::Test {
 protected:
  void SetUp() override { ResetProcessState(); }
};

}  // namespace test
