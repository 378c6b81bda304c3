// Glyph distance fields baked ahead on several threads come out exactly as the
// ones baked one by one when first drawn.
#include "platform/engine/render/font.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/engine/assets.h"

namespace {

using engine::render::Fonts;
using engine::render::GlyphInfo;

// Two font sets are loaded from the same regular and bold files, one filled glyph by glyph through
// Baked and the other by a single Bake call, and then their atlases and glyph records are
// compared. The load tests write small broken files to a temporary folder and check both the
// refusal and the reason given.
bool LoadFonts(Fonts& f) {
  return f.Load(engine::Assets::PathOf("Fonts/DejaVuSans.ttf"),
                engine::Assets::PathOf("Fonts/DejaVuSans-Bold.ttf"));
}

TEST(FontBake, AheadOnThreadsMatchesBakingAsDrawn) {
  for (unsigned threads : {1u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    Fonts drawn, ahead;
    ASSERT_TRUE(LoadFonts(drawn));
    ASSERT_TRUE(LoadFonts(ahead));
    for (bool bold : {false, true})
      for (uint32_t cp = 32; cp <= 126; ++cp) drawn.face(bold).Baked(cp);
    ahead.Bake(32, 126, threads);
    // Equal pixels and equal uv0 need the same packing order whatever the thread count: all of the
    // regular face from 32 to 126, then the bold one.
    EXPECT_TRUE(ahead.atlas().pixels == drawn.atlas().pixels);
    for (bool bold : {false, true}) {
      for (uint32_t cp = 32; cp <= 126; ++cp) {
        const GlyphInfo* a = ahead.face(bold).Find(cp);
        const GlyphInfo* d = drawn.face(bold).Find(cp);
        ASSERT_TRUE(a && d);
        EXPECT_TRUE(a->baked);
        EXPECT_EQ(a->size, d->size) << cp;
        EXPECT_EQ(a->offset, d->offset) << cp;
        EXPECT_EQ(a->uv0, d->uv0) << cp;
      }
      // Outside the range nothing is made yet.
      EXPECT_FALSE(ahead.face(bold).Find(0xE9)->baked);
    }
  }
}

// A font that cannot be read is refused with a reason, never read past its end.
TEST(FontLoad, MissingEmptyAndForeignFilesAreRefused) {
  const auto dir = std::filesystem::temp_directory_path() / ("tarvion-font-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Closes the file before returning its path, so the bytes are on disk when Load opens it.
  auto write = [&](const char* name, const std::string& bytes) {
    std::string path = (dir / name).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  };
  struct Case {
    std::string path, why;
  } cases[] = {
      {(dir / "absent.ttf").string(), "cannot open font"},
      {write("empty.ttf", ""), "cannot open font"},
      {write("short.ttf", std::string("\x00\x01\x00", 3)), "not a TrueType font"},
      {write("text.ttf", "this is not a font, only some words"), "not a TrueType font"},
  };
  for (const auto& c : cases) {
    Fonts f;
    std::string why;
    EXPECT_FALSE(f.Load(c.path, "", &why)) << c.path;
    // rfind from position 0 finds only a match at the very start, so the reason may go on with
    // further detail.
    EXPECT_EQ(why.rfind(c.why, 0), 0u) << c.path << ": " << why;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
