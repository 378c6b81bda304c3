// [SECTION] index
//   Init           the effects' vertex layout
//   Build, Draw    billboards facing the camera, added to the picture
//   DrawSky        gradient, clouds and sun where the world left the clear
//   view model     the first-person weapon with its own depth
#include <algorithm>
#include <cmath>
#include <glm/gtc/type_ptr.hpp>

#include "platform/engine/render/passes.h"

namespace engine::render {
using namespace engine::gl;

// The vertex array remembers the buffer bound while each pointer is set, so fxVbo must be bound
// first. No storage is made here: Draw allocates it once it knows the size. Colours are normalised
// bytes, so 255 reaches the shader as 1.0.
void EffectsPass::Init() {
  glGenVertexArrays(1, &fxVao);
  glGenBuffers(1, &fxVbo);
  glBindVertexArray(fxVao);
  glBindBuffer(GL_ARRAY_BUFFER, fxVbo);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(FxVertex),
                        reinterpret_cast<void*>(offsetof(FxVertex, pos)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(FxVertex),
                        reinterpret_cast<void*>(offsetof(FxVertex, uv)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(FxVertex),
                        reinterpret_cast<void*>(offsetof(FxVertex, color)));
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, sizeof(FxVertex),
                        reinterpret_cast<void*>(offsetof(FxVertex, shape)));
}

// Writes two world-space triangles per effect into fxScratch, which Draw then uploads, so Build
// has to run first with the same camera. The scratch is emptied on entry and holds one batch at a
// time.
void EffectsPass::Build(const CameraView& cam, const EffectBatch& fx) {
  Vec3 right = cam.rotation * Vec3(1, 0, 0);
  Vec3 up = cam.rotation * Vec3(0, 1, 0);
  auto& out = fxScratch;
  out.clear();
  auto push = [&](Vec3 p, Vec2 uv, const Color& c, float shape) {
    FxVertex v{};
    v.pos[0] = p.x;
    v.pos[1] = p.y;
    v.pos[2] = p.z;
    v.uv[0] = uv.x;
    v.uv[1] = uv.y;
    v.color[0] = ToByte(c.r);
    v.color[1] = ToByte(c.g);
    v.color[2] = ToByte(c.b);
    v.color[3] = ToByte(c.a);
    v.shape = shape;
    out.push_back(v);
  };
  for (const auto& it : fx.items) {
    Vec3 q[4];
    Vec2 uv[4];
    if (it.shape == EffectShape::Streak) {
      Vec3 d = it.b - it.a;
      Vec3 mid = (it.a + it.b) * 0.5f;
      // The cross product is at right angles to both the streak and the line to the camera, so the
      // ribbon turns about its own axis to show its flat side. It vanishes for a streak of no
      // length or one seen exactly end on; those are skipped, as dividing by the length would give
      // NaN corners.
      Vec3 side = glm::cross(d, cam.position - mid);
      float sl = glm::length(side);
      if (sl < 1e-6f) continue;
      side = side / sl * it.size;
      q[0] = it.a - side;
      q[1] = it.b - side;
      q[2] = it.b + side;
      q[3] = it.a + side;
      uv[0] = {0, -1};
      uv[1] = {1, -1};
      uv[2] = {1, 1};
      uv[3] = {0, 1};
    } else {
      // Turns the camera's right and up axes within the picture plane. A quarter turn gives r = up
      // * size and u = -right * size. The size is half the side of the quad, since the corners lie
      // at plus and minus one of each axis.
      float c = std::cos(it.rotation), sn = std::sin(it.rotation);
      Vec3 r = (right * c + up * sn) * it.size;
      Vec3 u = (up * c - right * sn) * it.size;
      q[0] = it.a - r - u;
      q[1] = it.a + r - u;
      q[2] = it.a + r + u;
      q[3] = it.a - r + u;
      uv[0] = {-1, -1};
      uv[1] = {1, -1};
      uv[2] = {1, 1};
      uv[3] = {-1, 1};
    }
    float shape = static_cast<float>(it.shape);
    // No index buffer is used, so corners 0 and 2 are repeated to make six vertices a quad.
    for (int k : {0, 1, 2, 0, 2, 3}) push(q[k], uv[k], it.color, shape);
  }
}

void EffectsPass::Draw(const glm::mat4& viewProj) {
  glEnable(GL_DEPTH_TEST);
  // Tested against depth but not written: solid surfaces in front hide an effect, while effects
  // never hide one another.
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  // Colours are summed, so the drawing order does not matter and nothing is sorted. The factors
  // zero and one for alpha leave the target's alpha as it was.
  glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ZERO, GL_ONE);
  glUseProgram(fx.id);
  glUniformMatrix4fv(fx.U("uViewProj"), 1, GL_FALSE, glm::value_ptr(viewProj));
  glBindVertexArray(fxVao);
  glBindBuffer(GL_ARRAY_BUFFER, fxVbo);
  GLsizeiptr bytes = static_cast<GLsizeiptr>(fxScratch.size() * sizeof(FxVertex));
  // Grows by at least half, so a slowly rising count does not reallocate every frame: with room
  // for 1000 bytes, a need of 1100 makes it 1500.
  if (bytes > fxCap) {
    fxCap = std::max(bytes, fxCap * 3 / 2);
    glBufferData(GL_ARRAY_BUFFER, fxCap, nullptr, GL_STREAM_DRAW);
  }
  SubData(GL_ARRAY_BUFFER, 0, bytes, fxScratch.data());
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(fxScratch.size()));
  s.stats.drawCalls++;
  s.stats.triangles += static_cast<int>(fxScratch.size() / 3);
  glBindVertexArray(0);
  // Depth writing must come back on, because glClear leaves the depth buffer alone while the mask
  // is off.
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
}

void EffectsPass::DrawSky(const glm::mat4& vp, const Vec3& eye) {
  glEnable(GL_DEPTH_TEST);
  // Lets a fragment exactly at the cleared depth pass, which GL_LESS would refuse.
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_FALSE);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glUseProgram(sky.id);
  glm::mat4 inv = glm::inverse(vp);
  glUniformMatrix4fv(sky.U("uInvViewProj"), 1, GL_FALSE, glm::value_ptr(inv));
  glUniform3fv(sky.U("uEye"), 1, glm::value_ptr(eye));
  glUniform3fv(sky.U("uSunDir"), 1, glm::value_ptr(s.env.sunDirection));
  glUniform3fv(sky.U("uSunColor"), 1, glm::value_ptr(s.env.sunColor));
  glUniform3fv(sky.U("uZenith"), 1, glm::value_ptr(s.env.zenithColor));
  glUniform3fv(sky.U("uHorizon"), 1, glm::value_ptr(s.env.horizonColor));
  glUniform3fv(sky.U("uGround"), 1, glm::value_ptr(s.env.groundAmbient));
  // The three vertices are made without any buffer, but a core profile still wants a vertex array
  // bound for a draw.
  glBindVertexArray(s.emptyVao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  s.stats.drawCalls++;
  glDepthMask(GL_TRUE);
  glBindVertexArray(0);
}

void EffectsPass::Free() {
  for (GLuint p : {fx.id, sky.id})
    if (p) glDeleteProgram(p);
  glDeleteVertexArrays(1, &fxVao);
  glDeleteBuffers(1, &fxVbo);
}

void Renderer::DrawEffects(const CameraView& cam, const EffectBatch& fx) {
  Impl& s = *impl_;
  if (fx.items.empty() || !s.EnsureWorldPrograms()) return;
  glm::mat4 vp = cam.Projection(aspect()) * cam.View();
  s.effects.Build(cam, fx);
  s.Bind3D();
  s.effects.Draw(vp);
}

namespace {
// The view model's pass: drawn over the world with a depth buffer of its own and a near
// camera (0.01 to 20 m), so the gun never sinks into a wall. Returns that camera.
CameraView BeginViewModelPass(const CameraView& cam) {
  // Only depth is cleared, the colours stay. Whatever must be hidden by the world has to be drawn
  // before this point.
  glClear(GL_DEPTH_BUFFER_BIT);
  CameraView near = cam;
  near.nearZ = 0.01f;
  near.farZ = 20.0f;
  return near;
}
// Sets every state it relies on, since the sky and effect draws both leave face culling off.
void ViewModelState() {
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  glEnable(GL_CULL_FACE);
  glDisable(GL_BLEND);
}
}  // namespace

// With neither a model nor effects it returns before the depth clear, so the world's depth
// survives. The mesh is uploaded again on each call.
void Renderer::DrawViewModel(const CameraView& cam, const MeshData& model, const EffectBatch* fx) {
  Impl& s = *impl_;
  if ((model.empty() && !fx) || !s.EnsureWorldPrograms()) return;
  s.EnsurePatterns();
  s.Bind3D();
  CameraView near = BeginViewModelPass(cam);
  glm::mat4 vp = near.Projection(aspect()) * near.View();
  if (!model.empty()) {
    ViewModelState();
    s.s.UploadDynamic(s.s.viewModel, model);
    s.shading.Use(s.shading.world, vp, cam.position, s.shadows);
    s.s.Draw(s.s.viewModel);
    glBindVertexArray(0);
  }
  // Drawn last and with the near camera, so the effects are tested against the depth the model has
  // just written.
  if (fx) DrawEffects(near, *fx);
}

// As above, but for meshes already on the GPU. The frustum comes from the near camera, so parts
// off screen or beyond 20 m are dropped. The instance buffer and its capacity are passed by
// reference and grow in place.
void Renderer::DrawViewModel(const CameraView& cam, const std::vector<MeshInstance>& parts,
                             const EffectBatch* fx) {
  Impl& s = *impl_;
  if ((parts.empty() && !fx) || !s.EnsureWorldPrograms()) return;
  s.EnsurePatterns();
  s.Bind3D();
  CameraView near = BeginViewModelPass(cam);
  glm::mat4 vp = near.Projection(aspect()) * near.View();
  if (!parts.empty()) {
    ViewModelState();
    s.shading.Use(s.shading.world, vp, cam.position, s.shadows);
    s.figures.DrawInstances(parts, Frustum(vp), s.figures.viewInstVbo, s.figures.viewInstCap);
  }
  if (fx) DrawEffects(near, *fx);
}

}  // namespace engine::render
