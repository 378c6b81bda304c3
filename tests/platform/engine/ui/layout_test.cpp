// UI layout by anchors across aspect ratios, animation states, and pointer
// dispatch: press, release, click, drags on sliders and lists, blocking panels.
#include "platform/engine/ui/layout.h"

#include <gtest/gtest.h>

#include "platform/engine/runtime.h"
#include "platform/engine/ui/ui.h"

namespace {

using engine::Object;
using engine::Vec2;
namespace ui = engine::ui;

class UiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ResetPointers();
    canvas = &rt.CreateObject("Canvas");
    canvas->AddComponent<ui::RectTransform>().Stretch();
    canvas->AddComponent<ui::Canvas>();
  }
  Object& Widget(const char* name, Object* parent, Vec2 anchor, Vec2 pos, Vec2 size) {
    auto& o = rt.CreateObject(name, parent ? parent : canvas);
    o.AddComponent<ui::RectTransform>().Place(anchor, pos, size);
    return o;
  }
  ui::Button& MakeButton(const char* name, Object* parent, Vec2 anchor, Vec2 pos, Vec2 size) {
    auto& o = Widget(name, parent, anchor, pos, size);
    o.AddComponent<ui::Image>();
    auto& b = o.AddComponent<ui::Button>();
    b.onClick.Subscribe([this, name] { clicks.push_back(name); });
    return b;
  }
  ui::PixelRect Box(Object& o, ui::Screen s) {
    std::vector<ui::Node> nodes;
    ui::Layout(rt, s, nodes);
    for (auto& n : nodes)
      if (n.object == &o) return n.box;
    ADD_FAILURE() << o.name() << " not laid out";
    return {};
  }
  bool Tap(Vec2 p, ui::Screen s = {1280, 720}, int64_t id = 0) {
    bool took = ui::DispatchPointer(rt, ui::PointerPhase::Down, p, s, id);
    ui::DispatchPointer(rt, ui::PointerPhase::Up, p, s, id);
    return took;
  }

  engine::Runtime rt;
  Object* canvas = nullptr;
  std::vector<std::string> clicks;
};

struct AnchorCase {
  const char* name;
  ui::Screen screen;
  Vec2 anchor, pos, size;
  ui::PixelRect expected;
};

class Anchors : public UiFixture, public ::testing::WithParamInterface<AnchorCase> {};

TEST_P(Anchors, PlaceWidgetsAgainstTheScreenEdges) {
  const AnchorCase& c = GetParam();
  auto& o = Widget("W", nullptr, c.anchor, c.pos, c.size);
  ui::PixelRect r = Box(o, c.screen);
  EXPECT_NEAR(r.min.x, c.expected.min.x, 0.01f);
  EXPECT_NEAR(r.min.y, c.expected.min.y, 0.01f);
  EXPECT_NEAR(r.max.x, c.expected.max.x, 0.01f);
  EXPECT_NEAR(r.max.y, c.expected.max.y, 0.01f);
}

// The canvas scales by height: 720 units high; its width follows the aspect ratio.
INSTANTIATE_TEST_SUITE_P(
    Screens, Anchors,
    ::testing::Values(
        AnchorCase{"TopLeft16x9", {1280, 720}, {0, 1}, {140, -48}, {240, 64}, {{20, 16}, {260, 80}}},
        AnchorCase{"TopLeft20x9", {1600, 720}, {0, 1}, {140, -48}, {240, 64}, {{20, 16}, {260, 80}}},
        AnchorCase{"BottomRight20x9", {1600, 720}, {1, 0}, {-160, 56}, {280, 72}, {{1300, 628}, {1580, 700}}},
        AnchorCase{"CenterAt1080p", {1920, 1080}, {0.5f, 0.5f}, {0, 0}, {100, 40}, {{885, 510}, {1035, 570}}},
        AnchorCase{
            "TopRight2400x1080", {2400, 1080}, {1, 1}, {-60, -48}, {80, 64}, {{2250, 24}, {2370, 120}}}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(UiFixture, ClickNeedsPressAndReleaseOnTheSameButton) {
  auto& a = MakeButton("A", nullptr, {0.5f, 0.5f}, {-200, 0}, {100, 60});
  MakeButton("B", nullptr, {0.5f, 0.5f}, {200, 0}, {100, 60});
  ui::Screen s{1280, 720};
  // Down on A: pressed; up elsewhere: released without a click.
  EXPECT_TRUE(ui::DispatchPointer(rt, ui::PointerPhase::Down, {440, 360}, s, 1));
  EXPECT_TRUE(a.pressed);
  ui::DispatchPointer(rt, ui::PointerPhase::Move, {840, 360}, s, 1);
  ui::DispatchPointer(rt, ui::PointerPhase::Up, {840, 360}, s, 1);
  EXPECT_FALSE(a.pressed);
  EXPECT_TRUE(clicks.empty());
  // A full tap on each.
  EXPECT_TRUE(Tap({440, 360}));
  EXPECT_TRUE(Tap({840, 360}));
  EXPECT_EQ(clicks, (std::vector<std::string>{"A", "B"}));
  // Empty screen: nothing takes the pointer.
  EXPECT_FALSE(Tap({640, 100}));
}

TEST_F(UiFixture, DisabledAndHiddenButtonsDoNotClick) {
  auto& a = MakeButton("A", nullptr, {0.5f, 0.5f}, {0, 0}, {200, 100});
  a.interactable = false;
  EXPECT_TRUE(Tap({640, 360}));  // still takes the pointer: nothing behind it gets it
  a.object().SetActive(false);
  EXPECT_FALSE(Tap({640, 360}));
  EXPECT_TRUE(clicks.empty());
}

TEST_F(UiFixture, TopmostWidgetWinsAndPanelsBlockWhatIsBehind) {
  MakeButton("Under", nullptr, {0.5f, 0.5f}, {0, 0}, {200, 100});
  auto& top = rt.CreateObject("Top");
  top.AddComponent<ui::RectTransform>().Stretch();
  top.AddComponent<ui::Canvas>().sortOrder = 5;
  auto& dim = rt.CreateObject("Dim", &top);
  dim.AddComponent<ui::RectTransform>().Stretch();
  dim.AddComponent<ui::Image>().color = {0, 0, 0, 0.6f};
  MakeButton("Over", &top, {0.5f, 0.5f}, {0, 150}, {200, 100});
  // A label inside a button belongs to the button.
  auto& label = Widget("Label", rt.FindByPath("Top/Over"), {0.5f, 0.5f}, {0, 0}, {100, 40});
  label.AddComponent<ui::Text>().text = "OK";
  EXPECT_TRUE(Tap({640, 360}));  // the dimmer blocks the button under it
  EXPECT_TRUE(Tap({640, 210}));  // on the label of "Over"
  EXPECT_EQ(clicks, (std::vector<std::string>{"Over"}));
  top.SetActive(false);
  EXPECT_TRUE(Tap({640, 360}));
  EXPECT_EQ(clicks.back(), "Under");
}

TEST_F(UiFixture, SliderFollowsTheDrag) {
  auto& o = Widget("Volume", nullptr, {0.5f, 0.5f}, {0, 0}, {400, 40});
  auto& s = o.AddComponent<ui::Slider>();
  std::vector<float> seen;
  s.onValueChanged.Subscribe([&](float v) { seen.push_back(v); });
  ui::Screen screen{1280, 720};
  ui::DispatchPointer(rt, ui::PointerPhase::Down, {540, 360}, screen, 3);  // a quarter in
  EXPECT_NEAR(s.value, 0.25f, 1e-4f);
  ui::DispatchPointer(rt, ui::PointerPhase::Move, {2000, 400}, screen, 3);  // far right, clamped
  EXPECT_NEAR(s.value, 1.0f, 1e-4f);
  ui::DispatchPointer(rt, ui::PointerPhase::Up, {2000, 400}, screen, 3);
  ui::DispatchPointer(rt, ui::PointerPhase::Move, {440, 360}, screen, 3);  // released: no effect
  EXPECT_NEAR(s.value, 1.0f, 1e-4f);
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(UiFixture, ScrollRectClipsScrollsAndTurnsADragOnAnItemIntoAScroll) {
  auto& view = Widget("List", nullptr, {0.5f, 0.5f}, {0, 0}, {300, 200});
  view.AddComponent<ui::Image>();
  auto& sr = view.AddComponent<ui::ScrollRect>();
  auto& content = rt.CreateObject("Content", &view);
  auto& crt = content.AddComponent<ui::RectTransform>();
  crt.anchorMin = {0, 1};
  crt.anchorMax = {1, 1};
  crt.offsetMin = {0, -600};
  crt.offsetMax = {0, 0};
  sr.content = content;
  for (int i = 0; i < 6; ++i) {
    MakeButton(i == 0   ? "Item0"
               : i == 5 ? "Item5"
                        : "ItemX",
               &content, {0.5f, 1.0f}, {0, -50.0f - 100.0f * i}, {280, 90});
  }
  ui::Screen s{1280, 720};
  // At the top: the first item is visible (list top at y = 260), the last one clipped away.
  EXPECT_TRUE(Tap({640, 310}));
  EXPECT_EQ(clicks, (std::vector<std::string>{"Item0"}));
  Object* last = content.children().back();
  EXPECT_GT(Box(*last, s).min.y, 460.0f);
  EXPECT_FALSE(Tap({640, 470}));  // below the list: that item is clipped away, nothing clicks
  EXPECT_EQ(clicks.size(), 1u);
  // A drag that starts on an item scrolls instead of clicking it.
  ui::DispatchPointer(rt, ui::PointerPhase::Down, {640, 420}, s, 2);
  ui::DispatchPointer(rt, ui::PointerPhase::Move, {640, 300}, s, 2);
  ui::DispatchPointer(rt, ui::PointerPhase::Move, {640, 20}, s, 2);
  ui::DispatchPointer(rt, ui::PointerPhase::Up, {640, 20}, s, 2);
  EXPECT_EQ(clicks.size(), 1u);
  EXPECT_NEAR(sr.verticalNormalizedPosition, 0.0f, 1e-4f);
  // Scrolled to the bottom: the last item sits at the bottom of the viewport.
  EXPECT_NEAR(Box(*last, s).max.y, 455.0f, 0.5f);
  EXPECT_TRUE(Tap({640, 410}));
  EXPECT_EQ(clicks.back(), "Item5");
}

TEST_F(UiFixture, AnimatorStatesMoveScaleAndFadeTheWidget) {
  auto& popup = Widget("Popup", nullptr, {0.5f, 0.5f}, {0, 0}, {400, 300});
  auto& rtf = *popup.GetComponent<ui::RectTransform>();
  popup.AddComponent<ui::Image>();
  auto& anim = popup.AddComponent<ui::Animator>();
  for (const char* s : {"SlideIn", "SlideOut", "PopIn", "PopOut", "FadeIn", "FadeOut"})
    anim.states[s] = {0.5f, false};
  std::vector<std::string> ended;
  anim.onAnimationEnd.Subscribe([&](const std::string& s) { ended.push_back(s); });
  ui::Screen s{1280, 720};

  anim.Play("SlideIn");
  ui::ApplyAnimators(rt);
  EXPECT_NEAR(rtf.animOffset.y, -720.0f, 0.01f);  // starts a screen below
  EXPECT_GT(Box(popup, s).min.y, 720.0f);
  for (int i = 0; i < 40; ++i) rt.Frame(1.0 / 60);  // animators run in real time
  ui::ApplyAnimators(rt);
  EXPECT_NEAR(rtf.animOffset.y, 0.0f, 0.01f);
  EXPECT_NEAR(Box(popup, s).min.y, 210.0f, 0.01f);

  anim.Play("PopIn");
  ui::ApplyAnimators(rt);
  EXPECT_NEAR(rtf.animScale, 0.5f, 0.01f);
  EXPECT_NEAR(rtf.animAlpha, 0.0f, 0.01f);
  EXPECT_FALSE(Tap({640, 360}));  // an invisible popup takes no pointer
  for (int i = 0; i < 40; ++i) rt.Frame(1.0 / 60);
  ui::ApplyAnimators(rt);
  EXPECT_NEAR(rtf.animScale, 1.0f, 0.01f);
  EXPECT_NEAR(rtf.animAlpha, 1.0f, 0.01f);

  // Paused game: the fade still runs and ends.
  rt.SetTimeScale(0.0f);
  anim.Play("FadeOut");
  for (int i = 0; i < 40; ++i) rt.Frame(1.0 / 60);
  ui::ApplyAnimators(rt);
  EXPECT_NEAR(rtf.animAlpha, 0.0f, 0.01f);
  EXPECT_EQ(ended, (std::vector<std::string>{"SlideIn", "PopIn", "FadeOut"}));
}

}  // namespace
