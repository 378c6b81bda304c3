#pragma once
// [SECTION] Timed sequences: C++20 coroutines hosted by a component.
//
//   engine::Co Blink(Light& l) {
//     co_await engine::WaitGameTime(0.5f);   // game time
//     l.on = false;
//   }
//   StartSequence(*this, Blink(light));
//
// A sequence runs its first step at once, then resumes on the main thread in the
// frame its wait ends. It stops without resuming when its host component's object
// is destroyed or deactivated. A sequence may co_await another Co.
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

#include "platform/engine/coro.h"

namespace engine {

class Component;

enum class WaitKind : uint8_t {
  None,
  GameSeconds,
  RealSeconds,
  EndOfFrame,
  NextFrame,
  Until,
  GameTime,  // a moment of the game clock, kept: see WaitUntilGameTime
  RealTime,  // a moment of the real-time clock, kept: see WaitUntilRealTime
};

// Shared by every coroutine frame of one running sequence.
struct SequenceState {
  WaitKind kind = WaitKind::None;
  double until = 0.0;
  uint64_t setFrame = 0;
  std::function<bool()> predicate;
  coro::coroutine_handle<> leaf;
  // Set when `leaf` changed to a frame that must run in this same step (a sub-sequence
  // just started, or one just finished and its caller goes on). The runtime resumes
  // `leaf` again until a real wait leaves this false.
  bool stepOn = false;
  bool finished = false;
  std::exception_ptr error;
};

class Co {
 public:
  struct promise_type {
    SequenceState* state = nullptr;
    coro::coroutine_handle<> continuation;
    Co get_return_object() { return Co(coro::coroutine_handle<promise_type>::from_promise(*this)); }
    coro::suspend_always initial_suspend() noexcept { return {}; }
    // Frames hand control to each other through the runtime's resume loop rather than
    // by returning a handle from await_suspend: that form needs tail calls, which the web
    // build cannot count on (older mobile browsers lack WebAssembly tail calls). It also
    // keeps the native stack flat however many sub-sequences run in one step.
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
      void await_suspend(coro::coroutine_handle<promise_type> h) noexcept {
        auto& p = h.promise();
        if (!p.state) return;
        if (p.continuation) {
          p.state->leaf = p.continuation;
          p.state->stepOn = true;
        } else {
          p.state->finished = true;
        }
      }
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() {
      if (state) state->error = std::current_exception();
    }
  };
  using Handle = coro::coroutine_handle<promise_type>;

  Co() = default;
  explicit Co(Handle h) : h_(h) {}
  Co(Co&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Co& operator=(Co&& o) noexcept {
    if (this != &o) {
      if (h_) h_.destroy();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  ~Co() {
    if (h_) h_.destroy();
  }
  Handle release() { return std::exchange(h_, {}); }

  // Awaiting a sequence from another runs it as a sub-step of the same sequence.
  bool await_ready() const noexcept { return !h_ || h_.done(); }
  template <class P>
  void await_suspend(coro::coroutine_handle<P> parent) noexcept {
    SequenceState* state = parent.promise().state;
    h_.promise().state = state;
    h_.promise().continuation = parent;
    state->leaf = h_;
    state->stepOn = true;
  }
  void await_resume() const noexcept {}

 private:
  Handle h_;
};

namespace detail {
SequenceState& StateOf(Co::Handle h);
double GameNow();
double RealNow();
uint64_t FrameNow();

// Parks the sequence whose innermost frame is `h` until the runtime finds the wait
// `kind` due (at `until`, for the timed kinds); returns its state.
inline SequenceState& Park(Co::Handle h, WaitKind kind, double until = 0) {
  auto& s = StateOf(h);
  s.kind = kind;
  s.until = until;
  s.setFrame = FrameNow();
  s.leaf = h;
  return s;
}
}  // namespace detail

struct WaitGameTime {
  float seconds;
  explicit WaitGameTime(float s) : seconds(s) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(Co::Handle h) const {
    detail::Park(h, WaitKind::GameSeconds, detail::GameNow() + seconds);
  }
  void await_resume() const noexcept {}
};

struct WaitRealTime {
  float seconds;
  explicit WaitRealTime(float s) : seconds(s) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(Co::Handle h) const {
    detail::Park(h, WaitKind::RealSeconds, detail::RealNow() + seconds);
  }
  void await_resume() const noexcept {}
};

// Waits for a moment of the game clock (Runtime::time()), resuming at once when it has
// passed. The front-ends keep it: a paced one runs a frame when it falls due
// (Runtime::nextKeptRealtime) rather than at its next paced frame, so a sequence of
// these keeps to its own clock within the clock's resolution, whatever the frame rate.
// For the few moments a player waits on (the start-up's steps), not for gameplay.
struct WaitUntilGameTime {
  double until;
  explicit WaitUntilGameTime(double t) : until(t) {}
  bool await_ready() const noexcept { return detail::GameNow() >= until; }
  void await_suspend(Co::Handle h) const { detail::Park(h, WaitKind::GameTime, until); }
  void await_resume() const noexcept {}
};

// The same for a moment of the real-time clock (Runtime::realtime()), which the time
// scale does not stretch.
struct WaitUntilRealTime {
  double until;
  explicit WaitUntilRealTime(double t) : until(t) {}
  bool await_ready() const noexcept { return detail::RealNow() >= until; }
  void await_suspend(Co::Handle h) const { detail::Park(h, WaitKind::RealTime, until); }
  void await_resume() const noexcept {}
};

// Resumes after every Update and drawing of the current frame.
struct EndOfFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Co::Handle h) const { detail::Park(h, WaitKind::EndOfFrame); }
  void await_resume() const noexcept {}
};

// Resumes in the next frame, after the Updates.
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Co::Handle h) const { detail::Park(h, WaitKind::NextFrame); }
  void await_resume() const noexcept {}
};

// Checked once per frame after the Updates, from the next frame on.
//
// A predicate that captures anything with a destructor (a shared_ptr, a string) is made
// in a statement of its own and then awaited, never written inside the co_await:
//   auto loaded = [op] { return op->progress() >= 0.9f; };
//   co_await WaitUntil(loaded);
// GCC 12 destroys a capturing lambda written in a co_await operand once too often (clang
// does not), so a captured shared_ptr loses a count it never had and frees what it points
// to while others still hold it: a scene load freed under the runtime's list of loads.
struct WaitUntil {
  std::function<bool()> predicate;
  explicit WaitUntil(std::function<bool()> p) : predicate(std::move(p)) {}
  bool await_ready() const { return predicate(); }
  void await_suspend(Co::Handle h) { detail::Park(h, WaitKind::Until).predicate = std::move(predicate); }
  void await_resume() const noexcept {}
};

// Starts a sequence on `host`. Returns an id usable with StopSequence.
uint64_t StartSequence(Component& host, Co co);
void StopSequence(uint64_t id);
// Runs `action` once after `delaySeconds` of game time, hosted by `host`.
void Invoke(Component& host, std::function<void()> action, float delaySeconds);

}  // namespace engine
