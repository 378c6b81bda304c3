/*
 * Turns picture names into textures with uv ranges and sizes. Names of built-in icons are drawn
 * from signed-distance shapes into one shared atlas, built on the first non-empty lookup. Other
 * names go through a one-shot generator if one is waiting, then the cache, then files on disk.
 * Each cached picture owns its texture and is updated in place, so the handle given out stays the
 * same until the name is released. Files from the app-data folder are polled by frame count and
 * reloaded when their time stamp changes.
 */
#include "platform/engine/render/sprites.h"

#include <stb_image.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/engine/app.h"
#include "platform/engine/assets.h"
#include "platform/engine/image.h"
#include "platform/engine/outside_input.h"

namespace engine::render {
namespace {

// [SECTION] 2D signed distances for the icons, in icon units (-1..1, y up).
float Box(Vec2 p, Vec2 c, Vec2 h, float r = 0.0f) {
  // h is the half size with the rounding included: the box shrinks by r here and grows back by r
  // below, so r should not exceed the smaller half size. At the centre of a pause bar (h 0.15 by
  // 0.6, r 0.06) q is (-0.09, -0.54), and the result is -0.09 - 0.06 = -0.15, the distance to the
  // nearer side.
  Vec2 q = glm::abs(p - c) - h + Vec2(r);
  return glm::length(glm::max(q, Vec2(0))) + std::min(std::max(q.x, q.y), 0.0f) - r;
}
float Circle(Vec2 p, Vec2 c, float r) {
  return glm::length(p - c) - r;
}
// w is the full stroke width, half of it on each side of radius r. Segment and Arc measure their
// strokes the same way.
float Ring(Vec2 p, Vec2 c, float r, float w) {
  return std::abs(glm::length(p - c) - r) - w * 0.5f;
}
float Segment(Vec2 p, Vec2 a, Vec2 b, float w) {
  Vec2 pa = p - a, ba = b - a;
  // Position of the nearest point along the segment, clamped so that the ends become round caps.
  // The ends must differ, because the squared length is the divisor.
  float h = std::clamp(glm::dot(pa, ba) / glm::dot(ba, ba), 0.0f, 1.0f);
  return glm::length(pa - ba * h) - w * 0.5f;
}
float Tri(Vec2 p, Vec2 a, Vec2 b, Vec2 c) {
  // Exact distance to a triangle (negative inside).
  Vec2 e0 = b - a, e1 = c - b, e2 = a - c;
  Vec2 v0 = p - a, v1 = p - b, v2 = p - c;
  Vec2 pq0 = v0 - e0 * std::clamp(glm::dot(v0, e0) / glm::dot(e0, e0), 0.0f, 1.0f);
  Vec2 pq1 = v1 - e1 * std::clamp(glm::dot(v1, e1) / glm::dot(e1, e1), 0.0f, 1.0f);
  Vec2 pq2 = v2 - e2 * std::clamp(glm::dot(v2, e2) / glm::dot(e2, e2), 0.0f, 1.0f);
  // The sign of the winding, so the corners may be given in either order. They must not coincide,
  // since each edge's squared length is a divisor above.
  float s = (e0.x * e2.y - e0.y * e2.x) > 0 ? 1.0f : -1.0f;
  // x keeps the smallest squared distance to an edge. y keeps the smallest side test, which is
  // positive only when p is on the inner side of all three edges.
  Vec2 d = glm::min(glm::min(Vec2(glm::dot(pq0, pq0), s * (v0.x * e0.y - v0.y * e0.x)),
                             Vec2(glm::dot(pq1, pq1), s * (v1.x * e1.y - v1.y * e1.x))),
                    Vec2(glm::dot(pq2, pq2), s * (v2.x * e2.y - v2.y * e2.x)));
  return -std::sqrt(d.x) * (d.y > 0 ? 1.0f : -1.0f);
}
// r is the radius of the tips and inner the radius of the notches as a fraction of r. Neighbouring
// triangles share edges where the distance is 0, which RasterIcon would draw as half-transparent
// seams. The star icon therefore subtracts 0.02: in a 120 pixel picture a pixel is 0.0167 units,
// so a seam gets 0.5 + 1.2, clamped to full cover.
float Star(Vec2 p, float r, float inner) {
  float best = 1e9f;
  // Union of five thin triangles from the centre.
  for (int i = 0; i < 5; ++i) {
    // The first tip points straight up (pi/2) and the next ones follow every 72 degrees. The
    // notches lie 36 degrees to either side of a tip.
    float a = 1.5707963f + static_cast<float>(i) * 1.2566371f;
    float a0 = a - 0.6283185f, a1 = a + 0.6283185f;
    Vec2 tip(std::cos(a) * r, std::sin(a) * r);
    Vec2 l(std::cos(a0) * r * inner, std::sin(a0) * r * inner),
        rr(std::cos(a1) * r * inner, std::sin(a1) * r * inner);
    best = std::min(best, Tri(p, Vec2(0), l, tip));
    best = std::min(best, Tri(p, Vec2(0), tip, rr));
  }
  return best;
}
// Cuts shape b out of shape a: a point is inside only if it is inside a and outside b.
float Sub(float a, float b) {
  return std::max(a, -b);
}
float Arc(Vec2 p, Vec2 c, float r, float w, float from, float to) {
  // Ring limited to angles [from, to] (radians, counter-clockwise from +x).
  Vec2 d = p - c;
  float ang = std::atan2(d.y, d.x);
  // Angles are only ever raised by full turns, so from must not lie below -pi. With the range 2.2
  // to 7.2, an angle of -1.0 becomes 5.28 and is inside, while 1.57 becomes 7.85 and falls in the
  // gap.
  auto within = [&](float a) {
    while (a < from) a += 6.2831853f;
    return a <= to;
  };
  if (within(ang)) return Ring(p, c, r, w);
  // Beyond the angle range the nearest part is one of the two ends, which are closed with round
  // caps.
  Vec2 e0 = c + Vec2(std::cos(from), std::sin(from)) * r;
  Vec2 e1 = c + Vec2(std::cos(to), std::sin(to)) * r;
  return std::min(glm::length(p - e0), glm::length(p - e1)) - w * 0.5f;
}

using IconFn = std::function<float(Vec2)>;

// Shapes are combined with std::min for a union and Sub for a hole. Subtracting a constant from a
// distance grows the shape by that much and rounds its outer corners. The map is sorted by name,
// and BuildIcons fills the atlas cells in that order. Keys must be lower case, as IconKey lowers
// the names it looks up.
const std::map<std::string, IconFn>& IconTable() {
  static const std::map<std::string, IconFn> table = {
      {"pause",
       [](Vec2 p) {
         return std::min(Box(p, {-0.3f, 0}, {0.15f, 0.6f}, 0.06f), Box(p, {0.3f, 0}, {0.15f, 0.6f}, 0.06f));
       }},
      {"play",
       [](Vec2 p) {
         return Tri(p, {-0.4f, -0.62f}, {0.62f, 0.0f}, {-0.4f, 0.62f}) - 0.04f;
       }},
      {"next",
       [](Vec2 p) {
         return std::min(Tri(p, {-0.7f, -0.5f}, {0.0f, 0.0f}, {-0.7f, 0.5f}),
                         Tri(p, {-0.05f, -0.5f}, {0.65f, 0.0f}, {-0.05f, 0.5f})) -
                0.04f;
       }},
      {"restart",
       [](Vec2 p) {
         // The arc covers 5.0 of the 6.28 radians; the arrowhead sits on its starting end at 0.9.
         float ring = Arc(p, {0, 0}, 0.55f, 0.18f, 0.9f, 0.9f + 5.0f);
         return std::min(ring, Tri(p, {0.12f, 0.42f}, {0.55f, 0.95f}, {0.62f, 0.25f}));
       }},
      {"home",
       [](Vec2 p) {
         float roof = Tri(p, {-0.8f, 0.05f}, {0.8f, 0.05f}, {0.0f, 0.75f});
         float body = Box(p, {0, -0.32f}, {0.55f, 0.38f});
         return Sub(std::min(roof, body), Box(p, {0, -0.45f}, {0.15f, 0.26f}));
       }},
      {"weapons",
       [](Vec2 p) {
         float slide = Box(p, {0.05f, 0.28f}, {0.75f, 0.16f}, 0.04f);
         float barrel = Box(p, {0.72f, 0.3f}, {0.1f, 0.08f});
         Vec2 q = p - Vec2(-0.42f, -0.2f);
         // Turning the sample point by -0.3 radians turns the grip itself by +0.3,
         // counter-clockwise.
         float c = std::cos(-0.3f), s = std::sin(-0.3f);
         Vec2 r(c * q.x - s * q.y, s * q.x + c * q.y);
         float grip = Box(r, {0, 0}, {0.17f, 0.38f}, 0.05f);
         float guard =
             Sub(Box(p, {-0.02f, -0.02f}, {0.2f, 0.17f}, 0.1f), Box(p, {-0.02f, 0.0f}, {0.12f, 0.1f}, 0.05f));
         return std::min(std::min(slide, barrel), std::min(grip, guard));
       }},
      {"health",
       [](Vec2 p) {
         return std::min(Box(p, {0, 0}, {0.22f, 0.65f}, 0.06f), Box(p, {0, 0}, {0.65f, 0.22f}, 0.06f));
       }},
      {"ammo",
       [](Vec2 p) {
         float best = 1e9f;
         for (int i = -1; i <= 1; ++i) {
           float x = 0.42f * static_cast<float>(i);
           best = std::min(best, Box(p, {x, -0.25f}, {0.14f, 0.4f}, 0.02f));
           best = std::min(best, Tri(p, {x - 0.14f, 0.17f}, {x + 0.14f, 0.17f}, {x, 0.62f}) - 0.01f);
         }
         return best;
       }},
      {"enemy",
       [](Vec2 p) {
         float head = std::min(Circle(p, {0, 0.12f}, 0.58f), Box(p, {0, -0.42f}, {0.32f, 0.22f}, 0.06f));
         float eyes = std::min(Circle(p, {-0.23f, 0.1f}, 0.15f), Circle(p, {0.23f, 0.1f}, 0.15f));
         float nose = Tri(p, {-0.07f, -0.2f}, {0.07f, -0.2f}, {0, -0.05f});
         float teeth =
             std::min(Box(p, {-0.1f, -0.52f}, {0.03f, 0.12f}), Box(p, {0.1f, -0.52f}, {0.03f, 0.12f}));
         return Sub(Sub(Sub(head, eyes), nose), teeth);
       }},
      {"target",
       [](Vec2 p) {
         float r = std::min(Ring(p, {0, 0}, 0.55f, 0.12f), Circle(p, {0, 0}, 0.12f));
         r = std::min(r, Box(p, {0, 0.75f}, {0.05f, 0.2f}));
         r = std::min(r, Box(p, {0, -0.75f}, {0.05f, 0.2f}));
         r = std::min(r, Box(p, {0.75f, 0}, {0.2f, 0.05f}));
         return std::min(r, Box(p, {-0.75f, 0}, {0.2f, 0.05f}));
       }},
      {"coin",
       [](Vec2 p) {
         float disc = Sub(Circle(p, {0, 0}, 0.8f), Ring(p, {0, 0}, 0.6f, 0.07f));
         float mark = std::min(Box(p, {0, 0}, {0.09f, 0.36f}, 0.03f), Box(p, {0, 0}, {0.24f, 0.08f}, 0.03f));
         return Sub(disc, mark);
       }},
      {"close",
       [](Vec2 p) {
         return std::min(Segment(p, {-0.5f, -0.5f}, {0.5f, 0.5f}, 0.24f),
                         Segment(p, {-0.5f, 0.5f}, {0.5f, -0.5f}, 0.24f));
       }},
      {"star", [](Vec2 p) { return Star(p - Vec2(0, -0.05f), 0.85f, 0.45f) - 0.02f; }},
      {"lock",
       [](Vec2 p) {
         float body = Box(p, {0, -0.25f}, {0.5f, 0.4f}, 0.08f);
         float shackle = Arc(p, {0, 0.2f}, 0.32f, 0.14f, 0.0f, 3.1415926f);
         // Straight legs as wide as the arc carry its ends from y 0.2 down into the body, whose
         // top is at 0.15.
         shackle = std::min(shackle, std::min(Box(p, {-0.32f, 0.15f}, {0.07f, 0.1f}),
                                              Box(p, {0.32f, 0.15f}, {0.07f, 0.1f})));
         return Sub(std::min(body, shackle), Circle(p, {0, -0.22f}, 0.1f));
       }},
      {"check",
       [](Vec2 p) {
         return std::min(Segment(p, {-0.6f, 0.0f}, {-0.18f, -0.45f}, 0.24f),
                         Segment(p, {-0.18f, -0.45f}, {0.62f, 0.5f}, 0.24f));
       }},
      {"video",
       [](Vec2 p) {
         return Sub(Box(p, {0, 0}, {0.8f, 0.58f}, 0.18f),
                    Tri(p, {-0.22f, -0.32f}, {0.36f, 0.0f}, {-0.22f, 0.32f}));
       }},
      {"sound",
       [](Vec2 p) {
         float spk = std::min(Box(p, {-0.55f, 0}, {0.15f, 0.22f}),
                              Tri(p, {-0.55f, 0}, {-0.05f, 0.55f}, {-0.05f, -0.55f}));
         float w1 = Arc(p, {-0.05f, 0}, 0.32f, 0.1f, -0.9f, 0.9f);
         float w2 = Arc(p, {-0.05f, 0}, 0.6f, 0.1f, -0.9f, 0.9f);
         return std::min(spk, std::min(w1, w2));
       }},
      {"music",
       [](Vec2 p) {
         float heads = std::min(Circle(p, {-0.38f, -0.48f}, 0.2f), Circle(p, {0.42f, -0.35f}, 0.2f));
         float stems =
             std::min(Box(p, {-0.22f, 0.05f}, {0.05f, 0.52f}), Box(p, {0.58f, 0.18f}, {0.05f, 0.52f}));
         float beam = Segment(p, {-0.22f, 0.55f}, {0.58f, 0.68f}, 0.16f);
         return std::min(heads, std::min(stems, beam));
       }},
      {"share",
       [](Vec2 p) {
         float dots = std::min(Circle(p, {0.45f, 0.5f}, 0.2f),
                               std::min(Circle(p, {0.45f, -0.5f}, 0.2f), Circle(p, {-0.45f, 0}, 0.2f)));
         float links = std::min(Segment(p, {-0.45f, 0}, {0.45f, 0.5f}, 0.1f),
                                Segment(p, {-0.45f, 0}, {0.45f, -0.5f}, 0.1f));
         return std::min(dots, links);
       }},
      {"quit",
       [](Vec2 p) {
         // The gap left in the ring is centred almost straight up, where the bar stands.
         return std::min(Arc(p, {0, -0.05f}, 0.55f, 0.16f, 2.2f, 2.2f + 5.0f),
                         Box(p, {0, 0.35f}, {0.08f, 0.35f}, 0.06f));
       }},
      {"shield",
       [](Vec2 p) {
         float top = Box(p, {0, 0.25f}, {0.6f, 0.45f}, 0.12f);
         float bottom = Tri(p, {-0.6f, 0.1f}, {0.6f, 0.1f}, {0, -0.8f});
         return std::min(top, bottom);
       }},
      {"settings",
       [](Vec2 p) {
         float r = glm::length(p);
         float a = std::atan2(p.y, p.x);
         // The outline radius swings eight times around the circle between 0.5 and 0.74. Scaling
         // the cosine by 3 before the clamp gives the teeth flat tops and steep sides.
         float teeth = 0.62f + 0.12f * std::clamp(std::cos(a * 8.0f) * 3.0f, -1.0f, 1.0f);
         return Sub(r - teeth, Circle(p, {0, 0}, 0.24f));
       }},
  };
  return table;
}

// Prefixes are removed before lowering, so they match only in the case written here, and "icon_"
// is tried first. "Icons/Heart" becomes "heart" and then "health". Aliases are followed once, so
// each must name a key of IconTable directly.
std::string IconKey(const std::string& name) {
  std::string n = name;
  if (n.rfind("icon_", 0) == 0) n = n.substr(5);
  if (n.rfind("Icons/", 0) == 0) n = n.substr(6);
  for (auto& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const std::map<std::string, std::string> aliases = {
      {"menu", "home"},    {"gun", "weapons"},      {"weapon", "weapons"}, {"shop", "weapons"},
      {"heart", "health"}, {"hp", "health"},        {"bullet", "ammo"},    {"bullets", "ammo"},
      {"skull", "enemy"},  {"kills", "enemy"},      {"enemies", "enemy"},  {"cash", "coin"},
      {"money", "coin"},   {"rate", "star"},        {"ad", "video"},       {"reward", "video"},
      {"resume", "play"},  {"retry", "restart"},    {"reload", "restart"}, {"exit", "quit"},
      {"power", "quit"},   {"crosshair", "target"}, {"ok", "check"},       {"x", "close"}};
  if (auto it = aliases.find(n); it != aliases.end()) return it->second;
  return n;
}

// Modification time in nanoseconds, or -1 when the file cannot be examined. Find treats a negative
// stamp as a missing file.
int64_t FileStamp(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtime) * 1000000000LL + st.st_mtim.tv_nsec;
}

}  // namespace

// Returns false and leaves rgba untouched for an unknown icon. Otherwise rgba becomes size * size
// white pixels, top row first, with the shape held in alpha alone.
bool Sprites::RasterIcon(const std::string& name, int size, std::vector<uint8_t>& rgba) {
  auto& table = IconTable();
  auto it = table.find(IconKey(name));
  if (it == table.end()) return false;
  rgba.assign(static_cast<size_t>(size) * size * 4, 0);
  float px = 2.0f / static_cast<float>(size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Samples at pixel centres and flips y, since icon space points up while rows run down.
      Vec2 p((static_cast<float>(x) + 0.5f) * px - 1.0f, 1.0f - (static_cast<float>(y) + 0.5f) * px);
      float d = it->second(p);
      // A ramp one pixel wide smooths the edge: a distance of 0 gives alpha 0.5, stored as 128,
      // and half a pixel inside is already opaque.
      float a = std::clamp(0.5f - d / px, 0.0f, 1.0f);
      uint8_t* o = &rgba[(static_cast<size_t>(y) * size + x) * 4];
      o[0] = o[1] = o[2] = 255;
      o[3] = static_cast<uint8_t>(a * 255.0f + 0.5f);
    }
  return true;
}

Sprites::~Sprites() {
  // Icons are not in cache_, so their shared atlas is freed once, separately. The renderer must
  // still be alive here.
  for (auto& [name, e] : cache_)
    if (e.owned) renderer_.DestroyTexture(e.ref.texture);
  if (iconAtlas_) renderer_.DestroyTexture(iconAtlas_);
}

void Sprites::BuildIcons() {
  const int cell = 128, cols = 8;
  auto& table = IconTable();
  // Rounds up to whole rows: 22 icons in 8 columns need 3, giving an atlas of 1024 by 384.
  int rows = static_cast<int>((table.size() + cols - 1) / cols);
  int w = cell * cols, h = cell * rows;
  std::vector<uint8_t> atlas(static_cast<size_t>(w) * h * 4, 0);
  int i = 0;
  std::vector<uint8_t> px;
  for (auto& [name, fn] : table) {
    // 4 px of transparent margin so mipmaps do not bleed between icons.
    RasterIcon(name, cell - 8, px);
    // Icon 9 goes to column 1, row 1, so its pixels start at (132, 132) inside the margin.
    int cx = (i % cols) * cell + 4, cy = (i / cols) * cell + 4;
    for (int y = 0; y < cell - 8; ++y)
      std::copy(px.begin() + static_cast<size_t>(y) * (cell - 8) * 4,
                px.begin() + static_cast<size_t>(y + 1) * (cell - 8) * 4,
                atlas.begin() + (static_cast<size_t>(cy + y) * w + cx) * 4);
    SpriteRef ref;
    ref.uv0 = Vec2(static_cast<float>(cx) / w, static_cast<float>(cy) / h);
    ref.uv1 = Vec2(static_cast<float>(cx + cell - 8) / w, static_cast<float>(cy + cell - 8) / h);
    ref.size = Vec2(cell - 8);
    icons_[name] = ref;
    ++i;
  }
  iconAtlas_ = renderer_.CreateTexture(w, h, atlas.data(), true);
  // The texture exists only once all cells are drawn, so the refs receive it last.
  for (auto& [name, ref] : icons_) ref.texture = iconAtlas_;
}

// rgba must hold at least w * h * 4 bytes; this is not checked here. A picture registered under an
// icon's name or alias is not returned by Find, which looks at icons first.
void Sprites::RegisterPixels(const std::string& name, int w, int h, const std::vector<uint8_t>& rgba) {
  auto& e = cache_[name];
  if (e.owned && e.ref.texture) {
    renderer_.UpdateTexture(e.ref.texture, w, h, rgba.data());
  } else {
    e.ref.texture = renderer_.CreateTexture(w, h, rgba.data(), true);
    e.owned = true;
  }
  e.ref.uv0 = Vec2(0);
  e.ref.uv1 = Vec2(1);
  e.ref.size = Vec2(w, h);
  e.stamp = 0;
  e.checkedFrame = UINT64_MAX;  // registered pictures are never re-read from disk
}

// Refs handed out earlier for this name hold a destroyed texture afterwards. The next Find starts
// afresh from a waiting generator or the files.
void Sprites::Release(const std::string& name) {
  auto it = cache_.find(name);
  if (it == cache_.end()) return;
  if (it->second.owned) renderer_.DestroyTexture(it->second.ref.texture);
  cache_.erase(it);
}

// Looks only at the cache and loads nothing: icons and generators that have not run yet count as
// absent, as do failed lookups, whose entries have no texture.
bool Sprites::Has(const std::string& name) const {
  auto it = cache_.find(name);
  return it != cache_.end() && it->second.ref.texture != 0;
}

// The generator runs at the next Find of the name, even if a picture is already cached, and then
// replaces that picture.
void Sprites::RegisterGenerator(const std::string& name, Generator make) {
  generators_[name] = std::move(make);
}

SpriteRef Sprites::Find(const std::string& name) {
  if (name.empty()) return {};
  if (icons_.empty()) BuildIcons();
  if (auto it = icons_.find(IconKey(name)); it != icons_.end()) return it->second;
  if (auto g = generators_.find(name); g != generators_.end()) {
    // Taken out of the map before the call, so it runs once even if it fails, and may itself use
    // this object without disturbing the iterator. After a failure the lookup goes on to the cache
    // and the files.
    Generator make = std::move(g->second);
    generators_.erase(g);
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    if (make(w, h, px) && w > 0 && h > 0 && px.size() >= static_cast<size_t>(w) * h * 4)
      RegisterPixels(name, w, h, px);
  }
  auto it = cache_.find(name);
  if (it != cache_.end()) {
    Entry& e = it->second;
    // Pictures from the app-data folder (the downloaded promotion picture) may
    // change during a run; look at the file about once a second.
    if (!e.fromData || e.checkedFrame == UINT64_MAX || frame_ - e.checkedFrame < 60) return e.ref;
    e.checkedFrame = frame_;
    // A missing file has stamp -1 on both sides and stays quiet until it appears. A changed stamp
    // falls through to the loading below.
    if (FileStamp(e.path) == e.stamp) return e.ref;
  }
  // The entry is made before anything is found, so a name that fails is remembered and does not
  // search the disk on every call.
  Entry& e = cache_[name];
  e.checkedFrame = frame_;
  // Refused before a path is built from the name, as ".." could lead out of the picture folders.
  if (name.find("..") != std::string::npos) return e.ref;
  // Candidates in order: the app-data file for "/name", the packaged picture, and
  // for a bare name also "<name>.jpg"/"<name>.png" in the app-data folder (where
  // the promotion picture is cached).
  std::vector<std::pair<std::string, bool>> candidates;
  if (name[0] == '/') {
    candidates.push_back({DataFiles::PathOf(name), true});
  } else if (name.size() > 4 && (name.ends_with(".png") || name.ends_with(".jpg"))) {
    candidates.push_back({Assets::PathOf(name), false});
  } else {
    candidates.push_back({Assets::PathOf("Sprites/" + name + ".png"), false});
    candidates.push_back({DataFiles::PathOf(name + ".jpg"), true});
    candidates.push_back({DataFiles::PathOf(name + ".png"), true});
  }
  std::string path;
  e.stamp = -1;
  for (auto& [p, data] : candidates) {
    if (p.empty()) continue;
    int64_t st = FileStamp(p);
    if (data) {
      // Remember the first app-data candidate so a later download is noticed.
      if (!e.fromData) {
        e.fromData = true;
        e.path = p;
      }
    }
    // The first existing file wins, so a packaged picture hides an app-data one of the same bare
    // name and is not polled.
    if (st >= 0) {
      path = p;
      e.path = p;
      e.fromData = data;
      e.stamp = st;
      break;
    }
  }
  // If a file loaded earlier has vanished, this still returns the old picture.
  if (path.empty()) return e.ref;
  int w = 0, h = 0, n = 0;
  std::vector<uint8_t> px;
  if (e.fromData) {
    // A file in the app-data folder (the downloaded promotion picture) is outside data:
    // the checked decoder reads it, never the one for the packaged pictures.
    constexpr size_t kMaxDataPicture = size_t{24} << 20;
    auto bytes = ReadRegularFile(path, kMaxDataPicture, nullptr);
    auto decoded = bytes ? DecodeImageChecked(*bytes, {kMaxDataPicture, 2048, 2048}) : DecodeResult{};
    // The new stamp is already stored, so a broken file is not decoded again until it changes; any
    // earlier picture stays in use.
    if (!decoded.picture) return e.ref;
    w = decoded.picture->width;
    h = decoded.picture->height;
    px = std::move(decoded.picture->rgba);
  } else {
    // The final 4 asks for RGBA whatever the file holds, which the copy of w * h * 4 bytes relies
    // on.
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (!data) return e.ref;
    px.assign(data, data + static_cast<size_t>(w) * h * 4);
    stbi_image_free(data);
  }
  if (e.owned && e.ref.texture) {
    renderer_.UpdateTexture(e.ref.texture, w, h, px.data());
  } else {
    e.ref.texture = renderer_.CreateTexture(w, h, px.data(), true);
    e.owned = true;
  }
  e.ref.uv0 = Vec2(0);
  e.ref.uv1 = Vec2(1);
  e.ref.size = Vec2(w, h);
  return e.ref;
}

}  // namespace engine::render
