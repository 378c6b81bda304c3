// PNG encoding with libspng: zlib's fastest level and the Up filter, which for the
// game's pictures (screenshots, the cached promotion picture) makes files a little larger
// than a thorough search would, in a fraction of the time (a 1280x720 frame in a few
// milliseconds, where stb_image_write's own deflate took about 50).
#include <spng.h>

#include <cstdlib>
#include <memory>

#include "platform/engine/image.h"

namespace engine {

std::string EncodePng(int width, int height, const uint8_t* rgba) {
  if (width <= 0 || height <= 0 || !rgba) return {};
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  if (!ctx) return {};
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
  spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(width);
  ihdr.height = static_cast<uint32_t>(height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (spng_set_ihdr(ctx.get(), &ihdr) != 0) return {};
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  if (spng_encode_image(ctx.get(), rgba, bytes, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0) return {};
  size_t size = 0;
  int error = 0;
  void* png = spng_get_png_buffer(ctx.get(), &size, &error);
  if (!png || error != 0) {
    std::free(png);
    return {};
  }
  std::string out(static_cast<const char*>(png), size);
  std::free(png);
  return out;
}

}  // namespace engine
