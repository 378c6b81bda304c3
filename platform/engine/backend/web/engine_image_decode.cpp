// Picture decoding in the browser build, which has neither libspng nor libjpeg-turbo.
// Every picture first passes the shared checks (signature, every PNG chunk's length and
// checksum up to IEND, the claimed size within the limits, at most 16 MiB decoded), so
// the decoder below only sees a whole PNG or JPEG of an allowed size.
#include <stb_image.h>

#include <memory>
#include <vector>

#include "platform/engine/dispatcher.h"
#include "platform/engine/image.h"

namespace engine {
namespace {

// The image data may not inflate past the picture: stb's inflater writes into a buffer
// one byte longer than the picture needs and fails when the stream would overrun it.
std::string CheckImageDataLength(std::string_view png) {
  std::string stream;
  for (size_t at = kPngSignature.size(); at + 12 <= png.size();) {
    uint32_t length = PngChunkLength(png, at);
    if (png.substr(at + 4, 4) == "IDAT") stream.append(png.substr(at + 8, length));
    at += 12 + length;
  }
  const uint64_t expected = PngFilteredLength(png);
  std::vector<char> out(static_cast<size_t>(expected) + 1);
  int n = stbi_zlib_decode_buffer(out.data(), static_cast<int>(out.size()), stream.data(),
                                  static_cast<int>(stream.size()));
  if (n < 0 || static_cast<uint64_t>(n) > expected)
    return "the PNG image data is damaged or inflates past the picture's size";
  return "";
}

}  // namespace

DecodeResult DecodeImageChecked(std::string_view bytes, const ImageLimits& limits) {
  DecodeResult r;
  ImageFormat format = ImageFormat::Unknown;
  int w = 0, h = 0;
  r.error = CheckEncodedPicture(bytes, limits, &format, &w, &h);
  if (r.error.empty() && format == ImageFormat::Png) r.error = CheckImageDataLength(bytes);
  // stb reads a JPEG cut short as if the rest were grey: a JPEG must end with its end marker.
  if (r.error.empty() && format == ImageFormat::Jpeg && !bytes.ends_with(std::string_view("\xFF\xD9", 2)))
    r.error = "the JPEG file is truncated";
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
