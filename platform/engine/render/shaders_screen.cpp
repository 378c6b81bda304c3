// [SECTION] index
//   noise      shared GLSL helpers
//   sky        gradient, clouds and sun, behind the world
//   effects    additive billboards
//   2D         screen-space shapes, glyphs and pictures
//   upscale    the 3D view drawn below the target's size, stretched over it
#include "platform/engine/render/shaders.h"

namespace engine::render::shaders {

// Shared noise helpers (GLSL).
const char* const kNoise = R"(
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

// One oversized triangle made from the vertex index, with no vertex buffer: indices 0, 1 and 2
// give (-1,-1), (3,-1) and (-1,3), which covers the whole view. Its depth equals the cleared 1.0,
// so the depth test must let equal values pass, as GL_LEQUAL does; GL_LESS would drop the sky.
const char* const kSkyVs = R"(
out vec2 vNdc;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
  vNdc = p;
  gl_Position = vec4(p, 1.0, 1.0);  // on the far plane: drawn only where the world left the clear
}
)";
const char* const kSkyFs = R"(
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

// Corners arrive in world space, so a quad's turn toward the camera must already be in aPos. The
// shape number is flat, which hands it to the fragment stage's thresholds without interpolation.
const char* const kFxVs = R"(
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
const char* const kFxFs = R"(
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

// Maps pixels from the top-left corner to clip space, turning y over: on an 800 by 600 screen
// (0,0) becomes (-1,1) and (800,600) becomes (1,-1). EnsureWorldPrograms also links this stage
// with k2dShapeFs, so a changed output must be changed there too.
const char* const k2dVs = R"(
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
const char* const k2dFs = R"(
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
const char* const k2dShapeFs = R"(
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

// The same triangle as the sky's, with vUv running 0 to 1 over the visible part. Nothing is
// flipped, since scene texture and target both have their first row at the bottom.
const char* const kUpscaleVs = R"(
out vec2 vUv;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
  vUv = p * 0.5 + 0.5;
  gl_Position = vec4(p, 0.0, 1.0);
}
)";
// BindTarget draws this in place of the clear, so it has to write every pixel; a discard would let
// old contents show. The smoothing comes from the scene texture's linear filter. Alpha is set to 1
// as the clear does, whatever the 3D passes left in the texture.
const char* const kUpscaleFs = R"(
precision mediump float;
in vec2 vUv;
out vec4 fragColor;
uniform sampler2D uScene;
void main() { fragColor = vec4(texture(uScene, vUv).rgb, 1.0); }
)";

}  // namespace engine::render::shaders
