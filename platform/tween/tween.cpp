/*
 * Keeps the tweens in one registry and places each by clock time, not by summing frame steps. A
 * new tween is stamped with the current game time and appended; its handle then finds it by id to
 * adjust it. The hidden runner's update advances the tweens, calls back those that finish, and
 * sweeps out the dead ones afterwards. Killing only marks a tween dead, so a callback can kill
 * others without shifting the list under the loop.
 */
#include "platform/tween/tween.h"

#include <tweeny/tweeny.h>

#include <algorithm>
#include <cstdint>  // tweeny needs it first
#include <memory>
#include <vector>

#include "platform/engine/runtime.h"

namespace tween {
namespace {

// tweeny supplies the easing curves. Its own tween object keeps time in 16-bit units
// (whole steps of a duration), so the progress is computed here as a float and handed
// straight to the curve: no snapping, at any duration.
using Curve = float (*)(float progress, float from, float to);

// `from` and `curve` hold nothing useful until `begun` is set, which happens on the first tick
// after the delay.
struct Tween {
  uint64_t id = 0;
  std::function<float()> get;
  std::function<void(float)> set;
  float to = 0.0f;
  float duration = 0.0f;
  float delay = 0.0f;
  Ease ease = Ease::Linear;
  bool unscaled = false;
  double created = 0.0;  // game or real time, per `unscaled`, when made
  bool begun = false;
  engine::ObjectRef link;
  bool linked = false;
  std::function<void()> onComplete;
  Curve curve = nullptr;
  float from = 0.0f;
  bool dead = false;
};

// Tweens are held by pointer so that each keeps its address when a callback starts another and the
// vector grows. The first id is 1, which leaves 0 to the default handle, matching no tween.
struct Registry {
  std::vector<std::unique_ptr<Tween>> tweens;
  uint64_t nextId = 0;
  engine::ObjectRef runner;
};

Registry& R() {
  static Registry r;
  return r;
}

double Now(bool unscaled) {
  auto& rt = engine::Runtime::Current();
  return unscaled ? rt.realtime() : rt.time();
}

// A dead tween counts as missing even before the sweep removes it, so its handle goes inert at
// once.
Tween* Find(uint64_t id) {
  for (auto& t : R().tweens)
    if (t->id == id && !t->dead) return t.get();
  return nullptr;
}

void EnsureRunner() {
  auto& r = R();
  if (r.runner) return;
  // A runner from an earlier runtime is gone with it, and so are its tweens' targets.
  r.tweens.clear();
  auto& rt = engine::Runtime::Current();
  auto& obj = rt.CreateObject("~TweenRunner");
  rt.KeepAcrossScenes(obj);
  obj.AddComponent<Runner>();
  r.runner = obj;
}

#define TWEEN_CURVE(name) [](float p, float a, float b) { return tweeny::easing::name.run(p, a, b); }
Curve CurveOf(Ease e) {
  switch (e) {
    case Ease::Linear:
      return TWEEN_CURVE(linear);
    case Ease::InQuad:
      return TWEEN_CURVE(quadraticIn);
    case Ease::OutQuad:
      return TWEEN_CURVE(quadraticOut);
    case Ease::InOutQuad:
      return TWEEN_CURVE(quadraticInOut);
    case Ease::InCubic:
      return TWEEN_CURVE(cubicIn);
    case Ease::OutCubic:
      return TWEEN_CURVE(cubicOut);
    case Ease::InOutCubic:
      return TWEEN_CURVE(cubicInOut);
    case Ease::InSine:
      return TWEEN_CURVE(sinusoidalIn);
    case Ease::OutSine:
      return TWEEN_CURVE(sinusoidalOut);
    case Ease::InOutSine:
      return TWEEN_CURVE(sinusoidalInOut);
    case Ease::InExpo:
      return TWEEN_CURVE(exponentialIn);
    case Ease::OutExpo:
      return TWEEN_CURVE(exponentialOut);
    case Ease::InOutExpo:
      return TWEEN_CURVE(exponentialInOut);
    case Ease::InBack:
      return TWEEN_CURVE(backIn);
    case Ease::OutBack:
      return TWEEN_CURVE(backOut);
    case Ease::InOutBack:
      return TWEEN_CURVE(backInOut);
    case Ease::OutBounce:
      return TWEEN_CURVE(bounceOut);
    case Ease::OutElastic:
      return TWEEN_CURVE(elasticOut);
  }
  return TWEEN_CURVE(linear);
}
#undef TWEEN_CURVE

// Advances one tween; returns true when it has finished (value set to the end).
bool Advance(Tween& t) {
  // Checked before the getter or setter is called, because those made by LocalMove dereference the
  // target.
  if (t.linked && !t.link) {
    t.dead = true;
    return false;
  }
  // Created at 10 with a delay of 2 and a duration of 0.8, a tween at time 12.2 has elapsed 0.2,
  // so its progress is 0.25; a linear move from 0 to 120 is then at 30.
  double elapsed = Now(t.unscaled) - t.created - static_cast<double>(t.delay);
  if (elapsed < 0.0) return false;
  if (!t.begun) {
    t.begun = true;
    t.from = t.get();
    t.curve = CurveOf(t.ease);
  }
  // A zero or negative duration ends here on the first tick after the delay, before the division
  // below. Setting `to` directly makes the end exact, whatever the curve would return.
  if (t.duration <= 0.0f || elapsed >= static_cast<double>(t.duration)) {
    t.set(t.to);
    return true;
  }
  t.set(t.curve(static_cast<float>(elapsed / static_cast<double>(t.duration)), t.from, t.to));
  return false;
}

Handle Make(std::unique_ptr<Tween> t) {
  EnsureRunner();
  auto& r = R();
  t->id = ++r.nextId;
  // Game time matches the default of `unscaled`; SetUnscaled moves this stamp when the clock
  // changes.
  t->created = Now(false);
  uint64_t id = t->id;
  r.tweens.push_back(std::move(t));
  return Handle(id);
}

void Sweep() {
  auto& v = R().tweens;
  v.erase(std::remove_if(v.begin(), v.end(), [](auto& t) { return t->dead; }), v.end());
}

}  // namespace

Handle& Handle::SetEase(Ease ease) {
  // Ignored once begun, as the curve has been chosen by then.
  if (auto* t = Find(id_); t && !t->begun) t->ease = ease;
  return *this;
}

Handle& Handle::SetDelay(float seconds) {
  if (auto* t = Find(id_)) t->delay = seconds < 0.0f ? 0.0f : seconds;
  return *this;
}

Handle& Handle::OnComplete(std::function<void()> fn) {
  if (auto* t = Find(id_)) t->onComplete = std::move(fn);
  return *this;
}

Handle& Handle::SetUnscaled(bool unscaled) {
  if (auto* t = Find(id_); t && t->unscaled != unscaled) {
    // Keep the time already waited on the new clock.
    double waited = Now(t->unscaled) - t->created;
    // Created at game time 10 and switched at 12, a tween has waited 2 seconds; if real time is
    // then 50, `created` becomes 48.
    t->unscaled = unscaled;
    t->created = Now(unscaled) - waited;
  }
  return *this;
}

void Handle::Kill(bool complete) {
  Tween* t = Find(id_);
  if (!t) return;
  // Marked first, so a setter or callback that kills the same tween again finds nothing and cannot
  // complete it twice.
  t->dead = true;
  if (complete) {
    if (!t->linked || t->link) t->set(t->to);
    if (auto cb = std::move(t->onComplete)) cb();
  }
}

bool Handle::active() const {
  return Find(id_) != nullptr;
}

Handle LocalMove(engine::Object& target, Axis axis, float to, float duration) {
  engine::ObjectRef ref(target);
  int i = static_cast<int>(axis);
  return To([ref, i] { return ref->transform().localPosition[i]; },
            [ref, i](float v) { ref->transform().localPosition[i] = v; }, to, duration, ref);
}

Handle To(std::function<float()> get, std::function<void(float)> set, float to, float duration,
          engine::ObjectRef link) {
  auto t = std::make_unique<Tween>();
  t->get = std::move(get);
  t->set = std::move(set);
  t->to = to;
  t->duration = duration;
  // Remembers that a link was given, so that an empty `link` later means a destroyed object, not a
  // tween that never had one.
  t->linked = static_cast<bool>(link);
  t->link = link;
  return Make(std::move(t));
}

void KillTweensOf(const engine::Object& object) {
  for (auto& t : R().tweens)
    if (t->linked && t->link.get() == &object) t->dead = true;
}

void KillAll() {
  for (auto& t : R().tweens) t->dead = true;
}

size_t ActiveCount() {
  size_t n = 0;
  for (auto& t : R().tweens) n += !t->dead;
  return n;
}

void TickAll() {
  auto& v = R().tweens;
  // Tweens started by callbacks wait for the next frame.
  size_t count = v.size();
  for (size_t i = 0; i < count; ++i) {
    Tween& t = *v[i];
    if (t.dead) continue;
    if (Advance(t)) {
      // Dead before the callback runs, so its handle already reads as inactive there.
      t.dead = true;
      if (auto cb = std::move(t.onComplete)) cb();
    }
  }
  Sweep();
}

void Runner::Update() {
  TickAll();
}

void Runner::OnDestroy() {
  auto& r = R();
  // A runner that has been replaced must leave the tweens of the newer one alone.
  if (r.runner.get() == &object() || !r.runner) r.tweens.clear();
}

}  // namespace tween
