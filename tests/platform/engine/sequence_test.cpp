// Timed sequences: the waits, when they resume, and how they die with their host.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/backend/headless/headless.h"
#include "platform/engine/runtime.h"

using namespace engine;

namespace {
// Runs coroutine sequences on a headless runtime, frame by frame, and checks when each kind of
// wait resumes and what ends a sequence early. Small coroutines report through flags or counters
// owned by the test, or as name@frame lines in the shared g_log, whose order shows where in the
// frame a step ran. Tests start a sequence on a host component, advance the runtime by fixed
// frames or by seconds, then compare. Freed coroutine frames show up through a guard object inside
// them and through the runtime's sequence count.
constexpr double kStep = 1.0 / 60.0;

// Outlives the single test, so a suite that compares it must clear it first; the Sequences fixture
// does that in SetUp.
std::vector<std::string> g_log;
// Stamps the text with the current frame number: "a:Update" noted in frame 2 becomes "a:Update@2".
void Note(const std::string& what) {
  g_log.push_back(what + "@" + std::to_string(Time::frameCount()));
}

// Has no behaviour of its own; a sequence needs a component to belong to, and this one adds no
// lines to the log.
struct Host : Component {};

// Logs "<tag>:Update@<frame>" and optionally runs a hook from its Update.
struct Ticker : Component {
  std::string tag;
  // One-shot: Update clears it before calling it, so a hook that starts a sequence starts just
  // one.
  std::function<void(Ticker&)> onUpdate;
  explicit Ticker(std::string t) : tag(std::move(t)) {}
  void Update() override {
    Note(tag + ":Update");
    if (onUpdate) {
      // The callable moves to a local first, so the hook may set onUpdate again without destroying
      // the function that is running. The explicit nullptr is needed because a moved-from
      // std::function is left in an unspecified state.
      auto f = std::move(onUpdate);
      onUpdate = nullptr;
      f(*this);
    }
  }
  void LateUpdate() override { Note(tag + ":LateUpdate"); }
};

// Sets a flag when the coroutine frame holding it is destroyed.
struct FrameGuard {
  // Shared with the test, so the flag can still be read after the coroutine frame is gone.
  std::shared_ptr<bool> gone;
  // A copy of the guard would set the flag when it dies, so each coroutine builds its guard in
  // place.
  ~FrameGuard() { *gone = true; }
};

// The flag is written only after the wait, so it stays false when the sequence is stopped first.
Co WaitGame(float s, bool* done) {
  co_await WaitGameTime(s);
  *done = true;
}
Co WaitReal(float s, bool* done) {
  co_await WaitRealTime(s);
  *done = true;
}

class Sequences : public testing::Test {
 protected:
  void SetUp() override { g_log.clear(); }
  Runtime rt;
  // Initialized from rt, so it must stay declared after it.
  Host& host = rt.CreateObject("host").AddComponent<Host>();
};
}  // namespace

TEST_F(Sequences, RealtimeWaitRunsWhilePausedAndGameWaitDoesNot) {
  bool gameDone = false, realDone = false;
  rt.SetTimeScale(0.0f);
  StartSequence(host, WaitGame(0.5f, &gameDone));
  StartSequence(host, WaitReal(0.5f, &realDone));
  // 0.4 s is short of the 0.5 s real wait; the next 0.2 s brings it to 0.6 s.
  headless::Advance(rt, 0.4);
  EXPECT_FALSE(realDone);
  headless::Advance(rt, 0.2);
  EXPECT_TRUE(realDone);
  headless::Advance(rt, 5.0);
  EXPECT_FALSE(gameDone) << "game time stands still at time scale 0";
  rt.SetTimeScale(1.0f);
  // The game wait still has its full 0.5 s to go, because the 5.6 s before this added no game
  // time.
  headless::Advance(rt, 0.4);
  EXPECT_FALSE(gameDone);
  headless::Advance(rt, 0.2);
  EXPECT_TRUE(gameDone);
}

TEST_F(Sequences, HalfSpeedStretchesGameWaitsOnly) {
  bool gameDone = false, realDone = false;
  rt.SetTimeScale(0.5f);
  StartSequence(host, WaitGame(1.0f, &gameDone));
  StartSequence(host, WaitReal(1.0f, &realDone));
  // 1.1 s of real time is 0.55 s of game time at half speed, so only the real wait is over.
  // Another second makes it 1.05 s of game time.
  headless::Advance(rt, 1.1);
  EXPECT_TRUE(realDone);
  EXPECT_FALSE(gameDone);
  headless::Advance(rt, 1.0);
  EXPECT_TRUE(gameDone);
}

namespace {
// The ways a host can go away while its sequence waits; each has its own branch in the test below.
enum class Kill {
  DestroyHost,
  DestroyHostInUpdate,
  DeactivateHost,
  DeactivateParent,
  DeactivateDisabledHost
};
struct KillCase {
  const char* name;
  Kill kill;
};
// Found by GoogleTest through the argument's namespace; failures then print the case name instead
// of raw bytes.
void PrintTo(const KillCase& c, std::ostream* os) {
  *os << c.name;
}
class SequenceHostGone : public testing::TestWithParam<KillCase> {};

// The pointer is taken by value so that it lives in the coroutine frame. The guard exists only
// once the first step has run, which StartSequence does before it returns.
Co Guarded(std::shared_ptr<bool> gone, bool* resumed) {
  FrameGuard guard{std::move(gone)};
  co_await WaitGameTime(0.1f);
  *resumed = true;
}
}  // namespace

TEST_P(SequenceHostGone, StopsWithoutResumingAndFreesItsFrame) {
  Runtime rt;
  auto& parent = rt.CreateObject("parent");
  auto& obj = rt.CreateObject("host", &parent);
  auto& host = obj.AddComponent<Host>();
  // After Destroy the plain reference obj dangles; this handle tells whether the object still
  // exists.
  ObjectRef objRef(obj);
  auto gone = std::make_shared<bool>(false);
  bool resumed = false;
  StartSequence(host, Guarded(gone, &resumed));
  ASSERT_EQ(rt.sequenceCount(), 1u);
  // Leaves the sequence in the middle of its wait, about 0.017 s into 0.1 s.
  rt.Frame(kStep);

  switch (GetParam().kill) {
    case Kill::DestroyHost:
      Destroy(&obj);
      break;
    case Kill::DestroyHostInUpdate: {
      // Destroyed by an Update of the very frame its wait ends: no last step either.
      struct Killer : Component {
        ObjectRef target;
        void Update() override {
          // The wait began at game time 0, so 0.1 is also the moment it ends. Updates run before
          // waits are resumed, so the destruction comes first. Testing target keeps later frames
          // from destroying it twice.
          if (target && Time::time() >= 0.1f) Destroy(target);
        }
      };
      rt.CreateObject("killer").AddComponent<Killer>().target = obj;
      break;
    }
    case Kill::DeactivateHost:
      obj.SetActive(false);
      break;
    case Kill::DeactivateParent:
      parent.SetActive(false);
      break;
    case Kill::DeactivateDisabledHost:
      // A disabled host keeps its sequences; deactivating its object still stops them.
      host.SetEnabled(false);
      obj.SetActive(false);
      break;
  }
  // Far beyond the 0.1 s wait, so a sequence that was still alive would have resumed by now.
  headless::Advance(rt, 0.5);
  EXPECT_FALSE(resumed);
  EXPECT_TRUE(*gone) << "the coroutine frame was not destroyed";
  EXPECT_EQ(rt.sequenceCount(), 0u);
  // Coming back does not revive it.
  if (objRef) {
    // Reached only in the cases that deactivate. Either the object or its parent was turned off,
    // so both are turned on again.
    obj.SetActive(true);
    parent.SetActive(true);
    headless::Advance(rt, 0.5);
    EXPECT_FALSE(resumed);
  }
}

// The last argument turns the case name into the test name suffix, so names must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Ways, SequenceHostGone,
                         testing::Values(KillCase{"DestroyHost", Kill::DestroyHost},
                                         KillCase{"DestroyHostInUpdate", Kill::DestroyHostInUpdate},
                                         KillCase{"DeactivateHost", Kill::DeactivateHost},
                                         KillCase{"DeactivateParent", Kill::DeactivateParent},
                                         KillCase{"DeactivateDisabledHost", Kill::DeactivateDisabledHost}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {
Co EndOfFrameNote() {
  Note("seq:start");
  co_await EndOfFrame();
  Note("seq:endOfFrame");
}
Co NextFrameNote() {
  Note("seq:start");
  co_await NextFrame();
  Note("seq:next");
}
}  // namespace

TEST_F(Sequences, EndOfFrameResumesAfterEveryUpdateOfTheSameFrame) {
  auto& a = rt.CreateObject("a").AddComponent<Ticker>("a");
  rt.CreateObject("b").AddComponent<Ticker>("b");
  // Hooks are installed after this frame, so the sequence starts in frame 2, with both tickers
  // already running.
  rt.Frame(kStep);  // a and b start
  a.onUpdate = [](Ticker& self) { StartSequence(self, EndOfFrameNote()); };
  g_log.clear();
  rt.Frame(kStep);
  // seq:start sits between the two Updates because StartSequence runs the first step on the spot,
  // inside a's Update. The rest waits until both LateUpdates are done.
  EXPECT_EQ(g_log, (std::vector<std::string>{"a:Update@2", "seq:start@2", "b:Update@2", "a:LateUpdate@2",
                                             "b:LateUpdate@2", "seq:endOfFrame@2"}));
}

namespace {
Co ZeroWaitNote() {
  Note("seq:start");
  co_await WaitGameTime(0.0f);
  Note("seq:resumed");
}
}  // namespace

TEST_F(Sequences, ZeroSecondWaitStartedInUpdateResumesInTheNextFrame) {
  auto& a = rt.CreateObject("a").AddComponent<Ticker>("a");
  rt.Frame(kStep);
  a.onUpdate = [](Ticker& self) { StartSequence(self, ZeroWaitNote()); };
  g_log.clear();
  rt.Frame(kStep);
  rt.Frame(kStep);
  // The wait is already over when it begins, yet it does not resume in frame 2. It resumes in
  // frame 3, between the Updates and the LateUpdates.
  EXPECT_EQ(g_log, (std::vector<std::string>{"a:Update@2", "seq:start@2", "a:LateUpdate@2", "a:Update@3",
                                             "seq:resumed@3", "a:LateUpdate@3"}));
}

TEST_F(Sequences, NextFrameResumesInTheFollowingFrameAfterItsUpdates) {
  auto& a = rt.CreateObject("a").AddComponent<Ticker>("a");
  rt.Frame(kStep);
  a.onUpdate = [](Ticker& self) { StartSequence(self, NextFrameNote()); };
  g_log.clear();
  rt.Frame(kStep);
  rt.Frame(kStep);
  // A third frame shows that the finished sequence adds nothing more.
  rt.Frame(kStep);
  EXPECT_EQ(g_log,
            (std::vector<std::string>{"a:Update@2", "seq:start@2", "a:LateUpdate@2", "a:Update@3",
                                      "seq:next@3", "a:LateUpdate@3", "a:Update@4", "a:LateUpdate@4"}));
}

TEST_F(Sequences, WaitUntilIsCheckedAfterTheUpdatesFromTheNextFrameOn) {
  bool flag = false;
  int checks = 0;
  // The pointers come in as parameters, which are copied into the coroutine frame; captures would
  // stay in the lambda object instead.
  auto seq = [](bool* f, int* n) -> Co {
    co_await WaitUntil([f, n] {
      ++*n;
      return *f;
    });
    Note("seq:resumed");
  };
  StartSequence(host, seq(&flag, &checks));
  EXPECT_EQ(checks, 1) << "the predicate is checked once when the wait begins";
  // One check when the wait began plus one in each of three frames makes 4.
  headless::Advance(rt, 3 * kStep);
  EXPECT_EQ(checks, 4);
  EXPECT_TRUE(g_log.empty());

  auto& setter = rt.CreateObject("setter").AddComponent<Ticker>("s");
  // Lets the setter start before its hook is installed; the lines of this frame are cleared.
  rt.Frame(kStep);
  g_log.clear();
  setter.onUpdate = [&](Ticker&) { flag = true; };
  rt.Frame(kStep);
  // The setter's Update, the resumed sequence and the setter's LateUpdate, in that order.
  ASSERT_EQ(g_log.size(), 3u);
  EXPECT_EQ(g_log[1], "seq:resumed@" + std::to_string(rt.frameCount()))
      << "same frame as the Update that set it";

  // A predicate that already holds does not wait at all.
  g_log.clear();
  // The flag is still true, so the sequence runs to its end inside this call, without a frame in
  // between.
  StartSequence(host, seq(&flag, &checks));
  EXPECT_EQ(g_log, (std::vector<std::string>{"seq:resumed@" + std::to_string(rt.frameCount())}));
}

TEST_F(Sequences, InvokeRunsOnceAfterItsGameTimeDelay) {
  int calls = 0;
  Invoke(
      host, [&] { ++calls; }, 0.5f);
  headless::Advance(rt, 0.4);
  EXPECT_EQ(calls, 0);
  rt.SetTimeScale(0.0f);
  headless::Advance(rt, 2.0);
  EXPECT_EQ(calls, 0) << "Invoke counts game time";
  rt.SetTimeScale(1.0f);
  // 0.4 s before the pause plus 0.2 s now passes the 0.5 s delay; the 2 s at time scale 0 count
  // for nothing.
  headless::Advance(rt, 0.2);
  EXPECT_EQ(calls, 1);
  headless::Advance(rt, 2.0);
  EXPECT_EQ(calls, 1);
}

namespace {
// Two waits in a row: the second makes the sequence end in a later frame than the one where the
// timed wait resumed.
Co Inner(std::shared_ptr<bool> gone) {
  FrameGuard guard{std::move(gone)};
  Note("inner:start");
  co_await WaitGameTime(0.1f);
  Note("inner:after-wait");
  co_await NextFrame();
  Note("inner:end");
}
Co Middle(std::shared_ptr<bool> innerGone, std::shared_ptr<bool> gone) {
  FrameGuard guard{std::move(gone)};
  co_await Inner(std::move(innerGone));
  Note("middle:end");
}
// The flags are handed down by value, so each level's guard owns its own pointer.
Co Outer(std::shared_ptr<bool> innerGone, std::shared_ptr<bool> middleGone) {
  Note("outer:start");
  co_await Middle(std::move(innerGone), std::move(middleGone));
  Note("outer:end");
  co_await NextFrame();
  Note("outer:after-next");
}
}  // namespace

TEST_F(Sequences, NestedSequencesRunAsOneAndResumeTheirCallerAtOnce) {
  auto innerGone = std::make_shared<bool>(false), middleGone = std::make_shared<bool>(false);
  StartSequence(host, Outer(innerGone, middleGone));
  headless::Advance(rt, 0.5);
  // Two start lines, inner:after-wait, three end lines and outer:after-next.
  ASSERT_EQ(g_log.size(), 7u);
  EXPECT_EQ(g_log[0], "outer:start@0");
  EXPECT_EQ(g_log[1], "inner:start@0");
  // Taken from the log as "@N", so the test does not depend on which frame the 0.1 s wait ends in.
  const std::string endFrame = g_log[3].substr(g_log[3].find('@'));
  EXPECT_EQ(g_log[3], "inner:end" + endFrame);
  EXPECT_EQ(g_log[4], "middle:end" + endFrame) << "callers continue in the frame the callee finished";
  EXPECT_EQ(g_log[5], "outer:end" + endFrame);
  // substr(1) drops the '@'; the last line must come exactly one frame after the callers went on.
  EXPECT_EQ(g_log[6], "outer:after-next@" + std::to_string(std::stoi(endFrame.substr(1)) + 1));
  EXPECT_TRUE(*innerGone && *middleGone);
  EXPECT_EQ(rt.sequenceCount(), 0u);
}

namespace {
// Finishes without waiting, so awaiting it must hand control straight back to the caller.
Co Instant(int* count) {
  ++*count;
  co_return;
}
// The NextFrame in the middle checks both places a step can run from: the StartSequence call and a
// resumed frame.
Co ManyInstantSteps(int n, int* count, bool* done) {
  for (int i = 0; i < n; ++i) co_await Instant(count);
  co_await NextFrame();
  for (int i = 0; i < n; ++i) co_await Instant(count);
  *done = true;
}
}  // namespace

// Frames hand over through the runtime's resume loop, not by nested resume calls: a
// long run of sub-sequences that finish at once neither grows the stack nor waits a frame.
TEST_F(Sequences, SubSequencesThatFinishAtOnceRunInTheSameStepWithAFlatStack) {
  constexpr int kN = 200000;  // deep enough to overflow the stack if each call nested
  int count = 0;
  bool done = false;
  StartSequence(host, ManyInstantSteps(kN, &count, &done));
  EXPECT_EQ(count, kN);
  EXPECT_FALSE(done);
  rt.Frame(kStep);
  EXPECT_EQ(count, 2 * kN);
  EXPECT_TRUE(done);
  EXPECT_EQ(rt.sequenceCount(), 0u);
}

TEST_F(Sequences, DestroyingTheHostMidwayFreesEveryNestedFrame) {
  auto innerGone = std::make_shared<bool>(false), middleGone = std::make_shared<bool>(false);
  StartSequence(host, Outer(innerGone, middleGone));
  rt.Frame(kStep);
  Destroy(&host.object());
  // Checked without a frame in between: Destroy itself must free the whole chain, not only the
  // innermost sequence that was waiting.
  EXPECT_TRUE(*innerGone);
  EXPECT_TRUE(*middleGone);
  headless::Advance(rt, 0.5);
  EXPECT_EQ(g_log, (std::vector<std::string>{"outer:start@0", "inner:start@0"}));
}

TEST_F(Sequences, StopCoroutineStopsOnlyThatSequence) {
  bool a = false, b = false;
  // Both sequences share host and delay, so only the id tells them apart.
  uint64_t ida = StartSequence(host, WaitGame(0.1f, &a));
  StartSequence(host, WaitGame(0.1f, &b));
  StopSequence(ida);
  headless::Advance(rt, 0.5);
  EXPECT_FALSE(a);
  EXPECT_TRUE(b);
}

namespace {
enum class SelfStop { DeactivateOwnObject, StopAllSequences, StopOwnId };
struct SelfStopCase {
  const char* name;
  SelfStop how;
};
void PrintTo(const SelfStopCase& c, std::ostream* os) {
  *os << c.name;
}
class SequenceStopsItself : public testing::TestWithParam<SelfStopCase> {};

// StartSequence returns the id only after the first step has run, so the coroutine cannot receive
// it as an argument. It reads this global after its first wait.
uint64_t g_selfId = 0;
Co StopsItself(Host* host, SelfStop how, std::shared_ptr<bool> gone, int* steps) {
  FrameGuard guard{std::move(gone)};
  // Read and written after the stop request, so freeing the frame too early would touch released
  // memory.
  std::vector<int> local(64, 1);  // lives in the coroutine frame
  co_await WaitGameTime(0.1f);
  switch (how) {
    case SelfStop::DeactivateOwnObject:
      host->object().SetActive(false);  // a panel that hides itself after a delay
      break;
    case SelfStop::StopAllSequences:
      host->StopAllSequences();
      break;
    case SelfStop::StopOwnId:
      StopSequence(g_selfId);
      break;
  }
  // A stop requested mid-step lets the step run to its next wait; only then does it stop.
  local[3] += 1;
  *steps = local[3];
  // The stop takes effect here. If the sequence resumed anyway, steps would turn to -1.
  co_await NextFrame();
  *steps = -1;
}
}  // namespace

TEST_P(SequenceStopsItself, FinishesTheCurrentStepAndNeverResumes) {
  Runtime rt;
  auto& host = rt.CreateObject("panel").AddComponent<Host>();
  auto gone = std::make_shared<bool>(false);
  int steps = 0;
  g_selfId = StartSequence(host, StopsItself(&host, GetParam().how, gone, &steps));
  headless::Advance(rt, 0.5);
  // local[3] starts at 1 and is raised once after the stop request.
  EXPECT_EQ(steps, 2);
  EXPECT_TRUE(*gone);
  EXPECT_EQ(rt.sequenceCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Ways, SequenceStopsItself,
                         testing::Values(SelfStopCase{"DeactivateOwnObject", SelfStop::DeactivateOwnObject},
                                         SelfStopCase{"StopAllSequences", SelfStop::StopAllSequences},
                                         SelfStopCase{"StopOwnId", SelfStop::StopOwnId}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SequenceTeardown, DestroyingTheRuntimeFreesWaitingSequences) {
  auto gone = std::make_shared<bool>(false);
  bool resumed = false;
  {
    // The inner scope destroys the runtime while the wait is still pending; the flags are declared
    // outside it so they can be checked afterwards.
    Runtime rt;
    auto& host = rt.CreateObject("host").AddComponent<Host>();
    StartSequence(host, Guarded(gone, &resumed));
    rt.Frame(kStep);
  }
  EXPECT_TRUE(*gone) << "a coroutine frame outlived its runtime";
  EXPECT_FALSE(resumed);
}

namespace {
Co WaitForMoments(double gameAt, double realAt, std::vector<std::string>* log) {
  co_await WaitUntilGameTime(gameAt);
  log->push_back("game@" + std::to_string(Time::frameCount()));
  co_await WaitUntilRealTime(realAt);
  log->push_back("real@" + std::to_string(Time::frameCount()));
  co_await WaitUntilGameTime(0.0);  // passed: goes on in the same step
  log->push_back("passed@" + std::to_string(Time::frameCount()));
}
}  // namespace

// Waits on a moment of a clock: they resume in the first frame at or past it, and the
// runtime tells a paced front-end when the next one falls due, on the real-time clock.
TEST_F(Sequences, WaitsOnAMomentResumeWhenItHasComeAndSayWhenItFallsDue) {
  std::vector<std::string> log;
  // Infinity means that no wait is due.
  EXPECT_EQ(rt.nextKeptRealtime(), std::numeric_limits<double>::infinity());
  rt.Frame(kStep);
  rt.SetTimeScale(0.5f);
  // Both clocks stand at one step here; the game moment is 0.5 s ahead and the real one 1.5 s
  // ahead.
  StartSequence(host, WaitForMoments(rt.time() + 0.5, rt.realtime() + 1.5, &log));
  // Half speed: half a second of game time is a second of real time away.
  EXPECT_NEAR(rt.nextKeptRealtime(), rt.realtime() + 1.0, 1e-6);
  // 0.98 s real is 0.49 s game, just short of the moment; 0.04 s more makes 0.51 s.
  headless::Advance(rt, 0.98);
  EXPECT_TRUE(log.empty());
  headless::Advance(rt, 0.04);
  ASSERT_EQ(log.size(), 1u);
  // The real-time wait is next: it was set at one step plus 1.5 s, and the time scale does not
  // enter into it.
  EXPECT_NEAR(rt.nextKeptRealtime(), kStep + 1.5, 1e-9);
  // 1.52 s since the start, past the real moment. The last wait is already over, so two lines
  // arrive in the same frame.
  headless::Advance(rt, 0.5);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1].substr(log[1].find('@')), log[2].substr(log[2].find('@')));
  EXPECT_EQ(rt.nextKeptRealtime(), std::numeric_limits<double>::infinity());
}
