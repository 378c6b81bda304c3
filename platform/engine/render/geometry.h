#pragma once
// [SECTION] Geometry the renderer's passes share. Internal to the renderer.
//   GpuMesh        a mesh's buffers, chunks and CPU copies
//   vertices       the placed, instance and effect layouts
//   culling        Frustum, clip codes, back faces, triangles that cover no sample
#include <cmath>
#include <cstdint>
#include <glm/glm.hpp>
#include <memory>
#include <vector>

#include "platform/engine/object.h"
#include "platform/engine/render/gl.h"
#include "platform/engine/render/light_map.h"
#include "platform/engine/render/mesh.h"

namespace engine::render {

struct FxVertex {
  float pos[3];
  float uv[2];
  uint8_t color[4];
  float shape;
};

// A run of a static mesh's triangles that lie close together, with its bounds,
// so the view can skip what it does not see.
struct Chunk {
  Vec3 lo, hi;
  GLsizei first = 0, count = 0;
  // Its vertices (each once) in GpuMesh::chunkVertices.
  uint32_t vertexFirst = 0, vertexCount = 0;
};

// Whether a triangle (a, b, c; counter-clockwise is its front) clearly faces away
// from `eye`: the eye lies behind its plane by more than about a degree as seen
// from a. Triangles seen nearly edge-on are kept, so the GPU's own culling decides
// them exactly as before.
inline bool FacesAway(Vec3 a, Vec3 b, Vec3 c, Vec3 eye) {
  Vec3 n = glm::cross(b - a, c - a);
  Vec3 to = eye - a;
  float s = glm::dot(n, to);
  return s < 0.0f && s * s > 4e-4f * glm::dot(n, n) * glm::dot(to, to);
}

// Whether a triangle's bounds (in pixels, or texels of a shadow map) hold a
// sample point, a pixel's centre: one whose bounds hold none is rasterised to
// nothing, so leaving it out changes no pixel. The margin covers the rasteriser's
// snapping of positions to 1/256 pixel and its rounding apart from ours.
inline bool SpansSample(Vec2 a, Vec2 b, Vec2 c) {
  constexpr float kMargin = 1.0f / 16.0f;
  Vec2 lo = glm::min(a, glm::min(b, c)) - (0.5f + kMargin);
  Vec2 hi = glm::max(a, glm::max(b, c)) + (kMargin - 0.5f);
  return std::floor(hi.x) >= lo.x && std::floor(hi.y) >= lo.y;
}

// Column-major 4x4 matrix times (p, 1), written out: this runs for every placed
// and classified vertex each frame.
inline glm::vec4 Apply(const float* m, float x, float y, float z) {
  return {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
          m[2] * x + m[6] * y + m[10] * z + m[14], m[3] * x + m[7] * y + m[11] * z + m[15]};
}

// Where a point lies against the six clip planes: `out` has a bit for each plane
// it is past, `edge` one for each plane it is not safely inside of (a small
// margin, so rounding on the GPU cannot put a vertex this calls inside past a plane).
struct ClipCodes {
  uint8_t out = 0, edge = 0;
};

ClipCodes CodesOf(const float* vp, Vec3 p);

struct GpuMesh {
  GLuint vao = 0, vbo = 0, ibo = 0;
  GLsizei count = 0;
  GLsizeiptr vboCap = 0, iboCap = 0;
  Vec3 lo{0}, hi{0};  // bounds in the mesh's own frame
  std::vector<Chunk> chunks;
  // Small meshes (parts) keep their geometry here too: their instances are
  // placed on the CPU into one vertex stream per frame (Impl::MergeInstances).
  // Chunked meshes keep their indices (in chunk order) for the view's runs.
  std::vector<Vertex> cpuVertices;
  std::vector<uint32_t> cpuIndices;
  // The view's chunks of a frame, copied into one index buffer (DrawStaticsCulled),
  // with the chunked mesh's positions and the frame's clip codes of each vertex.
  GLuint runVao = 0, runIbo = 0;
  GLsizeiptr runCap = 0;
  std::vector<Vec3> cpuPositions;
  std::vector<glm::vec4> trianglePlanes;
  std::vector<uint32_t> chunkVertices;
  std::vector<ClipCodes> codes;
  // Chunked meshes (the arena): the sun's shadows baked into a light map when the
  // kept shadow map is drawn (ShadowPass). Attribute 10 of runVao holds each
  // vertex's place in it; lightVao draws the bake's quads.
  std::unique_ptr<LightCharts> lightCharts;
  GLuint lightUvVbo = 0, lightTex = 0, lightFbo = 0;
  GLuint lightVao = 0, lightVbo = 0, lightIbo = 0;
  int lightW = 0, lightH = 0;
  GLsizei lightIndexCount = 0;
};

// One vertex of the merged instance stream: already in world space, with the
// instance's hit flash. The normal stays in floats, as the instanced path's
// transform left it.
struct PlacedVertex {
  float pos[3];
  float uv[2];
  float normal[3];
  uint8_t color[4];
  uint8_t mat[4];
  float flash;
};

// The six planes (inward, xyz normal and w offset) of a view-projection matrix.
struct Frustum {
  glm::vec4 planes[6];
  explicit Frustum(const glm::mat4& m) {
    glm::mat4 t = glm::transpose(m);
    planes[0] = t[3] + t[0];
    planes[1] = t[3] - t[0];
    planes[2] = t[3] + t[1];
    planes[3] = t[3] - t[1];
    planes[4] = t[3] + t[2];
    planes[5] = t[3] - t[2];
  }
  bool SeesBox(Vec3 lo, Vec3 hi) const {
    for (const auto& p : planes) {
      Vec3 far(p.x >= 0 ? hi.x : lo.x, p.y >= 0 ? hi.y : lo.y, p.z >= 0 ? hi.z : lo.z);
      if (glm::dot(Vec3(p), far) + p.w < 0) return false;
    }
    return true;
  }
  bool SeesSphere(Vec3 c, float r) const {
    for (const auto& p : planes)
      if (glm::dot(Vec3(p), c) + p.w < -r * glm::length(Vec3(p))) return false;
    return true;
  }
  // Wholly inside: nothing of it needs clipping.
  bool HoldsBox(Vec3 lo, Vec3 hi) const {
    for (const auto& p : planes) {
      Vec3 near(p.x >= 0 ? lo.x : hi.x, p.y >= 0 ? lo.y : hi.y, p.z >= 0 ? lo.z : hi.z);
      if (glm::dot(Vec3(p), near) + p.w < 0) return false;
    }
    return true;
  }
  bool HoldsSphere(Vec3 c, float r) const {
    for (const auto& p : planes)
      if (glm::dot(Vec3(p), c) + p.w < r * glm::length(Vec3(p))) return false;
    return true;
  }
};

// Per-instance data of an instanced draw: transform columns and the hit flash.
struct InstanceGpu {
  float model[16];
  float flash[4];
};

// The world's vertex layout (attributes 0..4) on the bound array buffer.
void SetupWorldAttribs();
void Upload(GpuMesh& m, const void* v, size_t vbytes, const void* i, size_t ibytes, GLenum usage);
GpuMesh MakeWorldMesh();
void FreeMesh(GpuMesh& m);

}  // namespace engine::render
