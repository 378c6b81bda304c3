/*
 * Describes each pattern layer in three ways that have to agree: how much surface one tile covers,
 * where its texels sit in the array texture, and the GLSL that paints them. The renderer turns the
 * two tables into constants for the world's vertex shader and passes the same values to the bake,
 * so drawing and sampling share one source. The noise periods and the facade's offset are written
 * out as numbers in the shader text, though, so changing a tile's size here means changing them
 * there too. Nothing here holds state or calls GL.
 */
#include "platform/engine/render/patterns.h"

namespace engine::render {

// The world shader divides uv by the cells to get texture coordinates, then shifts by mod(seed,
// stepsU) / stepsU across and mod(floor(seed / stepsU), stepsV) / stepsV up. A layer without a
// case gets one cell and no shift.
PatternTiling TilingOf(int layer) {
  PatternTiling t;
  switch (layer) {
    // Four cells make these layers' noise periods whole: Concrete at 1.75 per cell gives 7 lattice
    // steps, Camo at 2.25 gives 9, Noise at 1.5 gives 6.
    case static_cast<int>(Pattern::Tiles):
    case static_cast<int>(Pattern::Concrete):
    case static_cast<int>(Pattern::Camo):
    case static_cast<int>(Pattern::Noise):
      t = {4, 4, 4, 4};
      break;
    // The diagonal is fract((u + v) / 2), which repeats every 2 cells along either axis.
    case static_cast<int>(Pattern::Stripes):
      t = {2, 2, 2, 2};
      break;
    // With two steps over four cells a seed moves the wall by 2 cells at a time: seed 3 gives 1/2
    // and 1/2, one brick along and two rows up.
    case static_cast<int>(Pattern::Brick):
      // Whole bricks only, and an even number of rows, so the row offset stays.
      t = {4, 4, 2, 2};
      break;
    // A board is one cell high and its lengths are 4 cells, so the tile holds four boards of two
    // lengths each. Seed 13 shifts by 5/8 and 1/4: five cells along and one board up.
    case static_cast<int>(Pattern::Planks):
      t = {8, 4, 8, 4};
      break;
    case static_cast<int>(Pattern::Metal):
      t = {2, 2, 2, 2};
      // Set after the braces, because assigning a whole PatternTiling puts the fields it does not
      // list back to their defaults. The shader takes the larger of this and the material's own
      // shininess, so 0.2 becomes 0.35 here.
      t.minShine = 0.35f;
      break;
    // Grass noise at 0.625 per cell needs 8 cells to reach a whole period of 5; 4 cells would give
    // 2.5 and a visible seam.
    case static_cast<int>(Pattern::Grass):
    case static_cast<int>(Pattern::Sand):
      t = {8, 8, 8, 8};
      break;
    case static_cast<int>(Pattern::Container):
      t = {4, 4, 4, 4};
      t.minShine = 0.25f;
      break;
    case static_cast<int>(Pattern::Facade):
    case kFacadePanelsLayer:
      // Three window bays (2.6 m) by two floors (3 m); seeds shift by whole bays.
      t = {7.8f, 6.0f, 3, 2};
      // Subtracted from v before scaling, so v = 0.5 m reads the tile's bottom and 6.5 m its
      // repeat. The bake adds the same half metre back for the wall's brick rows and panels.
      t.originV = 0.5f;
      // Scaled by the texel's cover, so the sills shine along with the glass while the wall keeps
      // the material's own value.
      t.glassShine = 0.9f;
      break;
    // With a single step each way the seed's shift is always 0, so the seed does not change these.
    default:  // Flat, Glow, Crate (uv runs 0..1 over the face)
      break;
  }
  return t;
}

// The bake and the world shader both follow this, so each half of a stored layer must belong to
// one pattern, or to patterns that share its texels.
PatternSlot SlotOf(int layer) {
  PatternSlot s;
  // Stored layers 0 and 1 belong to the facades, so pairs start at 2. Index 5 goes to layer 3,
  // half 1 (ba); index 12, the highest used, goes to layer 8, the last of kStoredPatternLayers.
  auto packed = [&](int index) {
    s.stored = 2 + index / 2;
    s.half = index % 2;
  };
  switch (layer) {
    // Keeps the default stored layer 0.
    case static_cast<int>(Pattern::Facade):
      s.full = true;
      break;
    case kFacadePanelsLayer:
      s.stored = 1;
      s.full = true;
      break;
    // Reads Flat's half. Clearing firstOfSlot makes the bake skip this layer, since Flat already
    // draws those texels.
    case static_cast<int>(Pattern::Glow):  // plain, as Flat
      packed(0);
      s.firstOfSlot = false;
      break;
    case static_cast<int>(Pattern::Stripes):
      packed(layer);
      // Makes the second value the share of the stripe's own near-black, which replaces the vertex
      // colour instead of multiplying it.
      s.cover = true;
      break;
    // A tint's red and blue must differ, because the bake recovers the share by dividing by their
    // difference. Pure mortar before its noise is 0.33 red and 0.297 blue: 0.033 / 0.1 gives 0.33,
    // hence brightness 0.33 and share 1.
    case static_cast<int>(Pattern::Brick):  // mortar
      packed(layer);
      s.tint = Vec3(1.0f, 0.638f / 0.66f, 0.594f / 0.66f);
      break;
    case static_cast<int>(Pattern::Grass):  // dry patches
      packed(layer);
      s.tint = Vec3(1.15f, 1.05f, 0.6f);
      break;
    case static_cast<int>(Pattern::Camo):  // the light tone
      packed(layer);
      s.tint = Vec3(1.0f, 1.3f / 1.35f, 1.15f / 1.35f);
      break;
    // Takes index 12, which Glow leaves free by sharing Flat's half. Its own number, 14, would
    // land on stored layer 9, past the end of the texture.
    case static_cast<int>(Pattern::Container):  // rust
      packed(12);
      s.tint = Vec3(0.75f, 0.5f, 0.35f);
      break;
    // With the tint left at 1 the bake keeps only the red channel as brightness, so a pattern
    // whose channels differ needs a tint or a full layer.
    default:  // Flat 0 to Noise 11: brightness only
      packed(layer);
      break;
  }
  return s;
}

// The patterns as they were drawn per pixel, made periodic: every noise lattice
// wraps at the tile's edge (its frequency times the tile's cells is whole), and
// the screen-space anti-aliasing widths become one texel (`aa`, in cells).
const char* PatternBakeShader() {
  // The text has no version line and calls hash12, so it compiles only behind a header and the
  // shared noise. Each noise call's second argument is its period in lattice steps, frequency
  // times cells: concrete's 1.75 x 4 = 7. fbmP doubles both per octave, which keeps every octave's
  // period whole. Multipliers are stored halved so values above 1 fit in 8 bits: camo's 1.35
  // becomes 0.675, and the world shader doubles it again. Packed results are written to both rg
  // and ba, and the caller's colour mask picks the half that is kept.
  return R"(
uniform int uLayer;
uniform float uSize;
uniform vec2 uCells;
uniform int uStore;  // 0 rgba, 1 brightness and cover, 2 brightness and tint share
uniform vec3 uTint;
out vec4 fragColor;

float hashP(vec2 c, vec2 L) { return hash12(mod(c, L)); }
float vnoiseP(vec2 p, vec2 L) {
  vec2 i = floor(p);
  vec2 f = fract(p);
  f = f * f * (3.0 - 2.0 * f);
  float a = hashP(i, L);
  float b = hashP(i + vec2(1.0, 0.0), L);
  float c = hashP(i + vec2(0.0, 1.0), L);
  float d = hashP(i + vec2(1.0, 1.0), L);
  return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}
float fbmP(vec2 p, vec2 L) {
  float s = 0.0;
  float a = 0.5;
  for (int i = 0; i < 4; ++i) {
    s += a * vnoiseP(p, L);
    p = p * 2.0 + vec2(17.0, 9.0);
    L *= 2.0;
    a *= 0.5;
  }
  return s;
}
float edgeMask(vec2 f, float w) {
  float e = min(min(f.x, 1.0 - f.x), min(f.y, 1.0 - f.y));
  return smoothstep(w * 0.5, w, e);
}

void main() {
  vec2 texel = floor(gl_FragCoord.xy);
  vec2 uv = gl_FragCoord.xy / uSize * uCells;
  vec2 aa = uCells / uSize;
  vec2 S = vec2(uSize);
  vec3 mul = vec3(1.0);
  vec3 own = vec3(0.0);
  float w = 0.0;
  if (uLayer == 1) {  // tiles
    vec2 cell = floor(uv);
    float shade = 0.9 + 0.18 * hashP(cell, vec2(4.0));
    float gw = 0.035 + aa.x * 0.8;
    mul = vec3(mix(0.6, shade, edgeMask(fract(uv), gw)));
    mul *= 0.94 + 0.08 * vnoiseP(uv * 9.0, vec2(36.0));
  } else if (uLayer == 2) {  // concrete
    mul = vec3(0.8 + 0.35 * fbmP(uv * 1.75, vec2(7.0)));
    mul *= 1.0 - 0.22 * step(0.965, hashP(texel, S));
    mul *= 0.93 + 0.07 * vnoiseP(uv * 30.0, vec2(120.0));
  } else if (uLayer == 3) {  // hazard stripes
    float s = fract((uv.x + uv.y) * 0.5);
    float a = aa.x * 0.7;
    float band = smoothstep(0.5 - a, 0.5 + a, s) - smoothstep(1.0 - a, 1.0, s);
    float n = 0.9 + 0.1 * vnoiseP(uv * 8.0, vec2(16.0));
    mul = vec3(n);
    own = vec3(0.06) * n;
    w = band;
  } else if (uLayer == 4) {  // brick: 2 x 1 cells, alternate rows offset by half a brick
    float row = floor(uv.y);
    vec2 b = vec2((uv.x + mod(row, 2.0)) * 0.5, uv.y);
    vec2 f = fract(b);
    float e = min(min(f.x, 1.0 - f.x) * 2.0, min(f.y, 1.0 - f.y));
    float sh = 0.82 + 0.3 * hashP(floor(b), vec2(2.0, 4.0));
    mul = mix(0.66 * uTint, vec3(sh), smoothstep(0.035, 0.07, e));
    mul *= 0.92 + 0.1 * vnoiseP(uv * 11.0, vec2(44.0));
  } else if (uLayer == 5) {  // planks
    float board = floor(uv.y);
    float grain = fbmP(vec2(uv.x * 0.75, uv.y * 9.0 + board * 9.0), vec2(6.0, 72.0));
    mul = vec3(0.78 + 0.38 * grain);
    float seg = floor(uv.x * 0.25 + hashP(vec2(board), vec2(4.0)) * 4.0);
    mul *= 0.9 + 0.15 * hashP(vec2(board, seg), vec2(4.0, 2.0));
    float seam = smoothstep(0.0, 0.05, fract(uv.y)) * smoothstep(1.0, 0.95, fract(uv.y));
    mul *= mix(0.5, 1.0, seam);
  } else if (uLayer == 6) {  // metal
    mul = vec3(0.9 + 0.12 * vnoiseP(vec2(uv.x * 3.0, uv.y * 90.0), vec2(6.0, 180.0)));
    vec2 f = fract(uv);
    mul *= mix(0.6, 1.0, edgeMask(f, 0.02));
    vec2 r = min(f, 1.0 - f);
    float rivet = 1.0 - smoothstep(0.012, 0.02, length(r - vec2(0.05)));
    mul *= 1.0 + 0.35 * rivet;
  } else if (uLayer == 7) {  // grass
    mul = vec3(0.75 + 0.45 * fbmP(uv * 0.625, vec2(5.0)));
    mul = mix(mul, mul * uTint, smoothstep(0.55, 0.75, fbmP(uv * 0.25 + 3.0, vec2(2.0))));
    mul *= 0.88 + 0.2 * hashP(texel, S);
  } else if (uLayer == 8) {  // sand
    float n = fbmP(uv * 0.75, vec2(6.0));
    float ripple = sin(uv.x * (6.0 * 6.2831853 / 8.0) + n * 6.0) * 0.5 + 0.5;
    mul = vec3(0.86 + 0.14 * ripple + 0.12 * (n - 0.5));
    mul *= 0.94 + 0.1 * hashP(texel, S);
  } else if (uLayer == 9) {  // camo: three tones
    float n = fbmP(uv * 2.25, vec2(9.0));
    float m = fbmP(uv * 3.0 + 5.0, vec2(12.0));
    if (n < 0.42) mul = vec3(0.55);
    else if (m > 0.58) mul = 1.35 * uTint;
  } else if (uLayer == 10) {  // crate
    vec2 f = uv;
    float frame = 1.0 - edgeMask(f, 0.2);
    float brace = 1.0 - smoothstep(0.05, 0.07, abs(f.x - f.y));
    float slats = smoothstep(0.0, 0.04, abs(fract(f.y * 4.0) - 0.5) * 2.0);
    float wood = 0.8 + 0.35 * fbmP(vec2(uv.x * 2.0, uv.y * 14.0), vec2(2.0, 14.0));
    float c = wood * mix(0.72, 1.0, slats);
    c = mix(c, wood * 0.78, max(frame, brace));
    mul = vec3(c * (1.0 - 0.45 * (1.0 - edgeMask(f, 0.012))));
  } else if (uLayer == 11) {  // noise
    mul = vec3(0.8 + 0.4 * fbmP(uv * 1.5, vec2(6.0)));
  } else if (uLayer == 13 || uLayer == 15) {  // facade: brick or panels, windows on every floor
    float v = uv.y + 0.5;  // the tile starts half a metre up
    if (uLayer == 13) {
      vec2 bu = vec2(uv.x / 0.4875, v * 4.0);
      float row = floor(bu.y);
      vec2 b = vec2((bu.x + mod(row, 2.0)) * 0.5, bu.y);
      vec2 f = fract(b);
      float e = min(min(f.x, 1.0 - f.x) * 2.0, min(f.y, 1.0 - f.y));
      float sh = 0.84 + 0.26 * hashP(floor(b), vec2(8.0, 24.0));
      mul = vec3(mix(0.82, sh, smoothstep(0.04, 0.08 + aa.y * 3.2, e)));
    } else {
      vec2 pu = vec2(uv.x / 1.56, v);
      mul = vec3(0.9 + 0.1 * hashP(floor(pu), vec2(5.0, 6.0)));
      mul *= mix(0.7, 1.0, edgeMask(fract(pu), 0.03 + aa.x * 0.7));
      mul *= 0.92 + 0.1 * fbmP(vec2(uv.x * 10.0 / 7.8, uv.y * 8.0 / 6.0), vec2(10.0, 8.0));
    }
    vec2 bay = vec2(uv.x / 2.6, uv.y / 3.0);
    vec2 f = fract(bay);
    vec2 a = aa / vec2(2.6, 3.0) * 1.2;
    float wx = smoothstep(0.24 - a.x, 0.24, f.x) * (1.0 - smoothstep(0.76, 0.76 + a.x, f.x));
    float wy = smoothstep(0.3 - a.y, 0.3, f.y) * (1.0 - smoothstep(0.84, 0.84 + a.y, f.y));
    float win = wx * wy;
    float sill = smoothstep(0.22 - a.x, 0.22, f.x) * (1.0 - smoothstep(0.78, 0.78 + a.x, f.x)) *
                 smoothstep(0.25 - a.y, 0.25, f.y) * (1.0 - smoothstep(0.3, 0.3 + a.y, f.y));
    float lit = hash12(mod(floor(bay), vec2(3.0, 2.0)) + 11.0);
    vec3 glass = mix(vec3(0.12, 0.15, 0.2), vec3(0.32, 0.4, 0.5), f.y);
    glass = mix(glass, vec3(0.55, 0.5, 0.4), step(0.82, lit) * 0.6);
    w = 1.0 - (1.0 - sill) * (1.0 - win);
    own = w > 0.0 ? (vec3(0.85, 0.84, 0.8) * sill * (1.0 - win) + glass * win) / w : vec3(0.0);
  } else if (uLayer == 14) {  // corrugated container steel
    float rib = sin(uv.x * 6.2831853 * 3.0);
    mul = vec3(0.8 + 0.2 * smoothstep(-1.0, 1.0, rib));
    mul *= 0.9 + 0.14 * fbmP(uv, vec2(4.0));
    mul = mix(mul, mul * uTint, smoothstep(0.62, 0.8, fbmP(uv * 2.25 + 4.0, vec2(9.0))) * 0.6);
  }
  vec3 rgb = mix(mul * 0.5, own, w);
  if (uStore == 0) {
    fragColor = vec4(rgb, w);
  } else if (uStore == 1) {  // grey, w the cover
    fragColor = vec4(rgb.r, w, rgb.r, w);
  } else {  // rgb = l * mix(1, t, g), solved from red and blue (where every tint differs)
    float lg = (rgb.r - rgb.b) / (uTint.r - uTint.b);
    float l = rgb.r - lg * (uTint.r - 1.0);
    float g = lg / max(l, 1e-6);
    fragColor = vec4(l, g, l, g);
  }
}
)";
}

}  // namespace engine::render
