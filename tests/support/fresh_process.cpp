/*
 * Returns the process-wide state shared by tests to a fixed starting point in one call. Background
 * work is settled first, and only then are the store and the services it might still touch
 * replaced.
 */
#include "support/fresh_process.h"

#include "platform/ads/networks.h"
#include "platform/engine/assets.h"
#include "platform/engine/dispatcher.h"
#include "platform/engine/random.h"
#include "platform/engine/store.h"
#include "platform/engine/wall_clock.h"
#include "platform/rate/rate_popup.h"
#include "platform/remote/analytics.h"
#include "platform/remote/remote_config.h"
#include "platform/share/share.h"

namespace test {

void ResetProcessState(const ProcessReset& how) {
  // Work a previous test left running must not land in this one.
  engine::Workers::WaitIdle();
  // Cleared after the workers are idle, since a task still running could queue more.
  engine::MainThread::Reset();
  if (!how.keepStore) engine::SetCurrentStore(engine::MakeMemoryStore());
  ads::Networks::Reset();
  rate::RateGamePopup::Instance().Reset();
  share::ResetRecord();
  remote::Analytics::UseMemory();
  remote::Analytics::ClearSession();
  remote::RemoteConfig::ResetDefaultInstance();
  engine::WallClock::Reset();
  engine::Assets::ClearCache();
  engine::Random::InitState(how.seed);
}

}  // namespace test
