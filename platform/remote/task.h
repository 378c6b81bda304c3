#pragma once
// [SECTION] Tasks: the asynchronous results of the remote services.
//
//   client->FetchAsync(0).ContinueWithOnMainThread([](remote::Task<void> t) { ... });
//
// A task completes once, either with a result or faulted with an error text. Its
// continuations are handed on when it completes (or at once, if it already has):
//   ContinueWith              runs on a worker thread: touch no game state there
//   ContinueWithOnMainThread  runs on the main thread, at the next dispatcher drain
// Both return a task that completes after the continuation has run.
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/engine/dispatcher.h"

namespace remote {

template <class T>
class Task;
template <class T>
class TaskCompletionSource;

namespace detail {
template <class T>
using ValueOf = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <class T>
struct TaskState {
  std::mutex mu;
  bool completed = false;
  bool faulted = false;
  std::string error;
  ValueOf<T> value{};
  std::vector<std::function<void()>> continuations;
};
}  // namespace detail

template <class T>
class Task {
 public:
  using Value = detail::ValueOf<T>;
  Task() = default;  // an empty task: never completes

  bool IsCompleted() const {
    if (!s_) return false;
    std::lock_guard lock(s_->mu);
    return s_->completed;
  }
  bool IsFaulted() const {
    if (!s_) return false;
    std::lock_guard lock(s_->mu);
    return s_->faulted;
  }
  // The result; a value-initialised one until the task has completed without fault.
  Value Result() const {
    if (!s_) return Value{};
    std::lock_guard lock(s_->mu);
    return s_->value;
  }
  std::string Error() const {
    if (!s_) return "";
    std::lock_guard lock(s_->mu);
    return s_->error;
  }

  Task<void> ContinueWith(std::function<void(Task<T>)> fn) const {
    return Then(std::move(fn), [](std::function<void()> run) { engine::Workers::Run(std::move(run)); });
  }
  Task<void> ContinueWithOnMainThread(std::function<void(Task<T>)> fn) const {
    return Then(std::move(fn), [](std::function<void()> run) { engine::MainThread::Post(std::move(run)); });
  }

 private:
  friend class TaskCompletionSource<T>;
  template <class U>
  friend class Task;
  explicit Task(std::shared_ptr<detail::TaskState<T>> s) : s_(std::move(s)) {}

  template <class Dispatch>
  Task<void> Then(std::function<void(Task<T>)> fn, Dispatch dispatch) const;

  std::shared_ptr<detail::TaskState<T>> s_;
};

// The producer's side of a task. Completing a second time is ignored.
template <class T>
class TaskCompletionSource {
 public:
  using Value = detail::ValueOf<T>;
  TaskCompletionSource() : s_(std::make_shared<detail::TaskState<T>>()) {}
  Task<T> GetTask() const { return Task<T>(s_); }

  bool SetResult(Value v = Value{}) { return Finish(false, std::move(v), ""); }
  bool SetException(std::string error) { return Finish(true, Value{}, std::move(error)); }

 private:
  bool Finish(bool faulted, Value v, std::string error) {
    std::vector<std::function<void()>> run;
    {
      std::lock_guard lock(s_->mu);
      if (s_->completed) return false;
      s_->completed = true;
      s_->faulted = faulted;
      s_->value = std::move(v);
      s_->error = std::move(error);
      run.swap(s_->continuations);
    }
    for (auto& r : run) r();
    return true;
  }
  std::shared_ptr<detail::TaskState<T>> s_;
};

template <class T>
template <class Dispatch>
Task<void> Task<T>::Then(std::function<void(Task<T>)> fn, Dispatch dispatch) const {
  TaskCompletionSource<void> next;
  if (!s_) return next.GetTask();
  // The task's own state keeps the continuation until it completes, so the
  // continuation holds that state weakly: a task that never completes (its source
  // dropped) then goes with what it captured, instead of keeping itself alive.
  // When it does complete its source still holds the state.
  std::weak_ptr<detail::TaskState<T>> state = s_;
  auto handOn = [state, fn = std::move(fn), next, dispatch]() mutable {
    auto held = state.lock();
    if (!held) return;
    dispatch([self = Task<T>(std::move(held)), fn = std::move(fn), next]() mutable {
      try {
        if (fn) fn(self);
        next.SetResult();
      } catch (const std::exception& e) {
        next.SetException(e.what());
      } catch (...) {
        next.SetException("unknown error in a continuation");
      }
    });
  };
  bool already;
  {
    std::lock_guard lock(s_->mu);
    already = s_->completed;
    if (!already) s_->continuations.emplace_back(handOn);
  }
  if (already) handOn();
  return next.GetTask();
}

}  // namespace remote
