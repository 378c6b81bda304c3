// What the UI drawer puts on the screen: text glyphs inside their box, bars cut at
// their fill amount, list content clipped to its viewport, greyed disabled
// buttons, built-in icons; and the PNG written from a frame.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <filesystem>

#include "platform/engine/runtime.h"
#include "platform/engine/ui/ui.h"
#include "support/gl_fixture.h"
#include "support/temp_dir.h"

namespace {

using engine::Color;
using engine::Object;
using engine::Vec2;
using engine::Vec3;
namespace ui = engine::ui;
using test::Gl;
using test::Picture;

// Each test builds a small widget tree in its own Runtime, draws it through the shared Gl fixture
// and counts or samples pixels of the picture read back. Widgets are placed from the screen centre
// with y upwards, while pictures are addressed in pixels from the top left, and Px converts
// between the two. Gl outlives the single test, so fonts and registered sprites carry over from
// one test to the next, whereas the widgets do not.
class UiDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp at once and the test body does not run, so canvas is never used while
    // still null.
    if (!Gl::Get().ready()) GTEST_SKIP() << "no OpenGL ES 3 context: " << Gl::Get().whyNot;
    canvas = &rt.CreateObject("Canvas");
    canvas->AddComponent<ui::RectTransform>().Stretch();
    canvas->AddComponent<ui::Canvas>();
  }
  Object& Widget(const char* name, Object* parent, Vec2 pos, Vec2 size) {
    auto& o = rt.CreateObject(name, parent ? parent : canvas);
    o.AddComponent<ui::RectTransform>().Place({0.5f, 0.5f}, pos, size);
    return o;
  }
  ui::Image& Img(const char* name, Object* parent, Vec2 pos, Vec2 size, Color c) {
    auto& i = Widget(name, parent, pos, size).AddComponent<ui::Image>();
    i.color = c;
    return i;
  }
  // Draws the canvases over a black screen and reads the picture back.
  Picture Draw(const char* name) {
    Gl& gl = Gl::Get();
    gl.renderer->BeginFrame(Gl::kW, Gl::kH);
    // Goes in before the UI so that the canvases land on top of it; the tests count on black
    // wherever no widget draws.
    gl.renderer->overlay().Rect({Vec2(0), Vec2(Gl::kW, Gl::kH)}, Color(0, 0, 0, 1));
    gl.ui->Draw(rt, ui::Screen{Gl::kW, Gl::kH});
    gl.renderer->EndFrame();
    Picture p = Picture::Read();
    p.Save(name);
    return p;
  }
  // Pixel rect from canvas units (centre anchor, 1280 x 720 screen).
  static ui::PixelRect Px(Vec2 pos, Vec2 size) {
    // The y axis flips here: a 400 x 80 box at {0, 0} covers x 440 to 840 and y 320 to 400, and a
    // positive pos.y moves it towards row 0.
    Vec2 c(640 + pos.x, 360 - pos.y);
    return {c - size * 0.5f, c + size * 0.5f};
  }

  engine::Runtime rt;
  Object* canvas = nullptr;
};

TEST_F(UiDraw, TextPutsGlyphPixelsInsideItsBoxOnly) {
  auto& t = Widget("Ammo", nullptr, {0, 0}, {400, 80}).AddComponent<ui::Text>();
  t.text = "12 \\ 90";
  t.fontSize = 48;
  t.bold = true;
  t.color = {1, 235 / 255.0f, 4 / 255.0f, 1};
  Picture p = Draw("text");
  Vec3 yellow(255, 235, 4);
  EXPECT_GT(p.CountNear(Px({0, 0}, {400, 80}), yellow, 40), 400);
  // The box spans rows 320 to 400, so this check and the next leave 20 rows of slack on either
  // side.
  EXPECT_EQ(p.CountNear({{0, 0}, {1280, 300}}, yellow, 40), 0);
  EXPECT_EQ(p.CountNear({{0, 420}, {1280, 720}}, yellow, 40), 0);
}

TEST_F(UiDraw, TextStillDrawsOnceTheAtlasCopyIsGivenBack) {
  auto& fonts = Gl::Get().ui->fonts();
  auto& t = Widget("Label", nullptr, {0, 0}, {600, 80}).AddComponent<ui::Text>();
  t.text = "Caf";
  t.fontSize = 48;
  t.color = {1, 1, 1, 1};
  // Must come before the first Draw here: the atlas is then uploaded with the later text's glyphs
  // already in it, and they can no longer be added from the CPU copy.
  fonts.BakeAll(4);
  Draw("baked_all");
  // Uploaded with every glyph in it: the CPU copy is gone.
  EXPECT_TRUE(fonts.atlas().pixels.empty());
  // Glyphs never drawn before come from the texture alone.
  t.text = "\xC3\xA9 9 #";
  // The new text is an e with an acute accent (two bytes in UTF-8), a 9 and a hash, none of which
  // occur in the first text.
  EXPECT_GT(Draw("baked_all_again").CountNear(Px({0, 0}, {600, 80}), Vec3(255), 40), 300);
}

TEST_F(UiDraw, FillAmountCutsTheBarFromTheLeft) {
  Img("Bar", nullptr, {0, 0}, {400, 40}, {0, 1, 0, 1}).fillAmount = 0.25f;
  Picture p = Draw("fill");
  Vec3 green(0, 255, 0);
  // The bar covers x 440 to 840, so a quarter ends at 540. The sample spans 445 to 535, clear of
  // the edges, and the count allows fewer than ten pixels to be off.
  EXPECT_GT(p.CountNear(Px({-150, 0}, {90, 30}), green, 10), 90 * 30 - 10);  // the filled quarter
  EXPECT_EQ(p.CountNear(Px({100, 0}, {190, 40}), green, 10), 0);             // the rest stays empty
}

TEST_F(UiDraw, ScrollRectClipsItsContentToTheViewport) {
  auto& view = Widget("List", nullptr, {0, 0}, {300, 200});
  auto& sr = view.AddComponent<ui::ScrollRect>();
  auto& content = Widget("Content", &view, {0, 0}, {300, 200});
  sr.content = content;
  Img("Tall", &content, {0, 0}, {100, 600}, {1, 0, 0, 1});
  Picture p = Draw("scroll");
  Vec3 red(255, 0, 0);
  EXPECT_GT(p.CountNear(Px({0, 0}, {90, 190}), red, 10), 90 * 190 - 10);
  // The viewport covers rows 260 to 460 but the red image reaches from 60 to 660, so without
  // clipping red would show up in both outer bands.
  EXPECT_EQ(p.CountNear({{0, 0}, {1280, 255}}, red, 10), 0);
  EXPECT_EQ(p.CountNear({{0, 465}, {1280, 720}}, red, 10), 0);
}

TEST_F(UiDraw, DisabledButtonsAreGreyedAndPressedOnesDarker) {
  Color green{0.2f, 0.8f, 0.2f, 1};
  auto& a = Img("Enabled", nullptr, {-300, 0}, {200, 80}, green);
  a.object().AddComponent<ui::Button>();
  auto& b = Img("Disabled", nullptr, {0, 0}, {200, 80}, green);
  b.object().AddComponent<ui::Button>().interactable = false;
  auto& c = Img("Pressed", nullptr, {300, 0}, {200, 80}, green);
  // No release follows, so the button is still held down when the frame is drawn.
  c.object().AddComponent<ui::Button>().PointerDown();
  Picture p = Draw("buttons");
  Vec3 enabled = p.at(640 - 300, 370), disabled = p.at(640, 370), pressed = p.at(640 + 300, 370);
  // The spread between the strongest and weakest channel: the plain green, about (51, 204, 51),
  // gives 153, while a grey gives 0.
  auto saturation = [](Vec3 v) { return std::max({v.r, v.g, v.b}) - std::min({v.r, v.g, v.b}); };
  EXPECT_GT(saturation(enabled), saturation(disabled) + 60.0f);
  EXPECT_GT(enabled.g, pressed.g + 20.0f);
}

TEST_F(UiDraw, BuiltInIconsDrawAndUnknownSpritesFallBackToTheColour) {
  auto& icon = Img("Pause", nullptr, {-200, 0}, {128, 128}, {1, 1, 1, 1});
  icon.sprite = "icon_pause";
  Img("Missing", nullptr, {200, 0}, {128, 128}, {0, 0, 1, 1}).sprite = "NoSuchPicture";
  Picture p = Draw("icons");
  // The pause icon: two white bars with a transparent gap between them.
  EXPECT_GT(glm::length(p.at(640 - 200 - 19, 360)), 400.0f);
  // White has length 255 * sqrt(3), about 442, so over 400 means a bar and under 30 means the
  // black background seen through the gap.
  EXPECT_LT(glm::length(p.at(640 - 200, 360)), 30.0f);
  EXPECT_GT(p.CountNear(Px({200, 0}, {120, 120}), Vec3(0, 0, 255), 10), 120 * 120 - 10);
}

TEST_F(UiDraw, SavePngWritesTheFrame) {
  Img("Red", nullptr, {0, 0}, {1280, 720}, {1, 0, 0, 1});
  Draw("png");
  test::TempDir dir;
  std::string file = dir.path() + "/frame.png";
  ASSERT_TRUE(Gl::Get().renderer->SavePng(file));
  int w = 0, h = 0, n = 0;
  // The 4 asks for RGBA whatever the file holds, so data[0] and data[1] are the red and green of
  // the top left pixel.
  unsigned char* data = stbi_load(file.c_str(), &w, &h, &n, 4);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(w, Gl::kW);
  EXPECT_EQ(h, Gl::kH);
  EXPECT_EQ(data[0], 255);
  EXPECT_EQ(data[1], 0);
  stbi_image_free(data);
  // SavePng does not create missing folders; it reports the failure by its return value.
  EXPECT_FALSE(Gl::Get().renderer->SavePng(dir.path() + "/no/such/folder/frame.png"));
}

TEST_F(UiDraw, GeneratedPicturesAreMadeWhenFirstShownAndOnlyOnce) {
  auto& sprites = Gl::Get().ui->sprites();
  int made = 0;
  sprites.RegisterGenerator("Test/Green", [&](int& w, int& h, std::vector<uint8_t>& px) {
    ++made;
    w = h = 4;
    px.assign(4 * 4 * 4, 0);
    // Four bytes a pixel: green and alpha are set to 255, red and blue stay 0, which makes opaque
    // green.
    for (size_t i = 0; i < px.size(); i += 4) px[i + 1] = px[i + 3] = 255;
    return true;
  });
  sprites.RegisterGenerator("Test/Refused", [&](int&, int&, std::vector<uint8_t>&) {
    ++made;
    return false;
  });
  EXPECT_EQ(made, 0);
  Img("Green", nullptr, {-200, 0}, {200, 200}, {1, 1, 1, 1}).sprite = "Test/Green";
  Img("Refused", nullptr, {200, 0}, {200, 200}, {0, 0, 1, 1}).sprite = "Test/Refused";
  Picture p = Draw("generated");
  Draw("generated_again");
  // One call for each generator over two frames: a refusal is remembered as well, so the failing
  // one is not asked again on the next frame.
  EXPECT_EQ(made, 2);
  EXPECT_GT(p.CountNear(Px({-200, 0}, {180, 180}), Vec3(0, 255, 0), 40.0f), 20000);
  // A generator that gives nothing leaves the Image's own colour.
  EXPECT_GT(p.CountNear(Px({200, 0}, {180, 180}), Vec3(0, 0, 255), 40.0f), 20000);
}

TEST_F(UiDraw, ReleasedPicturesDrawAsTheColourUntilRegisteredAgain) {
  auto& sprites = Gl::Get().ui->sprites();
  std::vector<uint8_t> green(4 * 4 * 4, 0);
  for (size_t i = 0; i < green.size(); i += 4) green[i + 1] = green[i + 3] = 255;
  sprites.RegisterPixels("Test/Backdrop", 4, 4, green);
  Img("Backdrop", nullptr, {0, 0}, {200, 200}, {1, 1, 1, 1}).sprite = "Test/Backdrop";
  const ui::PixelRect box = Px({0, 0}, {180, 180});
  EXPECT_TRUE(sprites.Has("Test/Backdrop"));
  EXPECT_GT(Draw("registered").CountNear(box, Vec3(0, 255, 0), 40.0f), 20000);
  sprites.Release("Test/Backdrop");
  // Releasing a name that was never registered is allowed and must not disturb the rest.
  sprites.Release("Test/NeverRegistered");
  EXPECT_FALSE(sprites.Has("Test/Backdrop"));
  // The Image keeps its sprite name throughout. Its own white shows while the name has no picture,
  // and the green returns once the name is registered again, with no change to the widget.
  EXPECT_GT(Draw("released").CountNear(box, Vec3(255, 255, 255), 40.0f), 20000);
  sprites.RegisterPixels("Test/Backdrop", 4, 4, green);
  EXPECT_GT(Draw("registered_again").CountNear(box, Vec3(0, 255, 0), 40.0f), 20000);
}

}  // namespace
