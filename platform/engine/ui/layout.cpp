/*
 * Computes where each widget lands on the screen and routes pointer and wheel input to it.
 * Animator states are first written into the RectTransform animation fields; layout then reads
 * those fields and walks each canvas tree into a flat list of pixel boxes in drawing order. Hit
 * testing lays out afresh and searches that list from the end, so input sees the same boxes as
 * drawing. Two static maps carry state between calls: the scroll overflow measured by the latest
 * layout, and what each pointer has captured from its press to its release.
 */
#include "platform/engine/ui/layout.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <string>

#include "platform/engine/runtime.h"

namespace engine::ui {
namespace {

// Scale-and-translate map from a widget's parent frame (canvas units) to canvas units.
struct Affine {
  float s = 1.0f;
  Vec2 t{0.0f};
  Vec2 Apply(Vec2 p) const { return p * s + t; }
};

struct ScrollCache {
  Vec2 overflow{0};  // pixels the content exceeds the viewport by
};

// Refilled by each Layout and keyed by address. ScrollBy only looks an address up and never
// follows it, so an entry may outlive its ScrollRect until the next Layout.
std::map<const ScrollRect*, ScrollCache>& Scrolls() {
  static std::map<const ScrollRect*, ScrollCache> m;
  return m;
}

struct Walker {
  Screen screen;
  float unit = 1.0f;  // pixels per canvas unit
  Canvas* canvas = nullptr;
  std::vector<Node>* out = nullptr;
  std::vector<std::pair<const ScrollRect*, size_t>> scrollStack;

  // Canvas y points up and pixel y down, so the larger canvas y gives the smaller pixel y: at unit
  // 1 and height 720, canvas 0..100 becomes pixels 620..720.
  PixelRect ToPixels(Vec2 a, Vec2 b) const {
    PixelRect r;
    r.min = Vec2(std::min(a.x, b.x) * unit, screen.height - std::max(a.y, b.y) * unit);
    r.max = Vec2(std::max(a.x, b.x) * unit, screen.height - std::min(a.y, b.y) * unit);
    return r;
  }

  // The rect handed down is free of animation; `pxf` carries the animation of all ancestors
  // separately. Anchors therefore resolve against the resting parent rect, and a scaled or sliding
  // panel takes its whole subtree along.
  void Walk(Object* o, Vec2 pmin, Vec2 pmax, Affine pxf, float palpha, int depth, bool clipped,
            PixelRect clip) {
    // Returning before the children are visited drops the whole subtree from the layout, and so
    // from hit testing too.
    if (!o->activeFlag() || o->destroyPending()) return;
    Vec2 mn = pmin, mx = pmax;
    Affine xf = pxf;
    float alpha = palpha;
    // The canvas object at depth 0 keeps the rect Layout gave it, whatever its own RectTransform
    // says. A widget without a RectTransform takes its parent's rect unchanged.
    if (auto* rt = o->GetComponent<RectTransform>(); rt && depth > 0) {
      Vec2 size = pmax - pmin;
      mn = pmin + rt->anchorMin * size + rt->offsetMin;
      mx = pmin + rt->anchorMax * size + rt->offsetMax;
      Vec2 pivot = mn + rt->pivot * (mx - mn);
      float as = rt->animScale;
      // xf(p) = pxf(pivot + as * (p - pivot) + animOffset)
      xf.s = pxf.s * as;
      // With an identity parent, pivot 100, scale 0.5 and no offset, the translation is 50, so
      // point 120 maps to 110, half as far from the pivot as before.
      xf.t = pxf.Apply(pivot - pivot * as + rt->animOffset);
      alpha *= std::clamp(rt->animAlpha, 0.0f, 1.0f);
    }
    // A subtree faded out this far yields no nodes, so it cannot take a pointer either.
    if (alpha <= 0.001f) return;
    Node n;
    n.object = o;
    n.canvas = canvas;
    n.box = ToPixels(xf.Apply(mn), xf.Apply(mx));
    n.alpha = alpha;
    n.scale = unit * xf.s;
    n.depth = depth;
    n.clipped = clipped;
    n.clip = clip;
    // Kept as an index because the children append to the same vector, which may reallocate and
    // invalidate a pointer or reference.
    size_t first = out->size();
    out->push_back(n);

    auto* scroll = o->GetComponent<ScrollRect>();
    PixelRect childClip = clip;
    bool childClipped = clipped;
    if (scroll && scroll->enabled()) {
      childClip = n.box;
      if (clipped) {
        childClip.min = glm::max(childClip.min, clip.min);
        // The outer max keeps the clip from turning inside out when a nested viewport lies wholly
        // outside its parent's clip; its size becomes zero instead.
        childClip.max = glm::max(glm::min(childClip.max, clip.max), childClip.min);
      }
      childClipped = true;
    }
    bool pushed = scroll && scroll->enabled();
    if (pushed) scrollStack.push_back({scroll, first});
    for (Object* ch : o->children()) Walk(ch, mn, mx, xf, alpha, depth + 1, childClipped, childClip);
    // Popped before the content check below, so an object that is both a ScrollRect and the
    // content of an outer one is compared with the outer one. By then its subtree is complete in
    // the list.
    if (pushed) scrollStack.pop_back();
    // The scroll content may sit anywhere under its ScrollRect (usually in a viewport).
    if (!scrollStack.empty() && scrollStack.back().first->content.get() == o)
      PlaceContent(*scrollStack.back().first, (*out)[scrollStack.back().second].box, first, out->size());
  }

  // Moves the laid-out content subtree [from, to) to the scroll position.
  void PlaceContent(const ScrollRect& sr, const PixelRect& view, size_t from, size_t to) {
    // Children may stick out of the content object, so the scrollable area is the union of all
    // boxes in the subtree, not just the first.
    PixelRect bounds = (*out)[from].box;
    for (size_t i = from; i < to; ++i) {
      bounds.min = glm::min(bounds.min, (*out)[i].box.min);
      bounds.max = glm::max(bounds.max, (*out)[i].box.max);
    }
    Vec2 overflow = glm::max(bounds.size() - view.size(), Vec2(0));
    Vec2 shift(0);
    if (sr.vertical && overflow.y > 0) {
      float v = std::clamp(sr.verticalNormalizedPosition, 0.0f, 1.0f);
      // Position 1 lines up the top edges and 0 the bottom edges. With a view 400 high at y 100
      // and content 1000 high, the overflow is 600, and position 0.25 puts the content top at 100
      // - 450 = -350.
      shift.y = (view.min.y - (1.0f - v) * overflow.y) - bounds.min.y;
    }
    if (sr.horizontal && overflow.x > 0) {
      float h = std::clamp(sr.horizontalNormalizedPosition, 0.0f, 1.0f);
      shift.x = (view.min.x - h * overflow.x) - bounds.min.x;
    }
    // Stored before the early return, since ScrollBy needs the overflow even when the content
    // already sits in place.
    Scrolls()[&sr].overflow = overflow;
    if (shift == Vec2(0)) return;
    for (size_t i = from; i < to; ++i) {
      (*out)[i].box.min += shift;
      (*out)[i].box.max += shift;
    }
  }
};

// A canvas inside another is laid out by the outer canvas's walk; starting a second walk from it
// would list its widgets twice.
bool HasCanvasAncestor(const Object* o) {
  for (Object* p = o->parent(); p; p = p->parent())
    if (p->GetComponent<Canvas>()) return true;
  return false;
}

float EaseOutCubic(float t) {
  return 1.0f - std::pow(1.0f - t, 3.0f);
}
float EaseInCubic(float t) {
  return t * t * t;
}
// Runs from 0 to 1 but overshoots 1 on the way, which makes a popup swell past its size before it
// settles. EaseInBack mirrors this by dipping below 0 first.
float EaseOutBack(float t) {
  const float c1 = 1.70158f, c3 = c1 + 1.0f;
  return 1.0f + c3 * std::pow(t - 1.0f, 3.0f) + c1 * std::pow(t - 1.0f, 2.0f);
}
float EaseInBack(float t) {
  const float c1 = 1.70158f, c3 = c1 + 1.0f;
  return c3 * t * t * t - c1 * t * t;
}

Vec2 CanvasSizeOf(const Object& o) {
  for (const Object* p = &o; p; p = p->parent())
    if (auto* c = p->GetComponent<Canvas>()) return c->referenceSize;
  return Vec2(1280, 720);
}

// Maps a state name to one of the built-in animations: exact names first, then
// names that say what they do ("RatePopupIn" pops in, "PanelFadeOut" fades out).
std::string CanonicalState(const std::string& name) {
  static const char* exact[] = {"SlideIn",      "SlideOut",     "SlideInTop",    "SlideOutTop", "SlideInLeft",
                                "SlideOutLeft", "SlideInRight", "SlideOutRight", "PopIn",       "PopOut",
                                "FadeIn",       "FadeOut",      "Pulse"};
  for (const char* e : exact)
    if (name == e) return name;
  std::string n = name;
  for (auto& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto ends = [&](const char* suffix) {
    std::string sfx = suffix;
    return n.size() >= sfx.size() && n.compare(n.size() - sfx.size(), sfx.size(), sfx) == 0;
  };
  // The ending gives the direction and a word anywhere in the name gives the kind, with fade tried
  // before slide and pop: "RatePopupIn" ends in "in" and contains "pop", so it becomes PopIn. A
  // name lacking either part comes back unchanged.
  bool in = ends("in") || ends("show") || ends("open"), out = ends("out") || ends("hide") || ends("close");
  if (!in && !out) return name;
  if (n.find("fade") != std::string::npos) return in ? "FadeIn" : "FadeOut";
  if (n.find("slide") != std::string::npos) return in ? "SlideIn" : "SlideOut";
  if (n.find("pop") != std::string::npos) return in ? "PopIn" : "PopOut";
  return name;
}

// Pointer capture: what each pointer pressed, and how it is being dragged.
enum class Grab { None, Button, Slider, Scroll };
struct Capture {
  Grab kind = Grab::None;
  ObjectRef object;
  Vec2 downAt{0};
  Vec2 last{0};
};
std::map<int64_t, Capture>& Captures() {
  static std::map<int64_t, Capture> m;
  return m;
}

const Node* FindNode(const std::vector<Node>& nodes, const Object* o) {
  for (const auto& n : nodes)
    if (n.object == o) return &n;
  return nullptr;
}

// Tests `enabled`, not `interactable`: a greyed-out button still takes the hit and shields what is
// behind it, while its own PointerDown and Press ignore the click. The canvas object itself is
// tested before the climb stops.
Object* InteractiveAncestor(Object* o, bool includeSelf) {
  for (Object* p = includeSelf ? o : o->parent(); p; p = p->parent()) {
    if (auto* b = p->GetComponent<Button>(); b && b->enabled()) return p;
    if (auto* s = p->GetComponent<Slider>(); s && s->enabled()) return p;
    if (auto* r = p->GetComponent<ScrollRect>(); r && r->enabled()) return p;
    if (p->GetComponent<Canvas>()) break;
  }
  return nullptr;
}

ScrollRect* ScrollAncestor(Object* o) {
  for (Object* p = o->parent(); p; p = p->parent()) {
    if (auto* r = p->GetComponent<ScrollRect>(); r && r->enabled()) return r;
    if (p->GetComponent<Canvas>()) break;
  }
  return nullptr;
}

void SetSliderFrom(Slider& s, const PixelRect& box, Vec2 p) {
  if (!s.interactable) return;
  float w = std::max(box.size().x, 1.0f);
  // The one-pixel minimum width avoids dividing by zero. For a box from 100 to 300, a pointer at
  // 150 gives 0.25; beyond the ends the value sticks at its limit.
  float t = std::clamp((p.x - box.min.x) / w, 0.0f, 1.0f);
  s.SetValue(s.minValue + t * (s.maxValue - s.minValue));
}

// Dividing by the overflow makes the content follow the pointer pixel for pixel: with 600 pixels
// of overflow, dragging down 60 adds 0.1. Horizontal is subtracted because its position grows as
// the content moves left. Without an overflow entry nothing moves.
void ScrollBy(ScrollRect& sr, Vec2 deltaPixels) {
  auto it = Scrolls().find(&sr);
  Vec2 overflow = it != Scrolls().end() ? it->second.overflow : Vec2(0);
  if (sr.vertical && overflow.y > 0)
    sr.verticalNormalizedPosition =
        std::clamp(sr.verticalNormalizedPosition + deltaPixels.y / overflow.y, 0.0f, 1.0f);
  if (sr.horizontal && overflow.x > 0)
    sr.horizontalNormalizedPosition =
        std::clamp(sr.horizontalNormalizedPosition - deltaPixels.x / overflow.x, 0.0f, 1.0f);
}

constexpr float kDragThreshold = 12.0f;  // pixels before a press on a list item becomes a scroll

}  // namespace

float CanvasScale(const Canvas& canvas, Screen screen) {
  float ref = canvas.referenceSize.y > 0 ? canvas.referenceSize.y : 720.0f;
  return screen.height / ref;
}

void Layout(Runtime& rt, Screen screen, std::vector<Node>& out) {
  out.clear();
  Scrolls().clear();
  std::vector<Canvas*> canvases;
  for (Canvas* c : rt.FindComponents<Canvas>())
    if (c->enabled() && !HasCanvasAncestor(&c->object())) canvases.push_back(c);
  // The sort must be stable so that canvases with equal sortOrder keep the order they were found
  // in.
  std::stable_sort(canvases.begin(), canvases.end(),
                   [](const Canvas* a, const Canvas* b) { return a->sortOrder < b->sortOrder; });
  for (Canvas* c : canvases) {
    Walker w;
    w.screen = screen;
    w.unit = CanvasScale(*c, screen);
    w.canvas = c;
    w.out = &out;
    // The height fallback must match the one in CanvasScale, or the canvas would not fill the
    // screen. A 2400 x 1080 screen has unit 1.5, so the canvas is 1600 x 720.
    Vec2 size(screen.width / w.unit, c->referenceSize.y > 0 ? c->referenceSize.y : 720.0f);
    w.Walk(&c->object(), Vec2(0), size, Affine{}, 1.0f, 0, false, PixelRect{});
  }
}

void ApplyAnimators(Runtime& rt) {
  for (Animator* a : rt.FindComponents<Animator>()) {
    auto* r = a->object().GetComponent<RectTransform>();
    if (!r || a->currentState.empty()) continue;
    const std::string s = CanonicalState(a->currentState);
    float t = std::clamp(a->normalizedTime(), 0.0f, 1.0f);
    Vec2 canvas = CanvasSizeOf(a->object());
    auto slide = [&](Vec2 from, bool in) {
      // `e` is the share of the way still off screen: it falls from 1 to 0 coming in and rises
      // from 0 to 1 going out. Halfway through SlideIn it is 0.125, or 90 units below on a
      // 720-high canvas.
      float e = in ? 1.0f - EaseOutCubic(t) : EaseInCubic(t);
      r->animOffset = from * e;
      r->animScale = 1.0f;
      r->animAlpha = 1.0f;
    };
    Vec2 below(0, -canvas.y), above(0, canvas.y), left(-canvas.x, 0), right(canvas.x, 0);
    if (s == "SlideIn")
      slide(below, true);
    else if (s == "SlideOut")
      slide(below, false);
    else if (s == "SlideInTop")
      slide(above, true);
    else if (s == "SlideOutTop")
      slide(above, false);
    else if (s == "SlideInLeft")
      slide(left, true);
    else if (s == "SlideOutLeft")
      slide(left, false);
    else if (s == "SlideInRight")
      slide(right, true);
    else if (s == "SlideOutRight")
      slide(right, false);
    else if (s == "PopIn") {
      r->animOffset = Vec2(0);
      r->animScale = 0.5f + 0.5f * EaseOutBack(t);
      r->animAlpha = std::min(1.0f, t * 3.0f);
    } else if (s == "PopOut") {
      r->animOffset = Vec2(0);
      r->animScale = 1.0f - 0.4f * EaseInBack(t);
      r->animAlpha = 1.0f - t;
    } else if (s == "FadeIn") {
      r->animOffset = Vec2(0);
      r->animScale = 1.0f;
      r->animAlpha = t;
    } else if (s == "FadeOut") {
      r->animOffset = Vec2(0);
      r->animScale = 1.0f;
      r->animAlpha = 1.0f - t;
    } else if (s == "Pulse") {
      // One full sine cycle as `t` goes from 0 to 1, between 0.95 and 1.05, starting and ending at
      // 1 so that a loop shows no jump.
      r->animScale = 1.0f + 0.05f * std::sin(t * 6.2831853f);
    }
  }
}

Object* HitTest(Runtime& rt, Vec2 p, Screen screen, bool* blocked) {
  if (blocked) *blocked = false;
  static std::vector<Node> nodes;
  Layout(rt, screen, nodes);
  // Last drawn is topmost, so the first match from the end wins.
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    const Node& n = *it;
    if (n.clipped && !n.clip.Contains(p)) continue;
    if (!n.box.Contains(p)) continue;
    Object* o = n.object;
    if (Object* target = InteractiveAncestor(o, true); target == o) return o;
    if (auto* img = o->GetComponent<Image>(); img && img->enabled()) {
      if (Object* a = InteractiveAncestor(o, false)) return a;
      // A visible image with nothing interactive above it stops the search, so a panel shields
      // what is behind it. A nearly transparent image, or text alone, lets the pointer through.
      if (img->color.a * img->opacity * n.alpha > 0.01f) {
        if (blocked) *blocked = true;
        return nullptr;
      }
    }
    if (auto* txt = o->GetComponent<Text>(); txt && txt->enabled())
      if (Object* a = InteractiveAncestor(o, false)) return a;
  }
  return nullptr;
}

bool DispatchPointer(Runtime& rt, PointerPhase phase, Vec2 p, Screen screen, int64_t pointerId) {
  ApplyAnimators(rt);
  auto& caps = Captures();
  if (phase == PointerPhase::Down) {
    bool blocked = false;
    Object* target = HitTest(rt, p, screen, &blocked);
    // Nothing is captured when a plain panel blocks the press.
    if (!target) return blocked;
    Capture c;
    c.object = target;
    c.downAt = c.last = p;
    if (auto* b = target->GetComponent<Button>()) {
      c.kind = Grab::Button;
      b->PointerDown();
    } else if (auto* s = target->GetComponent<Slider>()) {
      c.kind = Grab::Slider;
      static std::vector<Node> nodes;
      Layout(rt, screen, nodes);
      if (const Node* n = FindNode(nodes, target)) SetSliderFrom(*s, n->box, p);
    } else {
      c.kind = Grab::Scroll;
    }
    caps[pointerId] = c;
    return true;
  }

  auto it = caps.find(pointerId);
  if (it == caps.end()) return false;
  Capture& c = it->second;
  Object* o = c.object.get();
  // The pressed widget is gone. This event still counts as the UI's, and the capture is dropped.
  if (!o) {
    caps.erase(it);
    return true;
  }
  if (phase == PointerPhase::Move) {
    Vec2 delta = p - c.last;
    c.last = p;
    if (c.kind == Grab::Button && glm::length(p - c.downAt) > kDragThreshold) {
      // Without a list around it, the button keeps its press however far the pointer moves.
      if (ScrollRect* sr = ScrollAncestor(o)) {
        if (auto* b = o->GetComponent<Button>()) b->PointerUp();
        c.kind = Grab::Scroll;
        c.object = &sr->object();
        // Scrolls by the whole distance since the press, so the movement spent reaching the
        // threshold is not lost.
        ScrollBy(*sr, p - c.downAt);
      }
    } else if (c.kind == Grab::Slider) {
      static std::vector<Node> nodes;
      Layout(rt, screen, nodes);
      if (auto* s = o->GetComponent<Slider>(); s)
        if (const Node* n = FindNode(nodes, o)) SetSliderFrom(*s, n->box, p);
    } else if (c.kind == Grab::Scroll) {
      if (auto* sr = o->GetComponent<ScrollRect>()) ScrollBy(*sr, delta);
    }
    return true;
  }

  // Up or Cancel.
  Capture done = c;
  // The capture is copied and erased before any handler runs, because a click handler that calls
  // ResetPointers would leave `c` dangling.
  caps.erase(it);
  if (done.kind == Grab::Button) {
    auto* b = o->GetComponent<Button>();
    if (!b) return true;
    // Read first, because PointerUp clears the flag.
    bool wasPressed = b->pressed;
    b->PointerUp();
    if (phase == PointerPhase::Up && wasPressed) {
      static std::vector<Node> nodes;
      Layout(rt, screen, nodes);
      const Node* n = FindNode(nodes, o);
      // Releasing off the button, or on a part scrolled out of view, is no click.
      if (n && n->box.Contains(p) && (!n->clipped || n->clip.Contains(p))) b->Press();
    }
  }
  return true;
}

bool DispatchWheel(Runtime& rt, Vec2 p, float amount, Screen screen) {
  Object* target = HitTest(rt, p, screen);
  ScrollRect* sr = nullptr;
  // Starts at the target itself and climbs, so the wheel over a button in a list scrolls that
  // list.
  for (Object* o = target; o && !sr; o = o->parent())
    if (auto* s = o->GetComponent<ScrollRect>(); s && s->enabled()) sr = s;
  if (!sr) return false;
  ScrollBy(*sr, Vec2(0, amount * 60.0f * (screen.height / 720.0f)));
  return true;
}

void ResetPointers() {
  Captures().clear();
  Scrolls().clear();
}

}  // namespace engine::ui
