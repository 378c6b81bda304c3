#pragma once
// [SECTION] GL helpers the renderer's passes share. Internal to the renderer.
//   Program        a linked program and its uniform locations
//   Build          compiles and links with the first header the driver accepts
//   SubData        buffer writes in pieces a threaded driver queues
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/engine/render/gl.h"

namespace engine::render {

struct Program {
  GLuint id = 0;
  std::map<std::string, GLint> uniforms;
  GLint U(const char* name);
};

// Tries each `#version` header in turn; `fsNoise` puts the noise helpers before
// the fragment stage. On failure `error` holds the last compiler or linker log.
bool Build(Program& prog, const std::vector<std::string>& headers, const char* vs, const char* fs,
           bool fsNoise, std::string* error);

bool HasExtension(const char* name);

// Writes `bytes` into the bound buffer in pieces. A threaded GL driver (Mesa's
// glthread) copies a write of up to 8 KiB into its queue; a bigger one makes the
// caller wait for the driver thread and then run the queued work itself, which
// put the driver's whole frame back on the main thread.
void SubData(GLenum target, GLintptr offset, GLsizeiptr bytes, const void* data);

// 0..1 to a byte, rounded.
inline uint8_t ToByte(float v) {
  return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// From EXT_disjoint_timer_query (the same values as desktop GL's timer queries).
constexpr GLenum kTimeElapsed = 0x88BF;
constexpr GLenum kGpuDisjoint = 0x8FBB;

}  // namespace engine::render
