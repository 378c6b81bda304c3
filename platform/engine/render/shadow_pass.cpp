// [SECTION] index
//   Init           both depth maps and their framebuffers
//   ShadowMatrix   the sun's orthographic view, snapped to texels
//   Draw           the arena's map when it changed, the moving things' every frame
//   Free, SetShadowVolume
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <utility>

#include "platform/engine/render/light_map.h"
#include "platform/engine/render/passes.h"

namespace engine::render {
using namespace engine::gl;

bool ShadowPass::Init() {
  // Depth textures compared in the shader.
  bool shadowsOk = true;
  for (auto [tex, fb] : {std::pair{&shadowTex, &shadowFbo}, std::pair{&staticShadowTex, &staticShadowFbo}}) {
    glGenTextures(1, tex);
    glBindTexture(GL_TEXTURE_2D, *tex);
    // 16 bits are plenty over the sun's depth range and halve the maps' memory.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, shadowSize, shadowSize, 0, GL_DEPTH_COMPONENT,
                 GL_UNSIGNED_SHORT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glGenFramebuffers(1, fb);
    glBindFramebuffer(GL_FRAMEBUFFER, *fb);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, *tex, 0);
    GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
    shadowsOk = shadowsOk && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  }
  return shadowsOk;
}

glm::mat4 ShadowPass::ShadowMatrix() const {
  // Orthographic sun view around the shadow volume, snapped to texels so
  // shadows do not shimmer.
  Vec3 dir = glm::normalize(s.env.sunDirection);
  Vec3 up = std::abs(dir.y) > 0.95f ? Vec3(0, 0, 1) : Vec3(0, 1, 0);
  float r = shadowRadius;
  Vec3 center = shadowCenter;
  glm::mat4 view = glm::lookAt(center - dir * (r * 2.0f), center, up);
  glm::mat4 proj = glm::ortho(-r, r, -r, r, 0.1f, r * 4.0f);
  glm::mat4 vp = proj * view;
  glm::vec4 origin = vp * glm::vec4(0, 0, 0, 1);
  float texels = static_cast<float>(shadowSize) * 0.5f;
  glm::vec2 snapped = glm::round(glm::vec2(origin) * texels) / texels;
  glm::mat4 snap = glm::translate(glm::mat4(1.0f), Vec3(snapped - glm::vec2(origin), 0));
  return snap * vp;
}

void ShadowPass::BeginDepthPass(GLuint target) {
  glBindFramebuffer(GL_FRAMEBUFFER, target);
  glViewport(0, 0, shadowSize, shadowSize);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  glDisable(GL_CULL_FACE);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(1.5f, 3.0f);
  glUseProgram(depth.id);
  glUniformMatrix4fv(depth.U("uViewProj"), 1, GL_FALSE, glm::value_ptr(shadowMat));
  SetPlainInstance();
}

void ShadowPass::Draw(const std::vector<uint32_t>& statics, ArenaPass& arena, FiguresPass& figures) {
  shadowMat = ShadowMatrix();
  // The arena does not move: its depth is drawn once and reused until the static
  // meshes, the shadow volume or the sun change.
  if (!staticShadowValid || statics != staticShadowMeshes || staticShadowSun != s.env.sunDirection) {
    BeginDepthPass(staticShadowFbo);
    glClear(GL_DEPTH_BUFFER_BIT);
    s.timer.StartIfDue();
    for (uint32_t id : statics)
      if (auto it = s.meshes.find(id); it != s.meshes.end()) arena.DrawChunks(it->second);
    for (uint32_t id : statics)
      if (auto it = s.meshes.find(id); it != s.meshes.end()) BakeLightMap(it->second);
    staticShadowValid = true;
    staticShadowMeshes = statics;
    staticShadowSun = s.env.sunDirection;
  }
  // Moving things: a map of their own, cleared and redrawn (left alone while empty).
  bool none = !s.dynamic.count && !figures.casters.count && figures.unplaced.empty();
  if (none && movingShadowEmpty) {
    glDisable(GL_POLYGON_OFFSET_FILL);
    return;
  }
  BeginDepthPass(shadowFbo);
  glClear(GL_DEPTH_BUFFER_BIT);
  s.timer.StartIfDue();
  s.Draw(s.dynamic);
  figures.DrawPlaced(figures.casters);
  // Parts smaller than half a shadow texel leave no mark in the map.
  float texel = 2.0f * shadowRadius / static_cast<float>(shadowSize);
  figures.DrawInstances(figures.unplaced, Frustum(shadowMat), figures.shadowInstVbo, figures.shadowInstCap,
                        texel * 0.5f);
  glDisable(GL_POLYGON_OFFSET_FILL);
  movingShadowEmpty = none;
}

// Packs the mesh's atlas for the sun and map now in use, and writes each vertex's
// place in it, the bake's quads and a texture of its size.
bool PackLightMap(GpuMesh& m, Vec3 sun, const glm::mat4& shadowMat, float texel) {
  LightMapLayout light;
  if (!m.lightCharts || !PackLightMap(*m.lightCharts, m.cpuPositions, sun, shadowMat, texel, light))
    return false;
  glBindBuffer(GL_ARRAY_BUFFER, m.lightUvVbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(light.vertexAt.size() * sizeof(Vec2)),
               light.vertexAt.data(), GL_STATIC_DRAW);
  if (!m.lightVao) {
    glGenVertexArrays(1, &m.lightVao);
    glGenBuffers(1, &m.lightVbo);
    glGenBuffers(1, &m.lightIbo);
    glBindVertexArray(m.lightVao);
    glBindBuffer(GL_ARRAY_BUFFER, m.lightVbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.lightIbo);
    using L = LightBakeVertex;
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(L), reinterpret_cast<void*>(offsetof(L, pos)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(L), reinterpret_cast<void*>(offsetof(L, at)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, sizeof(L), reinterpret_cast<void*>(offsetof(L, normal)));
  }
  glBindVertexArray(m.lightVao);
  glBindBuffer(GL_ARRAY_BUFFER, m.lightVbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(light.quads.size() * sizeof(LightBakeVertex)),
               light.quads.data(), GL_STATIC_DRAW);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(light.quadIndices.size() * sizeof(uint32_t)),
               light.quadIndices.data(), GL_STATIC_DRAW);
  glBindVertexArray(0);
  m.lightIndexCount = static_cast<GLsizei>(light.quadIndices.size());
  if (!m.lightTex || m.lightW != light.width || m.lightH != light.height) {
    if (!m.lightTex) glGenTextures(1, &m.lightTex);
    glBindTexture(GL_TEXTURE_2D, m.lightTex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, light.width, light.height, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    m.lightW = light.width;
    m.lightH = light.height;
  }
  return true;
}

void ShadowPass::BakeLightMap(GpuMesh& m) {
  if (!m.lightCharts || !lightBake.id) return;
  // A texel and a half of the sun's map: its filter spreads an edge over about that.
  const float texel = 1.5f * 2.0f * shadowRadius / static_cast<float>(shadowSize);
  if (!PackLightMap(m, s.env.sunDirection, shadowMat, texel)) {
    // Drawn by the world program, with the per-pixel lookup.
    if (m.lightTex) glDeleteTextures(1, &m.lightTex);
    m.lightTex = 0;
    return;
  }
  if (!m.lightFbo) {
    glGenFramebuffers(1, &m.lightFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, m.lightFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m.lightTex, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      glDeleteFramebuffers(1, &m.lightFbo);
      m.lightFbo = 0;
      glDeleteTextures(1, &m.lightTex);
      m.lightTex = 0;
      m.lightCharts.reset();  // drawn by the world program from now on
      return;
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, m.lightFbo);
  glViewport(0, 0, m.lightW, m.lightH);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glUseProgram(lightBake.id);
  glUniformMatrix4fv(lightBake.U("uShadowMat"), 1, GL_FALSE, glm::value_ptr(shadowMat));
  glUniform3fv(lightBake.U("uSunDir"), 1, glm::value_ptr(s.env.sunDirection));
  glUniform2f(lightBake.U("uShadowTexel"), 1.0f / shadowSize, 1.0f / shadowSize);
  glUniform1i(lightBake.U("uShadow"), 2);
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, staticShadowTex);
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(m.lightVao);
  glDrawElements(GL_TRIANGLES, m.lightIndexCount, GL_UNSIGNED_INT, nullptr);
  s.stats.drawCalls++;
  glBindVertexArray(0);
  glDepthMask(GL_TRUE);
}

void ShadowPass::Free() {
  GLuint tex[] = {shadowTex, staticShadowTex};
  glDeleteTextures(2, tex);
  GLuint fbs[] = {shadowFbo, staticShadowFbo};
  glDeleteFramebuffers(2, fbs);
}

void Renderer::SetShadowVolume(Vec3 center, float radius) {
  impl_->shadows.shadowCenter = center;
  impl_->shadows.shadowRadius = std::max(radius, 1.0f);
  impl_->shadows.staticShadowValid = false;
}

}  // namespace engine::render
