// The arena's light map layout: one chart per flat piece, vertices shared across
// planes copied, rectangles that do not overlap and hold their piece, pieces the
// sun cannot reach sharing the lit texel.
#include "platform/engine/render/light_map.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

namespace {

using engine::Vec2;
using engine::Vec3;
using engine::render::LightCharts;
using engine::render::LightMapLayout;
using engine::render::MeshData;

const Vec3 kSun = glm::normalize(Vec3(-0.45f, -0.8f, -0.35f));

// A sun's map over the middle of a mesh: orthographic, 40 m across.
glm::mat4 SunMap(float radius = 20.0f) {
  glm::mat4 view = glm::lookAt(-kSun * 40.0f, Vec3(0), Vec3(0, 1, 0));
  return glm::ortho(-radius, radius, -radius, radius, 0.1f, 160.0f) * view;
}

std::vector<Vec3> Positions(const MeshData& m) {
  std::vector<Vec3> p;
  for (const auto& v : m.vertices) p.emplace_back(v.pos[0], v.pos[1], v.pos[2]);
  return p;
}

TEST(LightMap, ChartsPackedApartEachHoldingItsPiece) {
  MeshData m;
  engine::render::Material mat;
  for (int i = 0; i < 6; ++i)
    m.AddBox(glm::translate(glm::mat4(1.0f), Vec3(i * 3.0f - 8.0f, 1.0f, i % 2 ? 2.0f : -3.0f)),
             Vec3(1.0f, 1.0f + i * 0.5f, 1.2f), mat, true);
  // Two triangles of different planes sharing an edge (a roof ridge): the shared
  // vertices are copied.
  engine::render::Material roof;
  uint32_t a = m.Push({0, 5, -1}, {0, 1, 0}, {0, 0}, roof), b = m.Push({0, 5, 1}, {0, 1, 0}, {0, 0}, roof);
  uint32_t c = m.Push({-2, 4, 0}, {0, 1, 0}, {0, 0}, roof), d = m.Push({2, 4, 0}, {0, 1, 0}, {0, 0}, roof);
  m.Tri(a, c, b);
  m.Tri(a, b, d);
  const size_t before = m.vertices.size();

  LightCharts charts;
  ASSERT_TRUE(engine::render::MakeLightCharts(m, charts));
  EXPECT_EQ(charts.charts.size(), 6u * 6u + 2u) << "a chart per box face and per roof side";
  EXPECT_EQ(m.vertices.size(), before + 2) << "the ridge's two vertices, copied once";
  LightMapLayout layout;
  ASSERT_TRUE(engine::render::PackLightMap(charts, Positions(m), kSun, SunMap(), 0.1f, layout));
  ASSERT_EQ(layout.vertexAt.size(), m.vertices.size());

  const Vec2 size(static_cast<float>(layout.width), static_cast<float>(layout.height));
  const Vec2 litTexel = Vec2(LightMapLayout::kBorder + 0.5f) / size;
  int shaded = 0, lit = 0;
  for (size_t i = 0; i < charts.charts.size(); ++i) {
    const auto& ch = charts.charts[i];
    bool facesSun = glm::dot(ch.n, kSun) < 0.0f;
    if (!facesSun) {
      EXPECT_TRUE(ch.lit) << "chart " << i << " is turned away from the sun";
    }
    (ch.lit ? lit : shaded)++;
    if (ch.lit) continue;
    // Inside the atlas, apart from every other rectangle.
    EXPECT_GE(ch.x, 0);
    EXPECT_LE(ch.x + ch.w, layout.width);
    EXPECT_LE(ch.y + ch.h, layout.height);
    for (size_t j = i + 1; j < charts.charts.size(); ++j) {
      const auto& o = charts.charts[j];
      if (o.lit) continue;
      bool apart = ch.x + ch.w <= o.x || o.x + o.w <= ch.x || ch.y + ch.h <= o.y || o.y + o.h <= ch.y;
      EXPECT_TRUE(apart) << "charts " << i << " and " << j;
    }
  }
  EXPECT_GT(shaded, 0);
  EXPECT_GT(lit, 0);
  // Each vertex lies in its chart's rectangle, inside the border; the unreached
  // pieces' vertices all sit on the lit texel.
  for (size_t v = 0; v < m.vertices.size(); ++v) {
    const auto& ch = charts.charts[static_cast<size_t>(charts.vertexChart[v])];
    Vec2 t = layout.vertexAt[v] * size;
    if (ch.lit) {
      EXPECT_EQ(layout.vertexAt[v], litTexel) << v;
      continue;
    }
    EXPECT_GE(t.x, ch.x + LightMapLayout::kBorder - 1e-3f) << v;
    EXPECT_LE(t.x, ch.x + ch.w - LightMapLayout::kBorder + 1e-3f) << v;
    EXPECT_GE(t.y, ch.y + LightMapLayout::kBorder - 1e-3f) << v;
    EXPECT_LE(t.y, ch.y + ch.h - LightMapLayout::kBorder + 1e-3f) << v;
  }
  // Four corners and two triangles per baked chart.
  EXPECT_EQ(layout.quads.size(), static_cast<size_t>(shaded) * 4);
  EXPECT_EQ(layout.quadIndices.size(), static_cast<size_t>(shaded) * 6);

  // A sun's map that misses the mesh: nothing to bake.
  glm::mat4 away = glm::translate(glm::mat4(1.0f), Vec3(5.0f, 0, 0)) * SunMap();
  ASSERT_TRUE(engine::render::PackLightMap(charts, Positions(m), kSun, away, 0.1f, layout));
  EXPECT_TRUE(layout.quads.empty());
}

}  // namespace
