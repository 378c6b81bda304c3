// [SECTION] index
//   shaders      world (patterns, sun, shadows, fog), shadow depth, sky, effects, 2D
//   Batch2D      screen-space shapes and glyphs
//   Renderer     targets, passes, textures, read-back
#include "platform/engine/render/renderer.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <map>

#include "platform/engine/log.h"
#include "platform/engine/render/gl.h"
#include "platform/engine/render/patterns.h"

namespace engine::render {
using namespace engine::gl;

// [SECTION] shaders

namespace {

// Shared noise helpers (GLSL).
const char* kNoise = R"(
float hash12(vec2 p) {
  vec3 p3 = fract(vec3(p.xyx) * 0.1031);
  p3 += dot(p3, p3.yzx + 33.33);
  return fract((p3.x + p3.y) * p3.z);
}
float vnoise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = fract(p);
  f = f * f * (3.0 - 2.0 * f);
  float a = hash12(i);
  float b = hash12(i + vec2(1.0, 0.0));
  float c = hash12(i + vec2(0.0, 1.0));
  float d = hash12(i + vec2(1.0, 1.0));
  return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}
float fbm(vec2 p) {
  float s = 0.0;
  float a = 0.5;
  for (int i = 0; i < 4; ++i) {
    s += a * vnoise(p);
    p = p * 2.03 + vec2(17.1, 9.3);
    a *= 0.5;
  }
  return s;
}
)";

// The world: vertex colour times the baked pattern (patterns.h), sun with a
// filtered shadow map, sky and ground ambient, specular, rim light and fog.
// Instanced parts carry their own transform (aModel0..3) and a hit flash; other
// meshes get the identity and no flash as constant attributes.
const char* kWorldVs = R"(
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
  // The sun's view is orthographic (w stays 1): map coordinates and depth in 0..1
  // are linear in the position, so they are worked out here once per vertex.
  vShadow = (uShadowMat * vec4(world + normalize(n) * 0.04, 1.0)).xyz * 0.5 + 0.5;
  gl_Position = uViewProj * vec4(world, 1.0);
}
)";

const char* kWorldFs = R"(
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

float shadowAt(vec3 p) {
  if (uShadowOn < 0.5) return 1.0;
  if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) return 1.0;
  float z = p.z - 0.0015;
  float s = 0.0;
  s += texture(uShadow, vec3(p.xy + vec2(-0.6, -0.6) * uShadowTexel, z));
  s += texture(uShadow, vec3(p.xy + vec2(0.6, -0.6) * uShadowTexel, z));
  s += texture(uShadow, vec3(p.xy + vec2(-0.6, 0.6) * uShadowTexel, z));
  s += texture(uShadow, vec3(p.xy + vec2(0.6, 0.6) * uShadowTexel, z));
  // Moving casters (figures) have a map of their own, one filtered tap.
  return min(s * 0.25, texture(uShadowMoving, vec3(p.xy, z)));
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

  vec3 n = normalize(vNormal);
  if (!gl_FrontFacing) n = -n;
  float ndl = max(dot(n, -uSunDir), 0.0);
  float shadow = ndl > 0.0 ? shadowAt(vShadow) : 1.0;
  vec3 amb = mix(uGroundAmb, uSkyAmb, n.y * 0.5 + 0.5);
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

// Draws one pattern layer (patterns.cpp) into the array texture.
const char* kBakeVs = R"(
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
  gl_Position = vec4(p, 0.0, 1.0);
}
)";

const char* kDepthVs = R"(
layout(location = 0) in vec3 aPos;
layout(location = 5) in vec4 aModel0;
layout(location = 6) in vec4 aModel1;
layout(location = 7) in vec4 aModel2;
layout(location = 8) in vec4 aModel3;
uniform mat4 uViewProj;
void main() { gl_Position = uViewProj * (mat4(aModel0, aModel1, aModel2, aModel3) * vec4(aPos, 1.0)); }
)";
const char* kDepthFs = R"(
precision mediump float;
out vec4 fragColor;
void main() { fragColor = vec4(1.0); }
)";

const char* kSkyVs = R"(
out vec2 vNdc;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
  vNdc = p;
  gl_Position = vec4(p, 1.0, 1.0);  // on the far plane: drawn only where the world left the clear
}
)";
const char* kSkyFs = R"(
precision highp float;
in vec2 vNdc;
out vec4 fragColor;
uniform mat4 uInvViewProj;
uniform vec3 uEye;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
uniform vec3 uZenith;
uniform vec3 uHorizon;
uniform vec3 uGround;
void main() {
  vec4 w = uInvViewProj * vec4(vNdc, 1.0, 1.0);
  vec3 dir = normalize(w.xyz / w.w - uEye);
  float h = dir.y;
  vec3 col = mix(uHorizon, uZenith, pow(clamp(h, 0.0, 1.0), 0.55));
  if (h < 0.0) col = mix(uHorizon, uGround, clamp(-h * 5.0, 0.0, 1.0));
  float sd = max(dot(dir, -uSunDir), 0.0);
  if (h > 0.0) {
    vec2 p = dir.xz / (h + 0.12) * 1.4;
    float c = fbm(p + vec2(3.0, 1.0));
    c = smoothstep(0.48, 0.78, c) * smoothstep(0.0, 0.25, h);
    col = mix(col, vec3(0.97, 0.97, 0.96) * (0.88 + 0.12 * sd), c * 0.75);
  }
  col += uSunColor * (pow(sd, 1200.0) * 3.0 + pow(sd, 16.0) * 0.22);
  fragColor = vec4(col, 1.0);
}
)";

const char* kFxVs = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in float aShape;
uniform mat4 uViewProj;
out vec2 vUv;
out vec4 vColor;
flat out float vShape;
void main() {
  vUv = aUv;
  vColor = aColor;
  vShape = aShape;
  gl_Position = uViewProj * vec4(aPos, 1.0);
}
)";
const char* kFxFs = R"(
precision mediump float;
in vec2 vUv;
in vec4 vColor;
flat in float vShape;
out vec4 fragColor;
void main() {
  // A software GPU works out every shape on every pixel, so each is kept to
  // multiplies and square roots: cos(2 atan(y, x)) is (x^2 - y^2) / r^2.
  float r2 = dot(vUv, vUv);
  float r = sqrt(r2);
  float glowBase = max(1.0 - r2, 0.0);
  float glow = glowBase * glowBase;
  float y = abs(vUv.y);
  float streakBase = max(1.0 - y * y, 0.0);
  float streak = streakBase * sqrt(streakBase) * smoothstep(0.0, 0.2, vUv.x) * (0.25 + 0.75 * vUv.x);
  float c2 = abs(vUv.x * vUv.x - vUv.y * vUv.y) / max(r2, 1e-12);
  c2 *= c2;
  c2 *= c2;
  c2 *= c2;
  float fall = max(1.0 - r, 0.0);
  float spikes = c2 * c2 * fall;
  float core = fall * fall * sqrt(fall);
  float star = clamp(core * 1.6 + spikes * 1.2, 0.0, 1.0);
  float a = vShape < 0.5 ? glow : (vShape < 1.5 ? streak : star);
  fragColor = vec4(vColor.rgb * vColor.a * a, 0.0);
}
)";

const char* k2dVs = R"(
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec2 aLocal;
layout(location = 3) in vec4 aColor;
layout(location = 4) in vec4 aParams;
layout(location = 5) in vec2 aMode;
uniform vec2 uScreen;
out vec2 vUv;
out vec2 vLocal;
out vec4 vColor;
flat out vec4 vParams;
flat out vec2 vMode;
void main() {
  vUv = aUv;
  vLocal = aLocal;
  vColor = aColor;
  vParams = aParams;
  vMode = aMode;
  vec2 ndc = vec2(aPos.x / uScreen.x * 2.0 - 1.0, 1.0 - aPos.y / uScreen.y * 2.0);
  gl_Position = vec4(ndc, 0.0, 1.0);
}
)";
// Every mode's mask is worked out and one is picked: a software GPU runs both
// sides of a branch anyway, so one font fetch and one rounded box serve them all.
const char* k2dFs = R"(
precision highp float;
in vec2 vUv;
in vec2 vLocal;
in vec4 vColor;
flat in vec4 vParams;
flat in vec2 vMode;
out vec4 fragColor;
uniform sampler2D uFont;
uniform sampler2D uImage;
uniform float uSdfEdge;
float sdRoundBox(vec2 p, vec2 b, float r) {
  vec2 q = abs(p) - b + r;
  return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}
void main() {
  // Modes: 0 shape, 1 glyph, 2 picture in a shape, 3 vignette, 4 glyph shadow, 5 solid.
  int mode = int(vMode.x + 0.5);
  float d = sdRoundBox(vLocal, vParams.xy, vParams.z);
  if (vParams.w > 0.0) d = abs(d + vParams.w * 0.5) - vParams.w * 0.5;
  float shape = clamp(0.5 - d / max(vMode.y, 0.001), 0.0, 1.0);
  float s = texture(uFont, vUv).r;
  float w = max(fwidth(s) * 0.75, 0.004);
  // Glyphs, their shadows and the vignette are each one smoothstep.
  float e0 = mode == 1 ? uSdfEdge - w : uSdfEdge - 0.32;
  float e1 = mode == 1 ? uSdfEdge + w : uSdfEdge + 0.05;
  if (mode == 3) {
    e0 = vParams.z;
    e1 = 1.2;
    s = length(vLocal / max(vParams.xy, vec2(1.0)));
  }
  float ramp = smoothstep(e0, e1, s);
  vec4 c = vColor;
  if (mode == 2) c *= texture(uImage, vUv);
  c.a *= (mode == 0 || mode == 2) ? shape : (mode == 5 ? 1.0 : ramp);
  fragColor = c;
}
)";
// The same for large runs of plain shapes (modes 0, 3 and 5: a dimmed backdrop, a
// big panel), which need neither texture.
const char* k2dShapeFs = R"(
precision highp float;
in vec2 vUv;
in vec2 vLocal;
in vec4 vColor;
flat in vec4 vParams;
flat in vec2 vMode;
out vec4 fragColor;
float sdRoundBox(vec2 p, vec2 b, float r) {
  vec2 q = abs(p) - b + r;
  return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}
void main() {
  int mode = int(vMode.x + 0.5);
  float d = sdRoundBox(vLocal, vParams.xy, vParams.z);
  if (vParams.w > 0.0) d = abs(d + vParams.w * 0.5) - vParams.w * 0.5;
  float shape = clamp(0.5 - d / max(vMode.y, 0.001), 0.0, 1.0);
  float ramp = smoothstep(vParams.z, 1.2, length(vLocal / max(vParams.xy, vec2(1.0))));
  vec4 c = vColor;
  c.a *= mode == 0 ? shape : (mode == 3 ? ramp : 1.0);
  fragColor = c;
}
)";

GLuint CompileStage(GLenum type, const std::string& header, const char* body, bool noise, std::string* log) {
  std::string src = header;
  if (noise) {
    src += "precision highp float;\n";
    src += kNoise;
  }
  src += body;
  GLuint sh = glCreateShader(type);
  const char* p = src.c_str();
  glShaderSource(sh, 1, &p, nullptr);
  glCompileShader(sh);
  GLint ok = 0;
  glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char buf[2048];
    GLsizei n = 0;
    glGetShaderInfoLog(sh, sizeof(buf), &n, buf);
    if (log) *log = std::string(buf, static_cast<size_t>(n));
    glDeleteShader(sh);
    return 0;
  }
  return sh;
}

struct Program {
  GLuint id = 0;
  std::map<std::string, GLint> uniforms;
  GLint U(const char* name) {
    auto it = uniforms.find(name);
    if (it != uniforms.end()) return it->second;
    GLint loc = glGetUniformLocation(id, name);
    uniforms[name] = loc;
    return loc;
  }
};

bool Build(Program& prog, const std::vector<std::string>& headers, const char* vs, const char* fs,
           bool fsNoise, std::string* error) {
  std::string log;
  for (const auto& header : headers) {
    GLuint v = CompileStage(GL_VERTEX_SHADER, header, vs, false, &log);
    if (!v) continue;
    GLuint f = CompileStage(GL_FRAGMENT_SHADER, header, fs, fsNoise, &log);
    if (!f) {
      glDeleteShader(v);
      continue;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    // Detached, the shader objects (source and compiled form) go now rather
    // than with the program.
    glDetachShader(p, v);
    glDetachShader(p, f);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
      char buf[2048];
      GLsizei n = 0;
      glGetProgramInfoLog(p, sizeof(buf), &n, buf);
      log = std::string(buf, static_cast<size_t>(n));
      glDeleteProgram(p);
      continue;
    }
    prog.id = p;
    return true;
  }
  if (error) *error = "shader build failed: " + log;
  return false;
}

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

struct FxVertex {
  float pos[3];
  float uv[2];
  uint8_t color[4];
  float shape;
};

// From EXT_disjoint_timer_query (the same values as desktop GL's timer queries).
constexpr GLenum kTimeElapsed = 0x88BF;
constexpr GLenum kGpuDisjoint = 0x8FBB;

bool HasExtension(const char* name) {
  GLint n = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &n);
  for (GLint i = 0; i < n; ++i) {
    const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    if (e && std::strcmp(e, name) == 0) return true;
  }
  return false;
}

uint8_t B(float v) {
  return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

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

ClipCodes CodesOf(const float* vp, Vec3 p) {
  glm::vec4 c = Apply(vp, p.x, p.y, p.z);
  float margin = std::abs(c.w) * 1e-4f + 1e-6f;
  ClipCodes k;
  const float v[3] = {c.x, c.y, c.z};
  for (int i = 0; i < 3; ++i) {
    uint8_t lo = static_cast<uint8_t>(1u << (2 * i)), hi = static_cast<uint8_t>(2u << (2 * i));
    if (v[i] < -c.w - margin) k.out |= lo;
    if (v[i] < -c.w + margin) k.edge |= lo;
    if (v[i] > c.w + margin) k.out |= hi;
    if (v[i] > c.w - margin) k.edge |= hi;
  }
  return k;
}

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

// Writes `bytes` into the bound buffer in pieces. A threaded GL driver (Mesa's
// glthread) copies a write of up to 8 KiB into its queue; a bigger one makes the
// caller wait for the driver thread and then run the queued work itself, which
// put the driver's whole frame back on the main thread.
void SubData(GLenum target, GLintptr offset, GLsizeiptr bytes, const void* data) {
  constexpr GLsizeiptr kPiece = 4096;
  const char* from = static_cast<const char*>(data);
  for (GLsizeiptr at = 0; at < bytes; at += kPiece)
    glBufferSubData(target, offset + at, std::min(kPiece, bytes - at), from + at);
}

void Upload(GpuMesh& m, const void* v, size_t vbytes, const void* i, size_t ibytes, GLenum usage) {
  glBindVertexArray(m.vao);
  glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
  if (static_cast<GLsizeiptr>(vbytes) > m.vboCap || usage == GL_STATIC_DRAW) {
    m.vboCap = std::max<GLsizeiptr>(static_cast<GLsizeiptr>(vbytes), m.vboCap * 3 / 2);
    glBufferData(GL_ARRAY_BUFFER, m.vboCap, nullptr, usage);
  }
  if (vbytes) SubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vbytes), v);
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
  m = GpuMesh{};
}

}  // namespace

// [SECTION] CameraView

glm::mat4 CameraView::View() const {
  glm::mat4 world = glm::translate(glm::mat4(1.0f), position) * glm::mat4_cast(rotation);
  return glm::inverse(world);
}

glm::mat4 CameraView::Projection(float aspect) const {
  return glm::perspective(glm::radians(fovY), std::max(aspect, 0.01f), nearZ, farZ);
}

// [SECTION] Batch2D

void Batch2D::Clear() {
  vertices.clear();
  cmds.clear();
  clips_.clear();
}

Batch2D::Cmd& Batch2D::CurrentCmd(TextureId tex) {
  bool clipped = !clips_.empty();
  Rect2 clip = clipped ? clips_.back() : Rect2{};
  if (!cmds.empty()) {
    Cmd& c = cmds.back();
    bool sameClip = c.clipped == clipped && (!clipped || (c.clip.min == clip.min && c.clip.max == clip.max));
    if (sameClip && (c.texture == tex || tex == 0 || c.texture == 0)) {
      if (tex) c.texture = tex;
      return c;
    }
  }
  cmds.push_back({tex, clip, clipped, static_cast<uint32_t>(vertices.size()), 0});
  return cmds.back();
}

void Batch2D::Quad(const Vec2 p[4], const Vec2 uv[4], const Vec2 local[4], Color col, Vec4 params, float mode,
                   float soft, TextureId tex) {
  if (col.a <= 0.0f) return;
  Vec2 pos[4] = {p[0], p[1], p[2], p[3]};
  Vec2 tc[4] = {uv[0], uv[1], uv[2], uv[3]};
  Vec2 lc[4] = {local[0], local[1], local[2], local[3]};
  // A software GPU clips against the screen edges (it has no guard band), and one
  // vertex past an edge sends the whole draw down its slow clipping path. An
  // upright rectangle is cut to the screen here instead: its uv and local
  // coordinates are linear in the position, so the pixels come out the same.
  bool upright = pos[0].y == pos[1].y && pos[1].x == pos[2].x && pos[2].y == pos[3].y && pos[3].x == pos[0].x;
  if (upright && screen.x > 0 && screen.y > 0) {
    float x0 = pos[0].x, x1 = pos[1].x, y0 = pos[0].y, y1 = pos[3].y;
    if (std::max(x0, x1) <= 0 || std::min(x0, x1) >= screen.x || std::max(y0, y1) <= 0 ||
        std::min(y0, y1) >= screen.y)
      return;
    float cx0 = std::clamp(x0, 0.0f, screen.x), cx1 = std::clamp(x1, 0.0f, screen.x);
    float cy0 = std::clamp(y0, 0.0f, screen.y), cy1 = std::clamp(y1, 0.0f, screen.y);
    if (cx0 != x0 || cx1 != x1 || cy0 != y0 || cy1 != y1) {
      // Corners 0 1 2 3 run (x0,y0) (x1,y0) (x1,y1) (x0,y1).
      float tx0 = (cx0 - x0) / (x1 - x0), tx1 = (cx1 - x0) / (x1 - x0);
      float ty0 = (cy0 - y0) / (y1 - y0), ty1 = (cy1 - y0) / (y1 - y0);
      auto at = [](const Vec2 a[4], float tx, float ty) {
        Vec2 top = glm::mix(a[0], a[1], tx), bottom = glm::mix(a[3], a[2], tx);
        return glm::mix(top, bottom, ty);
      };
      Vec2 t2[4] = {at(tc, tx0, ty0), at(tc, tx1, ty0), at(tc, tx1, ty1), at(tc, tx0, ty1)};
      Vec2 l2[4] = {at(lc, tx0, ty0), at(lc, tx1, ty0), at(lc, tx1, ty1), at(lc, tx0, ty1)};
      pos[0] = {cx0, cy0};
      pos[1] = {cx1, cy0};
      pos[2] = {cx1, cy1};
      pos[3] = {cx0, cy1};
      for (int k = 0; k < 4; ++k) {
        tc[k] = t2[k];
        lc[k] = l2[k];
      }
    }
  }
  Cmd& cmd = CurrentCmd(tex);
  // Four corners; the renderer draws them as triangles 0 1 2 and 0 2 3.
  V v{};
  v.color[0] = B(col.r);
  v.color[1] = B(col.g);
  v.color[2] = B(col.b);
  v.color[3] = B(col.a);
  v.params[0] = params.x;
  v.params[1] = params.y;
  v.params[2] = params.z;
  v.params[3] = params.w;
  v.mode[0] = mode;
  v.mode[1] = soft;
  for (int k = 0; k < 4; ++k) {
    v.pos[0] = pos[k].x;
    v.pos[1] = pos[k].y;
    v.uv[0] = tc[k].x;
    v.uv[1] = tc[k].y;
    v.local[0] = lc[k].x;
    v.local[1] = lc[k].y;
    vertices.push_back(v);
  }
  cmd.count += 4;
}

namespace {
// A rect quad expanded by one pixel so the anti-aliased edge is not cut off.
void RectQuad(const Rect2& r, float pad, Vec2 p[4], Vec2 local[4], Vec2 uv[4], Vec2 uv0 = {0, 0},
              Vec2 uv1 = {1, 1}) {
  Vec2 c = r.center();
  Vec2 h = r.size() * 0.5f;
  Vec2 e = h + Vec2(pad);
  Vec2 k = Vec2(h.x > 0 ? e.x / h.x : 1, h.y > 0 ? e.y / h.y : 1);
  p[0] = c + Vec2(-e.x, -e.y);
  p[1] = c + Vec2(e.x, -e.y);
  p[2] = c + Vec2(e.x, e.y);
  p[3] = c + Vec2(-e.x, e.y);
  for (int i = 0; i < 4; ++i) local[i] = p[i] - c;
  Vec2 uc = (uv0 + uv1) * 0.5f;
  Vec2 uh = (uv1 - uv0) * 0.5f * k;
  uv[0] = uc + Vec2(-uh.x, -uh.y);
  uv[1] = uc + Vec2(uh.x, -uh.y);
  uv[2] = uc + Vec2(uh.x, uh.y);
  uv[3] = uc + Vec2(-uh.x, uh.y);
}
}  // namespace

void Batch2D::Rect(const Rect2& r, Color c, float radius, float ring) {
  Vec2 h = r.size() * 0.5f;
  if (h.x <= 0 || h.y <= 0) return;
  Vec2 p[4], local[4], uv[4];
  RectQuad(r, 1.0f, p, local, uv);
  radius = std::min(radius, std::min(h.x, h.y));
  Quad(p, uv, local, c, Vec4(h, radius, ring), 0, 1.0f, 0);
}

void Batch2D::SoftRect(const Rect2& r, Color c, float radius, float blur) {
  Vec2 h = r.size() * 0.5f;
  if (h.x <= 0 || h.y <= 0) return;
  blur = std::max(blur, 1.0f);
  Vec2 p[4], local[4], uv[4];
  RectQuad(r, blur, p, local, uv);
  radius = std::min(radius, std::min(h.x, h.y));
  Quad(p, uv, local, c, Vec4(h, radius, 0), 0, blur, 0);
}

void Batch2D::Gradient(const Rect2& r, Color top, Color bottom, float radius) {
  Vec2 h = r.size() * 0.5f;
  if (h.x <= 0 || h.y <= 0) return;
  // Split into bands so the colour can vary per vertex pair.
  const int bands = 8;
  radius = std::min(radius, std::min(h.x, h.y));
  Vec2 c = r.center();
  for (int i = 0; i < bands; ++i) {
    float t0 = static_cast<float>(i) / bands, t1 = static_cast<float>(i + 1) / bands;
    float y0 = r.min.y + r.size().y * t0, y1 = r.min.y + r.size().y * t1;
    if (i == 0) y0 -= 1.0f;
    if (i == bands - 1) y1 += 1.0f;
    Color ca = glm::mix(top, bottom, t0), cb = glm::mix(top, bottom, t1);
    Vec2 p[4] = {{r.min.x - 1, y0}, {r.max.x + 1, y0}, {r.max.x + 1, y1}, {r.min.x - 1, y1}};
    Vec2 local[4], uv[4];
    for (int k = 0; k < 4; ++k) {
      local[k] = p[k] - c;
      uv[k] = Vec2(0);
    }
    // Per-band colour: average (8 bands hide the steps well).
    Quad(p, uv, local, (ca + cb) * 0.5f, Vec4(h, radius, 0), 0, 1.0f, 0);
  }
}

void Batch2D::Image(const Rect2& r, TextureId tex, Vec2 uv0, Vec2 uv1, Color tint, float radius) {
  Vec2 h = r.size() * 0.5f;
  if (h.x <= 0 || h.y <= 0) return;
  Vec2 p[4], local[4], uv[4];
  RectQuad(r, 0.0f, p, local, uv, uv0, uv1);
  radius = std::min(radius, std::min(h.x, h.y));
  Quad(p, uv, local, tint, Vec4(h, radius, 0), 2, 1.0f, tex);
}

void Batch2D::Circle(Vec2 c, float radius, Color col, float ring) {
  Rect(Rect2{c - Vec2(radius), c + Vec2(radius)}, col, radius, ring);
}

void Batch2D::Line(Vec2 a, Vec2 b, float width, Color col) {
  Vec2 d = b - a;
  float len = glm::length(d);
  if (len < 1e-3f) return;
  Vec2 dir = d / len;
  Vec2 n(-dir.y, dir.x);
  float hw = width * 0.5f + 1.0f;
  float hl = len * 0.5f + 1.0f;
  Vec2 c = (a + b) * 0.5f;
  Vec2 p[4] = {c - dir * hl - n * hw, c + dir * hl - n * hw, c + dir * hl + n * hw, c - dir * hl + n * hw};
  // Local coordinates in the line's own frame, so the rounded-box mask works.
  Vec2 local[4] = {{-hl, -hw}, {hl, -hw}, {hl, hw}, {-hl, hw}};
  Vec2 uv[4] = {};
  Quad(p, uv, local, col, Vec4(len * 0.5f, width * 0.5f, width * 0.5f, 0), 0, 1.0f, 0);
}

void Batch2D::Vignette(const Rect2& r, Color col, float inner) {
  Vec2 p[4], local[4], uv[4];
  RectQuad(r, 0.0f, p, local, uv);
  Quad(p, uv, local, col, Vec4(r.size() * 0.5f, inner, 0), 3, 1.0f, 0);
}

void Batch2D::Triangle(Vec2 a, Vec2 b, Vec2 c, Color col) {
  Vec2 p[4] = {a, b, c, c};
  Vec2 uv[4] = {}, local[4] = {};
  Quad(p, uv, local, col, Vec4(0), 5, 1.0f, 0);
}

void Batch2D::Glyph(const Rect2& r, Vec2 uv0, Vec2 uv1, Color col, bool shadow) {
  Vec2 p[4] = {r.min, {r.max.x, r.min.y}, r.max, {r.min.x, r.max.y}};
  Vec2 uv[4] = {uv0, {uv1.x, uv0.y}, uv1, {uv0.x, uv1.y}};
  Vec2 local[4] = {};
  Quad(p, uv, local, col, Vec4(0), shadow ? 4.0f : 1.0f, 1.0f, 0);
}

void Batch2D::PushClip(const Rect2& r) {
  Rect2 c = r;
  if (!clips_.empty()) {
    c.min = glm::max(c.min, clips_.back().min);
    c.max = glm::max(glm::min(c.max, clips_.back().max), c.min);
  }
  clips_.push_back(c);
}

void Batch2D::PopClip() {
  if (!clips_.empty()) clips_.pop_back();
}

// [SECTION] Renderer

struct Renderer::Impl {
  bool ready = false;
  bool es = true;
  std::string version;
  Program world, depth, sky, fx, ui, uiShapes;
  std::vector<std::string> headers;
  bool worldTried = false, worldOk = false;
  // Baked surface patterns (patterns.h), made the first time the world is drawn.
  GLuint patternTex = 0;
  bool patternsTried = false;
  static constexpr int kPatternSize = 256;
  GpuMesh dynamic, viewModel;
  std::map<uint32_t, GpuMesh> meshes;
  uint32_t nextMesh = 1;
  GLuint fxVao = 0, fxVbo = 0;
  GLsizeiptr fxCap = 0;
  GLuint uiVao = 0, uiVbo = 0, uiIbo = 0;
  GLsizeiptr uiCap = 0;
  size_t uiQuadCap = 0;  // quads the 2D index buffer covers
  GLuint emptyVao = 0;
  GLuint fontTex = 0, whiteTex = 0;
  std::vector<GLuint> textures;
  // Shadow maps: the static world's, drawn once and kept, and the moving things',
  // drawn every frame; the world samples both.
  GLuint shadowFbo = 0, shadowTex = 0;
  GLuint staticShadowFbo = 0, staticShadowTex = 0;
  bool staticShadowValid = false, movingShadowEmpty = false;
  std::vector<uint32_t> staticShadowMeshes;
  Vec3 staticShadowSun{0};
  int shadowSize = 1024;
  // Instances: one buffer for the view, one for the shadow pass.
  GLuint viewInstVbo = 0, shadowInstVbo = 0;
  GLsizeiptr viewInstCap = 0, shadowInstCap = 0;
  std::vector<InstanceGpu> instScratch;
  struct Group {
    uint32_t mesh;
    size_t first, count;
  };
  std::vector<Group> groups;
  std::vector<const MeshInstance*> instSorted;
  std::vector<std::pair<float, const Chunk*>> visibleChunks;
  std::vector<uint32_t> runIndices, insideIndices;
  // The world's instances placed on the CPU into one stream each frame, so the
  // driver sees a few draws instead of one per part and instance. Index ranges:
  // the view's instances wholly inside the view (drawn without clipping), those
  // across its edges, and the shadow casters whose shadow the view can see.
  GLuint placedVao = 0, placedVbo = 0, placedIbo = 0;
  GLsizeiptr placedVboCap = 0, placedIboCap = 0;
  std::vector<PlacedVertex> placedVertices;
  std::vector<Vec2> viewPixels, casterTexels;  // MergeInstances: one part's corners
  std::vector<uint32_t> placedIndices, edgeIndices, casterIndices;
  struct Range {
    GLsizei first = 0, count = 0;
  };
  Range viewInside, viewEdge, casters;
  std::vector<MeshInstance> unplaced;  // meshes without a CPU copy: drawn as instances
  Vec3 shadowCenter{0};
  float shadowRadius = 60.0f;
  glm::mat4 shadowMat{1.0f};
  // Offscreen target.
  bool offscreen = false;
  GLuint fbo = 0, colorRb = 0, depthRb = 0;
  int targetW = 0, targetH = 0;
  int width = 1, height = 1;
  Environment env;
  Batch2D batch;
  FrameStats stats;
  std::vector<FxVertex> fxScratch;
  // GPU timer: a small ring of queries, read back once their results are in.
  bool gpuTimer = false, gpuTimerOn = false, queryOpen = false;
  GLuint queries[4] = {};
  int queryHead = 0, queryPending = 0;
  std::vector<double> gpuTimes;

  // The frame's query begins with its first pass (see BindTarget): begun earlier, it
  // would open a batch of work on whatever target was bound last.
  bool timerDue = false;
  void StartGpuTimer() {
    if (!timerDue) return;
    timerDue = false;
    if (queryPending == 4) PollQueries(true);
    glBeginQuery(kTimeElapsed, queries[queryHead]);
    queryHead = (queryHead + 1) % 4;
    queryOpen = true;
  }
  void PollQueries(bool wait) {
    while (queryPending > 0) {
      GLuint q = queries[(queryHead - queryPending + 4) % 4];
      GLuint ready = 0;
      glGetQueryObjectuiv(q, GL_QUERY_RESULT_AVAILABLE, &ready);
      if (!ready && !wait) return;
      GLuint ns = 0;
      glGetQueryObjectuiv(q, GL_QUERY_RESULT, &ns);
      --queryPending;
      GLint disjoint = 0;
      if (es) glGetIntegerv(kGpuDisjoint, &disjoint);
      if (!disjoint) gpuTimes.push_back(static_cast<double>(ns) * 1e-6);
    }
  }

  // BeginFrame's clear is made by the first pass into the target, after the shadow
  // pass: Mesa's llvmpipe gathers a target's work into one batch that all
  // its threads then render, and a clear made before the switch to the shadow map
  // was a batch of its own, every screen tile for nothing but the clear.
  bool clearPending = false;
  Vec3 clearColor{0};
  bool batchingRasteriser = false;  // Mesa's llvmpipe
  void BindTarget() {
    glBindFramebuffer(GL_FRAMEBUFFER, offscreen ? fbo : 0);
    glViewport(0, 0, width, height);
    if (clearPending) ClearTarget();
    StartGpuTimer();
  }
  void ClearTarget() {
    clearPending = false;
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glClearColor(clearColor.r, clearColor.g, clearColor.b, 1.0f);
    glClearDepthf(1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  void SetWorldUniforms(Program& p, const glm::mat4& viewProj, const Vec3& eye) {
    glUseProgram(p.id);
    glUniformMatrix4fv(p.U("uViewProj"), 1, GL_FALSE, glm::value_ptr(viewProj));
    glUniformMatrix4fv(p.U("uShadowMat"), 1, GL_FALSE, glm::value_ptr(shadowMat));
    glUniform3fv(p.U("uEye"), 1, glm::value_ptr(eye));
    glUniform3fv(p.U("uSunDir"), 1, glm::value_ptr(env.sunDirection));
    glUniform3fv(p.U("uSunColor"), 1, glm::value_ptr(env.sunColor));
    glUniform3fv(p.U("uSkyAmb"), 1, glm::value_ptr(env.skyAmbient));
    glUniform3fv(p.U("uGroundAmb"), 1, glm::value_ptr(env.groundAmbient));
    glUniform3fv(p.U("uFogColor"), 1, glm::value_ptr(env.fogColor));
    glUniform1f(p.U("uFogDensity"), env.fogDensity);
    glUniform1f(p.U("uShadowOn"), env.shadows ? 1.0f : 0.0f);
    glUniform2f(p.U("uShadowTexel"), 1.0f / shadowSize, 1.0f / shadowSize);
    glUniform1i(p.U("uShadow"), 2);
    glUniform1i(p.U("uPatterns"), 3);
    glUniform1i(p.U("uShadowMoving"), 4);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, staticShadowTex);
    glActiveTexture(GL_TEXTURE4);
    glBindTexture(GL_TEXTURE_2D, shadowTex);
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D_ARRAY, patternTex);
    glActiveTexture(GL_TEXTURE0);
    SetPlainInstance();
  }
  // Meshes drawn without instances: identity transform, no hit flash.
  static void SetPlainInstance() {
    glVertexAttrib4f(5, 1, 0, 0, 0);
    glVertexAttrib4f(6, 0, 1, 0, 0);
    glVertexAttrib4f(7, 0, 0, 1, 0);
    glVertexAttrib4f(8, 0, 0, 0, 1);
    glVertexAttrib4f(9, 0, 0, 0, 0);
  }
  // The world, shadow depth, sky and effect programs; false (logged once) when the
  // driver rejects them, and the 3D passes then draw nothing.
  bool EnsureWorldPrograms() {
    if (worldTried) return worldOk;
    worldTried = true;
    std::string why;
    std::string worldVs = TilingGlsl() + kWorldVs;
    worldOk = Build(world, headers, worldVs.c_str(), kWorldFs, false, &why) &&
              Build(depth, headers, kDepthVs, kDepthFs, false, &why) &&
              Build(sky, headers, kSkyVs, kSkyFs, true, &why) &&
              Build(fx, headers, kFxVs, kFxFs, false, &why);
    if (!worldOk) Log::Write("Renderer: the world cannot be drawn: " + why);
    // Optional: without it every 2D quad goes through the full program.
    if (!Build(uiShapes, headers, k2dVs, k2dShapeFs, false, &why)) uiShapes.id = 0;
    ReleaseCompilerWhenDone();
    return worldOk;
  }
  // Every program is built by the time the world's programs and the patterns'
  // bake exist. The driver keeps what its compiler needs (Mesa: the built-in
  // function library, about 6 MB) until it is told that no more shaders come; a
  // later build would only make it again.
  void ReleaseCompilerWhenDone() {
    if (worldTried && patternsTried) glReleaseShaderCompiler();
  }
  void EnsurePatterns() {
    if (patternsTried) return;
    patternsTried = true;
    const int n = kPatternSize;
    glGenTextures(1, &patternTex);
    glBindTexture(GL_TEXTURE_2D_ARRAY, patternTex);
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
    if (!Build(bake, headers, kBakeVs, PatternBakeShader(), true, &why)) {
      // Plain colours rather than no world: every layer a neutral multiplier
      // (grey, no cover and no tint in the packed halves).
      Log::Write("Renderer: surface patterns could not be made (" + why + "); surfaces are plain");
      std::vector<uint8_t> grey(static_cast<size_t>(n) * n * 4 * kStoredPatternLayers, 0);
      const size_t layerBytes = static_cast<size_t>(n) * n * 4;
      for (size_t i = 0; i < grey.size(); i += 4) {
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
      glBindVertexArray(emptyVao);
      for (int layer = 0; layer < kPatternLayers; ++layer) {
        PatternSlot slot = SlotOf(layer);
        if (!slot.firstOfSlot) continue;
        glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, patternTex, 0, slot.stored);
        // A packed layer writes its half only.
        bool rg = slot.full || slot.half == 0, ba = slot.full || slot.half == 1;
        glColorMask(rg, rg, ba, ba);
        PatternTiling t = TilingOf(layer);
        glUniform1i(bake.U("uLayer"), layer);
        glUniform2f(bake.U("uCells"), t.cellsU, t.cellsV);
        glUniform1i(bake.U("uStore"), slot.full ? 0 : (slot.cover || slot.tint == Vec3(1.0f)) ? 1 : 2);
        glUniform3f(bake.U("uTint"), slot.tint.x, slot.tint.y, slot.tint.z);
        glDrawArrays(GL_TRIANGLES, 0, 3);
      }
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      glBindVertexArray(0);
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      glDeleteFramebuffers(1, &fb);
      glDeleteProgram(bake.id);
    }
    glGenerateMipmap(GL_TEXTURE_2D_ARRAY);
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    ReleaseCompilerWhenDone();
  }
  void DrawGpu(const GpuMesh& m) {
    if (!m.count) return;
    glBindVertexArray(m.vao);
    glDrawElements(GL_TRIANGLES, m.count, GL_UNSIGNED_INT, nullptr);
    stats.drawCalls++;
    stats.triangles += m.count / 3;
  }
  void UploadDynamic(GpuMesh& m, const MeshData& d) {
    Upload(m, d.vertices.data(), d.vertices.size() * sizeof(Vertex), d.indices.data(),
           d.indices.size() * sizeof(uint32_t), GL_STREAM_DRAW);
    m.count = static_cast<GLsizei>(d.indices.size());
  }
  void DrawChunks(const GpuMesh& m) {
    if (!m.count) return;
    glBindVertexArray(m.vao);
    if (m.chunks.empty()) {
      DrawGpu(m);
      return;
    }
    for (const Chunk& c : m.chunks) {
      glDrawElements(GL_TRIANGLES, c.count, GL_UNSIGNED_INT,
                     reinterpret_cast<void*>(static_cast<uintptr_t>(c.first) * sizeof(uint32_t)));
      stats.drawCalls++;
      stats.triangles += c.count / 3;
    }
  }
  // The static meshes' chunks the view sees, nearest first (so the depth test
  // rejects most hidden pixels before they are shaded). The software GPU clips
  // against the screen edges triangle by triangle (it has no guard band), and
  // one vertex past an edge sends a whole batch of triangles down that slow
  // path; so the triangles of chunks across the view's edges are sorted here:
  // those wholly outside one plane are left out (the clipper would drop them),
  // those wholly inside join the chunks inside the view, and only the rest are
  // drawn apart, first, as they are the nearest and largest.
  void DrawStaticsCulled(const std::vector<uint32_t>& statics, const Frustum& fr, const glm::mat4& vp,
                         Vec3 eye) {
    for (uint32_t id : statics) {
      auto it = meshes.find(id);
      if (it == meshes.end() || !it->second.count) continue;
      GpuMesh& m = it->second;
      if (m.chunks.empty()) {
        glBindVertexArray(m.vao);
        if (fr.SeesBox(m.lo, m.hi)) DrawGpu(m);
        continue;
      }
      visibleChunks.clear();
      for (const Chunk& c : m.chunks) {
        if (!fr.SeesBox(c.lo, c.hi)) continue;
        Vec3 nearest = glm::clamp(eye, c.lo, c.hi);
        visibleChunks.push_back({glm::length(nearest - eye), &c});
      }
      std::sort(visibleChunks.begin(), visibleChunks.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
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
      for (const auto& [dist, c] : visibleChunks) {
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
      GLsizei edges = static_cast<GLsizei>(edgeIndices.size());
      runIndices.assign(edgeIndices.begin(), edgeIndices.end());
      runIndices.insert(runIndices.end(), insideIndices.begin(), insideIndices.end());
      if (runIndices.empty()) continue;
      if (!m.runVao) {
        glGenVertexArrays(1, &m.runVao);
        glGenBuffers(1, &m.runIbo);
        glBindVertexArray(m.runVao);
        glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.runIbo);
        SetupWorldAttribs();
      }
      glBindVertexArray(m.runVao);
      GLsizeiptr bytes = static_cast<GLsizeiptr>(runIndices.size() * sizeof(uint32_t));
      if (bytes > m.runCap) {
        m.runCap = std::max(bytes, m.runCap * 3 / 2);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, m.runCap, nullptr, GL_STREAM_DRAW);
      }
      SubData(GL_ELEMENT_ARRAY_BUFFER, 0, bytes, runIndices.data());
      GLsizei total = static_cast<GLsizei>(runIndices.size());
      for (auto [first, count] : {std::pair{0, edges}, std::pair{edges, total - edges}}) {
        if (!count) continue;
        glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT,
                       reinterpret_cast<void*>(static_cast<uintptr_t>(first) * sizeof(uint32_t)));
        stats.drawCalls++;
        stats.triangles += count / 3;
      }
    }
  }
  // Uploads the instances the frustum sees and draws them, one call per mesh.
  // `minRadius`: parts smaller than this (metres) are left out (a shadow texel).
  void DrawInstances(const std::vector<MeshInstance>& instances, const Frustum& fr, GLuint& vbo,
                     GLsizeiptr& cap, float minRadius = 0.0f) {
    if (instances.empty()) return;
    instSorted.clear();
    for (const MeshInstance& in : instances) {
      auto it = meshes.find(in.mesh);
      if (it == meshes.end() || !it->second.count) continue;
      const GpuMesh& m = it->second;
      Vec3 c = Vec3(in.model * glm::vec4((m.lo + m.hi) * 0.5f, 1.0f));
      float scale = std::max(
          {glm::length(Vec3(in.model[0])), glm::length(Vec3(in.model[1])), glm::length(Vec3(in.model[2]))});
      float r = glm::length(m.hi - m.lo) * 0.5f * scale;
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
      const GpuMesh& m = meshes[g.mesh];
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
      stats.drawCalls++;
      stats.triangles += m.count / 3 * static_cast<int>(g.count);
      // The mesh's own arrays only: a plain draw of it later gets the constants.
      for (GLuint loc = 5; loc < 10; ++loc) glDisableVertexAttribArray(loc);
    }
    glBindVertexArray(0);
  }
  // One 2D command's vertices. Runs of plain shapes that cover a good part of the
  // screen go through the texture-free program; the rest through the full one.
  bool uiShapesBound = false;
  void Draw2DRange(uint32_t first, uint32_t count) {
    const std::vector<Batch2D::V>& v = batch.vertices;
    constexpr uint32_t kQuad = 4;  // vertices per quad
    const float big = 0.08f * static_cast<float>(width) * static_cast<float>(height);
    auto plain = [&](uint32_t i) {
      float m = v[i].mode[0];
      return m < 0.5f || (m > 2.5f && m < 3.5f) || m > 4.5f;
    };
    auto area = [&](uint32_t i) {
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
        if (shapes) glUniform2f(uiShapes.U("uScreen"), static_cast<float>(width), static_cast<float>(height));
        uiShapesBound = shapes;
      }
      glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(n / 4 * 6), GL_UNSIGNED_INT,
                     reinterpret_cast<void*>(static_cast<uintptr_t>(at / 4 * 6) * sizeof(uint32_t)));
      stats.drawCalls++;
      stats.triangles += static_cast<int>(n / 2);
    };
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
  // Places the instances the view or the moving shadow map needs into the merged
  // stream (see placedVao) and uploads it. `view`: the camera's frustum. A caster
  // is kept when the stretch its shadow can fall on (from the part down along
  // the sun to the lowest static geometry) is in view.
  void MergeInstances(const std::vector<MeshInstance>& instances, const Frustum& view, const glm::mat4& vp,
                      Vec3 eye, bool shadows, float groundY) {
    placedVertices.clear();
    placedIndices.clear();
    edgeIndices.clear();
    casterIndices.clear();
    unplaced.clear();
    viewInside = viewEdge = casters = Range{};
    if (instances.empty()) return;
    Frustum caster(shadowMat);
    float texel = 2.0f * shadowRadius / static_cast<float>(shadowSize);
    Vec3 sun = glm::normalize(env.sunDirection);
    float down = std::max(-sun.y, 0.05f);
    for (const MeshInstance& in : instances) {
      auto it = meshes.find(in.mesh);
      if (it == meshes.end() || !it->second.count) continue;
      const GpuMesh& m = it->second;
      Vec3 c = Vec3(in.model * glm::vec4((m.lo + m.hi) * 0.5f, 1.0f));
      float scale = std::max(
          {glm::length(Vec3(in.model[0])), glm::length(Vec3(in.model[1])), glm::length(Vec3(in.model[2]))});
      float r = glm::length(m.hi - m.lo) * 0.5f * scale;
      bool seen = view.SeesSphere(c, r);
      // Parts smaller than half a shadow texel leave no mark in the map.
      bool casts = shadows && r >= texel * 0.5f && caster.SeesSphere(c, r);
      if (casts) {
        // Filter taps, texel snapping and the receivers' normal offset reach a
        // little past the part itself.
        float reach = r + 3.0f * texel + 0.1f;
        float length = std::min(std::max(c.y + r - groundY, 0.0f) / down, 4.0f * shadowRadius);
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
      Vec3 sunEye = c - sun * (4.0f * shadowRadius);
      // Far or small parts have many triangles that cover no pixel, in the view
      // and more so in the shadow map (a texel is about a hand's width): those are
      // left out (SpansSample), in the view for the parts wholly inside it.
      bool inside = viewOut == &placedIndices;
      if (inside) {
        viewPixels.resize(m.cpuVertices.size());
        const float* mvp = glm::value_ptr(vp);
        const Vec2 half(0.5f * static_cast<float>(width), 0.5f * static_cast<float>(height));
        for (size_t k = 0; k < m.cpuVertices.size(); ++k) {
          const float* q = placedVertices[base + k].pos;
          glm::vec4 p = Apply(mvp, q[0], q[1], q[2]);
          viewPixels[k] = (Vec2(p.x, p.y) / p.w + 1.0f) * half;
        }
      }
      if (casts) {
        // The sun's view is orthographic: no division.
        casterTexels.resize(m.cpuVertices.size());
        const float* sm = glm::value_ptr(shadowMat);
        const float half = 0.5f * static_cast<float>(shadowSize);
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
      glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, sizeof(P),
                            reinterpret_cast<void*>(offsetof(P, normal)));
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
  void DrawPlaced(Range r) {
    if (!r.count) return;
    glBindVertexArray(placedVao);
    glDrawElements(GL_TRIANGLES, r.count, GL_UNSIGNED_INT,
                   reinterpret_cast<void*>(static_cast<uintptr_t>(r.first) * sizeof(uint32_t)));
    stats.drawCalls++;
    stats.triangles += r.count / 3;
    glBindVertexArray(0);
  }
  glm::mat4 ShadowMatrix() const {
    // Orthographic sun view around the shadow volume, snapped to texels so
    // shadows do not shimmer.
    Vec3 dir = glm::normalize(env.sunDirection);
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
  void BeginDepthPass(GLuint target) {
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
  void ShadowPass(const std::vector<uint32_t>& statics) {
    shadowMat = ShadowMatrix();
    // The arena does not move: its depth is drawn once and reused until the static
    // meshes, the shadow volume or the sun change.
    if (!staticShadowValid || statics != staticShadowMeshes || staticShadowSun != env.sunDirection) {
      BeginDepthPass(staticShadowFbo);
      glClear(GL_DEPTH_BUFFER_BIT);
      StartGpuTimer();
      for (uint32_t id : statics)
        if (auto it = meshes.find(id); it != meshes.end()) DrawChunks(it->second);
      staticShadowValid = true;
      staticShadowMeshes = statics;
      staticShadowSun = env.sunDirection;
    }
    // Moving things: a map of their own, cleared and redrawn (left alone while empty).
    bool none = !dynamic.count && !casters.count && unplaced.empty();
    if (none && movingShadowEmpty) {
      glDisable(GL_POLYGON_OFFSET_FILL);
      return;
    }
    BeginDepthPass(shadowFbo);
    glClear(GL_DEPTH_BUFFER_BIT);
    StartGpuTimer();
    DrawGpu(dynamic);
    DrawPlaced(casters);
    // Parts smaller than half a shadow texel leave no mark in the map.
    float texel = 2.0f * shadowRadius / static_cast<float>(shadowSize);
    DrawInstances(unplaced, Frustum(shadowMat), shadowInstVbo, shadowInstCap, texel * 0.5f);
    glDisable(GL_POLYGON_OFFSET_FILL);
    movingShadowEmpty = none;
  }
};

Renderer::Renderer() : impl_(std::make_unique<Impl>()) {}

Renderer::~Renderer() {
  if (!impl_->ready || !gl::Loaded()) return;
  Impl& s = *impl_;
  for (auto& [id, m] : s.meshes) FreeMesh(m);
  FreeMesh(s.dynamic);
  FreeMesh(s.viewModel);
  for (GLuint p : {s.world.id, s.depth.id, s.sky.id, s.fx.id, s.ui.id, s.uiShapes.id})
    if (p) glDeleteProgram(p);
  GLuint vaos[] = {s.fxVao, s.uiVao, s.emptyVao};
  glDeleteVertexArrays(3, vaos);
  GLuint bufs[] = {s.fxVbo, s.uiVbo, s.uiIbo};
  glDeleteBuffers(3, bufs);
  for (GLuint t : s.textures) glDeleteTextures(1, &t);
  GLuint tex[] = {s.fontTex, s.whiteTex, s.shadowTex, s.staticShadowTex, s.patternTex};
  glDeleteTextures(5, tex);
  if (s.gpuTimer) glDeleteQueries(4, s.queries);
  GLuint fbs[] = {s.shadowFbo, s.staticShadowFbo};
  glDeleteFramebuffers(2, fbs);
  GLuint ibufs[] = {s.viewInstVbo, s.shadowInstVbo, s.placedVbo, s.placedIbo};
  glDeleteBuffers(4, ibufs);
  if (s.placedVao) glDeleteVertexArrays(1, &s.placedVao);
  if (s.fbo) glDeleteFramebuffers(1, &s.fbo);
  GLuint rbs[] = {s.colorRb, s.depthRb};
  glDeleteRenderbuffers(2, rbs);
}

bool Renderer::initialized() const {
  return impl_->ready;
}

void Renderer::AbandonContext() {
  Impl& s = *impl_;
  s.meshes.clear();
  s.textures.clear();
  s.fbo = s.colorRb = s.depthRb = 0;
  s.ready = false;  // the destructor deletes nothing
}
std::string Renderer::glVersion() const {
  return impl_->version;
}

bool Renderer::Init(std::string* error) {
  Impl& s = *impl_;
  if (s.ready) return true;
  if (!gl::Loaded()) {
    if (error) *error = "OpenGL entry points are not loaded";
    return false;
  }
  const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  s.version = v ? v : "";
  s.es = s.version.find("OpenGL ES") != std::string::npos;
  const char* rendererName = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  std::string gpu = rendererName ? rendererName : "";
  s.batchingRasteriser = gpu.find("llvmpipe") != std::string::npos;
  // The same shaders run natively and in WebGL2; a desktop 3.3 core context
  // without ES3 compatibility gets them as GLSL 3.30.
  std::vector<std::string> headers = {"#version 300 es\n"};
  if (!s.es) headers.push_back("#version 330 core\n");
  s.headers = headers;
  // Only the 2D pass is needed for the first frames (the start-up scene); the
  // world's programs are built the first time the world is drawn.
  if (!Build(s.ui, headers, k2dVs, k2dFs, false, error)) return false;

  s.dynamic = MakeWorldMesh();
  s.viewModel = MakeWorldMesh();
  // Desktop GL 3.3 has timer queries in core; GLES and WebGL2 through the extension.
  s.gpuTimer = !s.es || HasExtension("GL_EXT_disjoint_timer_query") ||
               HasExtension("GL_EXT_disjoint_timer_query_webgl2");
  if (s.gpuTimer) glGenQueries(4, s.queries);

  glGenVertexArrays(1, &s.fxVao);
  glGenBuffers(1, &s.fxVbo);
  glBindVertexArray(s.fxVao);
  glBindBuffer(GL_ARRAY_BUFFER, s.fxVbo);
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

  glGenVertexArrays(1, &s.uiVao);
  glGenBuffers(1, &s.uiVbo);
  glGenBuffers(1, &s.uiIbo);
  glBindVertexArray(s.uiVao);
  glBindBuffer(GL_ARRAY_BUFFER, s.uiVbo);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.uiIbo);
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
  glGenVertexArrays(1, &s.emptyVao);
  glBindVertexArray(0);

  // 1x1 white picture and an empty font atlas until one is set.
  const uint8_t white[4] = {255, 255, 255, 255};
  s.whiteTex = CreateTexture(1, 1, white, false);
  s.textures.erase(std::remove(s.textures.begin(), s.textures.end(), s.whiteTex), s.textures.end());
  glGenTextures(1, &s.fontTex);
  glBindTexture(GL_TEXTURE_2D, s.fontTex);
  const uint8_t zero = 0;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, 1, 1, 0, GL_RED, GL_UNSIGNED_BYTE, &zero);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

  // Shadow maps: depth textures compared in the shader.
  bool shadowsOk = true;
  for (auto [tex, fb] :
       {std::pair{&s.shadowTex, &s.shadowFbo}, std::pair{&s.staticShadowTex, &s.staticShadowFbo}}) {
    glGenTextures(1, tex);
    glBindTexture(GL_TEXTURE_2D, *tex);
    // 16 bits are plenty over the sun's depth range and halve the maps' memory.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, s.shadowSize, s.shadowSize, 0, GL_DEPTH_COMPONENT,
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
  if (!shadowsOk) {
    Log::Write("Renderer: shadow framebuffer incomplete; sun shadows are off");
    s.env.shadows = false;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  if (GLenum err = glGetError(); err != GL_NO_ERROR) {
    if (error) *error = "OpenGL error " + std::to_string(err) + " during renderer set-up";
    return false;
  }
  s.ready = true;
  return true;
}

void Renderer::UseWindowTarget() {
  Impl& s = *impl_;
  // A frame begun on the other target clears that one.
  if (s.clearPending) s.BindTarget();
  s.offscreen = false;
  // The offscreen buffers are as large as the picture: give them back until the
  // next offscreen picture.
  if (!s.fbo) return;
  glDeleteFramebuffers(1, &s.fbo);
  glDeleteRenderbuffers(1, &s.colorRb);
  glDeleteRenderbuffers(1, &s.depthRb);
  s.fbo = s.colorRb = s.depthRb = 0;
  s.targetW = s.targetH = 0;
}

bool Renderer::UseOffscreenTarget(int w, int h) {
  Impl& s = *impl_;
  if (s.clearPending) s.BindTarget();
  s.offscreen = true;
  if (s.fbo && s.targetW == w && s.targetH == h) return true;
  if (!s.fbo) {
    glGenFramebuffers(1, &s.fbo);
    glGenRenderbuffers(1, &s.colorRb);
    glGenRenderbuffers(1, &s.depthRb);
  }
  glBindRenderbuffer(GL_RENDERBUFFER, s.colorRb);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
  glBindRenderbuffer(GL_RENDERBUFFER, s.depthRb);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
  glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s.colorRb);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, s.depthRb);
  bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  s.targetW = w;
  s.targetH = h;
  if (!ok) Log::Write("Renderer: offscreen framebuffer incomplete");
  return ok;
}

void Renderer::BeginFrame(int w, int h) {
  Impl& s = *impl_;
  s.width = std::max(w, 1);
  s.height = std::max(h, 1);
  if (s.offscreen) {
    s.width = s.targetW;
    s.height = s.targetH;
  }
  s.stats = {};
  if (s.queryOpen) {
    // The last frame never reached EndFrame (an offscreen picture): its time is void.
    glEndQuery(kTimeElapsed);
    s.queryOpen = false;
    s.queryHead = (s.queryHead + 3) % 4;
  }
  s.timerDue = s.gpuTimerOn;
  s.batch.Clear();
  s.batch.screen = Vec2(s.width, s.height);
  s.clearColor = s.env.fogColor;
  s.clearPending = true;
}

int Renderer::width() const {
  return impl_->width;
}
int Renderer::height() const {
  return impl_->height;
}
float Renderer::aspect() const {
  return static_cast<float>(impl_->width) / static_cast<float>(impl_->height);
}
void Renderer::SetEnvironment(const Environment& env) {
  impl_->env = env;
  impl_->staticShadowValid = false;
}
const Environment& Renderer::environment() const {
  return impl_->env;
}

void Renderer::SetShadowVolume(Vec3 center, float radius) {
  impl_->shadowCenter = center;
  impl_->shadowRadius = std::max(radius, 1.0f);
  impl_->staticShadowValid = false;
}

namespace {
// Large meshes (the arena) are cut into square columns of this size.
constexpr float kChunkSize = 14.0f;
constexpr size_t kChunkMinTriangles = 1024;
}  // namespace

uint32_t Renderer::CreateMesh(const MeshData& d) {
  Impl& s = *impl_;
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
  uint32_t id = s.nextMesh++;
  s.meshes[id] = std::move(m);
  return id;
}

void Renderer::DestroyMesh(uint32_t id) {
  auto it = impl_->meshes.find(id);
  if (it == impl_->meshes.end()) return;
  FreeMesh(it->second);
  impl_->meshes.erase(it);
  impl_->staticShadowValid = false;
}

void Renderer::DrawWorld(const CameraView& cam, const std::vector<uint32_t>& statics, const MeshData& dyn,
                         const std::vector<MeshInstance>& instances) {
  Impl& s = *impl_;
  if (!s.EnsureWorldPrograms()) return;
  s.EnsurePatterns();
  s.UploadDynamic(s.dynamic, dyn);
  glm::mat4 view = cam.View();
  glm::mat4 proj = cam.Projection(aspect());
  glm::mat4 vp = proj * view;
  Frustum seen(vp);
  s.shadowMat = s.ShadowMatrix();
  // The lowest static surface a shadow can fall on.
  float groundY = 1e30f;
  for (uint32_t id : statics)
    if (auto it = s.meshes.find(id); it != s.meshes.end() && it->second.count)
      groundY = std::min(groundY, it->second.lo.y);
  if (groundY > 1e29f) groundY = -1e30f;
  s.MergeInstances(instances, seen, vp, cam.position, s.env.shadows, groundY);
  if (s.env.shadows) s.ShadowPass(statics);
  // On the software rasteriser the first draw that samples the moving shadow map,
  // whose batch is still being rendered, sends off whatever was begun since: the
  // view's clear would again go alone. So a draw that covers no pixel comes first,
  // and the clear then joins the view's batch.
  bool primeClear = s.clearPending && s.batchingRasteriser;
  if (primeClear) s.clearPending = false;
  s.BindTarget();

  // Geometry.
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glFrontFace(GL_CCW);
  s.SetWorldUniforms(s.world, vp, cam.position);
  if (primeClear) {
    glBindVertexArray(s.emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);  // every corner at the same point
    s.ClearTarget();
  }
  s.DrawStaticsCulled(statics, seen, vp, cam.position);
  s.DrawPlaced(s.viewInside);
  s.DrawPlaced(s.viewEdge);
  s.DrawInstances(s.unplaced, seen, s.viewInstVbo, s.viewInstCap);
  s.DrawGpu(s.dynamic);
  // Sky last, on the far plane behind everything: only the pixels the world left
  // uncovered run its shader.
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_FALSE);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glUseProgram(s.sky.id);
  glm::mat4 inv = glm::inverse(vp);
  glUniformMatrix4fv(s.sky.U("uInvViewProj"), 1, GL_FALSE, glm::value_ptr(inv));
  glUniform3fv(s.sky.U("uEye"), 1, glm::value_ptr(cam.position));
  glUniform3fv(s.sky.U("uSunDir"), 1, glm::value_ptr(s.env.sunDirection));
  glUniform3fv(s.sky.U("uSunColor"), 1, glm::value_ptr(s.env.sunColor));
  glUniform3fv(s.sky.U("uZenith"), 1, glm::value_ptr(s.env.zenithColor));
  glUniform3fv(s.sky.U("uHorizon"), 1, glm::value_ptr(s.env.horizonColor));
  glUniform3fv(s.sky.U("uGround"), 1, glm::value_ptr(s.env.groundAmbient));
  glBindVertexArray(s.emptyVao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  s.stats.drawCalls++;
  glDepthMask(GL_TRUE);
  glBindVertexArray(0);
}

void Renderer::DrawEffects(const CameraView& cam, const EffectBatch& fx) {
  Impl& s = *impl_;
  if (fx.items.empty() || !s.EnsureWorldPrograms()) return;
  glm::mat4 vp = cam.Projection(aspect()) * cam.View();
  Vec3 right = cam.rotation * Vec3(1, 0, 0);
  Vec3 up = cam.rotation * Vec3(0, 1, 0);
  auto& out = s.fxScratch;
  out.clear();
  auto push = [&](Vec3 p, Vec2 uv, const Color& c, float shape) {
    FxVertex v{};
    v.pos[0] = p.x;
    v.pos[1] = p.y;
    v.pos[2] = p.z;
    v.uv[0] = uv.x;
    v.uv[1] = uv.y;
    v.color[0] = B(c.r);
    v.color[1] = B(c.g);
    v.color[2] = B(c.b);
    v.color[3] = B(c.a);
    v.shape = shape;
    out.push_back(v);
  };
  for (const auto& it : fx.items) {
    Vec3 q[4];
    Vec2 uv[4];
    if (it.shape == EffectShape::Streak) {
      Vec3 d = it.b - it.a;
      Vec3 mid = (it.a + it.b) * 0.5f;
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
    for (int k : {0, 1, 2, 0, 2, 3}) push(q[k], uv[k], it.color, shape);
  }
  s.BindTarget();
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ZERO, GL_ONE);
  glUseProgram(s.fx.id);
  glUniformMatrix4fv(s.fx.U("uViewProj"), 1, GL_FALSE, glm::value_ptr(vp));
  glBindVertexArray(s.fxVao);
  glBindBuffer(GL_ARRAY_BUFFER, s.fxVbo);
  GLsizeiptr bytes = static_cast<GLsizeiptr>(out.size() * sizeof(FxVertex));
  if (bytes > s.fxCap) {
    s.fxCap = std::max(bytes, s.fxCap * 3 / 2);
    glBufferData(GL_ARRAY_BUFFER, s.fxCap, nullptr, GL_STREAM_DRAW);
  }
  SubData(GL_ARRAY_BUFFER, 0, bytes, out.data());
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(out.size()));
  s.stats.drawCalls++;
  s.stats.triangles += static_cast<int>(out.size() / 3);
  glBindVertexArray(0);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
}

void Renderer::DrawViewModel(const CameraView& cam, const MeshData& model, const EffectBatch* fx) {
  Impl& s = *impl_;
  if ((model.empty() && !fx) || !s.EnsureWorldPrograms()) return;
  s.EnsurePatterns();
  s.BindTarget();
  glClear(GL_DEPTH_BUFFER_BIT);
  CameraView near = cam;
  near.nearZ = 0.01f;
  near.farZ = 20.0f;
  glm::mat4 vp = near.Projection(aspect()) * near.View();
  if (!model.empty()) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    s.UploadDynamic(s.viewModel, model);
    s.SetWorldUniforms(s.world, vp, cam.position);
    s.DrawGpu(s.viewModel);
    glBindVertexArray(0);
  }
  if (fx) DrawEffects(near, *fx);
}

void Renderer::DrawViewModel(const CameraView& cam, const std::vector<MeshInstance>& parts,
                             const EffectBatch* fx) {
  Impl& s = *impl_;
  if ((parts.empty() && !fx) || !s.EnsureWorldPrograms()) return;
  s.EnsurePatterns();
  s.BindTarget();
  glClear(GL_DEPTH_BUFFER_BIT);
  CameraView near = cam;
  near.nearZ = 0.01f;
  near.farZ = 20.0f;
  glm::mat4 vp = near.Projection(aspect()) * near.View();
  if (!parts.empty()) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    s.SetWorldUniforms(s.world, vp, cam.position);
    s.DrawInstances(parts, Frustum(vp), s.viewInstVbo, s.viewInstCap);
  }
  if (fx) DrawEffects(near, *fx);
}

Batch2D& Renderer::overlay() {
  return impl_->batch;
}

void Renderer::Flush2D() {
  Impl& s = *impl_;
  Batch2D& b = s.batch;
  if (b.vertices.empty()) {
    b.Clear();
    b.screen = Vec2(s.width, s.height);
    return;
  }
  s.BindTarget();
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glUseProgram(s.ui.id);
  glUniform2f(s.ui.U("uScreen"), static_cast<float>(s.width), static_cast<float>(s.height));
  glUniform1i(s.ui.U("uFont"), 0);
  glUniform1i(s.ui.U("uImage"), 1);
  glUniform1f(s.ui.U("uSdfEdge"), 180.0f / 255.0f);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, s.fontTex);
  glBindVertexArray(s.uiVao);
  glBindBuffer(GL_ARRAY_BUFFER, s.uiVbo);
  GLsizeiptr bytes = static_cast<GLsizeiptr>(b.vertices.size() * sizeof(Batch2D::V));
  if (bytes > s.uiCap) {
    s.uiCap = std::max(bytes, s.uiCap * 3 / 2);
    glBufferData(GL_ARRAY_BUFFER, s.uiCap, nullptr, GL_STREAM_DRAW);
  }
  SubData(GL_ARRAY_BUFFER, 0, bytes, b.vertices.data());
  // Every quad is corners 0 1 2 3 drawn as triangles 0 1 2, 0 2 3: one index
  // buffer, written when it has to grow.
  size_t quads = b.vertices.size() / 4;
  if (quads > s.uiQuadCap) {
    s.uiQuadCap = std::max(quads, s.uiQuadCap * 3 / 2);
    std::vector<uint32_t> idx(s.uiQuadCap * 6);
    for (size_t q = 0; q < s.uiQuadCap; ++q) {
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
    glBindTexture(GL_TEXTURE_2D, c.texture ? c.texture : s.whiteTex);
    if (c.clipped) {
      glEnable(GL_SCISSOR_TEST);
      int x = static_cast<int>(std::floor(c.clip.min.x));
      int y = static_cast<int>(std::floor(static_cast<float>(s.height) - c.clip.max.y));
      int w = static_cast<int>(std::ceil(c.clip.max.x)) - x;
      int h = static_cast<int>(std::ceil(static_cast<float>(s.height) - c.clip.min.y)) - y;
      glScissor(x, y, std::max(w, 0), std::max(h, 0));
    } else {
      glDisable(GL_SCISSOR_TEST);
    }
    s.Draw2DRange(c.first, c.count);
  }
  if (s.uiShapesBound) {
    glUseProgram(s.ui.id);
    s.uiShapesBound = false;
  }
  glDisable(GL_SCISSOR_TEST);
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(0);
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
  b.Clear();
  b.screen = Vec2(s.width, s.height);
}

void Renderer::EndFrame() {
  Impl& s = *impl_;
  Flush2D();
  if (s.clearPending) s.BindTarget();  // nothing was drawn
  bool poll = s.queryOpen;
  if (s.queryOpen) {
    glEndQuery(kTimeElapsed);
    s.queryOpen = false;
    ++s.queryPending;
  }
  // Flushed before the timer is read: a threaded driver runs a query read on the
  // caller's thread, with whatever it had not yet sent to its own.
  glFlush();
  if (poll) s.PollQueries(false);
}

void Renderer::FinishFrame() {
  glFinish();
  if (impl_->queryPending) impl_->PollQueries(true);
}

bool Renderer::gpuTimerAvailable() const {
  return impl_->gpuTimer;
}

void Renderer::EnableGpuTimer(bool on) {
  impl_->gpuTimerOn = on && impl_->gpuTimer;
}

std::vector<double> Renderer::TakeGpuTimes() {
  std::vector<double> out;
  out.swap(impl_->gpuTimes);
  return out;
}

TextureId Renderer::CreateTexture(int w, int h, const uint8_t* rgba, bool smooth) {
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
  impl_->textures.push_back(t);
  return t;
}

void Renderer::UpdateTexture(TextureId id, int w, int h, const uint8_t* rgba) {
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glGenerateMipmap(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void Renderer::DestroyTexture(TextureId id) {
  auto& t = impl_->textures;
  auto it = std::find(t.begin(), t.end(), id);
  if (it == t.end()) return;
  GLuint g = id;
  glDeleteTextures(1, &g);
  t.erase(it);
}

void Renderer::SetFontAtlas(int w, int h, const uint8_t* alpha) {
  glBindTexture(GL_TEXTURE_2D, impl_->fontTex);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, alpha);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
}

bool Renderer::ReadPixels(std::vector<uint8_t>& rgba, int& w, int& h) {
  Impl& s = *impl_;
  Flush2D();
  if (s.clearPending) s.BindTarget();
  w = s.width;
  h = s.height;
  rgba.assign(static_cast<size_t>(w) * h * 4, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, s.offscreen ? s.fbo : 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  if (glGetError() != GL_NO_ERROR) return false;
  // GL rows run bottom-up; pictures top-down.
  size_t row = static_cast<size_t>(w) * 4;
  std::vector<uint8_t> tmp(row);
  for (int y = 0; y < h / 2; ++y) {
    uint8_t* a = rgba.data() + static_cast<size_t>(y) * row;
    uint8_t* b = rgba.data() + static_cast<size_t>(h - 1 - y) * row;
    std::memcpy(tmp.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, tmp.data(), row);
  }
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  return true;
}

bool Renderer::SavePng(const std::string& path) {
  std::vector<uint8_t> px;
  int w = 0, h = 0;
  if (!ReadPixels(px, w, h)) return false;
  return WritePng(path, w, h, px);
}

FrameStats Renderer::stats() const {
  return impl_->stats;
}

bool WritePng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba) {
  if (w <= 0 || h <= 0 || rgba.size() < static_cast<size_t>(w) * h * 4) return false;
  return stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4) != 0;
}

}  // namespace engine::render
