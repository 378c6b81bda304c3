// [SECTION] index
//   instances    the constant attributes of plain meshes
//   patterns     the surface patterns baked into an array texture
//   uniforms     sun, sky, fog and both shadow maps for the world program
#include <glm/gtc/type_ptr.hpp>
#include <vector>

#include "platform/engine/log.h"
#include "platform/engine/render/passes.h"
#include "platform/engine/render/patterns.h"
#include "platform/engine/render/shaders.h"

namespace engine::render {
using namespace engine::gl;

// Attributes 5 to 8 are the columns of an identity matrix, and 9 is zero. These values belong to
// the context, not to a vertex array object, so one call serves the meshes that leave those arrays
// disabled.
void SetPlainInstance() {
  glVertexAttrib4f(5, 1, 0, 0, 0);
  glVertexAttrib4f(6, 0, 1, 0, 0);
  glVertexAttrib4f(7, 0, 0, 1, 0);
  glVertexAttrib4f(8, 0, 0, 0, 1);
  glVertexAttrib4f(9, 0, 0, 0, 0);
}

void WorldShading::BakePatterns() {
  // Set before any work, so a bake that fails also counts as tried.
  patternsTried = true;
  const int n = kPatternSize;
  glGenTextures(1, &patternTex);
  glBindTexture(GL_TEXTURE_2D_ARRAY, patternTex);
  // Only reserves the storage; the bake draws into it layer by layer, or the fallback specifies it
  // again with grey texels.
  glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, n, n, kStoredPatternLayers, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               nullptr);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Bilinear within the nearest mip level: half the texels of trilinear, and at
  // 256 texels a layer the step between levels does not show.
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  Program bake;
  std::string why;
  if (!Build(bake, s.headers, shaders::kBakeVs, PatternBakeShader(), true, &why)) {
    // Plain colours rather than no world: every layer a neutral multiplier
    // (grey, no cover and no tint in the packed halves).
    Log::Write("Renderer: surface patterns could not be made (" + why + "); surfaces are plain");
    std::vector<uint8_t> grey(static_cast<size_t>(n) * n * 4 * kStoredPatternLayers, 0);
    const size_t layerBytes = static_cast<size_t>(n) * n * 4;
    for (size_t i = 0; i < grey.size(); i += 4) {
      // Dividing the byte offset by the layer size gives the stored layer: at 256 texels a layer
      // is 262144 bytes, so offset 300000 is in layer 1. Full layers get grey in green as well;
      // packed ones keep it at zero.
      bool full = SlotOf(static_cast<int>(Pattern::Facade)).stored == static_cast<int>(i / layerBytes) ||
                  SlotOf(kFacadePanelsLayer).stored == static_cast<int>(i / layerBytes);
      grey[i] = grey[i + 2] = 128;
      grey[i + 1] = full ? 128 : 0;
    }
    glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, n, n, kStoredPatternLayers, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 grey.data());
  } else {
    GLuint fb = 0;
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glViewport(0, 0, n, n);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glUseProgram(bake.id);
    glUniform1f(bake.U("uSize"), static_cast<float>(n));
    glBindVertexArray(s.emptyVao);
    for (int layer = 0; layer < kPatternLayers; ++layer) {
      PatternSlot slot = SlotOf(layer);
      if (!slot.firstOfSlot) continue;
      glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, patternTex, 0, slot.stored);
      // A packed layer writes its half only.
      bool rg = slot.full || slot.half == 0, ba = slot.full || slot.half == 1;
      // Two packed patterns can share a stored layer: half 0 writes red and green, half 1 blue and
      // alpha. Clearing between draws, or dropping the mask, would wipe the half baked before.
      glColorMask(rg, rg, ba, ba);
      PatternTiling t = TilingOf(layer);
      glUniform1i(bake.U("uLayer"), layer);
      glUniform2f(bake.U("uCells"), t.cellsU, t.cellsV);
      // 0 stores a full layer, 1 a packed one with cover or a white tint, 2 a packed one with
      // another tint.
      glUniform1i(bake.U("uStore"), slot.full ? 0 : (slot.cover || slot.tint == Vec3(1.0f)) ? 1 : 2);
      glUniform3f(bake.U("uTint"), slot.tint.x, slot.tint.y, slot.tint.z);
      glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    // The mask also limits clears and later draws, so all four channels must be opened again.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fb);
    glDeleteProgram(bake.id);
  }
  // Runs after both branches, because the minifying filter set above reads the mip levels and they
  // must come from the final texels.
  glGenerateMipmap(GL_TEXTURE_2D_ARRAY);
  glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
}

// Unit 5 is the one Use assigns to uLightMap. Unit 0 is made active again because other code here
// binds to whichever unit is active.
void WorldShading::BindLightMap(const GpuMesh& m) {
  glActiveTexture(GL_TEXTURE5);
  glBindTexture(GL_TEXTURE_2D, m.lightTex);
  glActiveTexture(GL_TEXTURE0);
}

void WorldShading::Use(Program& world, const glm::mat4& viewProj, const Vec3& eye,
                       const ShadowPass& shadows) {
  glUseProgram(world.id);
  glUniformMatrix4fv(world.U("uViewProj"), 1, GL_FALSE, glm::value_ptr(viewProj));
  glUniformMatrix4fv(world.U("uShadowMat"), 1, GL_FALSE, glm::value_ptr(shadows.shadowMat));
  glUniform3fv(world.U("uEye"), 1, glm::value_ptr(eye));
  glUniform3fv(world.U("uSunDir"), 1, glm::value_ptr(s.env.sunDirection));
  glUniform3fv(world.U("uSunColor"), 1, glm::value_ptr(s.env.sunColor));
  glUniform3fv(world.U("uSkyAmb"), 1, glm::value_ptr(s.env.skyAmbient));
  glUniform3fv(world.U("uGroundAmb"), 1, glm::value_ptr(s.env.groundAmbient));
  glUniform3fv(world.U("uFogColor"), 1, glm::value_ptr(s.env.fogColor));
  glUniform1f(world.U("uFogDensity"), s.env.fogDensity);
  glUniform1f(world.U("uShadowOn"), s.env.shadows ? 1.0f : 0.0f);
  glUniform2f(world.U("uShadowTexel"), 1.0f / shadows.shadowSize, 1.0f / shadows.shadowSize);
  // Each sampler has its own unit: 2 and 4 for the two shadow maps, 3 for the pattern array, 5 for
  // the light map that BindLightMap binds per mesh. These numbers must match the glActiveTexture
  // calls; a 2D and an array sampler on one unit would make draws fail.
  glUniform1i(world.U("uShadow"), 2);
  glUniform1i(world.U("uPatterns"), 3);
  glUniform1i(world.U("uShadowMoving"), 4);
  glUniform1i(world.U("uLightMap"), 5);
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, shadows.staticShadowTex);
  glActiveTexture(GL_TEXTURE4);
  glBindTexture(GL_TEXTURE_2D, shadows.shadowTex);
  glActiveTexture(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_2D_ARRAY, patternTex);
  glActiveTexture(GL_TEXTURE0);
  // Meshes drawn next without instance arrays then get the identity matrix instead of values left
  // from earlier.
  SetPlainInstance();
}

}  // namespace engine::render
