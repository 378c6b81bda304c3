// Decoding outside pictures with limits checked before any pixel is allocated, and PNG encoding.
#include "platform/engine/image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Each byte is its index times 7, cut to 8 bits: index 36 gives 252 and index 37 gives 259, stored
// as 3. Neighbouring bytes always differ, so swapped channels or shifted pixels show up in a
// comparison.
engine::Picture Gradient(int w, int h) {
  engine::Picture p;
  p.width = w;
  p.height = h;
  p.rgba.resize(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < p.rgba.size(); ++i) p.rgba[i] = static_cast<uint8_t>(i * 7);
  return p;
}

TEST(Image, PngRoundTripKeepsEveryPixel) {
  // The sides are unequal and odd, so a mix-up of width and height, or an assumption about even
  // rows, would be noticed.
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
  // The limits are bytes, width and height, in that order. The picture is 64 x 32, and each limit
  // case misses by exactly one: one byte, 63 columns, 31 rows. The truncated case keeps its
  // header, so it has to fail while the data is read.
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
  // Writes the value with its highest byte first, as PNG stores numbers: 100000 is 0x000186A0 and
  // becomes 00 01 86 A0.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
  };
  // In a PNG the width is at byte 16 and the height at byte 20, after the 8 byte signature and the
  // 8 bytes of chunk length and type. Pixels of the claimed size would need 40 GB.
  put32(16, 100000);
  put32(20, 100000);
  auto r = engine::DecodeImageChecked(png, {size_t{1} << 20, 2048, 2048});
  EXPECT_FALSE(r.picture);
}

// A file that cannot be opened gives an empty string, not an error, so callers that need the data
// have to check for that.
std::string Seed(const std::string& name) {
  std::ifstream in(std::string(TARVION_SOURCE_CONFIG) + "/../fuzz/corpus/image/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The fuzz seeds (fuzz/make_image_seeds.py): the good ones decode to their size, and each
// hostile one, a small form of a picture that once crashed, bloated or slipped through,
// is refused with a reason.
TEST(Image, SeedPicturesDecodeOrAreRefused) {
  struct Good {
    const char* file;
    int width, height;
  };
  for (auto g :
       {Good{"ok_rgba.png", 5, 3}, Good{"ok_gray16.png", 4, 4}, Good{"ok_palette_trns.png", 3, 2},
        Good{"ok_interlaced.png", 9, 9}, Good{"ok_baseline.jpg", 16, 8}, Good{"ok_progressive.jpg", 16, 8}}) {
    std::string bytes = Seed(g.file);
    ASSERT_FALSE(bytes.empty()) << g.file;
    auto r = engine::DecodeImageChecked(bytes, {size_t{4} << 20, 2048, 2048});
    ASSERT_TRUE(r.picture) << g.file << ": " << r.error;
    EXPECT_EQ(r.picture->width, g.width) << g.file;
    EXPECT_EQ(r.picture->height, g.height) << g.file;
    EXPECT_EQ(r.picture->rgba.size(), size_t(g.width) * g.height * 4) << g.file;
  }
  auto palette = engine::DecodeImage(Seed("ok_palette_trns.png"));
  ASSERT_TRUE(palette);
  // Pixels are four bytes with alpha last, so byte 3 is the alpha of the first pixel and byte 7
  // that of the second, which is half transparent.
  EXPECT_EQ(palette->rgba[3], 0) << "index 0 is transparent";
  EXPECT_EQ(palette->rgba[7], 0x80);

  int refused = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(TARVION_SOURCE_CONFIG) + "/../fuzz/corpus/image")) {
    std::string name = entry.path().filename().string();
    // Looks for the prefix at position 0 only, so the ok_ files in the same directory are passed
    // over.
    if (name.rfind("bad_", 0) != 0) continue;
    auto r = engine::DecodeImageChecked(Seed(name), {size_t{4} << 20, 2048, 2048});
    EXPECT_FALSE(r.picture) << name;
    EXPECT_FALSE(r.error.empty()) << name;
    ++refused;
  }
  // Without a minimum count, a directory with no bad_ files would let the loop check nothing and
  // still pass.
  EXPECT_GE(refused, 10) << "the hostile seeds are missing";
}

// The decoded picture is capped at 16 MiB whatever the side limits allow.
TEST(Image, ThePixelCapHoldsWhateverTheSidesAllow) {
  // 2048 x 2048 x 4 is 16777216 bytes, exactly 16 MiB, so the cap itself is still allowed. One
  // more row adds 8192 bytes and is refused.
  EXPECT_EQ(engine::CheckPictureSize(2048, 2048, {}), "");
  EXPECT_NE(engine::CheckPictureSize(2048, 2049, {}), "");
  EXPECT_NE(engine::CheckPictureSize(8192, 8192, {}), "");
  // The fourth limit is the size of the decoded pixels: 100 x 100 needs 40000 bytes and 39999 are
  // allowed.
  EXPECT_NE(engine::CheckPictureSize(100, 100, {size_t{1} << 20, 8192, 8192, 100 * 100 * 4 - 1}), "");
  EXPECT_NE(engine::CheckPictureSize(0, 5, {}), "");
}

TEST(Image, EncodingAnInconsistentPictureGivesNothing) {
  engine::Picture p;
  EXPECT_EQ(engine::EncodePng(p), "");
  // A 4 x 4 picture needs 64 bytes of pixels, and only 10 are there. The encoder must notice this
  // instead of reading past the end.
  p.width = 4;
  p.height = 4;
  p.rgba.resize(10);
  EXPECT_EQ(engine::EncodePng(p), "");
}

}  // namespace
