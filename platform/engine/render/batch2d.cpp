// [SECTION] index
//   CameraView   view and projection matrices
//   Batch2D      screen-space shapes and glyphs, four corners a quad
#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

#include "platform/engine/render/program.h"
#include "platform/engine/render/renderer.h"

namespace engine::render {

// [SECTION] CameraView

glm::mat4 CameraView::View() const {
  glm::mat4 world = glm::translate(glm::mat4(1.0f), position) * glm::mat4_cast(rotation);
  return glm::inverse(world);
}

glm::mat4 CameraView::Projection(float aspect) const {
  return glm::perspective(glm::radians(fovY), std::max(aspect, 0.01f), nearZ, farZ);
}

// [SECTION] Batch2D

void Batch2D::Clear() {
  vertices.clear();
  cmds.clear();
  clips_.clear();
}

Batch2D::Cmd& Batch2D::CurrentCmd(TextureId tex) {
  bool clipped = !clips_.empty();
  Rect2 clip = clipped ? clips_.back() : Rect2{};
  if (!cmds.empty()) {
    Cmd& c = cmds.back();
    bool sameClip = c.clipped == clipped && (!clipped || (c.clip.min == clip.min && c.clip.max == clip.max));
    if (sameClip && (c.texture == tex || tex == 0 || c.texture == 0)) {
      if (tex) c.texture = tex;
      return c;
    }
  }
  cmds.push_back({tex, clip, clipped, static_cast<uint32_t>(vertices.size()), 0});
  return cmds.back();
}

void Batch2D::Quad(const Vec2 p[4], const Vec2 uv[4], const Vec2 local[4], Color col, Vec4 params, float mode,
                   float soft, TextureId tex) {
  if (col.a <= 0.0f) return;
  Vec2 pos[4] = {p[0], p[1], p[2], p[3]};
  Vec2 tc[4] = {uv[0], uv[1], uv[2], uv[3]};
  Vec2 lc[4] = {local[0], local[1], local[2], local[3]};
  // A software GPU clips against the screen edges (it has no guard band), and one
  // vertex past an edge sends the whole draw down its slow clipping path. An
  // upright rectangle is cut to the screen here instead: its uv and local
  // coordinates are linear in the position, so the pixels come out the same.
  bool upright = pos[0].y == pos[1].y && pos[1].x == pos[2].x && pos[2].y == pos[3].y && pos[3].x == pos[0].x;
  if (upright && screen.x > 0 && screen.y > 0) {
    float x0 = pos[0].x, x1 = pos[1].x, y0 = pos[0].y, y1 = pos[3].y;
    if (std::max(x0, x1) <= 0 || std::min(x0, x1) >= screen.x || std::max(y0, y1) <= 0 ||
        std::min(y0, y1) >= screen.y)
      return;
    float cx0 = std::clamp(x0, 0.0f, screen.x), cx1 = std::clamp(x1, 0.0f, screen.x);
    float cy0 = std::clamp(y0, 0.0f, screen.y), cy1 = std::clamp(y1, 0.0f, screen.y);
    if (cx0 != x0 || cx1 != x1 || cy0 != y0 || cy1 != y1) {
      // Corners 0 1 2 3 run (x0,y0) (x1,y0) (x1,y1) (x0,y1).
      float tx0 = (cx0 - x0) / (x1 - x0), tx1 = (cx1 - x0) / (x1 - x0);
      float ty0 = (cy0 - y0) / (y1 - y0), ty1 = (cy1 - y0) / (y1 - y0);
      auto at = [](const Vec2 a[4], float tx, float ty) {
        Vec2 top = glm::mix(a[0], a[1], tx), bottom = glm::mix(a[3], a[2], tx);
        return glm::mix(top, bottom, ty);
      };
      Vec2 t2[4] = {at(tc, tx0, ty0), at(tc, tx1, ty0), at(tc, tx1, ty1), at(tc, tx0, ty1)};
      Vec2 l2[4] = {at(lc, tx0, ty0), at(lc, tx1, ty0), at(lc, tx1, ty1), at(lc, tx0, ty1)};
      pos[0] = {cx0, cy0};
      pos[1] = {cx1, cy0};
      pos[2] = {cx1, cy1};
      pos[3] = {cx0, cy1};
      for (int k = 0; k < 4; ++k) {
        tc[k] = t2[k];
        lc[k] = l2[k];
      }
    }
  }
  Cmd& cmd = CurrentCmd(tex);
  // Four corners; the renderer draws them as triangles 0 1 2 and 0 2 3.
  V v{};
  v.color[0] = ToByte(col.r);
  v.color[1] = ToByte(col.g);
  v.color[2] = ToByte(col.b);
  v.color[3] = ToByte(col.a);
  v.params[0] = params.x;
  v.params[1] = params.y;
  v.params[2] = params.z;
  v.params[3] = params.w;
  v.mode[0] = mode;
  v.mode[1] = soft;
  for (int k = 0; k < 4; ++k) {
    v.pos[0] = pos[k].x;
    v.pos[1] = pos[k].y;
    v.uv[0] = tc[k].x;
    v.uv[1] = tc[k].y;
    v.local[0] = lc[k].x;
    v.local[1] = lc[k].y;
    vertices.push_back(v);
  }
  cmd.count += 4;
}

namespace {
// A rect quad expanded by one pixel so the anti-aliased edge is not cut off.
void RectQuad(const Rect2& r, float pad, Vec2 p[4], Vec2 local[4], Vec2 uv[4], Vec2 uv0 = {0, 0},
              Vec2 uv1 = {1, 1}) {
  Vec2 c = r.center();
  Vec2 h = r.size() * 0.5f;
  Vec2 e = h + Vec2(pad);
  Vec2 k = Vec2(h.x > 0 ? e.x / h.x : 1, h.y > 0 ? e.y / h.y : 1);
  p[0] = c + Vec2(-e.x, -e.y);
  p[1] = c + Vec2(e.x, -e.y);
  p[2] = c + Vec2(e.x, e.y);
  p[3] = c + Vec2(-e.x, e.y);
  for (int i = 0; i < 4; ++i) local[i] = p[i] - c;
  Vec2 uc = (uv0 + uv1) * 0.5f;
  Vec2 uh = (uv1 - uv0) * 0.5f * k;
  uv[0] = uc + Vec2(-uh.x, -uh.y);
  uv[1] = uc + Vec2(uh.x, -uh.y);
  uv[2] = uc + Vec2(uh.x, uh.y);
  uv[3] = uc + Vec2(-uh.x, uh.y);
}
}  // namespace

void Batch2D::Rect(const Rect2& r, Color c, float radius, float ring) {
  Vec2 h = r.size() * 0.5f;
  if (h.x <= 0 || h.y <= 0) return;
  Vec2 p[4], local[4], uv[4];
  RectQuad(r, 1.0f, p, local, uv);
  radius = std::min(radius, std::min(h.x, h.y));
  Quad(p, uv, local, c, Vec4(h, radius, ring), 0, 1.0f, 0);
}

void Batch2D::SoftRect(const Rect2& r, Color c, float radius, float blur) {
  Vec2 h = r.size() * 0.5f;
  if (h.x <= 0 || h.y <= 0) return;
  blur = std::max(blur, 1.0f);
  Vec2 p[4], local[4], uv[4];
  RectQuad(r, blur, p, local, uv);
  radius = std::min(radius, std::min(h.x, h.y));
  Quad(p, uv, local, c, Vec4(h, radius, 0), 0, blur, 0);
}

void Batch2D::Gradient(const Rect2& r, Color top, Color bottom, float radius) {
  Vec2 h = r.size() * 0.5f;
  if (h.x <= 0 || h.y <= 0) return;
  // Split into bands so the colour can vary per vertex pair.
  const int bands = 8;
  radius = std::min(radius, std::min(h.x, h.y));
  Vec2 c = r.center();
  for (int i = 0; i < bands; ++i) {
    float t0 = static_cast<float>(i) / bands, t1 = static_cast<float>(i + 1) / bands;
    float y0 = r.min.y + r.size().y * t0, y1 = r.min.y + r.size().y * t1;
    if (i == 0) y0 -= 1.0f;
    if (i == bands - 1) y1 += 1.0f;
    Color ca = glm::mix(top, bottom, t0), cb = glm::mix(top, bottom, t1);
    Vec2 p[4] = {{r.min.x - 1, y0}, {r.max.x + 1, y0}, {r.max.x + 1, y1}, {r.min.x - 1, y1}};
    Vec2 local[4], uv[4];
    for (int k = 0; k < 4; ++k) {
      local[k] = p[k] - c;
      uv[k] = Vec2(0);
    }
    // Per-band colour: average (8 bands hide the steps well).
    Quad(p, uv, local, (ca + cb) * 0.5f, Vec4(h, radius, 0), 0, 1.0f, 0);
  }
}

void Batch2D::Image(const Rect2& r, TextureId tex, Vec2 uv0, Vec2 uv1, Color tint, float radius) {
  Vec2 h = r.size() * 0.5f;
  if (h.x <= 0 || h.y <= 0) return;
  Vec2 p[4], local[4], uv[4];
  RectQuad(r, 0.0f, p, local, uv, uv0, uv1);
  radius = std::min(radius, std::min(h.x, h.y));
  Quad(p, uv, local, tint, Vec4(h, radius, 0), 2, 1.0f, tex);
}

void Batch2D::Circle(Vec2 c, float radius, Color col, float ring) {
  Rect(Rect2{c - Vec2(radius), c + Vec2(radius)}, col, radius, ring);
}

void Batch2D::Line(Vec2 a, Vec2 b, float width, Color col) {
  Vec2 d = b - a;
  float len = glm::length(d);
  if (len < 1e-3f) return;
  Vec2 dir = d / len;
  Vec2 n(-dir.y, dir.x);
  float hw = width * 0.5f + 1.0f;
  float hl = len * 0.5f + 1.0f;
  Vec2 c = (a + b) * 0.5f;
  Vec2 p[4] = {c - dir * hl - n * hw, c + dir * hl - n * hw, c + dir * hl + n * hw, c - dir * hl + n * hw};
  // Local coordinates in the line's own frame, so the rounded-box mask works.
  Vec2 local[4] = {{-hl, -hw}, {hl, -hw}, {hl, hw}, {-hl, hw}};
  Vec2 uv[4] = {};
  Quad(p, uv, local, col, Vec4(len * 0.5f, width * 0.5f, width * 0.5f, 0), 0, 1.0f, 0);
}

// The fade's alpha is col.a * smoothstep(inner, 1.2, s), s the distance from the
// middle in half sizes. Where it stays under half a step of 8 bits it changes no
// pixel, and a blended pass over the whole screen costs a software GPU about as
// much as the world's own shading: so that middle is left out, as an octagon with
// its corners on the ellipse where the alpha reaches the half step, and the frame
// around it is drawn as eight quads.
void Batch2D::Vignette(const Rect2& r, Color col, float inner) {
  Vec2 p[4], local[4], uv[4];
  RectQuad(r, 0.0f, p, local, uv);
  const Vec4 params(r.size() * 0.5f, inner, 0);
  // smoothstep(t) < 3 t^2, so the alpha is below the half step for t under this.
  float t = 0.9f * std::sqrt(0.5f / 255.0f / std::max(col.a, 1e-6f) / 3.0f);
  float cut = inner + (1.2f - inner) * t;
  bool onScreen =
      r.min.x >= 0 && r.min.y >= 0 && (screen.x <= 0 || (r.max.x <= screen.x && r.max.y <= screen.y));
  if (cut <= 0.0f || cut >= 1.0f || !onScreen) {
    Quad(p, uv, local, col, params, 3, 1.0f, 0);
    return;
  }
  const Vec2 c = r.center(), h = r.size() * 0.5f;
  Vec2 hole[8], edge[8];
  for (int k = 0; k < 8; ++k) {
    float a = static_cast<float>(k) * 0.78539816f;
    Vec2 d(std::cos(a), std::sin(a));
    hole[k] = d * cut * h;
    // Along the same ray to the rect's border (its corners at the diagonals).
    edge[k] = d / std::max(std::abs(d.x), std::abs(d.y)) * h;
  }
  for (int k = 0; k < 8; ++k) {
    int n = (k + 1) % 8;
    Vec2 l[4] = {hole[k], hole[n], edge[n], edge[k]};
    Vec2 q[4], none[4] = {};
    for (int i = 0; i < 4; ++i) q[i] = c + l[i];
    Quad(q, none, l, col, params, 3, 1.0f, 0);
  }
}

void Batch2D::Triangle(Vec2 a, Vec2 b, Vec2 c, Color col) {
  Vec2 p[4] = {a, b, c, c};
  Vec2 uv[4] = {}, local[4] = {};
  Quad(p, uv, local, col, Vec4(0), 5, 1.0f, 0);
}

void Batch2D::Glyph(const Rect2& r, Vec2 uv0, Vec2 uv1, Color col, bool shadow) {
  Vec2 p[4] = {r.min, {r.max.x, r.min.y}, r.max, {r.min.x, r.max.y}};
  Vec2 uv[4] = {uv0, {uv1.x, uv0.y}, uv1, {uv0.x, uv1.y}};
  Vec2 local[4] = {};
  Quad(p, uv, local, col, Vec4(0), shadow ? 4.0f : 1.0f, 1.0f, 0);
}

void Batch2D::PushClip(const Rect2& r) {
  Rect2 c = r;
  if (!clips_.empty()) {
    c.min = glm::max(c.min, clips_.back().min);
    c.max = glm::max(glm::min(c.max, clips_.back().max), c.min);
  }
  clips_.push_back(c);
}

void Batch2D::PopClip() {
  if (!clips_.empty()) clips_.pop_back();
}

}  // namespace engine::render
