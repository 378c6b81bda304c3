// Picture decoding in the browser build, which has neither libspng nor libjpeg-turbo.
// Every picture first passes the shared checks (signature, every PNG chunk's length and
// checksum up to IEND, the claimed size within the limits, at most 16 MiB decoded), and
// here also: PNG image data that inflates no further than the picture, a JPEG that ends
// with its end marker. Then:
//   - DecodeImageAsync (downloads) hands the bytes to the browser's own decoder
//     (createImageBitmap), which must give exactly the size the header claimed; the
//     pixels are read back through an OffscreenCanvas into a buffer of that size;
//   - DecodeImageChecked (the game's own cached copy, which is always a PNG it wrote,
//     and runs where no browser decoder exists, such as the tests under node) uses stb.
#include <emscripten/emscripten.h>
#include <stb_image.h>

#include <memory>
#include <unordered_map>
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

// Every check before a decoder here; sets the claimed size.
std::string CheckForDecoder(std::string_view bytes, const ImageLimits& limits, ImageFormat* format, int* w,
                            int* h) {
  std::string why = CheckEncodedPicture(bytes, limits, format, w, h);
  if (why.empty() && *format == ImageFormat::Png) why = CheckImageDataLength(bytes);
  // A JPEG cut short decodes as if the rest were grey: it must end with its end marker.
  if (why.empty() && *format == ImageFormat::Jpeg && !bytes.ends_with(std::string_view("\xFF\xD9", 2)))
    why = "the JPEG file is truncated";
  return why;
}

struct PendingDecode {
  std::function<void(DecodeResult)> done;
  Picture picture;  // already its claimed size; the browser writes into it
};
std::unordered_map<int, PendingDecode>& Pending() {
  static std::unordered_map<int, PendingDecode> pending;
  return pending;
}
int g_nextDecode = 1;

void Deliver(std::function<void(DecodeResult)> done, DecodeResult r) {
  auto result = std::make_shared<DecodeResult>(std::move(r));
  MainThread::Post([done = std::move(done), result] {
    if (done) done(std::move(*result));
  });
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void tarvion_picture_decoded(int id, int ok) {
  auto it = Pending().find(id);
  if (it == Pending().end()) return;
  PendingDecode p = std::move(it->second);
  Pending().erase(it);
  DecodeResult r;
  if (ok) {
    r.picture = std::move(p.picture);
  } else {
    r.error = "the browser could not decode the picture, or it is not the size its header claims";
  }
  Deliver(std::move(p.done), std::move(r));
}

namespace {

// 1 when the browser took the picture (tarvion_picture_decoded follows), 0 when it has
// no decoder to give it to. HEAPU8 is read when the pixels arrive, as memory may have
// grown since the call.
// clang-format off
EM_JS(int, tarvion_browser_decode_picture,
      (int id, const char* data, int size, unsigned char* out, int width, int height), {
  if (typeof createImageBitmap != 'function' || typeof OffscreenCanvas != 'function') return 0;
  var bytes = HEAPU8.slice(data, data + size);
  createImageBitmap(new Blob([bytes]), {premultiplyAlpha: 'none', colorSpaceConversion: 'none'})
    .then(function(bitmap) {
      var ok = bitmap.width == width && bitmap.height == height;
      if (ok) {
        var canvas = new OffscreenCanvas(width, height);
        var g = canvas.getContext('2d');
        g.drawImage(bitmap, 0, 0);
        HEAPU8.set(g.getImageData(0, 0, width, height).data, out);
      }
      bitmap.close();
      return ok;
    })
    .then(function(ok) { _tarvion_picture_decoded(id, ok ? 1 : 0); },
          function() { _tarvion_picture_decoded(id, 0); });
  return 1;
});
// clang-format on

}  // namespace

DecodeResult DecodeImageChecked(std::string_view bytes, const ImageLimits& limits) {
  DecodeResult r;
  ImageFormat format = ImageFormat::Unknown;
  int w = 0, h = 0;
  r.error = CheckForDecoder(bytes, limits, &format, &w, &h);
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
  DecodeResult checked;
  ImageFormat format = ImageFormat::Unknown;
  int w = 0, h = 0;
  checked.error = CheckForDecoder(bytes, limits, &format, &w, &h);
  if (checked.error.empty()) {
    const int id = g_nextDecode++;
    PendingDecode& p = Pending()[id];
    p.done = done;
    p.picture.width = w;
    p.picture.height = h;
    p.picture.rgba.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    if (tarvion_browser_decode_picture(id, bytes.data(), static_cast<int>(bytes.size()),
                                       p.picture.rgba.data(), w, h))
      return;
    Pending().erase(id);  // no browser decoder here (node): the checked one above
    checked = DecodeImageChecked(bytes, limits);
  }
  Deliver(std::move(done), std::move(checked));
}

}  // namespace engine
