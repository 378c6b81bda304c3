// [SECTION] index
//   attributes   the world's vertex layout
//   clip codes   a point against the view's planes
//   meshes       upload, make, free
#include "platform/engine/render/geometry.h"

#include <algorithm>
#include <cstddef>

#include "platform/engine/render/program.h"

namespace engine::render {
using namespace engine::gl;

// Describes the world vertex to OpenGL, sorts points against the clip planes, and makes, fills and
// frees mesh buffers. The layout is recorded for the vertex array and array buffer bound at the
// time, so MakeWorldMesh binds both first; Upload later replaces contents under the same buffer
// names, so the pointers stay valid. Normals reach the shader as -1..1 and colours as 0..1, while
// mat keeps its byte values, 0..255.
void SetupWorldAttribs() {
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                        reinterpret_cast<void*>(offsetof(Vertex, pos)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                        reinterpret_cast<void*>(offsetof(Vertex, uv)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_BYTE, GL_TRUE, sizeof(Vertex),
                        reinterpret_cast<void*>(offsetof(Vertex, normal)));
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                        reinterpret_cast<void*>(offsetof(Vertex, color)));
  glEnableVertexAttribArray(4);
  glVertexAttribPointer(4, 4, GL_UNSIGNED_BYTE, GL_FALSE, sizeof(Vertex),
                        reinterpret_cast<void*>(offsetof(Vertex, mat)));
}

ClipCodes CodesOf(const float* vp, Vec3 p) {
  glm::vec4 c = Apply(vp, p.x, p.y, p.z);
  float margin = std::abs(c.w) * 1e-4f + 1e-6f;
  ClipCodes k;
  const float v[3] = {c.x, c.y, c.z};
  for (int i = 0; i < 3; ++i) {
    // Axis i owns bits 2i and 2i+1: x uses 1 and 2, y 4 and 8, z 16 and 32.
    uint8_t lo = static_cast<uint8_t>(1u << (2 * i)), hi = static_cast<uint8_t>(2u << (2 * i));
    // With w = 10 the margin is about 0.001: x = -11 sets the low bit in both out and edge, x =
    // -10.0005 in edge alone.
    if (v[i] < -c.w - margin) k.out |= lo;
    if (v[i] < -c.w + margin) k.edge |= lo;
    if (v[i] > c.w + margin) k.out |= hi;
    if (v[i] > c.w - margin) k.edge |= hi;
  }
  return k;
}

void Upload(GpuMesh& m, const void* v, size_t vbytes, const void* i, size_t ibytes, GLenum usage) {
  // The index buffer binding is stored in the bound vertex array, so this must come before the
  // index buffer is bound below.
  glBindVertexArray(m.vao);
  glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
  // A dynamic buffer that is too small grows by at least half: from 1000 bytes, a need of 1100
  // gives 1500 and a need of 2000 gives 2000.
  if (static_cast<GLsizeiptr>(vbytes) > m.vboCap || usage == GL_STATIC_DRAW) {
    m.vboCap = std::max<GLsizeiptr>(static_cast<GLsizeiptr>(vbytes), m.vboCap * 3 / 2);
    glBufferData(GL_ARRAY_BUFFER, m.vboCap, nullptr, usage);
  }
  if (vbytes) SubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vbytes), v);
  // A null i leaves the old indices in place.
  if (i) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
    if (static_cast<GLsizeiptr>(ibytes) > m.iboCap || usage == GL_STATIC_DRAW) {
      m.iboCap = std::max<GLsizeiptr>(static_cast<GLsizeiptr>(ibytes), m.iboCap * 3 / 2);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, m.iboCap, nullptr, usage);
    }
    if (ibytes) SubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(ibytes), i);
  }
}

GpuMesh MakeWorldMesh() {
  GpuMesh m;
  glGenVertexArrays(1, &m.vao);
  glGenBuffers(1, &m.vbo);
  glGenBuffers(1, &m.ibo);
  glBindVertexArray(m.vao);
  glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
  SetupWorldAttribs();
  glBindVertexArray(0);
  return m;
}

void FreeMesh(GpuMesh& m) {
  if (m.vao) glDeleteVertexArrays(1, &m.vao);
  if (m.vbo) glDeleteBuffers(1, &m.vbo);
  if (m.ibo) glDeleteBuffers(1, &m.ibo);
  if (m.runVao) glDeleteVertexArrays(1, &m.runVao);
  if (m.runIbo) glDeleteBuffers(1, &m.runIbo);
  GLuint bufs[] = {m.lightUvVbo, m.lightVbo, m.lightIbo};
  glDeleteBuffers(3, bufs);
  if (m.lightVao) glDeleteVertexArrays(1, &m.lightVao);
  if (m.lightTex) glDeleteTextures(1, &m.lightTex);
  if (m.lightFbo) glDeleteFramebuffers(1, &m.lightFbo);
  // Zeroed names let a second call delete nothing, and zeroed capacities match the missing
  // storage.
  m = GpuMesh{};
}

}  // namespace engine::render
