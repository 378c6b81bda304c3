// Outside pictures (the promotion picture, the cached copy): any bytes, within the
// promotion's limits. Seeds: fuzz/make_image_seeds.py.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/engine/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const engine::ImageLimits limits{size_t{4} << 20, 2048, 2048};
  auto r = engine::DecodeImageChecked(std::string_view(reinterpret_cast<const char*>(data), size), limits);
  if (!r.picture) {
    if (r.error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  // What was decoded fits the limits and is exactly width x height x 4 bytes.
  const auto& p = *r.picture;
  if (p.width <= 0 || p.height <= 0 || p.width > limits.maxWidth || p.height > limits.maxHeight) std::abort();
  if (p.rgba.size() != static_cast<size_t>(p.width) * p.height * 4 || p.rgba.size() > limits.maxPixelBytes)
    std::abort();
  return 0;
}
