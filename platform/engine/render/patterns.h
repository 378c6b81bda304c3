#pragma once
// [SECTION] Surface patterns baked into repeating tiles.
//
// Every Pattern of mesh.h is drawn from one layer of an array texture instead of
// being computed per pixel: the tiles are drawn once by the GPU (the first time
// the world is drawn), after which it only filters them (mipmaps fade fine detail with distance, as the old
// per-pixel anti-aliasing did). A texel is either a multiplier of the vertex colour or a colour of its own
// (window glass, hazard black):
//
//   albedo = mix(vertexColour * rgb * 2, rgb, a)
//
// Only the facades need all four channels. Every other pattern is a brightness
// `l` and one more value `g`, either its cover `a` (hazard black) or how far it
// leans to the layer's tint `t` (mortar, dry grass, camo highlights, rust):
//
//   rgb = l * mix(1, t, g)
//
// so two of them share one RGBA layer (rg and ba), and the texture holds 9
// layers instead of 16.
// A tile covers `cellsU` x `cellsV` pattern cells and repeats seamlessly; seeds
// shift it by whole cells so neighbouring objects differ.
#include "platform/engine/render/mesh.h"

namespace engine::render {

// Layers: one per Pattern, plus the panel variant of Facade (seed bit 0 set).
constexpr int kFacadePanelsLayer = static_cast<int>(Pattern::Count);
constexpr int kPatternLayers = kFacadePanelsLayer + 1;

struct PatternTiling {
  float cellsU = 1, cellsV = 1;  // pattern cells one tile covers
  float stepsU = 1, stepsV = 1;  // shifts a seed can choose from (cells / steps each)
  float originV = 0;             // v where the tile starts (facades: window rows from 0.5 m)
  float minShine = 0;            // specular floor of the surface (metals)
  float glassShine = 0;          // specular where the texel is a colour of its own (windows)
};

PatternTiling TilingOf(int layer);

// Where a layer's texels are stored and how they read back.
struct PatternSlot {
  int stored = 0;           // layer of the texture
  int half = 0;             // 0: rg, 1: ba (packed layers)
  bool full = false;        // rgba of its own (facades)
  bool cover = false;       // g is the cover a (else the tint's share)
  Vec3 tint{1.0f};          // t (1 when the layer has none)
  bool firstOfSlot = true;  // false for a layer that reuses another's texels
};
constexpr int kStoredPatternLayers = 9;
PatternSlot SlotOf(int layer);

// The fragment shader that draws one layer into a `uSize` x `uSize` target
// (uniforms uLayer, uSize; writes the encoded texel). Needs the noise helpers.
const char* PatternBakeShader();

}  // namespace engine::render
