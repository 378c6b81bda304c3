// Picture decoding in the browser build, which has neither libspng nor libjpeg-turbo.
// Every picture first passes the shared checks (signature, every PNG chunk's length and
// checksum up to IEND, the claimed size within the limits, at most 16 MiB decoded), so
// the decoder below only sees a whole PNG or JPEG of an allowed size.
#include <stb_image.h>

#include <memory>

#include "platform/engine/dispatcher.h"
#include "platform/engine/image.h"

namespace engine {

DecodeResult DecodeImageChecked(std::string_view bytes, const ImageLimits& limits) {
  DecodeResult r;
  ImageFormat format = ImageFormat::Unknown;
  int w = 0, h = 0;
  r.error = CheckEncodedPicture(bytes, limits, &format, &w, &h);
  if (!r.error.empty()) return r;
  int dw = 0, dh = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                          static_cast<int>(bytes.size()), &dw, &dh, &channels, 4);
  if (!pixels || dw != w || dh != h) {
    if (pixels) stbi_image_free(pixels);
    r.error = "the picture could not be decoded";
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

void DecodeImageAsync(std::string bytes, const ImageLimits& limits, std::function<void(DecodeResult)> done) {
  auto result = std::make_shared<DecodeResult>(DecodeImageChecked(bytes, limits));
  MainThread::Post([done = std::move(done), result] {
    if (done) done(std::move(*result));
  });
}

}  // namespace engine
