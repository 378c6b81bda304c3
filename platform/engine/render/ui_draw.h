#pragma once
// [SECTION] Draws every active ui::Canvas tree: Image (tint, opacity, corner
// radius, fill, sprite), Text, Button states, Slider, ScrollRect clipping.
//
// The look is shared by every screen of the game:
//   - an Image with a corner radius and a large size is a panel and casts a soft
//     drop shadow; an Image on a Button gets a darker lip under it and a soft top
//     highlight, and sinks into the lip while pressed;
//   - a Button that is not interactable is drawn greyed and half transparent,
//     together with its labels;
//   - Text has a soft drop shadow so it reads over the 3D view.
#include <memory>
#include <string>

#include "platform/engine/object.h"
#include "platform/engine/render/font.h"
#include "platform/engine/render/renderer.h"
#include "platform/engine/render/sprites.h"
#include "platform/engine/ui/layout.h"

namespace engine::render {

class UiDrawer {
 public:
  explicit UiDrawer(Renderer& r);
  // Loads the fonts from assets/Fonts (unless fonts() was loaded already); the glyph
  // atlas goes up with the first frame that draws text.
  bool Init(std::string* error = nullptr);
  // Lays out and draws every active canvas into the renderer's overlay batch.
  void Draw(Runtime& rt, ui::Screen screen);
  // A frame that is never shown: the glyph atlas and one triangle that covers no
  // pixel go to the driver, which prepares the 2D pass for them (a software
  // rasteriser compiles its shaders at the first draw that reaches it) while the
  // caller builds the first scene. The next frame clears the target. Call with the
  // target of the first frames in use.
  void PrepareDriver(int width, int height);

  Fonts& fonts() { return fonts_; }
  Sprites& sprites() { return sprites_; }

 private:
  void UploadGlyphs();
  Renderer& renderer_;
  Fonts fonts_;
  Sprites sprites_;
  std::vector<ui::Node> nodes_;
};

}  // namespace engine::render
