#pragma once
// Small builders for the menu screens' widgets (start-up and main menu scenes).
// Every widget is an object with a RectTransform laid out at the 1280 x 720
// reference; the renderer draws Image, Text, Button, Slider and ScrollRect.
#include <functional>
#include <string>

#include "platform/engine/runtime.h"
#include "platform/engine/ui/color_utility.h"
#include "platform/engine/ui/ui.h"

namespace scenes::menu_ui {

using engine::Color;
using engine::Object;
using engine::Vec2;
namespace ui = engine::ui;

inline Color Hex(const char* html) {
  return ui::ColorUtility::Parse(html);
}

// Anchor points.
inline constexpr Vec2 kCenter{0.5f, 0.5f};
inline constexpr Vec2 kTop{0.5f, 1.0f};
inline constexpr Vec2 kBottom{0.5f, 0.0f};
inline constexpr Vec2 kTopLeft{0.0f, 1.0f};
inline constexpr Vec2 kTopRight{1.0f, 1.0f};
inline constexpr Vec2 kBottomLeft{0.0f, 0.0f};
inline constexpr Vec2 kBottomRight{1.0f, 0.0f};

// The game's palette.
namespace palette {
inline const Color kNight = Hex("#141A22FF");
inline const Color kPanel = Hex("#1E2733F2");
inline const Color kPanelLight = Hex("#2B3746FF");
inline const Color kDim = Hex("#000000B4");
inline const Color kAccent = Hex("#E0A526FF");
inline const Color kGreen = Hex("#3E7A2EFF");
inline const Color kRed = Hex("#8C2A22FF");
inline const Color kSteel = Hex("#4A5868FF");
inline const Color kText = Hex("#F2F2EEFF");
inline const Color kTextDim = Hex("#A9B4C2FF");
}  // namespace palette

// A root canvas filling the screen.
inline Object& Canvas(const std::string& name, int sortOrder) {
  auto& o = engine::CreateObject(name);
  o.AddComponent<ui::RectTransform>().Stretch();
  o.AddComponent<ui::Canvas>().sortOrder = sortOrder;
  return o;
}

// An empty widget: a rect of `size` at `pos` from `anchor` of the parent.
inline Object& Rect(const std::string& name, Object& parent, Vec2 anchor, Vec2 pos, Vec2 size) {
  auto& o = engine::CreateObject(name, &parent);
  o.AddComponent<ui::RectTransform>().Place(anchor, pos, size);
  return o;
}

// An empty widget filling its parent (less a margin).
inline Object& Fill(const std::string& name, Object& parent, float margin = 0.0f) {
  auto& o = engine::CreateObject(name, &parent);
  o.AddComponent<ui::RectTransform>().Stretch(margin);
  return o;
}

inline ui::Image& Panel(const std::string& name, Object& parent, Vec2 anchor, Vec2 pos, Vec2 size,
                        Color color, float cornerRadius = 18.0f, const std::string& sprite = "") {
  auto& img = Rect(name, parent, anchor, pos, size).AddComponent<ui::Image>();
  img.color = color;
  img.cornerRadius = cornerRadius;
  img.sprite = sprite;
  return img;
}

// A full-screen dimmer behind a popup; it also keeps clicks off what is behind.
inline ui::Image& Backdrop(Object& parent, Color color = palette::kDim) {
  auto& img = Fill("Backdrop", parent).AddComponent<ui::Image>();
  img.color = color;
  return img;
}

struct TextStyle {
  float size = 28.0f;
  Color color = palette::kText;
  ui::TextAlign align = ui::TextAlign::Center;
  bool bold = false;
};

inline ui::Text& Label(const std::string& name, Object& parent, const std::string& text, Vec2 anchor,
                       Vec2 pos, Vec2 size, TextStyle style = {}) {
  auto& t = Rect(name, parent, anchor, pos, size).AddComponent<ui::Text>();
  t.text = text;
  t.fontSize = style.size;
  t.color = style.color;
  t.align = style.align;
  t.bold = style.bold;
  return t;
}

// A text filling its parent.
inline ui::Text& FillLabel(const std::string& name, Object& parent, const std::string& text,
                           TextStyle style = {}) {
  auto& t = Fill(name, parent).AddComponent<ui::Text>();
  t.text = text;
  t.fontSize = style.size;
  t.color = style.color;
  t.align = style.align;
  t.bold = style.bold;
  return t;
}

// A button: a rounded image, a Button and a child "Label" text (omitted when `label`
// is empty). `onClick` is subscribed when given.
inline ui::Button& MakeButton(const std::string& name, Object& parent, const std::string& label, Vec2 anchor,
                              Vec2 pos, Vec2 size, Color color, std::function<void()> onClick = {},
                              float fontSize = 30.0f) {
  auto& o = Rect(name, parent, anchor, pos, size);
  auto& img = o.AddComponent<ui::Image>();
  img.color = color;
  img.cornerRadius = 14.0f;
  auto& b = o.AddComponent<ui::Button>();
  if (!label.empty()) FillLabel("Label", o, label, {fontSize, palette::kText, ui::TextAlign::Center, true});
  if (onClick) b.onClick.Subscribe(std::move(onClick));
  return b;
}

}  // namespace scenes::menu_ui
