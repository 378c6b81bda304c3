#pragma once
// [SECTION] OpenGL ES 3.0 entry points, loaded at run time.
//
// The renderer never links against a GL library: the front-end that owns the
// context (SDL window, EGL offscreen context, WebGL) hands Load() its
// GetProcAddress, and every entry point below is fetched through it. This keeps
// tarvion_engine free of link-time GL dependencies and lets one binary use either
// a GLES 3 context or a desktop GL 3.3 core context.
//
// Usage inside platform/engine/render only:  using namespace engine::gl;  glClear(...);
#ifndef GL_GLES_PROTOTYPES
#define GL_GLES_PROTOTYPES 0
#endif
#include <GLES3/gl3.h>

#include <string>

namespace engine::gl {

// X-macro list: return type is implied by the PFN typedef in GLES3/gl3.h.
// clang-format off
#define TARVION_GL_FUNCTIONS(X) \
  X(GETSTRING, GetString) \
  X(GETINTEGERV, GetIntegerv) \
  X(GETERROR, GetError) \
  X(VIEWPORT, Viewport) \
  X(SCISSOR, Scissor) \
  X(ENABLE, Enable) \
  X(DISABLE, Disable) \
  X(BLENDFUNC, BlendFunc) \
  X(BLENDFUNCSEPARATE, BlendFuncSeparate) \
  X(DEPTHFUNC, DepthFunc) \
  X(DEPTHMASK, DepthMask) \
  X(CULLFACE, CullFace) \
  X(FRONTFACE, FrontFace) \
  X(CLEARCOLOR, ClearColor) \
  X(CLEAR, Clear) \
  X(CLEARDEPTHF, ClearDepthf) \
  X(COLORMASK, ColorMask) \
  X(CREATESHADER, CreateShader) \
  X(SHADERSOURCE, ShaderSource) \
  X(COMPILESHADER, CompileShader) \
  X(GETSHADERIV, GetShaderiv) \
  X(GETSHADERINFOLOG, GetShaderInfoLog) \
  X(DELETESHADER, DeleteShader) \
  X(CREATEPROGRAM, CreateProgram) \
  X(ATTACHSHADER, AttachShader) \
  X(LINKPROGRAM, LinkProgram) \
  X(GETPROGRAMIV, GetProgramiv) \
  X(GETPROGRAMINFOLOG, GetProgramInfoLog) \
  X(USEPROGRAM, UseProgram) \
  X(DELETEPROGRAM, DeleteProgram) \
  X(GETUNIFORMLOCATION, GetUniformLocation) \
  X(BINDATTRIBLOCATION, BindAttribLocation) \
  X(UNIFORM1I, Uniform1i) \
  X(UNIFORM1F, Uniform1f) \
  X(UNIFORM2F, Uniform2f) \
  X(UNIFORM3F, Uniform3f) \
  X(UNIFORM4F, Uniform4f) \
  X(UNIFORM3FV, Uniform3fv) \
  X(UNIFORM4FV, Uniform4fv) \
  X(UNIFORMMATRIX4FV, UniformMatrix4fv) \
  X(GENBUFFERS, GenBuffers) \
  X(BINDBUFFER, BindBuffer) \
  X(BUFFERDATA, BufferData) \
  X(BUFFERSUBDATA, BufferSubData) \
  X(DELETEBUFFERS, DeleteBuffers) \
  X(GENVERTEXARRAYS, GenVertexArrays) \
  X(BINDVERTEXARRAY, BindVertexArray) \
  X(DELETEVERTEXARRAYS, DeleteVertexArrays) \
  X(VERTEXATTRIBPOINTER, VertexAttribPointer) \
  X(ENABLEVERTEXATTRIBARRAY, EnableVertexAttribArray) \
  X(DRAWARRAYS, DrawArrays) \
  X(DRAWELEMENTS, DrawElements) \
  X(GENTEXTURES, GenTextures) \
  X(BINDTEXTURE, BindTexture) \
  X(TEXIMAGE2D, TexImage2D) \
  X(TEXSUBIMAGE2D, TexSubImage2D) \
  X(TEXPARAMETERI, TexParameteri) \
  X(DELETETEXTURES, DeleteTextures) \
  X(ACTIVETEXTURE, ActiveTexture) \
  X(PIXELSTOREI, PixelStorei) \
  X(GENERATEMIPMAP, GenerateMipmap) \
  X(GENFRAMEBUFFERS, GenFramebuffers) \
  X(BINDFRAMEBUFFER, BindFramebuffer) \
  X(FRAMEBUFFERTEXTURE2D, FramebufferTexture2D) \
  X(FRAMEBUFFERRENDERBUFFER, FramebufferRenderbuffer) \
  X(GENRENDERBUFFERS, GenRenderbuffers) \
  X(BINDRENDERBUFFER, BindRenderbuffer) \
  X(RENDERBUFFERSTORAGE, RenderbufferStorage) \
  X(CHECKFRAMEBUFFERSTATUS, CheckFramebufferStatus) \
  X(DELETEFRAMEBUFFERS, DeleteFramebuffers) \
  X(DELETERENDERBUFFERS, DeleteRenderbuffers) \
  X(READPIXELS, ReadPixels) \
  X(FINISH, Finish) \
  X(FLUSH, Flush) \
  X(READBUFFER, ReadBuffer) \
  X(BLITFRAMEBUFFER, BlitFramebuffer) \
  X(POLYGONOFFSET, PolygonOffset) \
  X(DRAWBUFFERS, DrawBuffers) \
  X(RENDERBUFFERSTORAGEMULTISAMPLE, RenderbufferStorageMultisample) \
  X(UNIFORM2FV, Uniform2fv) \
  X(GENQUERIES, GenQueries) \
  X(DELETEQUERIES, DeleteQueries) \
  X(BEGINQUERY, BeginQuery) \
  X(ENDQUERY, EndQuery) \
  X(GETQUERYOBJECTUIV, GetQueryObjectuiv) \
  X(GETSTRINGI, GetStringi) \
  X(VERTEXATTRIBDIVISOR, VertexAttribDivisor) \
  X(DRAWELEMENTSINSTANCED, DrawElementsInstanced) \
  X(TEXIMAGE3D, TexImage3D) \
  X(TEXSUBIMAGE3D, TexSubImage3D) \
  X(FRAMEBUFFERTEXTURELAYER, FramebufferTextureLayer) \
  X(VERTEXATTRIB4F, VertexAttrib4f) \
  X(DISABLEVERTEXATTRIBARRAY, DisableVertexAttribArray) \
  X(RELEASESHADERCOMPILER, ReleaseShaderCompiler) \
  X(DETACHSHADER, DetachShader)
// clang-format on

#define TARVION_GL_DECLARE(UP, Name) extern PFNGL##UP##PROC gl##Name;
TARVION_GL_FUNCTIONS(TARVION_GL_DECLARE)
#undef TARVION_GL_DECLARE

using GetProcAddressFn = void* (*)(const char* name);

// Fetches every entry point. Returns false (and names the first missing one in
// `missing`) when the context lacks any of them.
bool Load(GetProcAddressFn getProc, std::string* missing = nullptr);
bool Loaded();

}  // namespace engine::gl
