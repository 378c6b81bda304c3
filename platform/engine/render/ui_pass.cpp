// [SECTION] index
//   Init       the 2D program's buffers, the white picture, an empty glyph atlas
//   Flush      the batch's commands, clipped, into the bound target
//   DrawRange  plain runs through the texture-free program
//   textures   pictures and the glyph atlas
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "platform/engine/render/passes.h"
#include "platform/engine/render/shaders.h"

namespace engine::render {
using namespace engine::gl;

// Builds the full program only. The texture-free one is not made here, and DrawRange sends
// everything through this one while uiShapes.id is zero.
bool Pass2D::BuildProgram(std::string* error) {
  return Build(ui, s.headers, shaders::k2dVs, shaders::k2dFs, false, error);
}

void Pass2D::InitBuffers() {
  glGenVertexArrays(1, &uiVao);
  glGenBuffers(1, &uiVbo);
  glGenBuffers(1, &uiIbo);
  // The vertex array object records the attribute pointers and the index buffer, so Flush only
  // rebinds it. The GL_ARRAY_BUFFER binding is not recorded, which is why Flush binds uiVbo again
  // before uploading.
  glBindVertexArray(uiVao);
  glBindBuffer(GL_ARRAY_BUFFER, uiVbo);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, uiIbo);
  using V = Batch2D::V;
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(V), reinterpret_cast<void*>(offsetof(V, pos)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(V), reinterpret_cast<void*>(offsetof(V, uv)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(V), reinterpret_cast<void*>(offsetof(V, local)));
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(V),
                        reinterpret_cast<void*>(offsetof(V, color)));
  glEnableVertexAttribArray(4);
  glVertexAttribPointer(4, 4, GL_FLOAT, GL_FALSE, sizeof(V), reinterpret_cast<void*>(offsetof(V, params)));
  glEnableVertexAttribArray(5);
  glVertexAttribPointer(5, 2, GL_FLOAT, GL_FALSE, sizeof(V), reinterpret_cast<void*>(offsetof(V, mode)));
  glBindVertexArray(0);

  // 1x1 white picture and an empty font atlas until one is set.
  const uint8_t white[4] = {255, 255, 255, 255};
  whiteTex = MakeTexture(1, 1, white, false);
  glGenTextures(1, &fontTex);
  glBindTexture(GL_TEXTURE_2D, fontTex);
  const uint8_t zero = 0;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, 1, 1, 0, GL_RED, GL_UNSIGNED_BYTE, &zero);
  // There are no mip levels here and GL's default minifying filter needs them; without this line
  // the texture would be incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

GLuint Pass2D::MakeTexture(int w, int h, const uint8_t* rgba, bool smooth) {
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, smooth ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, smooth ? GL_LINEAR : GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  if (smooth) glGenerateMipmap(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 0);
  return t;
}

// Draws with the depth test off, so command order alone decides what covers what. Blending,
// scissoring and depth writes are reset at the end, but the depth test and culling stay disabled
// for whatever runs next.
void Pass2D::Flush() {
  Batch2D& b = batch;
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  // Alpha gets its own factors so that an opaque target stays opaque: source alpha 0.5 over 1
  // gives 0.5 + 1 * 0.5 = 1. With the colour factors it would give 0.25 + 0.5 = 0.75.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glUseProgram(ui.id);
  glUniform2f(ui.U("uScreen"), static_cast<float>(s.width), static_cast<float>(s.height));
  glUniform1i(ui.U("uFont"), 0);
  glUniform1i(ui.U("uImage"), 1);
  glUniform1f(ui.U("uSdfEdge"), 180.0f / 255.0f);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, fontTex);
  glBindVertexArray(uiVao);
  glBindBuffer(GL_ARRAY_BUFFER, uiVbo);
  GLsizeiptr bytes = static_cast<GLsizeiptr>(b.vertices.size() * sizeof(Batch2D::V));
  if (bytes > uiCap) {
    // Grows by at least half to keep reallocations rare: a capacity of 1000 bytes and a need of
    // 1100 gives 1500.
    uiCap = std::max(bytes, uiCap * 3 / 2);
    glBufferData(GL_ARRAY_BUFFER, uiCap, nullptr, GL_STREAM_DRAW);
  }
  SubData(GL_ARRAY_BUFFER, 0, bytes, b.vertices.data());
  // Every quad is corners 0 1 2 3 drawn as triangles 0 1 2, 0 2 3: one index
  // buffer, written when it has to grow.
  size_t quads = b.vertices.size() / 4;
  if (quads > uiQuadCap) {
    uiQuadCap = std::max(quads, uiQuadCap * 3 / 2);
    std::vector<uint32_t> idx(uiQuadCap * 6);
    for (size_t q = 0; q < uiQuadCap; ++q) {
      // Quad 2 starts at vertex 8 and gets indices 8 9 10, 8 10 11. The pattern does not depend on
      // the batch's contents, so the buffer stays valid until more quads are needed.
      uint32_t v = static_cast<uint32_t>(q * 4);
      uint32_t* o = idx.data() + q * 6;
      o[0] = v;
      o[1] = v + 1;
      o[2] = v + 2;
      o[3] = v;
      o[4] = v + 2;
      o[5] = v + 3;
    }
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * sizeof(uint32_t)), idx.data(),
                 GL_STATIC_DRAW);
  }
  for (const auto& c : b.cmds) {
    if (!c.count) continue;
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, c.texture ? c.texture : whiteTex);
    if (c.clipped) {
      glEnable(GL_SCISSOR_TEST);
      // Clip rectangles count y from the top, glScissor from the bottom. At height 1080 a clip
      // from y 100 to 200 becomes y 880, height 100. Edges round outward, so a partly covered
      // pixel is kept.
      int x = static_cast<int>(std::floor(c.clip.min.x));
      int y = static_cast<int>(std::floor(static_cast<float>(s.height) - c.clip.max.y));
      int w = static_cast<int>(std::ceil(c.clip.max.x)) - x;
      int h = static_cast<int>(std::ceil(static_cast<float>(s.height) - c.clip.min.y)) - y;
      // A negative size is a GL error that would leave the previous scissor in force; zero draws
      // nothing.
      glScissor(x, y, std::max(w, 0), std::max(h, 0));
    } else {
      glDisable(GL_SCISSOR_TEST);
    }
    DrawRange(c.first, c.count);
  }
  // DrawRange leaves its last program bound between commands. The flag must be false again because
  // the next Flush starts by binding the full program.
  if (uiShapesBound) {
    glUseProgram(ui.id);
    uiShapesBound = false;
  }
  glDisable(GL_SCISSOR_TEST);
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(0);
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
  b.Clear();
  b.screen = Vec2(s.width, s.height);
}

// One 2D command's vertices. Runs of plain shapes that cover a good part of the
// screen go through the texture-free program; the rest through the full one.
void Pass2D::DrawRange(uint32_t first, uint32_t count) {
  const std::vector<Batch2D::V>& v = batch.vertices;
  constexpr uint32_t kQuad = 4;  // vertices per quad
  const float big = 0.08f * static_cast<float>(s.width) * static_cast<float>(s.height);
  // Modes 0, 3, and 5 upward count as plain. The mode is a float attribute, hence the ranges, and
  // only a quad's first vertex is read, so its four vertices must share one mode.
  auto plain = [&](uint32_t i) {
    float m = v[i].mode[0];
    return m < 0.5f || (m > 2.5f && m < 3.5f) || m > 4.5f;
  };
  auto area = [&](uint32_t i) {
    // The bounding box of the quad, before clipping: overlaps and parts outside the clip count
    // too, so the covered sum is an estimate.
    Vec2 lo(v[i].pos[0], v[i].pos[1]), hi = lo;
    for (uint32_t k = 1; k < kQuad; ++k) {
      lo = glm::min(lo, Vec2(v[i + k].pos[0], v[i + k].pos[1]));
      hi = glm::max(hi, Vec2(v[i + k].pos[0], v[i + k].pos[1]));
    }
    return (hi.x - lo.x) * (hi.y - lo.y);
  };
  auto draw = [&](uint32_t at, uint32_t n, bool shapes) {
    if (!n) return;
    if (shapes != uiShapesBound) {
      glUseProgram(shapes ? uiShapes.id : ui.id);
      if (shapes)
        glUniform2f(uiShapes.U("uScreen"), static_cast<float>(s.width), static_cast<float>(s.height));
      uiShapesBound = shapes;
    }
    // Converts vertices to indices, so both values must be multiples of 4: at 8 with n 12 starts
    // at index 12 and draws 18 indices, 6 triangles.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(n / 4 * 6), GL_UNSIGNED_INT,
                   reinterpret_cast<void*>(static_cast<uintptr_t>(at / 4 * 6) * sizeof(uint32_t)));
    s.stats.drawCalls++;
    s.stats.triangles += static_cast<int>(n / 2);
  };
  // done marks the first vertex not yet drawn. For quads text, plain, plain, text with a large
  // plain run, the loop draws vertices 0 to 3 with the full program and 4 to 11 with the other,
  // and the last call draws 12 to 15. Runs too small to switch for stay in the pending range, so
  // order is kept.
  uint32_t end = first + count, done = first, i = first;
  while (uiShapes.id && i + kQuad <= end) {
    uint32_t j = i;
    float covered = 0.0f;
    while (j + kQuad <= end && plain(j)) {
      covered += area(j);
      j += kQuad;
    }
    if (covered >= big) {
      draw(done, i - done, false);
      draw(i, j - i, true);
      done = j;
    }
    i = j > i ? j : i + kQuad;
  }
  draw(done, end - done, false);
}

void Pass2D::Free() {
  for (GLuint p : {ui.id, uiShapes.id})
    if (p) glDeleteProgram(p);
  GLuint bufs[] = {uiVbo, uiIbo};
  glDeleteBuffers(2, bufs);
  glDeleteVertexArrays(1, &uiVao);
  for (GLuint t : textures) glDeleteTextures(1, &t);
  GLuint tex[] = {fontTex, whiteTex};
  glDeleteTextures(2, tex);
}

Batch2D& Renderer::overlay() {
  return impl_->ui.batch;
}

void Renderer::Flush2D() {
  Impl& s = *impl_;
  Batch2D& b = s.ui.batch;
  // With nothing to draw, the target and GL state are left alone, but commands without vertices
  // must still be dropped.
  if (b.vertices.empty()) {
    b.Clear();
    b.screen = Vec2(s.s.width, s.s.height);
    return;
  }
  s.BindTarget();
  s.ui.Flush();
}

TextureId Renderer::CreateTexture(int w, int h, const uint8_t* rgba, bool smooth) {
  GLuint t = impl_->ui.MakeTexture(w, h, rgba, smooth);
  // Listing the texture lets Free delete it if nobody calls DestroyTexture first.
  impl_->ui.textures.push_back(t);
  return t;
}

void Renderer::UpdateTexture(TextureId id, int w, int h, const uint8_t* rgba) {
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Specifies the storage afresh, so the size may change while the id its holders keep stays the
  // same.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glGenerateMipmap(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void Renderer::DestroyTexture(TextureId id) {
  auto& t = impl_->ui.textures;
  auto it = std::find(t.begin(), t.end(), id);
  // Ids not on the list are ignored, including zero, an id already destroyed, and the pass's own
  // white and font textures.
  if (it == t.end()) return;
  GLuint g = id;
  glDeleteTextures(1, &g);
  t.erase(it);
}

void Renderer::SetFontAtlas(int w, int h, const uint8_t* alpha) {
  glBindTexture(GL_TEXTURE_2D, impl_->ui.fontTex);
  // Rows are tightly packed single bytes. With GL's default alignment of 4, a 510-wide atlas would
  // be read as 512 bytes a row and come out skewed.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, alpha);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace engine::render
