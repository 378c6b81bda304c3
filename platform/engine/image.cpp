// The checks every picture decoder shares (signature, PNG chunk walk, claimed size) and
// PNG encoding. The decoders themselves: image_decode.cpp natively, the browser's on the web.
#include "platform/engine/image.h"

#include <algorithm>
#include <array>
#include <limits>

namespace engine {
namespace {

// Judges a picture from its encoded bytes, before any pixel is decoded, and reports a refusal as
// text, with an empty string meaning accepted. CheckEncodedPicture leads the way through: the byte
// limit, the signature, a walk over PNG chunks or JPEG markers that picks up the claimed size,
// then the limits on that size. The byte readers do not check bounds, so the walks prove a length
// before they read.
uint32_t Be32(std::string_view b, size_t at) {
  auto u = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])); };
  return u(0) << 24 | u(1) << 16 | u(2) << 8 | u(3);
}
uint32_t Be16(std::string_view b, size_t at) {
  auto u = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])); };
  return u(0) << 8 | u(1);
}

// The CRC-32 PNG chunks carry (polynomial 0xEDB88320), over the chunk type and data.
uint32_t Crc32(std::string_view data) {
  // Built once, on the first call. Entry n is the byte n put through eight shift steps, so the
  // loop below can take a whole byte at a time.
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char ch : data) c = table[(c ^ ch) & 0xff] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Every chunk from the signature to IEND: lengths within the file, CRCs matching, IHDR
// first, at least one IDAT, nothing after IEND.
std::string WalkPng(std::string_view b, int* width, int* height) {
  size_t at = kPngSignature.size();
  bool sawIdat = false;
  for (int index = 0;; ++index) {
    // The smallest chunk has 12 bytes: length, type and checksum around no data. The signature was
    // matched before the call and at never passes the end, so the subtraction cannot wrap.
    if (b.size() - at < 12) return "the PNG file is truncated";
    uint32_t length = Be32(b, at);
    if (length > b.size() - at - 12) return "a PNG chunk is longer than the file (truncated or damaged)";
    std::string_view type = b.substr(at + 4, 4);
    std::string_view data = b.substr(at + 8, length);
    if (Crc32(b.substr(at + 4, 4 + length)) != Be32(b, at + 8 + length))
      return "a PNG chunk's checksum does not match (" + std::string(type) + ")";
    if (index == 0) {
      // The size is read only from a header of exactly 13 bytes. A claim above INT_MAX is cut to
      // it, so it cannot turn negative.
      if (type != "IHDR" || length != 13) return "the PNG file does not start with its header";
      *width = static_cast<int>(std::min<uint32_t>(Be32(data, 0), std::numeric_limits<int>::max()));
      *height = static_cast<int>(std::min<uint32_t>(Be32(data, 4), std::numeric_limits<int>::max()));
    } else if (type == "IHDR") {
      return "the PNG file has a second header";
    }
    sawIdat = sawIdat || type == "IDAT";
    // The 13-byte header takes 25 bytes, so the second chunk starts at 8 + 25 = 33. The 32-bit sum
    // cannot wrap, because CheckEncodedPicture refuses files over INT_MAX bytes.
    at += 12 + length;
    if (type == "IEND") {
      if (!sawIdat) return "the PNG file has no image data";
      if (at != b.size()) return "the PNG file goes on after its end";
      return "";
    }
  }
}

// The JPEG markers up to the frame header, for the claimed size.
std::string WalkJpeg(std::string_view b, int* width, int* height) {
  size_t at = 2;
  for (;;) {
    if (at + 4 > b.size()) return "the JPEG file is truncated";
    if (static_cast<unsigned char>(b[at]) != 0xFF) return "the JPEG file is damaged (no marker)";
    unsigned char marker = static_cast<unsigned char>(b[at + 1]);
    if (marker == 0xFF) {  // fill byte
      // Moves one byte only, since the second 0xFF may itself begin the marker.
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return "the JPEG file has no frame header";
    uint32_t length = Be16(b, at + 2);
    // The length counts its own two bytes but not the marker's two, hence the minimum of 2 and the
    // extra 2 when stepping on.
    if (length < 2 || at + 2 + length > b.size()) return "the JPEG file is truncated";
    // C4, C8 and CC fall within the range but are not frame headers, so their contents must not be
    // read as a size.
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // Eight bytes hold the length, precision, height, width and component count, which keeps the
      // reads below inside the segment.
      if (length < 8) return "the JPEG frame header is damaged";
      *height = static_cast<int>(Be16(b, at + 5));
      *width = static_cast<int>(Be16(b, at + 7));
      return "";
    }
    at += 2 + length;
  }
}

}  // namespace

// The caller must make sure that four bytes are left at this offset.
uint32_t PngChunkLength(std::string_view png, size_t at) {
  return Be32(png, at);
}

// Computes how many bytes the image data has once inflated, with the filter bytes still in. It
// expects a PNG whose header was already checked, as it reads the fields at fixed offsets.
uint64_t PngFilteredLength(std::string_view png) {
  std::string_view ihdr = png.substr(16, 13);
  const uint64_t w = Be32(ihdr, 0), h = Be32(ihdr, 4);
  const unsigned depth = static_cast<unsigned char>(ihdr[8]), colour = static_cast<unsigned char>(ihdr[9]);
  const unsigned channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
  auto rows = [&](uint64_t pw, uint64_t ph) -> uint64_t {
    if (pw == 0 || ph == 0) return 0;
    // Each row is its packed pixels rounded up to whole bytes, plus one filter byte: 10 pixels of
    // 1 bit take 2 + 1 = 3 bytes.
    return ph * ((pw * channels * depth + 7) / 8 + 1);
  };
  if (ihdr[12] == 0) return rows(w, h);
  // Adam7: each pass's first column and row, and its steps.
  static constexpr unsigned kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  // A pass that starts beyond the picture adds nothing, not even filter bytes. A 5 x 5 picture
  // with one byte per pixel has 25 pixels in 11 pass rows, so 36 bytes against 30 without
  // interlacing.
  uint64_t total = 0;
  for (auto& p : kPass)
    total += rows(w > p[0] ? (w - p[0] + p[2] - 1) / p[2] : 0, h > p[1] ? (h - p[1] + p[3] - 1) / p[3] : 0);
  return total;
}

ImageFormat SniffImageFormat(std::string_view bytes) {
  if (bytes.substr(0, kPngSignature.size()) == kPngSignature) return ImageFormat::Png;
  if (bytes.size() >= 3 && bytes.substr(0, 3) == std::string_view("\xFF\xD8\xFF", 3))
    return ImageFormat::Jpeg;
  return ImageFormat::Unknown;
}

std::string CheckPictureSize(int64_t width, int64_t height, const ImageLimits& limits) {
  if (width <= 0 || height <= 0) return "the picture has no pixels";
  if (width > limits.maxWidth || height > limits.maxHeight)
    return "the picture is " + std::to_string(width) + " x " + std::to_string(height) + ", over " +
           std::to_string(limits.maxWidth) + " x " + std::to_string(limits.maxHeight);
  const size_t cap = std::min(limits.maxPixelBytes, kMaxDecodedPictureBytes);
  // Both at most INT_MAX here, so the product fits in 64 bits.
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 > cap)
    return "the picture is " + std::to_string(width) + " x " + std::to_string(height) + ", more than " +
           std::to_string(cap) + " bytes decoded";
  return "";
}

// The format is set only on success. The width and height may already hold the claimed size when
// the limits refuse it.
std::string CheckEncodedPicture(std::string_view bytes, const ImageLimits& limits, ImageFormat* format,
                                int* width, int* height) {
  *format = ImageFormat::Unknown;
  *width = *height = 0;
  if (bytes.empty()) return "no picture data";
  if (bytes.size() > limits.maxBytes || bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
    return "the picture is larger than " + std::to_string(limits.maxBytes) + " bytes";
  ImageFormat f = SniffImageFormat(bytes);
  std::string why;
  if (f == ImageFormat::Png) {
    why = WalkPng(bytes, width, height);
  } else if (f == ImageFormat::Jpeg) {
    why = WalkJpeg(bytes, width, height);
  } else {
    return "not a PNG or JPEG picture";
  }
  if (why.empty()) why = CheckPictureSize(*width, *height, limits);
  if (why.empty()) *format = f;
  return why;
}

// Returns an empty string unless the buffer holds exactly four bytes per pixel, so the pointer
// overload gets a buffer that matches the size. The casts come first to keep the product out of
// int.
std::string EncodePng(const Picture& picture) {
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.rgba.size() != static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 4)
    return {};
  return EncodePng(picture.width, picture.height, picture.rgba.data());
}

}  // namespace engine
