// Tests run the sandbox ad networks with tests/support/ad-sandbox.json: short latencies and
// no consent form, so a screen under test is not covered by one. A test that wants the
// form scripts it (Sandbox::ScriptConsent, the script command `consent`).
#include <cstdlib>

namespace {
const bool kSet = [] {
  setenv("TARVION_AD_SANDBOX", TARVION_TEST_AD_SANDBOX, 0);
  return true;
}();
}  // namespace
