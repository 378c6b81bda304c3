// The promotion picture cache in the app-data folder.
#include "services/save_load_values.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/engine/app.h"
#include "platform/engine/store.h"
#include "support/temp_dir.h"

namespace {

// Four bytes per pixel, all 200 including alpha, so 8x8 gives 256 bytes. The cast comes first so
// that the product is computed in size_t rather than int.
engine::Picture Solid(int w, int h) {
  engine::Picture p;
  p.width = w;
  p.height = h;
  p.rgba.assign(static_cast<size_t>(w) * h * 4, 200);
  return p;
}

class SaveLoadValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Application::SetDataDir(dir.path());
    engine::SetCurrentStore(engine::MakeMemoryStore());
  }
  void TearDown() override { engine::Application::SetDataDir(""); }
  test::TempDir dir;
};

TEST_F(SaveLoadValuesTest, SpriteCoversThePictureWithItsPivotAtTheCentre) {
  struct Case {
    int w, h;
    float pivotX, pivotY;
  };
  // Odd sizes pin the rounding: 301x201 has its pivot at 150,100 and not 150.5,100.5, and 1x1 has
  // it at 0,0. Each pass overwrites the picture of the one before.
  for (auto c : {Case{512, 256, 256, 128}, Case{301, 201, 150, 100}, Case{1, 1, 0, 0}}) {
    ASSERT_TRUE(SaveLoadValues::SaveTexture(Solid(c.w, c.h)));
    auto s = SaveLoadValues::LoadSprite();
    ASSERT_TRUE(s) << c.w << "x" << c.h;
    EXPECT_EQ(s->x, 0);
    EXPECT_EQ(s->y, 0);
    EXPECT_EQ(s->width, c.w);
    EXPECT_EQ(s->height, c.h);
    EXPECT_EQ(s->pivot.x, c.pivotX);
    EXPECT_EQ(s->pivot.y, c.pivotY);
    EXPECT_EQ(s->texture->width, c.w);
  }
}

TEST_F(SaveLoadValuesTest, TheJpgNamedFileHoldsPngAndIsReplacedWhole) {
  ASSERT_TRUE(SaveLoadValues::SaveTexture(Solid(8, 8)));
  ASSERT_TRUE(SaveLoadValues::SaveTexture(Solid(16, 4)));
  EXPECT_EQ(SaveLoadValues::Path(), dir.path() + "/PromoImage.jpg");
  std::ifstream in(SaveLoadValues::Path(), std::ios::binary);
  // Sized beforehand because read() fills existing bytes and does not grow the string.
  std::string head(8, '\0');
  in.read(head.data(), 8);
  EXPECT_EQ(head, engine::kPngSignature);
  // The atomic replace leaves no temporary file behind.
  for (auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename(), "PromoImage.jpg");
  // Width 16 comes from the second save; the first picture was 8 wide.
  EXPECT_EQ(SaveLoadValues::LoadSprite()->width, 16);
}

TEST_F(SaveLoadValuesTest, EraseTwiceAndLoadWithoutAFile) {
  ASSERT_TRUE(SaveLoadValues::SaveTexture(Solid(2, 2)));
  EXPECT_TRUE(SaveLoadValues::IsTextureDownloaded());
  SaveLoadValues::EraseData();
  // The second call finds no file and must pass quietly.
  SaveLoadValues::EraseData();
  EXPECT_FALSE(SaveLoadValues::IsTextureDownloaded());
  EXPECT_FALSE(SaveLoadValues::LoadSprite());
}

TEST_F(SaveLoadValuesTest, AnUnreadableCacheGivesNoneAndIsErased) {
  {
    // The stream lives in its own block so that it is flushed and closed before the cache is read.
    // The valid PNG signature means that only decoding the rest can reveal the damage.
    std::ofstream out(SaveLoadValues::Path(), std::ios::binary);
    out << "\x89PNG\r\n\x1a\n but the rest is garbage";
  }
  ASSERT_TRUE(SaveLoadValues::IsTextureDownloaded());
  EXPECT_FALSE(SaveLoadValues::LoadSprite());
  // The file counted as downloaded a moment ago, so it was the failed load that erased it.
  EXPECT_FALSE(SaveLoadValues::IsTextureDownloaded());
}

TEST_F(SaveLoadValuesTest, PictureNameIsStored) {
  SaveLoadValues::SavePictureName("image.png");
  EXPECT_EQ(engine::Settings::GetString("PictureID", ""), "image.png");
}

}  // namespace
