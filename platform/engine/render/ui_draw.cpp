/*
 * Turns the laid-out UI tree into 2D shapes and text in the renderer's overlay batch, one node at
 * a time. Each frame runs the animators and the layout, then walks the nodes in order, so later
 * ones cover earlier ones; within a node the image comes first, then the text, then the slider.
 * Glyphs baked during the walk go up in one upload at its end, so they are in place when the batch
 * is flushed. The fonts must be loaded before the first draw.
 */
#include "platform/engine/render/ui_draw.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/assets.h"
#include "platform/engine/runtime.h"

namespace engine::render {
namespace {

Rect2 ToRect(const ui::PixelRect& r) {
  return Rect2{r.min, r.max};
}

// With amount 0.75, pure red (1, 0, 0) has luminance 0.299 and becomes about (0.47, 0.22, 0.22).
Vec3 Desaturate(Vec3 c, float amount) {
  float l = glm::dot(c, Vec3(0.299f, 0.587f, 0.114f));
  return glm::mix(c, Vec3(l), amount);
}

// The nearest Button on the object or up to two parents (its labels and icons).
ui::Button* OwningButton(Object* o) {
  // Hops 0, 1 and 2 are the object, its parent and its grandparent. A disabled Button does not end
  // the search, so an enabled one above it can still be found.
  int hops = 0;
  for (Object* p = o; p && hops < 3; p = p->parent(), ++hops)
    if (auto* b = p->GetComponent<ui::Button>(); b && b->enabled()) return b;
  return nullptr;
}

HAlign ToHAlign(ui::TextAlign a) {
  switch (a) {
    case ui::TextAlign::Left:
      return HAlign::Left;
    case ui::TextAlign::Right:
      return HAlign::Right;
    default:
      return HAlign::Center;
  }
}

}  // namespace

UiDrawer::UiDrawer(Renderer& r) : renderer_(r), sprites_(r) {}

bool UiDrawer::Init(std::string* error) {
  if (fonts_.loaded()) return true;  // loaded ahead (the desktop does it on a worker)
  if (!fonts_.Load(Assets::PathOf("Fonts/DejaVuSans.ttf"), Assets::PathOf("Fonts/DejaVuSans-Bold.ttf"),
                   error))
    return false;
  // Glyphs are baked as they are first drawn; the atlas goes up after each frame
  // that added some.
  return true;
}

void UiDrawer::UploadGlyphs() {
  auto& atlas = fonts_.atlas();
  if (!atlas.dirty || atlas.pixels.empty()) return;
  // GL copies the pixels during this call, so they may be freed below; the empty check above then
  // stops a later upload from null data.
  renderer_.SetFontAtlas(atlas.width, atlas.height, atlas.pixels.data());
  atlas.dirty = false;
  // Every glyph is in: the texture is the only copy needed from now on.
  if (fonts_.allBaked()) std::vector<uint8_t>().swap(atlas.pixels);
}

void UiDrawer::PrepareDriver(int width, int height) {
  renderer_.BeginFrame(width, height);
  UploadGlyphs();
  // Its corners on one point: the draw reaches the rasteriser and covers no pixel.
  renderer_.overlay().Triangle(Vec2(0.5f), Vec2(0.5f), Vec2(0.5f), Color{1, 1, 1, 1});
  renderer_.EndFrame();
}

void UiDrawer::Draw(Runtime& rt, ui::Screen screen) {
  ui::ApplyAnimators(rt);
  ui::Layout(rt, screen, nodes_);
  sprites_.NextFrame();
  Batch2D& b = renderer_.overlay();
  for (const ui::Node& n : nodes_) {
    Object* o = n.object;
    Rect2 box = ToRect(n.box);
    if (n.clipped) b.PushClip(ToRect(n.clip));
    float unit = n.scale;
    ui::Button* ownButton = o->GetComponent<ui::Button>();
    if (ownButton && !ownButton->enabled()) ownButton = nullptr;
    // ownButton drives the face and the lip; labelOf, which may sit on a parent, drives the
    // greying and the text shift.
    ui::Button* labelOf = OwningButton(o);
    bool disabled = labelOf && !labelOf->interactable;

    if (auto* img = o->GetComponent<ui::Image>(); img && img->enabled()) {
      Color c = img->color;
      float a = c.a * img->opacity * n.alpha;
      Vec3 rgb(c);
      if (disabled) {
        rgb = Desaturate(rgb, 0.75f) * 0.85f;
        a *= 0.6f;
      }
      bool pressed = ownButton && ownButton->pressed && ownButton->interactable;
      if (pressed) rgb *= 0.8f;
      float radius = img->cornerRadius * unit;
      bool isPanel =
          !ownButton && radius > 0.0f && box.size().x > 260.0f * unit && box.size().y > 160.0f * unit;
      if (a > 0.004f) {
        if (isPanel && a > 0.5f) {
          Rect2 sh{box.min + Vec2(0, 6 * unit), box.max + Vec2(0, 10 * unit)};
          b.SoftRect(sh, Color(0, 0, 0, 0.38f * a), radius, 22.0f * unit);
        }
        Rect2 face = box;
        float lip = 4.0f * unit;
        // Tests the image's own alpha, not the faded one, so a button keeps its lip while it fades
        // and a see-through hit area gets none.
        if (ownButton && c.a > 0.5f && ownButton->interactable) {
          // The lip: the button's own colour, darker, just under its face.
          if (!pressed) {
            // With scale 1 and a face from y 100 to 150, the lip spans 104 to 154; the face drawn
            // later hides all but the bottom 4 pixels.
            Rect2 under{box.min + Vec2(0, lip), box.max + Vec2(0, lip)};
            b.SoftRect(Rect2{under.min + Vec2(0, 2 * unit), under.max + Vec2(0, 4 * unit)},
                       Color(0, 0, 0, 0.25f * a), radius, 8.0f * unit);
            b.Rect(under, Color(rgb * 0.55f, a), radius);
          } else {
            face = Rect2{box.min + Vec2(0, lip * 0.6f), box.max + Vec2(0, lip * 0.6f)};
          }
        }
        bool fill = img->fillAmount < 0.999f;
        if (fill) {
          float f = std::clamp(img->fillAmount, 0.0f, 1.0f);
          // Clips the face rather than shrinking it: fill 0.25 of a 200-pixel face shows its left
          // 50 pixels, and the picture is not squeezed.
          b.PushClip(Rect2{face.min, Vec2(face.min.x + face.size().x * f, face.max.y)});
        }
        SpriteRef sprite = img->sprite.empty() ? SpriteRef{} : sprites_.Find(img->sprite);
        if (sprite) {
          b.Image(face, sprite.texture, sprite.uv0, sprite.uv1, Color(rgb, a), radius);
        } else {
          b.Rect(face, Color(rgb, a), radius);
          if (ownButton && c.a > 0.5f) {
            // Soft top highlight gives flat buttons a little volume.
            b.Gradient(face, Color(1, 1, 1, 0.16f * a), Color(1, 1, 1, 0.0f), radius);
          }
        }
        if (fill) b.PopClip();
      }
    }

    if (auto* txt = o->GetComponent<ui::Text>(); txt && txt->enabled() && !txt->text.empty()) {
      TextStyle st;
      st.px = txt->fontSize * unit;
      Color c = txt->color;
      c.a *= n.alpha;
      if (disabled) {
        c = Color(Desaturate(Vec3(c), 0.8f), c.a * 0.6f);
      }
      st.color = c;
      st.align = ToHAlign(txt->align);
      st.bold = txt->bold;
      Rect2 tbox = box;
      if (labelOf && labelOf->pressed && labelOf->interactable) {
        // Matches the pressed face, which sinks by 0.6 of the 4-unit lip, so label and face move
        // together.
        tbox.min.y += 2.4f * unit;
        tbox.max.y += 2.4f * unit;
      }
      fonts_.Draw(b, txt->text, tbox, st);
    }

    if (auto* s = o->GetComponent<ui::Slider>(); s && s->enabled()) {
      float a = n.alpha * (s->interactable ? 1.0f : 0.5f);
      float h = std::min(box.size().y, 14.0f * unit);
      float cy = box.center().y;
      Rect2 track{Vec2(box.min.x, cy - h * 0.5f), Vec2(box.max.x, cy + h * 0.5f)};
      b.Rect(track, Color(0.05f, 0.06f, 0.08f, 0.65f * a), h * 0.5f);
      float t = std::clamp(s->normalizedValue(), 0.0f, 1.0f);
      float x = box.min.x + box.size().x * t;
      if (t > 0.0f) b.Rect(Rect2{track.min, Vec2(x, track.max.y)}, Color(1.0f, 0.72f, 0.16f, a), h * 0.5f);
      // The knob is centred on the value, so at 0 and 1 half of it reaches past the box.
      float r = std::max(h * 1.1f, 10.0f * unit);
      b.Circle(Vec2(x, cy + 2.0f * unit), r, Color(0, 0, 0, 0.3f * a));
      b.Circle(Vec2(x, cy), r, Color(0.97f, 0.97f, 0.97f, a));
      b.Circle(Vec2(x, cy), r * 0.45f, Color(1.0f, 0.72f, 0.16f, a));
    }

    // Pairs with the push at the top of the loop; leaving the body early would keep this clip on
    // later nodes.
    if (n.clipped) b.PopClip();
  }
  UploadGlyphs();
}

}  // namespace engine::render
