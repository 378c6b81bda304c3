// PNG encoding in the browser build, which has no libspng: stb_image_write.
#include <stb_image_write.h>

#include "platform/engine/image.h"

namespace engine {
namespace {
void AppendBytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}
}  // namespace

std::string EncodePng(int width, int height, const uint8_t* rgba) {
  if (width <= 0 || height <= 0 || !rgba) return {};
  std::string out;
  if (!stbi_write_png_to_func(AppendBytes, &out, width, height, 4, rgba, width * 4)) return {};
  return out;
}

}  // namespace engine
