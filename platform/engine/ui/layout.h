#pragma once
// [SECTION] UI layout, animation states and pointer dispatch (no drawing).
//
// Layout: each active Canvas maps its reference size (1280 x 720 by default) to
// the screen by height, so the canvas is as many units wide as the screen's
// aspect ratio allows (1280 at 16:9, 1600 at 20:9). RectTransform anchors are
// fractions of the parent rect, offsets canvas units; animOffset/animScale move
// and scale a widget (and its subtree) about its pivot, animAlpha fades it.
//
// Pointer dispatch runs at the frame's input point (Runtime::onInput), before any
// Update, so a click handler sees the frame as the player saw it.
#include <cstdint>
#include <vector>

#include "platform/engine/object.h"
#include "platform/engine/ui/ui.h"

namespace engine::ui {

// Pixels, origin at the top-left corner of the screen, y down.
struct PixelRect {
  Vec2 min{0}, max{0};
  Vec2 size() const { return max - min; }
  Vec2 center() const { return (min + max) * 0.5f; }
  bool Contains(Vec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
};

struct Screen {
  float width = 1280.0f;
  float height = 720.0f;
};

// One laid-out widget, in drawing order.
struct Node {
  Object* object = nullptr;
  Canvas* canvas = nullptr;
  PixelRect box;       // after animation
  float alpha = 1.0f;  // product of animAlpha along the path from the canvas
  float scale = 1.0f;  // pixels per canvas unit, animation scale included
  int depth = 0;       // 0 for the canvas object itself
  bool clipped = false;
  PixelRect clip;  // valid when clipped (inside a ScrollRect)
};

// Pixels per canvas unit for a canvas on this screen.
float CanvasScale(const Canvas& canvas, Screen screen);

// Lays out every active canvas: by sortOrder, then scene order; widgets depth first
// in authored order (a parent before its children). Inactive objects are skipped.
void Layout(Runtime& rt, Screen screen, std::vector<Node>& out);

// Sets animOffset, animScale and animAlpha of each Animator's RectTransform from
// its current named state and normalised time:
//   "SlideIn"/"SlideOut" (from/to below), "SlideInTop"/"SlideOutTop", "SlideInLeft"/
//   "SlideOutLeft", "SlideInRight"/"SlideOutRight", "PopIn"/"PopOut", "FadeIn"/"FadeOut",
//   "Pulse" (looping). Names that say what they do map to these ("RatePopupIn" is
//   PopIn, "PanelFadeOut" is FadeOut). Other states leave the fields alone.
void ApplyAnimators(Runtime& rt);

enum class PointerPhase { Down, Move, Up, Cancel };

// Delivers a pointer (mouse button 0 or a finger) to the widget under it:
// Button press/release/click, Slider drag, ScrollRect drag. Returns true when the
// UI took the pointer (a widget, or a visible panel that blocks what is behind it),
// so the caller does not also use it to turn the view.
bool DispatchPointer(Runtime& rt, PointerPhase phase, Vec2 pixel, Screen screen, int64_t pointerId = 0);
// Mouse wheel over a ScrollRect: `amount` in notches, positive scrolls up.
bool DispatchWheel(Runtime& rt, Vec2 pixel, float amount, Screen screen);
// The topmost widget that would take a pointer at `pixel`, or nullptr.
Object* HitTest(Runtime& rt, Vec2 pixel, Screen screen, bool* blocked = nullptr);
// Forgets every captured pointer (scene switches, tests).
void ResetPointers();

}  // namespace engine::ui
