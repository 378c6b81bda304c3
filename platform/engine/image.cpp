/*
 * Decodes PNG or JPEG bytes into RGBA pixels and writes such pixels back as PNG. Decoding runs
 * from the cheapest check to the costliest: encoded size, then the header's dimensions, then the
 * full decode, and the first failure returns its reason with no picture. Encoding collects
 * stb_image_write's output in a string through a callback.
 */
#include "platform/engine/image.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <limits>

namespace engine {
namespace {

void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::string*>(context);
  if (size > 0) out->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

}  // namespace

DecodeResult DecodeImageChecked(std::string_view bytes, const ImageLimits& limits) {
  DecodeResult r;
  if (bytes.empty()) {
    r.error = "no picture data";
    return r;
  }
  // stb_image takes the length as an int, so the second test keeps the cast below from wrapping.
  if (bytes.size() > limits.maxBytes || bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    r.error = "the picture is larger than " + std::to_string(limits.maxBytes) + " bytes";
    return r;
  }
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int len = static_cast<int>(bytes.size());
  int w = 0, h = 0, channels = 0;
  // The header alone: refuse a picture that claims more pixels than allowed before
  // stb_image allocates them.
  if (!stbi_info_from_memory(data, len, &w, &h, &channels)) {
    r.error = "not a PNG or JPEG picture";
    return r;
  }
  if (w <= 0 || h <= 0 || w > limits.maxWidth || h > limits.maxHeight) {
    r.error = "the picture is " + std::to_string(w) + " x " + std::to_string(h) + ", over " +
              std::to_string(limits.maxWidth) + " x " + std::to_string(limits.maxHeight);
    return r;
  }
  // Asking for 4 channels makes the buffer w x h x 4 bytes whatever the file holds; channels still
  // reports the file's own count.
  stbi_uc* pixels = stbi_load_from_memory(data, len, &w, &h, &channels, 4);
  if (!pixels) {
    const char* why = stbi_failure_reason();
    r.error = std::string("the picture could not be decoded: ") + (why ? why : "unknown reason");
    return r;
  }
  Picture pic;
  pic.width = w;
  pic.height = h;
  pic.rgba.assign(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  stbi_image_free(pixels);
  r.picture = std::move(pic);
  return r;
}

std::string EncodePng(const Picture& picture) {
  // The encoder reads height rows of width * 4 bytes, so a shorter buffer would be read past its
  // end.
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.rgba.size() != static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 4)
    return {};
  std::string out;
  int ok = stbi_write_png_to_func(AppendBytes, &out, picture.width, picture.height, 4, picture.rgba.data(),
                                  picture.width * 4);
  if (!ok) return {};
  return out;
}

}  // namespace engine
