#pragma once
// [SECTION] Pictures in memory: decoding PNG/JPEG (stb_image) and encoding PNG
// (stb_image_write).
//
//   engine::ImageLimits limits{.maxBytes = 4 << 20, .maxWidth = 2048, .maxHeight = 2048};
//   if (auto pic = engine::DecodeImage(bytes, limits)) Use(pic->width, pic->rgba);
//
// Decoding is meant for outside data: the size of the encoded bytes and the picture's
// dimensions are checked before any pixel is decoded, so a small file that claims a
// huge picture is refused without allocating it. Pure functions, any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width x height x 4 bytes, top row first
};

struct ImageLimits {
  size_t maxBytes = size_t{16} << 20;  // encoded size
  int maxWidth = 8192;                 // pixels
  int maxHeight = 8192;
};

struct DecodeResult {
  std::optional<Picture> picture;
  std::string error;  // "" on success; otherwise why the bytes were refused, fit for a log line
};

// Decodes PNG or JPEG bytes into 8-bit RGBA. Fails (with a reason) on an empty or
// oversized input, dimensions over the limits, or content stb_image cannot read.
DecodeResult DecodeImageChecked(std::string_view bytes, const ImageLimits& limits = {});
inline std::optional<Picture> DecodeImage(std::string_view bytes, const ImageLimits& limits = {}) {
  return DecodeImageChecked(bytes, limits).picture;
}

// Encodes a picture as PNG. "" when the picture is empty or inconsistent.
std::string EncodePng(const Picture& picture);

// The eight bytes every PNG file starts with.
inline constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

}  // namespace engine
