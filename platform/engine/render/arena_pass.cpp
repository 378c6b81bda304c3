// [SECTION] index
//   Shared       plain draws and the per-frame mesh
//   meshes       upload, chunks, the CPU copies the view culls with
//   draw         the view's chunks, nearest first, in one index run
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <glm/gtc/type_ptr.hpp>
#include <map>

#include "platform/engine/render/light_map.h"
#include "platform/engine/render/passes.h"

namespace engine::render {
using namespace engine::gl;

void Shared::Draw(const GpuMesh& m) {
  if (!m.count) return;
  glBindVertexArray(m.vao);
  glDrawElements(GL_TRIANGLES, m.count, GL_UNSIGNED_INT, nullptr);
  stats.drawCalls++;
  stats.triangles += m.count / 3;
}

void Shared::UploadDynamic(GpuMesh& m, const MeshData& d) {
  Upload(m, d.vertices.data(), d.vertices.size() * sizeof(Vertex), d.indices.data(),
         d.indices.size() * sizeof(uint32_t), GL_STREAM_DRAW);
  m.count = static_cast<GLsizei>(d.indices.size());
}

namespace {
// Large meshes (the arena) are cut into square columns of this size.
constexpr float kChunkSize = 14.0f;
constexpr size_t kChunkMinTriangles = 1024;

}  // namespace

uint32_t ArenaPass::CreateMesh(const MeshData& src) {
  // Large meshes (the arena) get a light map; its layout may copy vertices.
  MeshData copied;
  auto charts = std::make_unique<LightCharts>();
  bool lightMap = src.indices.size() / 3 >= kChunkMinTriangles;
  if (lightMap) {
    copied = src;
    lightMap = MakeLightCharts(copied, *charts);
  }
  const MeshData& d = lightMap ? copied : src;
  GpuMesh m = MakeWorldMesh();
  auto at = [&](uint32_t i) {
    const Vertex& v = d.vertices[i];
    return Vec3(v.pos[0], v.pos[1], v.pos[2]);
  };
  m.lo = Vec3(1e30f);
  m.hi = Vec3(-1e30f);
  for (const Vertex& v : d.vertices) {
    m.lo = glm::min(m.lo, Vec3(v.pos[0], v.pos[1], v.pos[2]));
    m.hi = glm::max(m.hi, Vec3(v.pos[0], v.pos[1], v.pos[2]));
  }
  if (d.vertices.empty()) m.lo = m.hi = Vec3(0);
  std::vector<uint32_t> order;
  const std::vector<uint32_t>* indices = &d.indices;
  size_t tris = d.indices.size() / 3;
  if (tris >= kChunkMinTriangles) {
    // Triangles grouped by the column their centre falls in; each chunk's bounds
    // are those of its own triangles.
    std::map<std::pair<int, int>, std::vector<uint32_t>> cells;
    for (size_t t = 0; t < tris; ++t) {
      Vec3 c = (at(d.indices[t * 3]) + at(d.indices[t * 3 + 1]) + at(d.indices[t * 3 + 2])) / 3.0f;
      auto key = std::pair{static_cast<int>(std::floor(c.x / kChunkSize)),
                           static_cast<int>(std::floor(c.z / kChunkSize))};
      cells[key].push_back(static_cast<uint32_t>(t));
    }
    order.reserve(d.indices.size());
    for (auto& [key, list] : cells) {
      Chunk c;
      c.first = static_cast<GLsizei>(order.size());
      c.lo = Vec3(1e30f);
      c.hi = Vec3(-1e30f);
      for (uint32_t t : list)
        for (int k = 0; k < 3; ++k) {
          uint32_t i = d.indices[t * 3 + k];
          order.push_back(i);
          c.lo = glm::min(c.lo, at(i));
          c.hi = glm::max(c.hi, at(i));
        }
      c.count = static_cast<GLsizei>(order.size()) - c.first;
      std::vector<uint32_t> own(order.begin() + c.first, order.end());
      std::sort(own.begin(), own.end());
      own.erase(std::unique(own.begin(), own.end()), own.end());
      c.vertexFirst = static_cast<uint32_t>(m.chunkVertices.size());
      c.vertexCount = static_cast<uint32_t>(own.size());
      m.chunkVertices.insert(m.chunkVertices.end(), own.begin(), own.end());
      m.chunks.push_back(c);
    }
    indices = &order;
  }
  Upload(m, d.vertices.data(), d.vertices.size() * sizeof(Vertex), indices->data(),
         indices->size() * sizeof(uint32_t), GL_STATIC_DRAW);
  m.count = static_cast<GLsizei>(indices->size());
  if (m.chunks.empty()) {
    m.cpuVertices = d.vertices;
  } else {
    m.cpuPositions.reserve(d.vertices.size());
    for (const Vertex& v : d.vertices) m.cpuPositions.emplace_back(v.pos[0], v.pos[1], v.pos[2]);
    // Each triangle's plane (unit normal, offset): the view's back faces are
    // found with one dot product each.
    m.trianglePlanes.reserve(indices->size() / 3);
    for (size_t t = 0; t + 2 < indices->size(); t += 3) {
      Vec3 a = m.cpuPositions[(*indices)[t]], b = m.cpuPositions[(*indices)[t + 1]],
           c = m.cpuPositions[(*indices)[t + 2]];
      Vec3 n = glm::cross(b - a, c - a);
      float len = glm::length(n);
      n = len > 0.0f ? n / len : Vec3(0.0f);
      m.trianglePlanes.emplace_back(n, -glm::dot(n, a));
    }
  }
  m.cpuIndices = *indices;
  glBindVertexArray(0);
  if (lightMap) {
    // Each vertex's place in the light map, written when the atlas is packed.
    m.lightCharts = std::move(charts);
    glGenBuffers(1, &m.lightUvVbo);
  }
  uint32_t id = s.nextMesh++;
  s.meshes[id] = std::move(m);
  return id;
}

void ArenaPass::DrawChunks(const GpuMesh& m) {
  if (!m.count) return;
  glBindVertexArray(m.vao);
  if (m.chunks.empty()) {
    s.Draw(m);
    return;
  }
  for (const Chunk& c : m.chunks) {
    glDrawElements(GL_TRIANGLES, c.count, GL_UNSIGNED_INT,
                   reinterpret_cast<void*>(static_cast<uintptr_t>(c.first) * sizeof(uint32_t)));
    s.stats.drawCalls++;
    s.stats.triangles += c.count / 3;
  }
}

// The static meshes' triangles the view sees, nearest first (so the depth test
// rejects most hidden pixels before they are shaded): by the distance to each
// triangle's centre, and the floors after everything else, as they run under
// the walls and boxes standing on them. Sorting whole chunks left the arena
// shaded 1.25 to 1.35 times a pixel; by triangle, 1.05 to 1.1. The software GPU
// clips against the screen edges triangle by triangle (it has no guard band),
// and one vertex past an edge sends a whole batch of triangles down that slow
// path; so the triangles of chunks across the view's edges are sorted here:
// those wholly outside one plane are left out (the clipper would drop them),
// those wholly inside join the chunks inside the view, and only the rest are
// drawn apart, first (of the floors and of the rest), as they are the nearest
// and largest.
void ArenaPass::Draw(const std::vector<uint32_t>& statics, const Frustum& fr, const glm::mat4& vp, Vec3 eye,
                     WorldShading& shading, const ShadowPass& shadows) {
  const Program* bound = &shading.world;
  for (uint32_t id : statics) {
    auto it = s.meshes.find(id);
    if (it == s.meshes.end() || !it->second.count) continue;
    GpuMesh& m = it->second;
    Program& wanted = m.lightTex && shading.arena.id ? shading.arena : shading.world;
    if (&wanted != bound) {
      shading.Use(wanted, vp, eye, shadows);
      bound = &wanted;
    }
    if (bound == &shading.arena) WorldShading::BindLightMap(m);
    if (m.chunks.empty()) {
      glBindVertexArray(m.vao);
      if (fr.SeesBox(m.lo, m.hi)) s.Draw(m);
      continue;
    }
    visibleChunks.clear();
    for (const Chunk& c : m.chunks)
      if (fr.SeesBox(c.lo, c.hi)) visibleChunks.push_back(&c);
    insideIndices.clear();
    edgeIndices.clear();
    m.codes.resize(m.cpuPositions.size());
    const float* mvp = glm::value_ptr(vp);
    const Vec3* pos = m.cpuPositions.data();
    auto push = [](std::vector<uint32_t>& out, const uint32_t* tri) {
      out.push_back(tri[0]);
      out.push_back(tri[1]);
      out.push_back(tri[2]);
    };
    for (const Chunk* c : visibleChunks) {
      const uint32_t* idx = m.cpuIndices.data() + c->first;
      const glm::vec4* planes = m.trianglePlanes.data() + c->first / 3;
      // As FacesAway, against each triangle's plane and the chunk's farthest
      // corner (which leaves out no more than the triangle's own distance would).
      Vec3 far = glm::max(glm::abs(eye - c->lo), glm::abs(eye - c->hi));
      float margin = -0.02f * glm::length(far);
      auto away = [&](GLsizei t) { return glm::dot(Vec3(planes[t / 3]), eye) + planes[t / 3].w < margin; };
      if (fr.HoldsBox(c->lo, c->hi)) {
        for (GLsizei t = 0; t < c->count; t += 3)
          if (!away(t)) push(insideIndices, idx + t);
        continue;
      }
      const uint32_t* vs = m.chunkVertices.data() + c->vertexFirst;
      for (uint32_t k = 0; k < c->vertexCount; ++k) m.codes[vs[k]] = CodesOf(mvp, pos[vs[k]]);
      for (GLsizei t = 0; t < c->count; t += 3) {
        ClipCodes a = m.codes[idx[t]], b = m.codes[idx[t + 1]], d = m.codes[idx[t + 2]];
        if ((a.out & b.out & d.out) || away(t)) continue;
        push((a.edge | b.edge | d.edge) ? edgeIndices : insideIndices, idx + t);
      }
    }
    // Four runs: the edges' and the others' apart, floors (faces turned up) after
    // the rest, each nearest first.
    runIndices.clear();
    GLsizei runs[5] = {0, 0, 0, 0, 0};
    int r = 0;
    for (int floors = 0; floors < 2; ++floors)
      for (const std::vector<uint32_t>* run : {&edgeIndices, &insideIndices}) {
        const std::vector<uint32_t>& tris = *run;
        order.clear();
        for (size_t t = 0; t + 2 < tris.size(); t += 3) {
          Vec3 a = pos[tris[t]], b = pos[tris[t + 1]], c = pos[tris[t + 2]];
          Vec3 n = glm::cross(b - a, c - a);
          if ((n.y > 0.7f * glm::length(n)) != (floors == 1)) continue;
          Vec3 d = (a + b + c) * (1.0f / 3.0f) - eye;
          order.emplace_back(glm::dot(d, d), static_cast<uint32_t>(t));
        }
        std::sort(order.begin(), order.end());
        for (auto [key, t] : order) runIndices.insert(runIndices.end(), {tris[t], tris[t + 1], tris[t + 2]});
        runs[++r] = static_cast<GLsizei>(runIndices.size());
      }
    if (runIndices.empty()) continue;
    if (!m.runVao) {
      glGenVertexArrays(1, &m.runVao);
      glGenBuffers(1, &m.runIbo);
      glBindVertexArray(m.runVao);
      glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.runIbo);
      SetupWorldAttribs();
      if (m.lightUvVbo) {
        glBindBuffer(GL_ARRAY_BUFFER, m.lightUvVbo);
        glEnableVertexAttribArray(10);
        glVertexAttribPointer(10, 2, GL_FLOAT, GL_FALSE, sizeof(Vec2), nullptr);
      }
    }
    glBindVertexArray(m.runVao);
    GLsizeiptr bytes = static_cast<GLsizeiptr>(runIndices.size() * sizeof(uint32_t));
    if (bytes > m.runCap) {
      m.runCap = std::max(bytes, m.runCap * 3 / 2);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, m.runCap, nullptr, GL_STREAM_DRAW);
    }
    SubData(GL_ELEMENT_ARRAY_BUFFER, 0, bytes, runIndices.data());
    for (int k = 0; k < 4; ++k) {
      GLsizei first = runs[k], count = runs[k + 1] - runs[k];
      if (!count) continue;
      glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT,
                     reinterpret_cast<void*>(static_cast<uintptr_t>(first) * sizeof(uint32_t)));
      s.stats.drawCalls++;
      s.stats.triangles += count / 3;
    }
  }
  if (bound != &shading.world) shading.Use(shading.world, vp, eye, shadows);
}

uint32_t Renderer::CreateMesh(const MeshData& d) {
  return impl_->arena.CreateMesh(d);
}

void Renderer::DestroyMesh(uint32_t id) {
  Impl& s = *impl_;
  auto it = s.s.meshes.find(id);
  if (it == s.s.meshes.end()) return;
  FreeMesh(it->second);
  s.s.meshes.erase(it);
  s.shadows.staticShadowValid = false;
}

}  // namespace engine::render
