#pragma once
// [SECTION] Meshes built on the CPU: boxes, cylinders, spheres, capsules.
//
// Every vertex carries its own colour and surface pattern, so a whole figure (or
// the whole arena) is one vertex stream and one draw call. Pattern coordinates
// (uv) are in pattern cells: a Tiles pattern with cell 0.5 m draws a tile every
// half metre. Builders take a transform, so a part can be placed and rotated.
#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

#include "platform/engine/object.h"

namespace engine::render {

// Surface detail drawn in the fragment shader.
enum class Pattern : uint8_t {
  Flat = 0,
  Tiles,      // square tiles with grout lines and per-tile shade
  Concrete,   // low-contrast mottling with fine speckles
  Stripes,    // diagonal hazard stripes (colour and near-black)
  Brick,      // offset rows of bricks with mortar
  Planks,     // wood boards with grain
  Metal,      // brushed metal with panel seams and rivets
  Grass,      // noisy green ground
  Sand,       // fine grain with ripples
  Camo,       // three-tone blotches (uniforms)
  Crate,      // framed wooden crate face
  Noise,      // plain value noise
  Glow,       // emissive strip lights; colour is the light
  Facade,     // building wall with rows of windows (uv in metres, v = height); seed bit 0: 0 brick, 1 panels
  Container,  // corrugated steel
  Count
};

struct Material {
  Color color{0.8f, 0.8f, 0.8f, 1.0f};
  Pattern pattern = Pattern::Flat;
  float cell = 1.0f;       // pattern cell size in metres
  float emissive = 0.0f;   // 0..1: share of the colour that ignores lighting
  float shininess = 0.0f;  // 0..1: specular highlight strength
  uint8_t seed = 0;        // varies the pattern between objects
};

struct Vertex {
  float pos[3];
  float uv[2];
  int8_t normal[4];
  uint8_t color[4];
  uint8_t mat[4];  // pattern, seed, emissive, shininess
};
static_assert(sizeof(Vertex) == 32);

class MeshData {
 public:
  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;

  void Clear() {
    vertices.clear();
    indices.clear();
  }
  bool empty() const { return indices.empty(); }

  // An axis-aligned box of the given half extents, centred at the transform's origin.
  // Pattern uv runs over each face in metres (of the transformed box when
  // `worldUv`, so neighbouring arena boxes line up; else in the box's own frame).
  void AddBox(const glm::mat4& xf, Vec3 halfExtents, const Material& m, bool worldUv = false);
  // A cylinder along the local Y axis, radius r, from y = -halfHeight to +halfHeight.
  void AddCylinder(const glm::mat4& xf, float radius, float halfHeight, const Material& m, int segments = 10,
                   bool caps = true);
  // A cone/frustum along Y: radius r0 at the bottom, r1 at the top.
  void AddFrustum(const glm::mat4& xf, float r0, float r1, float halfHeight, const Material& m,
                  int segments = 10);
  void AddSphere(const glm::mat4& xf, float radius, const Material& m, int rings = 6, int segments = 10);
  // A capsule along Y: total height (tip to tip) and radius.
  void AddCapsule(const glm::mat4& xf, float radius, float height, const Material& m, int segments = 10);
  // A flat quad facing +Z in local space, of half size (w, h).
  void AddQuad(const glm::mat4& xf, Vec2 halfSize, const Material& m);
  // Appends another mesh through a transform.
  void Append(const MeshData& other, const glm::mat4& xf);

  // Low-level: one vertex with a world-space position and normal.
  uint32_t Push(Vec3 p, Vec3 n, Vec2 uv, const Material& m);
  void Tri(uint32_t a, uint32_t b, uint32_t c) { indices.insert(indices.end(), {a, b, c}); }
};

// Packs a material's colour (sRGB-ish 0..1) into vertex bytes.
void PackMaterial(const Material& m, Vertex& v);

}  // namespace engine::render
