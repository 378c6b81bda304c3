// [SECTION] index
//   Merge          parts placed on the CPU: the view's, and the casters whose shadow is seen
//   DrawPlaced     one range of the merged stream
//   DrawInstances  meshes without a CPU copy, instanced
//   Free
#include <algorithm>
#include <cstring>
#include <glm/gtc/type_ptr.hpp>

#include "platform/engine/render/passes.h"

namespace engine::render {
using namespace engine::gl;

namespace {
struct Sphere {
  Vec3 c;
  float r;
};
// The sphere around a placed mesh: its box's centre where the model puts it, and half
// the box's diagonal grown by the model's largest axis scale.
Sphere PlacedSphere(const GpuMesh& m, const glm::mat4& model) {
  float scale =
      std::max({glm::length(Vec3(model[0])), glm::length(Vec3(model[1])), glm::length(Vec3(model[2]))});
  return {Vec3(model * glm::vec4((m.lo + m.hi) * 0.5f, 1.0f)), glm::length(m.hi - m.lo) * 0.5f * scale};
}
}  // namespace

// Places the instances the view or the moving shadow map needs into the merged
// stream (see placedVao) and uploads it. `view`: the camera's frustum. A caster
// is kept when the stretch its shadow can fall on (from the part down along
// the sun to the lowest static geometry) is in view.
void FiguresPass::Merge(const std::vector<MeshInstance>& instances, const Frustum& view, const glm::mat4& vp,
                        Vec3 eye, bool shadows, float groundY, const ShadowPass& shadowPass) {
  placedVertices.clear();
  placedIndices.clear();
  edgeIndices.clear();
  casterIndices.clear();
  unplaced.clear();
  viewInside = viewEdge = casters = Range{};
  if (instances.empty()) return;
  Frustum caster(shadowPass.shadowMat);
  float texel = 2.0f * shadowPass.shadowRadius / static_cast<float>(shadowPass.shadowSize);
  Vec3 sun = glm::normalize(s.env.sunDirection);
  float down = std::max(-sun.y, 0.05f);
  for (const MeshInstance& in : instances) {
    auto it = s.meshes.find(in.mesh);
    if (it == s.meshes.end() || !it->second.count) continue;
    const GpuMesh& m = it->second;
    const auto [c, r] = PlacedSphere(m, in.model);
    bool seen = view.SeesSphere(c, r);
    // Parts smaller than half a shadow texel leave no mark in the map.
    bool casts = shadows && r >= texel * 0.5f && caster.SeesSphere(c, r);
    if (casts) {
      // Filter taps, texel snapping and the receivers' normal offset reach a
      // little past the part itself.
      float reach = r + 3.0f * texel + 0.1f;
      float length = std::min(std::max(c.y + r - groundY, 0.0f) / down, 4.0f * shadowPass.shadowRadius);
      Vec3 end = c + sun * length;
      casts = view.SeesBox(glm::min(c, end) - Vec3(reach), glm::max(c, end) + Vec3(reach));
    }
    if (!seen && !casts) continue;
    if (m.cpuVertices.empty()) {
      unplaced.push_back(in);
      continue;
    }
    uint32_t base = static_cast<uint32_t>(placedVertices.size());
    const float* xf = glm::value_ptr(in.model);
    placedVertices.resize(base + m.cpuVertices.size());
    PlacedVertex* out = placedVertices.data() + base;
    for (const Vertex& v : m.cpuVertices) {
      PlacedVertex& p = *out++;
      glm::vec4 w = Apply(xf, v.pos[0], v.pos[1], v.pos[2]);
      // The normal as the shader reads a signed normalised byte, then turned
      // by the transform's upper 3x3.
      float nx = std::max(v.normal[0] / 127.0f, -1.0f), ny = std::max(v.normal[1] / 127.0f, -1.0f),
            nz = std::max(v.normal[2] / 127.0f, -1.0f);
      p.pos[0] = w.x;
      p.pos[1] = w.y;
      p.pos[2] = w.z;
      p.uv[0] = v.uv[0];
      p.uv[1] = v.uv[1];
      p.normal[0] = xf[0] * nx + xf[4] * ny + xf[8] * nz;
      p.normal[1] = xf[1] * nx + xf[5] * ny + xf[9] * nz;
      p.normal[2] = xf[2] * nx + xf[6] * ny + xf[10] * nz;
      std::memcpy(p.color, v.color, 4);
      std::memcpy(p.mat, v.mat, 4);
      p.flash = in.flash;
    }
    // The view culls back faces, so those are left out here, with the vertices
    // only they use. The shadow map keeps the nearest surface, which on the
    // closed parts is always one facing the sun: the faces turned away from it
    // are left out of the casters.
    std::vector<uint32_t>* viewOut =
        seen ? (view.HoldsSphere(c, r) ? &placedIndices : &edgeIndices) : nullptr;
    Vec3 sunEye = c - sun * (4.0f * shadowPass.shadowRadius);
    // Far or small parts have many triangles that cover no pixel, in the view
    // and more so in the shadow map (a texel is about a hand's width): those are
    // left out (SpansSample), in the view for the parts wholly inside it.
    bool inside = viewOut == &placedIndices;
    if (inside) {
      viewPixels.resize(m.cpuVertices.size());
      const float* mvp = glm::value_ptr(vp);
      const Vec2 half(0.5f * static_cast<float>(s.viewW), 0.5f * static_cast<float>(s.viewH));
      for (size_t k = 0; k < m.cpuVertices.size(); ++k) {
        const float* q = placedVertices[base + k].pos;
        glm::vec4 p = Apply(mvp, q[0], q[1], q[2]);
        viewPixels[k] = (Vec2(p.x, p.y) / p.w + 1.0f) * half;
      }
    }
    if (casts) {
      // The sun's view is orthographic: no division.
      casterTexels.resize(m.cpuVertices.size());
      const float* sm = glm::value_ptr(shadowPass.shadowMat);
      const float half = 0.5f * static_cast<float>(shadowPass.shadowSize);
      for (size_t k = 0; k < m.cpuVertices.size(); ++k) {
        const float* q = placedVertices[base + k].pos;
        glm::vec4 p = Apply(sm, q[0], q[1], q[2]);
        casterTexels[k] = Vec2(p.x + 1.0f, p.y + 1.0f) * half;
      }
    }
    for (size_t t = 0; t + 2 < m.cpuIndices.size(); t += 3) {
      uint32_t j0 = m.cpuIndices[t], j1 = m.cpuIndices[t + 1], j2 = m.cpuIndices[t + 2];
      uint32_t i0 = base + j0, i1 = base + j1, i2 = base + j2;
      Vec3 a(placedVertices[i0].pos[0], placedVertices[i0].pos[1], placedVertices[i0].pos[2]);
      Vec3 b(placedVertices[i1].pos[0], placedVertices[i1].pos[1], placedVertices[i1].pos[2]);
      Vec3 d(placedVertices[i2].pos[0], placedVertices[i2].pos[1], placedVertices[i2].pos[2]);
      if (viewOut && !FacesAway(a, b, d, eye) &&
          (!inside || SpansSample(viewPixels[j0], viewPixels[j1], viewPixels[j2])))
        viewOut->insert(viewOut->end(), {i0, i1, i2});
      if (casts && !FacesAway(a, b, d, sunEye) &&
          SpansSample(casterTexels[j0], casterTexels[j1], casterTexels[j2]))
        casterIndices.insert(casterIndices.end(), {i0, i1, i2});
    }
  }
  viewInside.count = static_cast<GLsizei>(placedIndices.size());
  viewEdge.first = viewInside.count;
  viewEdge.count = static_cast<GLsizei>(edgeIndices.size());
  casters.first = viewEdge.first + viewEdge.count;
  casters.count = static_cast<GLsizei>(casterIndices.size());
  placedIndices.insert(placedIndices.end(), edgeIndices.begin(), edgeIndices.end());
  placedIndices.insert(placedIndices.end(), casterIndices.begin(), casterIndices.end());
  if (placedVertices.empty()) return;
  if (!placedVao) {
    glGenVertexArrays(1, &placedVao);
    glGenBuffers(1, &placedVbo);
    glGenBuffers(1, &placedIbo);
    glBindVertexArray(placedVao);
    glBindBuffer(GL_ARRAY_BUFFER, placedVbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, placedIbo);
    using P = PlacedVertex;
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(P), reinterpret_cast<void*>(offsetof(P, pos)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(P), reinterpret_cast<void*>(offsetof(P, uv)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, sizeof(P), reinterpret_cast<void*>(offsetof(P, normal)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(P),
                          reinterpret_cast<void*>(offsetof(P, color)));
    glEnableVertexAttribArray(4);
    glVertexAttribPointer(4, 4, GL_UNSIGNED_BYTE, GL_FALSE, sizeof(P),
                          reinterpret_cast<void*>(offsetof(P, mat)));
    glEnableVertexAttribArray(9);
    glVertexAttribPointer(9, 1, GL_FLOAT, GL_FALSE, sizeof(P), reinterpret_cast<void*>(offsetof(P, flash)));
  }
  glBindVertexArray(placedVao);
  glBindBuffer(GL_ARRAY_BUFFER, placedVbo);
  GLsizeiptr vbytes = static_cast<GLsizeiptr>(placedVertices.size() * sizeof(PlacedVertex));
  if (vbytes > placedVboCap) {
    placedVboCap = std::max(vbytes, placedVboCap * 3 / 2);
    glBufferData(GL_ARRAY_BUFFER, placedVboCap, nullptr, GL_STREAM_DRAW);
  }
  SubData(GL_ARRAY_BUFFER, 0, vbytes, placedVertices.data());
  GLsizeiptr ibytes = static_cast<GLsizeiptr>(placedIndices.size() * sizeof(uint32_t));
  if (ibytes > placedIboCap) {
    placedIboCap = std::max(ibytes, placedIboCap * 3 / 2);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, placedIboCap, nullptr, GL_STREAM_DRAW);
  }
  SubData(GL_ELEMENT_ARRAY_BUFFER, 0, ibytes, placedIndices.data());
  glBindVertexArray(0);
}

void FiguresPass::DrawPlaced(Range r) {
  if (!r.count) return;
  glBindVertexArray(placedVao);
  glDrawElements(GL_TRIANGLES, r.count, GL_UNSIGNED_INT,
                 reinterpret_cast<void*>(static_cast<uintptr_t>(r.first) * sizeof(uint32_t)));
  s.stats.drawCalls++;
  s.stats.triangles += r.count / 3;
  glBindVertexArray(0);
}

void FiguresPass::DrawInstances(const std::vector<MeshInstance>& instances, const Frustum& fr, GLuint& vbo,
                                GLsizeiptr& cap, float minRadius) {
  if (instances.empty()) return;
  instSorted.clear();
  for (const MeshInstance& in : instances) {
    auto it = s.meshes.find(in.mesh);
    if (it == s.meshes.end() || !it->second.count) continue;
    const GpuMesh& m = it->second;
    const auto [c, r] = PlacedSphere(m, in.model);
    if (r >= minRadius && fr.SeesSphere(c, r)) instSorted.push_back(&in);
  }
  if (instSorted.empty()) return;
  std::stable_sort(instSorted.begin(), instSorted.end(),
                   [](const MeshInstance* a, const MeshInstance* b) { return a->mesh < b->mesh; });
  instScratch.resize(instSorted.size());
  groups.clear();
  for (size_t i = 0; i < instSorted.size(); ++i) {
    const MeshInstance& in = *instSorted[i];
    std::memcpy(instScratch[i].model, glm::value_ptr(in.model), sizeof(instScratch[i].model));
    instScratch[i].flash[0] = in.flash;
    instScratch[i].flash[1] = instScratch[i].flash[2] = instScratch[i].flash[3] = 0;
    if (groups.empty() || groups.back().mesh != in.mesh) groups.push_back({in.mesh, i, 0});
    groups.back().count++;
  }
  if (!vbo) glGenBuffers(1, &vbo);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  GLsizeiptr bytes = static_cast<GLsizeiptr>(instScratch.size() * sizeof(InstanceGpu));
  if (bytes > cap) {
    cap = std::max(bytes, cap * 3 / 2);
    glBufferData(GL_ARRAY_BUFFER, cap, nullptr, GL_STREAM_DRAW);
  }
  SubData(GL_ARRAY_BUFFER, 0, bytes, instScratch.data());
  for (const Group& g : groups) {
    const GpuMesh& m = s.meshes[g.mesh];
    glBindVertexArray(m.vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    size_t base = g.first * sizeof(InstanceGpu);
    for (int k = 0; k < 5; ++k) {
      GLuint loc = static_cast<GLuint>(5 + k);
      glEnableVertexAttribArray(loc);
      glVertexAttribPointer(loc, 4, GL_FLOAT, GL_FALSE, sizeof(InstanceGpu),
                            reinterpret_cast<void*>(base + static_cast<size_t>(k) * 4 * sizeof(float)));
      glVertexAttribDivisor(loc, 1);
    }
    glDrawElementsInstanced(GL_TRIANGLES, m.count, GL_UNSIGNED_INT, nullptr, static_cast<GLsizei>(g.count));
    s.stats.drawCalls++;
    s.stats.triangles += m.count / 3 * static_cast<int>(g.count);
    // The mesh's own arrays only: a plain draw of it later gets the constants.
    for (GLuint loc = 5; loc < 10; ++loc) glDisableVertexAttribArray(loc);
  }
  glBindVertexArray(0);
}

void FiguresPass::Free() {
  GLuint bufs[] = {viewInstVbo, shadowInstVbo, placedVbo, placedIbo};
  glDeleteBuffers(4, bufs);
  if (placedVao) glDeleteVertexArrays(1, &placedVao);
}

}  // namespace engine::render
