#pragma once
// [SECTION] The arena's light map: its flat pieces laid out in one atlas.
// Internal to the renderer.
//
// A chart is a run of triangles of one plane joined by shared vertices (a box's
// face is one). Each gets a rectangle of the atlas at kTexel metres a texel, with
// a texel of border all round so that filtering at its edges reads the same
// plane. A vertex that pieces of different planes share is copied, so that each
// copy has its own place in the atlas. The bake draws one quad per chart over its
// whole rectangle, border included, at the plane's points.
//
// The charts are made with the mesh (MakeLightCharts); the atlas is packed when the
// sun's map is drawn (PackLightMap), as then the sun and the map's reach are known:
// pieces turned away from the sun, or wholly outside its map, get no rectangle and
// share one texel that stays lit (the sun term is zero on them, or no shadow falls).
#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

#include "platform/engine/object.h"
#include "platform/engine/render/mesh.h"

namespace engine::render {

struct LightBakeVertex {
  float pos[3];
  float at[2];  // in the atlas, 0..1
  float normal[3];
};

struct LightCharts {
  struct Chart {
    Vec3 n{0};
    float d = 0;                     // the plane: dot(n, p) = d
    Vec3 u{0}, v{0};                 // its axes
    Vec2 lo{1e30f}, hi{-1e30f};      // extent along them, metres
    Vec2 mapLo{0}, mapHi{0};         // the part the sun's map covers (PackLightMap)
    bool lit = false;                // no rectangle: the shared lit texel
    int w = 0, h = 0, x = 0, y = 0;  // texels, border included; place in the atlas
  };
  std::vector<Chart> charts;
  std::vector<int> vertexChart;  // each vertex's chart, -1 for none
};

struct LightMapLayout {
  static constexpr int kWidth = 2048, kMaxHeight = 2048;
  static constexpr int kBorder = 1;
  int width = 0, height = 0;
  float texel = 0;
  std::vector<Vec2> vertexAt;          // each vertex's place in the atlas, 0..1
  std::vector<LightBakeVertex> quads;  // four corners a chart
  std::vector<uint32_t> quadIndices;   // two triangles a chart
};

// The charts of `mesh`, copying shared vertices as above; false for a mesh without
// triangles.
bool MakeLightCharts(MeshData& mesh, LightCharts& out);
// The atlas for the sun's direction (the way its light travels) and map, at the
// mesh's vertex positions, at `texel` metres a texel or coarser until it fits;
// false when it cannot.
bool PackLightMap(LightCharts& charts, const std::vector<Vec3>& positions, Vec3 sunDirection,
                  const glm::mat4& shadowMat, float texel, LightMapLayout& out);

}  // namespace engine::render
