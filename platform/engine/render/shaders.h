#pragma once
// [SECTION] The renderer's GLSL, without the `#version` line (each program is
// built with the first header the driver accepts). Internal to the renderer.
//
//   shaders_world.cpp    the world, the pattern bake's vertex stage, shadow depth
//   shaders_screen.cpp   noise helpers, sky, effects, 2D
#include <string>

namespace engine::render::shaders {

extern const char* const kNoise;  // prepended to stages built with noise
extern const char* const kWorldVs;
extern const char* const kWorldFs;
extern const char* const kLightBakeVs;
extern const char* const kLightBakeFs;
extern const char* const kBakeVs;
extern const char* const kDepthVs;
extern const char* const kDepthFs;
extern const char* const kSkyVs;
extern const char* const kSkyFs;
extern const char* const kFxVs;
extern const char* const kFxFs;
extern const char* const k2dVs;
extern const char* const k2dFs;
extern const char* const k2dShapeFs;
extern const char* const kUpscaleVs;  // the scaled 3D view over the whole target
extern const char* const kUpscaleFs;

// The tiling and storage tables of patterns.h as GLSL constants, put before the
// world's vertex stage.
std::string TilingGlsl();

}  // namespace engine::render::shaders
