#pragma once
// engine::BitCast: std::bit_cast for every toolchain we build with. The web toolchain's
// libc++ has no std::bit_cast; GCC (11 on) and clang both provide the builtin it is made of.
#include <type_traits>

namespace engine {

// Reinterprets the bytes of `from` as a To of the same size (float <-> uint32_t for the
// store's exact float round trip). Usable in constant expressions.
template <class To, class From>
requires(sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<To> &&
         std::is_trivially_copyable_v<From>) constexpr To BitCast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}

}  // namespace engine
