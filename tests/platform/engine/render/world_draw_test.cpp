// The world pass's shortcuts must not change the picture: a mesh drawn as
// instances looks like the same geometry drawn plainly, a large static mesh cut
// into culled chunks looks like the uncut one, and the kept static shadow map
// follows the static meshes when they change. A 3D view drawn below the target's
// size is scaled up under a full-size 2D pass.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/engine/render/mesh.h"
#include "support/gl_fixture.h"

namespace {

using engine::Color;
using engine::Vec2;
using engine::Vec3;
using engine::render::CameraView;
using engine::render::Material;
using engine::render::MeshData;
using engine::render::MeshInstance;
using engine::render::Pattern;
using test::Gl;
using test::Picture;

glm::mat4 At(Vec3 p) {
  return glm::translate(glm::mat4(1.0f), p);
}

Material Mat(Color c, Pattern p) {
  Material m;
  m.color = c;
  m.pattern = p;
  return m;
}

// A 40 m floor made of 1 m tiles (thousands of triangles: it is cut into chunks).
MeshData Floor() {
  MeshData m;
  for (int z = -20; z < 20; ++z)
    for (int x = -20; x < 20; ++x)
      m.AddBox(At(Vec3(x + 0.5f, -0.05f, z + 0.5f)), Vec3(0.5f, 0.05f, 0.5f),
               Mat(Color(0.6f, 0.6f, 0.58f, 1), (x + z) % 2 ? Pattern::Concrete : Pattern::Tiles), true);
  return m;
}

class WorldDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Gl::Get().ready()) GTEST_SKIP() << "no OpenGL ES 3 context: " << Gl::Get().whyNot;
    r().SetShadowVolume(Vec3(0), 22.0f);
    cam.position = Vec3(0, 6, 14);
    cam.rotation = glm::quatLookAt(glm::normalize(Vec3(0, -5.5f, -14)), Vec3(0, 1, 0));
  }
  static engine::render::Renderer& r() { return *Gl::Get().renderer; }
  Picture Draw(const std::vector<uint32_t>& statics, const MeshData& dynamic,
               const std::vector<MeshInstance>& instances = {}) {
    r().BeginFrame(Gl::kW, Gl::kH);
    r().DrawWorld(cam, statics, dynamic, instances);
    r().EndFrame();
    return Picture::Read();
  }
  // Share of pixels whose colour differs by more than `tolerance` (0..255 summed).
  static double Differ(const Picture& a, const Picture& b, float tolerance = 24.0f) {
    size_t n = static_cast<size_t>(a.w) * a.h, off = 0;
    for (int y = 0; y < a.h; ++y)
      for (int x = 0; x < a.w; ++x) {
        Vec3 d = glm::abs(a.at(x, y) - b.at(x, y));
        if (d.r + d.g + d.b > tolerance) ++off;
      }
    return static_cast<double>(off) / static_cast<double>(n);
  }

  CameraView cam;
};

TEST_F(WorldDraw, InstancesAndChunksDrawWhatPlainGeometryDraws) {
  MeshData floor = Floor();
  MeshData crate;
  crate.AddBox(glm::mat4(1.0f), Vec3(0.8f), Mat(Color(0.55f, 0.4f, 0.25f, 1), Pattern::Crate));
  const glm::mat4 places[] = {At(Vec3(-4, 0.8f, 0)),
                              At(Vec3(3, 0.8f, -5)) * glm::rotate(glm::mat4(1.0f), 0.6f, Vec3(0, 1, 0)),
                              At(Vec3(6, 2.0f, 4)) * glm::scale(glm::mat4(1.0f), Vec3(1.5f))};

  // Reference: everything in one plain dynamic mesh, nothing cut or culled.
  MeshData plain = floor;
  for (const auto& xf : places) plain.Append(crate, xf);
  Picture ref = Draw({}, plain);
  ref.Save("world_plain");

  uint32_t floorId = r().CreateMesh(floor), crateId = r().CreateMesh(crate);
  std::vector<MeshInstance> inst;
  for (const auto& xf : places) inst.push_back({crateId, xf, 0.0f});
  // The cached static shadow and the separate map for moving casters stand in for
  // the one map of the reference; their edges may fall a texel apart.
  Picture fast = Draw({floorId}, MeshData{}, inst);
  fast.Save("world_instanced");
  EXPECT_GT(ref.Variance(), 100.0);
  EXPECT_LT(Differ(ref, fast), 0.01);

  // A hit flash reddens the instance it is given to.
  inst[0].flash = 1.0f;
  Picture flashed = Draw({floorId}, MeshData{}, inst);
  EXPECT_GT(Differ(fast, flashed), 0.002);
  r().DestroyMesh(floorId);
  r().DestroyMesh(crateId);
}

TEST_F(WorldDraw, KeptStaticShadowFollowsTheStaticMeshes) {
  MeshData floor = Floor();
  auto tower = [](Vec3 at) {
    MeshData m;
    m.AddBox(At(at + Vec3(0, 3, 0)), Vec3(1, 3, 1), Mat(Color(0.5f, 0.5f, 0.5f, 1), Pattern::Flat));
    return m;
  };
  uint32_t floorId = r().CreateMesh(floor);
  uint32_t a = r().CreateMesh(tower(Vec3(-6, 0, 0)));
  Picture first = Draw({floorId, a}, MeshData{});
  // The tower moves: a new static mesh replaces the old one.
  r().DestroyMesh(a);
  uint32_t b = r().CreateMesh(tower(Vec3(6, 0, -4)));
  Picture moved = Draw({floorId, b}, MeshData{});
  moved.Save("world_static_moved");

  MeshData both = floor;
  both.Append(tower(Vec3(6, 0, -4)), glm::mat4(1.0f));
  Picture ref = Draw({}, both);
  EXPECT_GT(Differ(first, moved), 0.02);
  EXPECT_LT(Differ(ref, moved), 0.01);
  r().DestroyMesh(floorId);
  r().DestroyMesh(b);
}

// BeginFrame's clear waits for the frame's first pass into the target: a frame
// that draws nothing, or is read back before it ends, still shows the clear and
// nothing of the frame before.
TEST_F(WorldDraw, FramesThatDrawNothingStillClearTheTarget) {
  uint32_t floorId = r().CreateMesh(Floor());
  const Vec3 fog = r().environment().fogColor * 255.0f;
  const std::pair<const char*, bool> cases[] = {{"ended", true}, {"read before the end", false}};
  for (const auto& [name, end] : cases) {
    ASSERT_GT(Draw({floorId}, MeshData{}).Variance(), 100.0) << name;
    r().BeginFrame(Gl::kW, Gl::kH);
    if (end) r().EndFrame();
    Picture p = Picture::Read();
    size_t off = 0;
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x)
        if (glm::length(p.at(x, y) - fog) > 1.5f) ++off;
    EXPECT_EQ(off, 0u) << name;
    if (!end) r().EndFrame();
  }
  r().DestroyMesh(floorId);
}

// The scaled view keeps the picture's layout and colours, the 2D pass over it is
// pixel for pixel the full-size one, and back at full size the picture is exactly
// what it was.
TEST_F(WorldDraw, ScaledViewIsScaledUpUnderFullSize2D) {
  uint32_t floorId = r().CreateMesh(Floor());
  MeshData crate;
  crate.AddBox(At(Vec3(0, 0.8f, 0)), Vec3(0.8f), Mat(Color(0.55f, 0.4f, 0.25f, 1), Pattern::Crate));
  const engine::render::Rect2 panel{{100, 100}, {400, 300}};
  auto frame = [&](float scale) {
    r().SetRenderScale(scale);
    r().BeginFrame(Gl::kW, Gl::kH);
    r().DrawWorld(cam, {floorId}, crate);
    r().overlay().Rect(panel, Color(0.1f, 0.6f, 0.9f, 1.0f), 12.0f);
    r().EndFrame();
    return Picture::Read();
  };
  Picture full = frame(1.0f);
  Picture half = frame(0.5f);
  half.Save("world_scaled_half");
  Picture again = frame(1.0f);
  EXPECT_FLOAT_EQ(r().renderScale(), 1.0f);
  ASSERT_EQ(half.w, full.w);
  ASSERT_EQ(half.h, full.h);
  // Edges soften; the rest keeps its colour.
  EXPECT_LT(Differ(full, half, 60.0f), 0.05);
  EXPECT_GT(half.Variance(), 100.0);
  size_t panelOff = 0;
  for (int y = 110; y < 290; ++y)
    for (int x = 110; x < 390; ++x)
      if (half.at(x, y) != full.at(x, y)) ++panelOff;
  EXPECT_EQ(panelOff, 0u);
  EXPECT_EQ(again.px, full.px);
  r().DestroyMesh(floorId);
}

}  // namespace
