// Stored time stamps ("LastAdViewedTime"): any text, in any of the accepted forms.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/engine/timestamp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto t = engine::ParseTimestamp(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!t) return 0;
  // What was read is a real date and time, and the invariant form reads back the same.
  if (!engine::IsValidCivil(*t)) std::abort();
  auto back = engine::ParseTimestamp(engine::FormatTimestamp(*t));
  if (!back || !(*back == *t)) std::abort();
  return 0;
}
