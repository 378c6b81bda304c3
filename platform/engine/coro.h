#pragma once
// The one place that includes the coroutine header. The web toolchain's libc++
// only ships <experimental/coroutine>.
#if defined(__EMSCRIPTEN__) && !__has_include(<coroutine>)
#include <experimental/coroutine>
namespace engine::coro {
using std::experimental::coroutine_handle;
using std::experimental::noop_coroutine;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace engine::coro
#else
#include <coroutine>
namespace engine::coro {
using std::coroutine_handle;
using std::noop_coroutine;
using std::suspend_always;
using std::suspend_never;
}  // namespace engine::coro
#endif
