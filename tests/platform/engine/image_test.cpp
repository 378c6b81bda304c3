// Decoding outside pictures with limits checked before any pixel is allocated, and PNG encoding.
#include "platform/engine/image.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Fills the RGBA bytes with i * 7 modulo 256. As 7 is odd, 256 bytes in a row all differ, so
// shifted or swapped pixels show up in a comparison. The cast to size_t comes first so that the
// product is not computed in int.
engine::Picture Gradient(int w, int h) {
  engine::Picture p;
  p.width = w;
  p.height = h;
  p.rgba.resize(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < p.rgba.size(); ++i) p.rgba[i] = static_cast<uint8_t>(i * 7);
  return p;
}

TEST(Image, PngRoundTripKeepsEveryPixel) {
  auto pic = Gradient(31, 17);
  std::string png = engine::EncodePng(pic);
  ASSERT_FALSE(png.empty());
  EXPECT_EQ(png.substr(0, 8), engine::kPngSignature);
  auto back = engine::DecodeImage(png);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 31);
  EXPECT_EQ(back->height, 17);
  EXPECT_EQ(back->rgba, pic.rgba);
}

TEST(Image, RefusesWhatItShouldNotDecode) {
  std::string png = engine::EncodePng(Gradient(64, 32));
  struct Case {
    const char* name;
    std::string bytes;
    engine::ImageLimits limits;
  };
  // The limits are bytes, width and height, in that order. For the 64 x 32 picture each limit row
  // sets one of them just one too low: size - 1, 63 or 31. The other rows keep the default limits,
  // so their content is what fails.
  const Case cases[] = {
      {"empty", "", {}},
      {"html page", "<html><body>Not found</body></html>", {}},
      {"over the byte cap", png, {png.size() - 1, 8192, 8192}},
      {"wider than allowed", png, {size_t{1} << 20, 63, 8192}},
      {"taller than allowed", png, {size_t{1} << 20, 8192, 31}},
      {"truncated", png.substr(0, png.size() / 2), {}},
  };
  for (const auto& c : cases) {
    auto r = engine::DecodeImageChecked(c.bytes, c.limits);
    EXPECT_FALSE(r.picture) << c.name;
    EXPECT_FALSE(r.error.empty()) << c.name;
  }
}

TEST(Image, AHugePictureClaimedByASmallFileIsRefusedFromItsHeader) {
  // A valid 1 x 1 PNG whose header is rewritten to claim 100000 x 100000 pixels.
  std::string png = engine::EncodePng(Gradient(1, 1));
  // Writes big-endian, as PNG stores its integers: 100000 is 0x000186A0 and becomes the bytes 00
  // 01 86 A0.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
  };
  // The width sits at offset 16, after the 8-byte signature, the 4-byte chunk length and the
  // 4-byte chunk type; the height follows at 20.
  put32(16, 100000);
  put32(20, 100000);
  auto r = engine::DecodeImageChecked(png, {size_t{1} << 20, 2048, 2048});
  EXPECT_FALSE(r.picture);
}

TEST(Image, EncodingAnInconsistentPictureGivesNothing) {
  engine::Picture p;
  EXPECT_EQ(engine::EncodePng(p), "");
  p.width = 4;
  p.height = 4;
  // A 4 x 4 RGBA picture needs 4 * 4 * 4 = 64 bytes. With only 10, an encoder that trusted the
  // dimensions would read past the end.
  p.rgba.resize(10);
  EXPECT_EQ(engine::EncodePng(p), "");
}

}  // namespace
