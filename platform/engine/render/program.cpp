// [SECTION] index
//   Program    uniform locations, looked up once
//   Build      compile, link, fall back through the headers
//   buffers    SubData
#include "platform/engine/render/program.h"

#include <cstring>

#include "platform/engine/render/shaders.h"

namespace engine::render {
using namespace engine::gl;

// A location is asked of GL once per name and then kept, including the -1 GL gives for a name that
// is not an active uniform. Build sets only `id` and leaves this map alone, so call it after a
// successful build.
GLint Program::U(const char* name) {
  auto it = uniforms.find(name);
  if (it != uniforms.end()) return it->second;
  GLint loc = glGetUniformLocation(id, name);
  uniforms[name] = loc;
  return loc;
}

namespace {

// Returns 0 on failure, with the compiler's text in `log`. The header goes first because
// `#version` must precede the rest of the source.
GLuint CompileStage(GLenum type, const std::string& header, const char* body, bool noise, std::string* log) {
  std::string src = header;
  if (noise) {
    // GLSL ES gives fragment shaders no default float precision, so this has to stand before the
    // noise helpers' floats.
    src += "precision highp float;\n";
    src += shaders::kNoise;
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

}  // namespace

// `prog` changes only on success. Each failure overwrites `log`, so `error` describes the last
// header tried.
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

bool HasExtension(const char* name) {
  GLint n = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &n);
  for (GLint i = 0; i < n; ++i) {
    const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    // Whole names are compared, so a longer extension name sharing this prefix does not match.
    if (e && std::strcmp(e, name) == 0) return true;
  }
  return false;
}

void SubData(GLenum target, GLintptr offset, GLsizeiptr bytes, const void* data) {
  constexpr GLsizeiptr kPiece = 4096;
  const char* from = static_cast<const char*>(data);
  // For example, 10000 bytes go out as 4096, 4096 and 1808, at 0, 4096 and 8192 past `offset`;
  // zero bytes make no call.
  for (GLsizeiptr at = 0; at < bytes; at += kPiece)
    glBufferSubData(target, offset + at, std::min(kPiece, bytes - at), from + at);
}
// namespace engine::render

}  // namespace engine::render
