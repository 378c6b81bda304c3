#pragma once
// [SECTION] The renderer's passes and what they share. Internal to the renderer.
//
//   Shared         the frame's size, environment, statistics, meshes and GPU timer
//   WorldShading   the lit, patterned world program and its uniforms (patterns.cpp)
//   ArenaPass      the static meshes: chunks culled against the view, one index run
//   FiguresPass    parts placed on the CPU into one stream, or drawn as instances
//   ShadowPass     the kept map of the arena and the moving things' map
//   Pass2D         screen-space batches, pictures and the glyph atlas
//   EffectsPass    additive billboards and the sky
//   Renderer::Impl the passes, the target and the frame's pending clear
//
// A pass keeps its own GL objects and scratch buffers; it reads the frame's size,
// the environment and the meshes from Shared and counts its draws there.
#include <cstdint>
#include <glm/glm.hpp>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/render/geometry.h"
#include "platform/engine/render/program.h"
#include "platform/engine/render/renderer.h"

namespace engine::render {

// A small ring of timer queries, read back once their results are in.
struct GpuTimer {
  bool available = false, on = false, open = false;
  bool es = true;
  GLuint queries[4] = {};
  int head = 0, pending = 0;
  std::vector<double> times;
  // The frame's query begins with its first pass (see Renderer::Impl::BindTarget):
  // begun earlier, it would open a batch of work on whatever target was bound last.
  bool due = false;
  void StartIfDue();
  void Poll(bool wait);
};

struct Shared {
  bool es = true;
  bool batchingRasteriser = false;  // Mesa's llvmpipe
  std::vector<std::string> headers;
  int width = 1, height = 1;  // the target
  int viewW = 1, viewH = 1;   // the 3D view: the target's size times the render scale
  Environment env;
  FrameStats stats;
  GpuTimer timer;
  GLuint emptyVao = 0;
  std::map<uint32_t, GpuMesh> meshes;
  uint32_t nextMesh = 1;
  GpuMesh dynamic, viewModel;

  // One plain draw of a whole mesh.
  void Draw(const GpuMesh& m);
  void UploadDynamic(GpuMesh& m, const MeshData& d);
};

// Meshes drawn without instances: identity transform, no hit flash.
void SetPlainInstance();

struct ShadowPass;

struct WorldShading {
  explicit WorldShading(Shared& shared) : s(shared) {}
  Shared& s;
  // `world` for figures, the view model and the per-frame mesh; `arena` (built
  // with LIGHT_MAP) for meshes with a light map. 0 when the driver refused it.
  Program world, arena;
  // Baked surface patterns (patterns.h), made the first time the world is drawn.
  GLuint patternTex = 0;
  bool patternsTried = false;
  static constexpr int kPatternSize = 256;
  void BakePatterns();
  void Use(Program& p, const glm::mat4& viewProj, const Vec3& eye, const ShadowPass& shadows);
  // A mesh's light map for the arena program (unit 5).
  static void BindLightMap(const GpuMesh& m);
};

struct ArenaPass {
  explicit ArenaPass(Shared& shared) : s(shared) {}
  Shared& s;
  std::vector<const Chunk*> visibleChunks;
  std::vector<uint32_t> runIndices, insideIndices, edgeIndices;
  std::vector<std::pair<float, uint32_t>> order;  // Draw: triangles by distance
  uint32_t CreateMesh(const MeshData& data);
  // Every chunk of `m` (the shadow map sees the whole arena).
  void DrawChunks(const GpuMesh& m);
  // Meshes with a light map through the arena program, the others through the
  // world program, which is bound again at the end.
  void Draw(const std::vector<uint32_t>& statics, const Frustum& fr, const glm::mat4& vp, Vec3 eye,
            WorldShading& shading, const ShadowPass& shadows);
};

struct FiguresPass {
  explicit FiguresPass(Shared& shared) : s(shared) {}
  Shared& s;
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
  // The world's instances placed on the CPU into one stream each frame, so the
  // driver sees a few draws instead of one per part and instance. Index ranges:
  // the view's instances wholly inside the view (drawn without clipping), those
  // across its edges, and the shadow casters whose shadow the view can see.
  GLuint placedVao = 0, placedVbo = 0, placedIbo = 0;
  GLsizeiptr placedVboCap = 0, placedIboCap = 0;
  std::vector<PlacedVertex> placedVertices;
  std::vector<Vec2> viewPixels, casterTexels;  // Merge: one part's corners
  std::vector<uint32_t> placedIndices, edgeIndices, casterIndices;
  struct Range {
    GLsizei first = 0, count = 0;
  };
  Range viewInside, viewEdge, casters;
  std::vector<MeshInstance> unplaced;  // meshes without a CPU copy: drawn as instances

  void Merge(const std::vector<MeshInstance>& instances, const Frustum& view, const glm::mat4& vp, Vec3 eye,
             bool shadows, float groundY, const ShadowPass& shadowPass);
  void DrawPlaced(Range r);
  // Uploads the instances the frustum sees and draws them, one call per mesh.
  // `minRadius`: parts smaller than this (metres) are left out (a shadow texel).
  void DrawInstances(const std::vector<MeshInstance>& instances, const Frustum& fr, GLuint& vbo,
                     GLsizeiptr& cap, float minRadius = 0.0f);
  void Free();
};

struct ShadowPass {
  explicit ShadowPass(Shared& shared) : s(shared) {}
  Shared& s;
  Program depth, lightBake;
  // Shadow maps: the static world's, drawn once and kept, and the moving things',
  // drawn every frame; the world samples both.
  GLuint shadowFbo = 0, shadowTex = 0;
  GLuint staticShadowFbo = 0, staticShadowTex = 0;
  bool staticShadowValid = false, movingShadowEmpty = false;
  std::vector<uint32_t> staticShadowMeshes;
  Vec3 staticShadowSun{0};
  int shadowSize = 1024;
  Vec3 shadowCenter{0};
  float shadowRadius = 60.0f;
  glm::mat4 shadowMat{1.0f};

  // Makes both maps; false when the driver cannot render into them.
  bool Init();
  glm::mat4 ShadowMatrix() const;
  void BeginDepthPass(GLuint target);
  void Draw(const std::vector<uint32_t>& statics, ArenaPass& arena, FiguresPass& figures);
  // The sun's visibility from the kept map into a mesh's light map.
  void BakeLightMap(GpuMesh& m);
  void Free();
};

struct Pass2D {
  explicit Pass2D(Shared& shared) : s(shared) {}
  Shared& s;
  Program ui, uiShapes;
  GLuint uiVao = 0, uiVbo = 0, uiIbo = 0;
  GLsizeiptr uiCap = 0;
  size_t uiQuadCap = 0;  // quads the 2D index buffer covers
  GLuint fontTex = 0, whiteTex = 0;
  std::vector<GLuint> textures;
  Batch2D batch;
  bool uiShapesBound = false;
  bool BuildProgram(std::string* error);
  // Its buffers, the white picture and an empty glyph atlas.
  void InitBuffers();
  GLuint MakeTexture(int w, int h, const uint8_t* rgba, bool smooth);
  // Draws the batch into the bound target.
  void Flush();
  void DrawRange(uint32_t first, uint32_t count);
  void Free();
};

struct EffectsPass {
  explicit EffectsPass(Shared& shared) : s(shared) {}
  Shared& s;
  Program fx, sky;
  GLuint fxVao = 0, fxVbo = 0;
  GLsizeiptr fxCap = 0;
  std::vector<FxVertex> fxScratch;
  void Init();
  // The quads of `fx` facing the camera, into fxScratch.
  void Build(const CameraView& cam, const EffectBatch& fx);
  void Draw(const glm::mat4& viewProj);
  // On the far plane behind everything: only the pixels the world left uncovered.
  void DrawSky(const glm::mat4& viewProj, const Vec3& eye);
  void Free();
};

struct Renderer::Impl {
  bool ready = false;
  std::string version;
  Shared s;
  WorldShading shading{s};
  ArenaPass arena{s};
  FiguresPass figures{s};
  ShadowPass shadows{s};
  Pass2D ui{s};
  EffectsPass effects{s};
  bool worldTried = false, worldOk = false;
  // Offscreen target.
  bool offscreen = false;
  GLuint fbo = 0, colorRb = 0, depthRb = 0;
  int targetW = 0, targetH = 0;

  // BeginFrame's clear is made by the first pass into the target, after the shadow
  // pass: Mesa's llvmpipe gathers a target's work into one batch that all
  // its threads then render, and a clear made before the switch to the shadow map
  // was a batch of its own, every screen tile for nothing but the clear.
  bool clearPending = false;
  Vec3 clearColor{0};
  // Binds the target for the 2D pass and read-back; a 3D view drawn below the
  // target's size is scaled up into it first.
  void BindTarget();
  void ClearTarget();
  void ClearBound();

  // The 3D view below the target's size (SetRenderScale): the world, effects and
  // view model go into buffers of their own, scaled up into the target by one
  // full-screen draw before the first 2D draw. The target's clear is then left
  // out: that draw covers every pixel.
  float renderScale = 1.0f;
  Program upscale;
  GLuint sceneFbo = 0, sceneColor = 0, sceneDepth = 0;
  int sceneW = 0, sceneH = 0;
  bool sceneClearPending = false, sceneDrawn = false;
  bool Scaled() const { return s.viewW != s.width || s.viewH != s.height; }
  // Binds where the 3D passes draw: the scaled view's buffers, or the target.
  void Bind3D();
  bool EnsureSceneBuffers();
  void FreeSceneBuffers();
  // The world, shadow depth, sky and effect programs; false (logged once) when the
  // driver rejects them, and the 3D passes then draw nothing.
  bool EnsureWorldPrograms();
  void EnsurePatterns();
  // Every program is built by the time the world's programs and the patterns'
  // bake exist. The driver keeps what its compiler needs (Mesa: the built-in
  // function library, about 6 MB) until it is told that no more shaders come; a
  // later build would only make it again.
  void ReleaseCompilerWhenDone();
};

}  // namespace engine::render
