#pragma once
// [SECTION] Tweens: move a value to a target over a duration with an ease, a delay and a
// completion callback. A thin layer over tweeny (it supplies the easing curves and the
// interpolation); this layer adds the clock, the targets and the lifetime.
//
//   tween::LocalMoveY(shine, 120.0f, 0.8f)
//       .SetEase(tween::Ease::Linear)
//       .SetDelay(2.0f)
//       .OnComplete([] { ... });
//
// Contract:
// - Tweens run on game time (deltaTime x timeScale) unless SetUnscaled(true).
// - The start value is read when the delay has passed, so a tween starts from wherever
//   its target is at that moment. Positions are not snapped to whole units.
// - Each frame, in the Update of a hidden long-lived runner object (created on first use),
//   every tween sets its value for the current time; at the end it sets exactly the
//   target value, is removed, then calls its completion callback (which may start a new
//   tween). A tween whose target object is destroyed is dropped without its callback.
// - Time is measured from the moment the tween is created, as a WaitGameTime is.
#include <cstdint>
#include <functional>

#include "platform/engine/object.h"

namespace tween {

enum class Ease {
  Linear,
  InQuad,
  OutQuad,
  InOutQuad,
  InCubic,
  OutCubic,
  InOutCubic,
  InSine,
  OutSine,
  InOutSine,
  InExpo,
  OutExpo,
  InOutExpo,
  InBack,
  OutBack,
  InOutBack,
  OutBounce,
  OutElastic,
};

enum class Axis { X, Y, Z };

// Refers to one tween; inert once it has completed or been killed.
class Handle {
 public:
  Handle() = default;
  explicit Handle(uint64_t id) : id_(id) {}
  Handle& SetEase(Ease ease);
  // Seconds to wait before moving.
  Handle& SetDelay(float seconds);
  Handle& OnComplete(std::function<void()> fn);
  // Real time instead of game time (keeps running while the game is paused).
  Handle& SetUnscaled(bool unscaled = true);
  // Stops the tween where it is; with `complete`, jumps to the end and calls its callback.
  void Kill(bool complete = false);
  bool active() const;
  explicit operator bool() const { return active(); }
  uint64_t id() const { return id_; }

 private:
  uint64_t id_ = 0;
};

// Moves `target`'s local position along `axis` to `to` over `duration` seconds.
Handle LocalMove(engine::Object& target, Axis axis, float to, float duration);
inline Handle LocalMoveX(engine::Object& t, float to, float duration) {
  return LocalMove(t, Axis::X, to, duration);
}
inline Handle LocalMoveY(engine::Object& t, float to, float duration) {
  return LocalMove(t, Axis::Y, to, duration);
}
inline Handle LocalMoveZ(engine::Object& t, float to, float duration) {
  return LocalMove(t, Axis::Z, to, duration);
}

// Any float: `get` reads the start value, `set` receives each step. With `link`, the
// tween dies with that object.
Handle To(std::function<float()> get, std::function<void(float)> set, float to, float duration,
          engine::ObjectRef link = {});

// Kills every tween whose target (or link) is `object`.
void KillTweensOf(const engine::Object& object);
void KillAll();
size_t ActiveCount();

// Ticks the tweens; lives on the hidden runner object.
class Runner : public engine::Component {
 public:
  void Update() override;
  void OnDestroy() override;
};

// Advances every tween to the current time (the runner calls this once per frame).
void TickAll();

}  // namespace tween
