/*
 * Builds indexed triangle meshes on the CPU from boxes, frusta, cylinders, spheres, capsules and
 * quads. Each shape works out positions and normals in its own space, applies the given transform,
 * and hands them to Push, which packs and appends a vertex. Its triangle indices are offset by
 * where its vertices begin, so shapes can accumulate in one mesh. Texture coordinates are lengths
 * divided by the material's cell size.
 */
#include "platform/engine/render/mesh.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

namespace engine::render {
namespace {

constexpr float kPi = 3.14159265358979f;

// Rounds to nearest after clamping: 0.5 gives 128, and anything above 1 saturates at 255.
uint8_t ToByte(float v) {
  return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}
// Scales by 127, not 128, so -1 and 1 map to -127 and 127 and the range stays symmetric.
int8_t ToSnorm(float v) {
  return static_cast<int8_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 127.0f));
}

// The inverse transpose keeps normals perpendicular to their surface under uneven scale:
// stretching x by 2 turns (1, 1, 0) into (0.5, 1, 0). The result isn't unit length, and the 3x3
// part must be invertible.
glm::mat3 NormalMatrix(const glm::mat4& xf) {
  return glm::transpose(glm::inverse(glm::mat3(xf)));
}

}  // namespace

void PackMaterial(const Material& m, Vertex& v) {
  v.color[0] = ToByte(m.color.r);
  v.color[1] = ToByte(m.color.g);
  v.color[2] = ToByte(m.color.b);
  v.color[3] = ToByte(m.color.a);
  v.mat[0] = static_cast<uint8_t>(m.pattern);
  v.mat[1] = m.seed;
  v.mat[2] = ToByte(m.emissive);
  v.mat[3] = ToByte(m.shininess);
}

uint32_t MeshData::Push(Vec3 p, Vec3 n, Vec2 uv, const Material& m) {
  Vertex v{};
  v.pos[0] = p.x;
  v.pos[1] = p.y;
  v.pos[2] = p.z;
  v.uv[0] = uv.x;
  v.uv[1] = uv.y;
  float len = glm::length(n);
  // A near-zero normal stays as it is, since dividing by a zero length would give NaN.
  if (len > 1e-6f) n /= len;
  v.normal[0] = ToSnorm(n.x);
  v.normal[1] = ToSnorm(n.y);
  v.normal[2] = ToSnorm(n.z);
  v.normal[3] = 0;
  PackMaterial(m, v);
  vertices.push_back(v);
  return static_cast<uint32_t>(vertices.size() - 1);
}

void MeshData::AddBox(const glm::mat4& xf, Vec3 h, const Material& m, bool worldUv) {
  glm::mat3 nm = NormalMatrix(xf);
  // The floor keeps a zero cell size from dividing by zero. With a cell of 0.5, a face 3 units
  // wide spans 6 texture units.
  float inv = 1.0f / std::max(m.cell, 1e-3f);
  // Each face: normal axis, the two in-plane axes (u, v) chosen so that the
  // winding (u x v = n) is counter-clockwise seen from outside.
  struct Face {
    Vec3 n, u, v;
  };
  static const Face faces[6] = {
      {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
  };
  // Object scale (for local uv in metres).
  Vec3 axisScale(glm::length(Vec3(xf[0])), glm::length(Vec3(xf[1])), glm::length(Vec3(xf[2])));
  // Faces share no vertices, because a corner needs a different normal on each face it touches: 24
  // vertices per box.
  for (const Face& f : faces) {
    Vec3 c = f.n * h;
    Vec3 du = f.u * h;
    Vec3 dv = f.v * h;
    Vec3 corners[4] = {c - du - dv, c + du - dv, c + du + dv, c - du + dv};
    Vec3 wn = nm * f.n;
    uint32_t base = 0;
    for (int i = 0; i < 4; ++i) {
      Vec3 wp = Vec3(xf * glm::vec4(corners[i], 1.0f));
      Vec2 uv;
      if (worldUv) {
        // Planar projection by the dominant world axis of the face normal.
        Vec3 an = glm::abs(wn);
        if (an.y >= an.x && an.y >= an.z)
          uv = {wp.x, wp.z};
        else if (an.x >= an.z)
          uv = {wp.z, wp.y};
        else
          uv = {wp.x, wp.y};
      } else {
        Vec3 lp = corners[i] * axisScale;
        uv = {glm::dot(lp, f.u), glm::dot(lp, f.v)};
      }
      uint32_t idx = Push(wp, wn, uv * inv, m);
      if (i == 0) base = idx;
    }
    Tri(base, base + 1, base + 2);
    Tri(base, base + 2, base + 3);
  }
}

void MeshData::AddFrustum(const glm::mat4& xf, float r0, float r1, float hh, const Material& m, int seg) {
  seg = std::max(seg, 3);
  glm::mat3 nm = NormalMatrix(xf);
  float inv = 1.0f / std::max(m.cell, 1e-3f);
  // Tilts the side normal towards the narrower end: r0 = 2, r1 = 1, hh = 1 gives 0.5, so normals
  // lean up. The floor keeps a flat frustum finite.
  float slope = (r0 - r1) / std::max(2.0f * hh, 1e-4f);
  uint32_t first = static_cast<uint32_t>(vertices.size());
  // The extra column repeats angle 0 at a full turn, so u reaches the whole circumference instead
  // of running back to 0 across the last segment.
  for (int i = 0; i <= seg; ++i) {
    float a = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(seg);
    float cs = std::cos(a), sn = std::sin(a);
    Vec3 n(cs, slope, sn);
    float u = a * std::max(r0, r1) * inv;
    Push(Vec3(xf * glm::vec4(r0 * cs, -hh, r0 * sn, 1)), nm * n, {u, 0.0f}, m);
    Push(Vec3(xf * glm::vec4(r1 * cs, hh, r1 * sn, 1)), nm * n, {u, 2.0f * hh * inv}, m);
  }
  for (int i = 0; i < seg; ++i) {
    uint32_t a = first + 2 * i;
    Tri(a, a + 1, a + 3);
    Tri(a, a + 3, a + 2);
  }
  // Caps.
  for (int side = 0; side < 2; ++side) {
    float y = side ? hh : -hh;
    float r = side ? r1 : r0;
    if (r <= 1e-5f) continue;
    Vec3 n(0, side ? 1.0f : -1.0f, 0);
    uint32_t center = Push(Vec3(xf * glm::vec4(0, y, 0, 1)), nm * n, {0, 0}, m);
    for (int i = 0; i <= seg; ++i) {
      float a = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(seg);
      Push(Vec3(xf * glm::vec4(r * std::cos(a), y, r * std::sin(a), 1)), nm * n,
           Vec2(std::cos(a), std::sin(a)) * r * inv, m);
    }
    for (int i = 0; i < seg; ++i) {
      // Growing angles run from x to z, clockwise seen from above, so the top cap swaps its rim
      // vertices to face up.
      if (side)
        Tri(center, center + 2 + i, center + 1 + i);
      else
        Tri(center, center + 1 + i, center + 2 + i);
    }
  }
}

void MeshData::AddCylinder(const glm::mat4& xf, float r, float hh, const Material& m, int seg, bool caps) {
  if (caps) {
    AddFrustum(xf, r, r, hh, m, seg);
    return;
  }
  seg = std::max(seg, 3);
  glm::mat3 nm = NormalMatrix(xf);
  float inv = 1.0f / std::max(m.cell, 1e-3f);
  uint32_t first = static_cast<uint32_t>(vertices.size());
  for (int i = 0; i <= seg; ++i) {
    float a = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(seg);
    Vec3 n(std::cos(a), 0, std::sin(a));
    Push(Vec3(xf * glm::vec4(n * r + Vec3(0, -hh, 0), 1)), nm * n, {a * r * inv, 0}, m);
    Push(Vec3(xf * glm::vec4(n * r + Vec3(0, hh, 0), 1)), nm * n, {a * r * inv, 2 * hh * inv}, m);
  }
  for (int i = 0; i < seg; ++i) {
    uint32_t a = first + 2 * i;
    Tri(a, a + 1, a + 3);
    Tri(a, a + 3, a + 2);
  }
}

void MeshData::AddSphere(const glm::mat4& xf, float radius, const Material& m, int rings, int seg) {
  rings = std::max(rings, 2);
  seg = std::max(seg, 3);
  glm::mat3 nm = NormalMatrix(xf);
  float inv = 1.0f / std::max(m.cell, 1e-3f);
  uint32_t first = static_cast<uint32_t>(vertices.size());
  for (int j = 0; j <= rings; ++j) {
    float phi = kPi * static_cast<float>(j) / static_cast<float>(rings);
    for (int i = 0; i <= seg; ++i) {
      float th = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(seg);
      Vec3 n(std::sin(phi) * std::cos(th), -std::cos(phi), std::sin(phi) * std::sin(th));
      Push(Vec3(xf * glm::vec4(n * radius, 1)), nm * n, Vec2(th, phi) * radius * inv, m);
    }
  }
  for (int j = 0; j < rings; ++j)
    for (int i = 0; i < seg; ++i) {
      uint32_t a = first + j * (seg + 1) + i;
      // b sits one ring above a, as phi climbs from the bottom pole. A pole's row collapses to a
      // point, so one of the two triangles in each cell there has no area.
      uint32_t b = a + seg + 1;
      Tri(a, b, b + 1);
      Tri(a, b + 1, a + 1);
    }
}

void MeshData::AddCapsule(const glm::mat4& xf, float radius, float height, const Material& m, int seg) {
  // The height includes the rounded ends: height 2 and radius 0.5 give hh = 0.5, with the spheres
  // reaching -1 and 1. A height under twice the radius clamps to 0, leaving a sphere.
  float hh = std::max(height * 0.5f - radius, 0.0f);
  AddCylinder(xf, radius, hh, m, seg, false);
  int rings = std::max(seg / 2, 2);
  // The offset is applied before xf, so it follows the capsule's rotation and scale.
  AddSphere(glm::translate(xf, Vec3(0, hh, 0)), radius, m, rings, seg);
  AddSphere(glm::translate(xf, Vec3(0, -hh, 0)), radius, m, rings, seg);
}

void MeshData::AddQuad(const glm::mat4& xf, Vec2 hs, const Material& m) {
  glm::mat3 nm = NormalMatrix(xf);
  float inv = 1.0f / std::max(m.cell, 1e-3f);
  Vec3 n = nm * Vec3(0, 0, 1);
  uint32_t a = Push(Vec3(xf * glm::vec4(-hs.x, -hs.y, 0, 1)), n, Vec2(0, 0) * inv, m);
  Push(Vec3(xf * glm::vec4(hs.x, -hs.y, 0, 1)), n, Vec2(2 * hs.x, 0) * inv, m);
  Push(Vec3(xf * glm::vec4(hs.x, hs.y, 0, 1)), n, Vec2(2 * hs.x, 2 * hs.y) * inv, m);
  Push(Vec3(xf * glm::vec4(-hs.x, hs.y, 0, 1)), n, Vec2(0, 2 * hs.y) * inv, m);
  Tri(a, a + 1, a + 2);
  Tri(a, a + 2, a + 3);
}

void MeshData::Append(const MeshData& other, const glm::mat4& xf) {
  glm::mat3 nm = NormalMatrix(xf);
  // Taken before any vertex is added, so copied indices shift past the existing ones: with 10
  // vertices present, index 3 becomes 13.
  uint32_t base = static_cast<uint32_t>(vertices.size());
  vertices.reserve(vertices.size() + other.vertices.size());
  for (Vertex v : other.vertices) {
    Vec3 p = Vec3(xf * glm::vec4(v.pos[0], v.pos[1], v.pos[2], 1));
    // Packed normals are about 127 long; normalizing removes that scale too, so they aren't
    // divided first. Texture coordinates and material bytes carry over unchanged.
    Vec3 n = glm::normalize(nm * Vec3(v.normal[0], v.normal[1], v.normal[2]));
    v.pos[0] = p.x;
    v.pos[1] = p.y;
    v.pos[2] = p.z;
    v.normal[0] = ToSnorm(n.x);
    v.normal[1] = ToSnorm(n.y);
    v.normal[2] = ToSnorm(n.z);
    vertices.push_back(v);
  }
  indices.reserve(indices.size() + other.indices.size());
  for (uint32_t i : other.indices) indices.push_back(base + i);
}

}  // namespace engine::render
