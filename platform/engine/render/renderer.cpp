// [SECTION] index
//   GpuTimer     timer queries, read back when their results are in
//   Impl         the target, the pending clear, the 3D programs
//   Renderer     set-up, targets, the frame, the world's order of passes, read-back
//
// The passes live beside this file (passes.h): arena_pass, figures_pass,
// shadow_pass, world_shading, effects_pass, ui_pass.
#include "platform/engine/render/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <glm/gtc/type_ptr.hpp>

#include "platform/engine/file_bytes.h"
#include "platform/engine/image.h"
#include "platform/engine/log.h"
#include "platform/engine/render/gl.h"
#include "platform/engine/render/passes.h"
#include "platform/engine/render/shaders.h"

namespace engine::render {
using namespace engine::gl;

// [SECTION] GpuTimer

void GpuTimer::StartIfDue() {
  if (!due) return;
  due = false;
  if (pending == 4) Poll(true);
  glBeginQuery(kTimeElapsed, queries[head]);
  head = (head + 1) % 4;
  open = true;
}

void GpuTimer::Poll(bool wait) {
  while (pending > 0) {
    GLuint q = queries[(head - pending + 4) % 4];
    GLuint ready = 0;
    glGetQueryObjectuiv(q, GL_QUERY_RESULT_AVAILABLE, &ready);
    if (!ready && !wait) return;
    GLuint ns = 0;
    glGetQueryObjectuiv(q, GL_QUERY_RESULT, &ns);
    --pending;
    GLint disjoint = 0;
    if (es) glGetIntegerv(kGpuDisjoint, &disjoint);
    if (!disjoint) times.push_back(static_cast<double>(ns) * 1e-6);
  }
}

// [SECTION] Impl

void Renderer::Impl::BindTarget() {
  glBindFramebuffer(GL_FRAMEBUFFER, offscreen ? fbo : 0);
  glViewport(0, 0, s.width, s.height);
  if (sceneDrawn) {
    sceneDrawn = false;
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glUseProgram(upscale.id);
    glUniform1i(upscale.U("uScene"), 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, sceneColor);
    glBindVertexArray(s.emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    s.stats.drawCalls++;
    glBindVertexArray(0);
  } else if (clearPending) {
    ClearTarget();
  }
  s.timer.StartIfDue();
}

void Renderer::Impl::Bind3D() {
  if (!Scaled() || !EnsureSceneBuffers()) {
    BindTarget();
    return;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, sceneFbo);
  glViewport(0, 0, s.viewW, s.viewH);
  clearPending = false;
  if (sceneClearPending) {
    sceneClearPending = false;
    ClearBound();
  }
  sceneDrawn = true;
  s.timer.StartIfDue();
}

bool Renderer::Impl::EnsureSceneBuffers() {
  if (!upscale.id) return false;
  if (sceneFbo && sceneW == s.viewW && sceneH == s.viewH) return true;
  if (!sceneFbo) {
    glGenFramebuffers(1, &sceneFbo);
    glGenTextures(1, &sceneColor);
    glGenRenderbuffers(1, &sceneDepth);
  }
  glBindTexture(GL_TEXTURE_2D, sceneColor);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, s.viewW, s.viewH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindRenderbuffer(GL_RENDERBUFFER, sceneDepth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, s.viewW, s.viewH);
  glBindFramebuffer(GL_FRAMEBUFFER, sceneFbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, sceneColor, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, sceneDepth);
  bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  sceneW = s.viewW;
  sceneH = s.viewH;
  if (!ok) {
    Log::Write("Renderer: the scaled 3D view's framebuffer is incomplete; drawing at full size");
    FreeSceneBuffers();
    upscale.id = 0;  // not again
  }
  return ok;
}

void Renderer::Impl::FreeSceneBuffers() {
  if (!sceneFbo) return;
  glDeleteFramebuffers(1, &sceneFbo);
  glDeleteTextures(1, &sceneColor);
  glDeleteRenderbuffers(1, &sceneDepth);
  sceneFbo = sceneColor = sceneDepth = 0;
  sceneW = sceneH = 0;
}

void Renderer::Impl::ClearTarget() {
  clearPending = false;
  ClearBound();
}

void Renderer::Impl::ClearBound() {
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  glClearColor(clearColor.r, clearColor.g, clearColor.b, 1.0f);
  glClearDepthf(1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

bool Renderer::Impl::EnsureWorldPrograms() {
  if (worldTried) return worldOk;
  worldTried = true;
  std::string why;
  std::string worldVs = shaders::TilingGlsl() + shaders::kWorldVs;
  const auto& h = s.headers;
  worldOk = Build(shading.world, h, worldVs.c_str(), shaders::kWorldFs, false, &why) &&
            Build(shadows.depth, h, shaders::kDepthVs, shaders::kDepthFs, false, &why) &&
            Build(effects.sky, h, shaders::kSkyVs, shaders::kSkyFs, true, &why) &&
            Build(effects.fx, h, shaders::kFxVs, shaders::kFxFs, false, &why);
  if (!worldOk) Log::Write("Renderer: the world cannot be drawn: " + why);
  // Optional: without it every 2D quad goes through the full program.
  if (!Build(ui.uiShapes, h, shaders::k2dVs, shaders::k2dShapeFs, false, &why)) ui.uiShapes.id = 0;
  // Optional: without them the arena's shadows are looked up per pixel like the figures'.
  std::vector<std::string> lightMapped;
  for (const auto& header : h) lightMapped.push_back(header + "#define LIGHT_MAP 1\n");
  if (!Build(shading.arena, lightMapped, worldVs.c_str(), shaders::kWorldFs, false, &why) ||
      !Build(shadows.lightBake, h, shaders::kLightBakeVs, shaders::kLightBakeFs, false, &why)) {
    if (shading.arena.id) glDeleteProgram(shading.arena.id);
    shading.arena.id = shadows.lightBake.id = 0;
    Log::Write("Renderer: the arena's light map cannot be made: " + why);
  }
  // Optional too: without it the 3D view is always drawn at the target's size.
  if (!Build(upscale, h, shaders::kUpscaleVs, shaders::kUpscaleFs, false, &why)) upscale.id = 0;
  ReleaseCompilerWhenDone();
  return worldOk;
}

void Renderer::Impl::EnsurePatterns() {
  if (shading.patternsTried) return;
  shading.BakePatterns();
  ReleaseCompilerWhenDone();
}

void Renderer::Impl::ReleaseCompilerWhenDone() {
  if (worldTried && shading.patternsTried) glReleaseShaderCompiler();
}

// [SECTION] Renderer

Renderer::Renderer() : impl_(std::make_unique<Impl>()) {}

Renderer::~Renderer() {
  if (!impl_->ready || !gl::Loaded()) return;
  Impl& s = *impl_;
  for (auto& [id, m] : s.s.meshes) FreeMesh(m);
  FreeMesh(s.s.dynamic);
  FreeMesh(s.s.viewModel);
  s.FreeSceneBuffers();
  for (GLuint p :
       {s.shading.world.id, s.shading.arena.id, s.shadows.depth.id, s.shadows.lightBake.id, s.upscale.id})
    if (p) glDeleteProgram(p);
  s.effects.Free();
  s.ui.Free();
  glDeleteVertexArrays(1, &s.s.emptyVao);
  glDeleteTextures(1, &s.shading.patternTex);
  if (s.s.timer.available) glDeleteQueries(4, s.s.timer.queries);
  s.shadows.Free();
  s.figures.Free();
  if (s.fbo) glDeleteFramebuffers(1, &s.fbo);
  GLuint rbs[] = {s.colorRb, s.depthRb};
  glDeleteRenderbuffers(2, rbs);
}

bool Renderer::initialized() const {
  return impl_->ready;
}

void Renderer::AbandonContext() {
  Impl& s = *impl_;
  s.s.meshes.clear();
  s.ui.textures.clear();
  s.fbo = s.colorRb = s.depthRb = 0;
  s.sceneFbo = s.sceneColor = s.sceneDepth = 0;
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
  s.s.es = s.version.find("OpenGL ES") != std::string::npos;
  s.s.timer.es = s.s.es;
  const char* rendererName = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  std::string gpu = rendererName ? rendererName : "";
  s.s.batchingRasteriser = gpu.find("llvmpipe") != std::string::npos;
  // The same shaders run natively and in WebGL2; a desktop 3.3 core context
  // without ES3 compatibility gets them as GLSL 3.30.
  std::vector<std::string> headers = {"#version 300 es\n"};
  if (!s.s.es) headers.push_back("#version 330 core\n");
  s.s.headers = headers;
  // Only the 2D pass is needed for the first frames (the start-up scene); the
  // world's programs are built the first time the world is drawn.
  if (!s.ui.BuildProgram(error)) return false;

  s.s.dynamic = MakeWorldMesh();
  s.s.viewModel = MakeWorldMesh();
  // Desktop GL 3.3 has timer queries in core; GLES and WebGL2 through the extension.
  s.s.timer.available = !s.s.es || HasExtension("GL_EXT_disjoint_timer_query") ||
                        HasExtension("GL_EXT_disjoint_timer_query_webgl2");
  if (s.s.timer.available) glGenQueries(4, s.s.timer.queries);

  s.effects.Init();
  s.ui.InitBuffers();
  glGenVertexArrays(1, &s.s.emptyVao);
  glBindVertexArray(0);

  if (!s.shadows.Init()) {
    Log::Write("Renderer: shadow framebuffer incomplete; sun shadows are off");
    s.s.env.shadows = false;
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
  if (s.clearPending || s.sceneDrawn) s.BindTarget();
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
  if (s.clearPending || s.sceneDrawn) s.BindTarget();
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
  s.s.width = std::max(w, 1);
  s.s.height = std::max(h, 1);
  if (s.offscreen) {
    s.s.width = s.targetW;
    s.s.height = s.targetH;
  }
  s.s.viewW = s.s.width;
  s.s.viewH = s.s.height;
  if (s.renderScale < 1.0f && s.upscale.id) {
    s.s.viewW = std::max(1, static_cast<int>(std::lround(s.s.width * s.renderScale)));
    s.s.viewH = std::max(1, static_cast<int>(std::lround(s.s.height * s.renderScale)));
  }
  if (!s.Scaled()) s.FreeSceneBuffers();
  s.sceneDrawn = false;
  s.sceneClearPending = s.Scaled();
  s.s.stats = {};
  GpuTimer& timer = s.s.timer;
  if (timer.open) {
    // The last frame never reached EndFrame (an offscreen picture): its time is void.
    glEndQuery(kTimeElapsed);
    timer.open = false;
    timer.head = (timer.head + 3) % 4;
  }
  timer.due = timer.on;
  s.ui.batch.Clear();
  s.ui.batch.screen = Vec2(s.s.width, s.s.height);
  s.clearColor = s.s.env.fogColor;
  s.clearPending = true;
}

int Renderer::width() const {
  return impl_->s.width;
}
int Renderer::height() const {
  return impl_->s.height;
}
float Renderer::aspect() const {
  return static_cast<float>(impl_->s.width) / static_cast<float>(impl_->s.height);
}
void Renderer::SetEnvironment(const Environment& env) {
  impl_->s.env = env;
  impl_->shadows.staticShadowValid = false;
}
const Environment& Renderer::environment() const {
  return impl_->s.env;
}

void Renderer::SetRenderScale(float scale) {
  impl_->renderScale = std::clamp(scale, 0.25f, 1.0f);
}
float Renderer::renderScale() const {
  return impl_->renderScale;
}

void Renderer::DrawWorld(const CameraView& cam, const std::vector<uint32_t>& statics, const MeshData& dyn,
                         const std::vector<MeshInstance>& instances) {
  Impl& s = *impl_;
  if (!s.EnsureWorldPrograms()) return;
  s.EnsurePatterns();
  s.s.UploadDynamic(s.s.dynamic, dyn);
  glm::mat4 view = cam.View();
  glm::mat4 proj = cam.Projection(aspect());
  glm::mat4 vp = proj * view;
  Frustum seen(vp);
  s.shadows.shadowMat = s.shadows.ShadowMatrix();
  // The lowest static surface a shadow can fall on.
  float groundY = 1e30f;
  for (uint32_t id : statics)
    if (auto it = s.s.meshes.find(id); it != s.s.meshes.end() && it->second.count)
      groundY = std::min(groundY, it->second.lo.y);
  if (groundY > 1e29f) groundY = -1e30f;
  s.figures.Merge(instances, seen, vp, cam.position, s.s.env.shadows, groundY, s.shadows);
  if (s.s.env.shadows) s.shadows.Draw(statics, s.arena, s.figures);
  // On the software rasteriser the first draw that samples the moving shadow map,
  // whose batch is still being rendered, sends off whatever was begun since: the
  // view's clear would again go alone. So a draw that covers no pixel comes first,
  // and the clear then joins the view's batch.
  bool& pending = s.Scaled() && s.upscale.id ? s.sceneClearPending : s.clearPending;
  bool primeClear = pending && s.s.batchingRasteriser;
  if (primeClear) pending = false;
  s.Bind3D();

  // Geometry.
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glFrontFace(GL_CCW);
  s.shading.Use(s.shading.world, vp, cam.position, s.shadows);
  if (primeClear) {
    glBindVertexArray(s.s.emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);  // every corner at the same point
    s.ClearBound();
  }
  // The figures before the arena: they stand in front of much of it, and its
  // pixels behind them then fail the depth test before they are shaded (the
  // arena's shading is the frame's largest cost, a figure's pixels are few).
  s.figures.DrawPlaced(s.figures.viewInside);
  s.figures.DrawPlaced(s.figures.viewEdge);
  s.figures.DrawInstances(s.figures.unplaced, seen, s.figures.viewInstVbo, s.figures.viewInstCap);
  s.arena.Draw(statics, seen, vp, cam.position, s.shading, s.shadows);
  s.s.Draw(s.s.dynamic);
  // Sky last, on the far plane behind everything: only the pixels the world left
  // uncovered run its shader.
  s.effects.DrawSky(vp, cam.position);
}

void Renderer::EndFrame() {
  Impl& s = *impl_;
  Flush2D();
  if (s.clearPending || s.sceneDrawn) s.BindTarget();  // nothing 2D was drawn
  GpuTimer& timer = s.s.timer;
  bool poll = timer.open;
  if (timer.open) {
    glEndQuery(kTimeElapsed);
    timer.open = false;
    ++timer.pending;
  }
  // Flushed before the timer is read: a threaded driver runs a query read on the
  // caller's thread, with whatever it had not yet sent to its own.
  glFlush();
  if (poll) timer.Poll(false);
}

void Renderer::FinishFrame() {
  glFinish();
  if (impl_->s.timer.pending) impl_->s.timer.Poll(true);
}

bool Renderer::gpuTimerAvailable() const {
  return impl_->s.timer.available;
}

void Renderer::EnableGpuTimer(bool on) {
  impl_->s.timer.on = on && impl_->s.timer.available;
}

std::vector<double> Renderer::TakeGpuTimes() {
  std::vector<double> out;
  out.swap(impl_->s.timer.times);
  return out;
}

bool Renderer::ReadPixels(std::vector<uint8_t>& rgba, int& w, int& h) {
  Impl& s = *impl_;
  Flush2D();
  if (s.clearPending || s.sceneDrawn) s.BindTarget();
  w = s.s.width;
  h = s.s.height;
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
  return impl_->s.stats;
}

bool WritePng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba) {
  if (w <= 0 || h <= 0 || rgba.size() < static_cast<size_t>(w) * h * 4) return false;
  std::string png = EncodePng(w, h, rgba.data());
  if (png.empty()) return false;
  return WriteFileBytes(path, png);
}

}  // namespace engine::render
