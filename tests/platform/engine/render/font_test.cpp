// Glyph distance fields baked ahead on several threads come out exactly as the
// ones baked one by one when first drawn.
#include "platform/engine/render/font.h"

#include <gtest/gtest.h>

#include "platform/engine/assets.h"

namespace {

using engine::render::Fonts;
using engine::render::GlyphInfo;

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

}  // namespace
