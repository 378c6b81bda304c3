// [SECTION] index
//   world      patterns, sun, shadows, fog
//   bake       one pattern layer into the array texture
//   depth      the sun's shadow maps
//   tables     the pattern tables as GLSL constants
#include <cstdio>
#include <string>

#include "platform/engine/render/patterns.h"
#include "platform/engine/render/shaders.h"

namespace engine::render::shaders {

// The world: vertex colour times the baked pattern (patterns.h), sun with
// shadows, sky and ground ambient, specular, rim light and fog. Instanced parts
// carry their own transform (aModel0..3) and a hit flash; other meshes get the
// identity and no flash as constant attributes.
//
// Built twice. With LIGHT_MAP (the arena): the sun's shadows of the arena come
// from its light map (one fetch), the moving things' from their map (one tap), and
// the sun and ambient terms are worked out per vertex, as the arena's faces are
// flat and drawn front faces only. Without (figures, the view model, the per-frame
// mesh): one filtered tap of each shadow map.
const char* const kWorldVs = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aNormal;
layout(location = 3) in vec4 aColor;
layout(location = 4) in vec4 aMat;
layout(location = 5) in vec4 aModel0;
layout(location = 6) in vec4 aModel1;
layout(location = 7) in vec4 aModel2;
layout(location = 8) in vec4 aModel3;
layout(location = 9) in vec4 aFlash;
uniform mat4 uViewProj;
uniform mat4 uShadowMat;
#ifdef LIGHT_MAP
layout(location = 10) in vec2 aLight;
uniform vec3 uSunDir;
uniform vec3 uSkyAmb;
uniform vec3 uGroundAmb;
out vec2 vLight;
out vec3 vAmb;
out float vNdl;
#endif
out vec3 vWorld;
out vec2 vUv;
out vec3 vNormal;
out vec4 vColor;
flat out vec4 vMat;
flat out vec4 vSlot;
flat out vec3 vTint;
out vec3 vShadow;
void main() {
  mat4 model = mat4(aModel0, aModel1, aModel2, aModel3);
  vec3 world = (model * vec4(aPos, 1.0)).xyz;
  vec3 n = mat3(model) * aNormal.xyz;
  int pattern = int(aMat.x + 0.5);
  int layer = (pattern == 13 && mod(aMat.y, 2.0) > 0.5) ? 15 : pattern;
  vec4 t = kTiling[layer];
  vec3 t2 = kTiling2[layer];
  float seed = aMat.y;
  vec2 shift = vec2(mod(seed, t.z), mod(floor(seed / t.z), t.w)) / t.zw;
  vUv = vec2(aUv.x * t.x, (aUv.y - t2.x) * t.y) + shift;
  float emissive = pattern == 12 ? 1.0 : aMat.z / 255.0;
  vColor = vec4(mix(aColor.rgb, vec3(1.0, 0.55, 0.5), aFlash.x * 0.75), aColor.a);
  vec4 slot = kSlot[layer];
  vMat = vec4(slot.x, max(emissive, aFlash.x * 0.5), max(aMat.w / 255.0, t2.y), t2.z);
  vSlot = vec4(slot.yzw, 0.0);
  vTint = kTint[layer];
  vWorld = world;
  vNormal = n;
#ifdef LIGHT_MAP
  vec3 nn = normalize(n);
  vNormal = nn;
  vLight = aLight;
  vNdl = max(dot(nn, -uSunDir), 0.0);
  vAmb = mix(uGroundAmb, uSkyAmb, nn.y * 0.5 + 0.5);
#endif
  // The sun's view is orthographic (w stays 1): map coordinates and depth in 0..1
  // are linear in the position, so they are worked out here once per vertex.
  vShadow = (uShadowMat * vec4(world + normalize(n) * 0.04, 1.0)).xyz * 0.5 + 0.5;
  gl_Position = uViewProj * vec4(world, 1.0);
}
)";

const char* const kWorldFs = R"(
precision highp float;
precision highp sampler2DShadow;
precision mediump sampler2DArray;
in vec3 vWorld;
in vec2 vUv;
in vec3 vNormal;
in vec4 vColor;
flat in vec4 vMat;
flat in vec4 vSlot;
flat in vec3 vTint;
in vec3 vShadow;
out vec4 fragColor;
uniform vec3 uEye;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
uniform vec3 uSkyAmb;
uniform vec3 uGroundAmb;
uniform vec3 uFogColor;
uniform float uFogDensity;
uniform float uShadowOn;
uniform vec2 uShadowTexel;
uniform sampler2DShadow uShadow;
uniform sampler2DShadow uShadowMoving;
uniform sampler2DArray uPatterns;
#ifdef LIGHT_MAP
in vec2 vLight;
in vec3 vAmb;
in float vNdl;
uniform sampler2D uLightMap;
#endif

float shadowAt(vec3 p) {
  if (uShadowOn < 0.5) return 1.0;
  if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) return 1.0;
  float z = p.z - 0.0015;
  // Moving casters (figures) have a map of their own, one filtered tap.
  float moving = texture(uShadowMoving, vec3(p.xy, z));
#ifdef LIGHT_MAP
  return min(texture(uLightMap, vLight).r, moving);
#else
  return min(texture(uShadow, vec3(p.xy, z)), moving);
#endif
}

void main() {
  // The texel as patterns.h stores it: a packed half (brightness, and cover or
  // tint share) or the whole rgba.
  vec4 t = texture(uPatterns, vec3(vUv, vMat.x));
  vec2 p = vSlot.x > 0.5 ? t.ba : t.rg;
  vec3 rgb = vSlot.z > 0.5 ? t.rgb : p.x + p.x * p.y * vTint;
  float a = vSlot.z > 0.5 ? t.a : p.y * vSlot.y;
  vec3 albedo = mix(vColor.rgb * rgb * 2.0, rgb, a);
  float emissive = vMat.y;
  float shine = max(vMat.z, a * vMat.w);

#ifdef LIGHT_MAP
  vec3 n = vNormal;
  float ndl = vNdl;
  vec3 amb = vAmb;
#else
  vec3 n = normalize(vNormal);
  if (!gl_FrontFacing) n = -n;
  float ndl = max(dot(n, -uSunDir), 0.0);
  vec3 amb = mix(uGroundAmb, uSkyAmb, n.y * 0.5 + 0.5);
#endif
  float shadow = ndl > 0.0 ? shadowAt(vShadow) : 1.0;
  // Contact darkening near the floor on walls and bodies.
  float ao = mix(0.62, 1.0, clamp(vWorld.y * 0.8, 0.0, 1.0));
  ao = mix(ao, 1.0, max(n.y, 0.0));
  vec3 lit = albedo * (amb * ao + uSunColor * ndl * shadow);
  vec3 v = normalize(uEye - vWorld);
  vec3 h = normalize(v - uSunDir);
  // Whole powers by multiplying: pow() is a log and an exp per pixel.
  float nh = max(dot(n, h), 0.0);
  float nh4 = nh * nh;
  nh4 *= nh4;
  float nh16 = nh4 * nh4;
  nh16 *= nh16;
  float spec = nh16 * nh16 * nh16 * shine * shadow;
  lit += uSunColor * spec;
  // Rim light keeps figures readable against shadowed walls.
  float rim = 1.0 - max(dot(n, v), 0.0);
  lit += albedo * 0.12 * (rim * rim * rim);
  vec3 col = mix(lit, albedo, emissive);
  float d = length(uEye - vWorld) * uFogDensity;
  float fog = 1.0 - exp(-d * d);
  col = mix(col, uFogColor, clamp(fog, 0.0, 1.0) * (1.0 - emissive * 0.5));
  fragColor = vec4(col, 1.0);
}
)";

// The arena's light map: one quad per flat piece of the arena (a chart), placed
// in the atlas, each texel the sun's visibility at its point of the piece, by the
// filter the per-pixel lookup used (four taps of the kept shadow map). Pieces
// turned away from the sun stay lit: the sun term is zero there.
const char* const kLightBakeVs = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aAt;
layout(location = 2) in vec3 aNormal;
uniform mat4 uShadowMat;
uniform vec3 uSunDir;
out vec3 vShadow;
flat out float vFacing;
void main() {
  vShadow = (uShadowMat * vec4(aPos + aNormal * 0.04, 1.0)).xyz * 0.5 + 0.5;
  vFacing = dot(aNormal, -uSunDir) > 0.0 ? 1.0 : 0.0;
  gl_Position = vec4(aAt * 2.0 - 1.0, 0.0, 1.0);
}
)";
const char* const kLightBakeFs = R"(
precision highp float;
precision highp sampler2DShadow;
in vec3 vShadow;
flat in float vFacing;
out vec4 fragColor;
uniform sampler2DShadow uShadow;
uniform vec2 uShadowTexel;
void main() {
  vec3 p = vShadow;
  float s = 1.0;
  if (vFacing > 0.5 && p.x > 0.0 && p.x < 1.0 && p.y > 0.0 && p.y < 1.0 && p.z < 1.0) {
    float z = p.z - 0.0015;
    s = texture(uShadow, vec3(p.xy + vec2(-0.6, -0.6) * uShadowTexel, z));
    s += texture(uShadow, vec3(p.xy + vec2(0.6, -0.6) * uShadowTexel, z));
    s += texture(uShadow, vec3(p.xy + vec2(-0.6, 0.6) * uShadowTexel, z));
    s += texture(uShadow, vec3(p.xy + vec2(0.6, 0.6) * uShadowTexel, z));
    s *= 0.25;
  }
  fragColor = vec4(s);
}
)";

// Draws one pattern layer (patterns.cpp) into the array texture.
const char* const kBakeVs = R"(
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
  gl_Position = vec4(p, 0.0, 1.0);
}
)";

const char* const kDepthVs = R"(
layout(location = 0) in vec3 aPos;
layout(location = 5) in vec4 aModel0;
layout(location = 6) in vec4 aModel1;
layout(location = 7) in vec4 aModel2;
layout(location = 8) in vec4 aModel3;
uniform mat4 uViewProj;
void main() { gl_Position = uViewProj * (mat4(aModel0, aModel1, aModel2, aModel3) * vec4(aPos, 1.0)); }
)";
const char* const kDepthFs = R"(
precision mediump float;
out vec4 fragColor;
void main() { fragColor = vec4(1.0); }
)";

// The tiling and storage tables of patterns.h as GLSL constants for the world
// vertex shader (kSlot: stored layer, half, cover, full; kTint: tint - 1).
std::string TilingGlsl() {
  std::string a = "const vec4 kTiling[" + std::to_string(kPatternLayers) + "] = vec4[](";
  std::string b = "const vec3 kTiling2[" + std::to_string(kPatternLayers) + "] = vec3[](";
  std::string c = "const vec4 kSlot[" + std::to_string(kPatternLayers) + "] = vec4[](";
  std::string d = "const vec3 kTint[" + std::to_string(kPatternLayers) + "] = vec3[](";
  for (int i = 0; i < kPatternLayers; ++i) {
    PatternTiling t = TilingOf(i);
    PatternSlot slot = SlotOf(i);
    char buf[256];
    std::snprintf(buf, sizeof(buf), "%svec4(%d.0, %d.0, %d.0, %d.0)", i ? ", " : "", slot.stored, slot.half,
                  slot.cover ? 1 : 0, slot.full ? 1 : 0);
    c += buf;
    Vec3 tm1 = slot.tint - Vec3(1.0f);
    std::snprintf(buf, sizeof(buf), "%svec3(%.6f, %.6f, %.6f)", i ? ", " : "", tm1.x, tm1.y, tm1.z);
    d += buf;
    std::snprintf(buf, sizeof(buf), "%svec4(%.6f, %.6f, %.1f, %.1f)", i ? ", " : "", 1.0 / t.cellsU,
                  1.0 / t.cellsV, t.stepsU, t.stepsV);
    a += buf;
    std::snprintf(buf, sizeof(buf), "%svec3(%.4f, %.4f, %.4f)", i ? ", " : "", t.originV, t.minShine,
                  t.glassShine);
    b += buf;
  }
  return a + ");\n" + b + ");\n" + c + ");\n" + d + ");\n";
}

}  // namespace engine::render::shaders
