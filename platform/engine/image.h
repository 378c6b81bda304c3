#pragma once
// [SECTION] Pictures in memory: decoding outside PNG/JPEG within limits, encoding PNG.
//
//   engine::ImageLimits limits{.maxBytes = 4 << 20, .maxWidth = 2048, .maxHeight = 2048};
//   if (auto pic = engine::DecodeImage(bytes, limits)) Use(pic->width, pic->rgba);
//
// Decoding is meant for outside data (a downloaded picture, a file in the app-data
// folder). In order, before any pixel is decoded:
//   - the first bytes must be a PNG or a JPEG signature; nothing else is tried;
//   - a PNG's chunks are walked: every length must fit in the file, every CRC must
//     match, IHDR comes first and IEND ends the file (a truncated file is refused);
//   - the size the header claims must fit the limits, and width x height x 4 (the
//     decoded picture) at most maxPixelBytes.
// Then PNG goes to libspng (chunk, cache and memory limits) and JPEG to libjpeg-turbo
// (working-memory cap, corrupt data refused rather than patched). No decode allocates
// more than the decoded picture and a bounded working set, whatever the input claims or
// inflates to. The game's own packaged pictures are read by the renderer, not here.
// Pure functions, any thread.
#include <cstddef>
#include <cstdint>
#include <functional>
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

// The decoded picture may take at most this much (width x height x 4).
inline constexpr size_t kMaxDecodedPictureBytes = size_t{16} << 20;

struct ImageLimits {
  size_t maxBytes = size_t{16} << 20;  // encoded size
  int maxWidth = 8192;                 // pixels
  int maxHeight = 8192;
  size_t maxPixelBytes = kMaxDecodedPictureBytes;  // width x height x 4, never above kMaxDecodedPictureBytes
};

struct DecodeResult {
  std::optional<Picture> picture;
  std::string error;  // "" on success; otherwise why the bytes were refused, fit for a log line
};

enum class ImageFormat { Unknown, Png, Jpeg };
// The format the first bytes announce (the signature alone, nothing decoded).
ImageFormat SniffImageFormat(std::string_view bytes);

// Decodes PNG or JPEG bytes into 8-bit RGBA, on the calling thread. Fails, with a
// reason, on anything outside the checks above or that the decoder refuses.
DecodeResult DecodeImageChecked(std::string_view bytes, const ImageLimits& limits = {});
inline std::optional<Picture> DecodeImage(std::string_view bytes, const ImageLimits& limits = {}) {
  return DecodeImageChecked(bytes, limits).picture;
}

// The same checks and decode away from the main thread; `done` runs later on the main
// thread, at a dispatcher drain. Natively a worker runs DecodeImageChecked; in the
// browser its own decoder does the work, after the same signature, chunk and size checks.
void DecodeImageAsync(std::string bytes, const ImageLimits& limits, std::function<void(DecodeResult)> done);

// The checks that come before any decoder (signature, PNG chunk walk, claimed size):
// "" when the bytes may be handed to one, otherwise the reason. Sets the claimed size.
std::string CheckEncodedPicture(std::string_view bytes, const ImageLimits& limits, ImageFormat* format,
                                int* width, int* height);
// For a PNG that passed those checks: the length of its image data once inflated, the
// filter byte of every row and every Adam7 pass included, and the length field of the
// chunk at `at`. A stream that inflates past the first is refused by every decoder.
uint64_t PngFilteredLength(std::string_view png);
uint32_t PngChunkLength(std::string_view png, size_t at);
// "" when a picture of w x h fits `limits`, otherwise the reason.
std::string CheckPictureSize(int64_t width, int64_t height, const ImageLimits& limits);

// Encodes a picture as PNG. "" when the picture is empty or inconsistent.
std::string EncodePng(const Picture& picture);
// The same for `width` x `height` pixels of 4 bytes, top row first.
std::string EncodePng(int width, int height, const uint8_t* rgba);

// The eight bytes every PNG file starts with.
inline constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

}  // namespace engine
