#pragma once
// [SECTION] The renderer: OpenGL ES 3.0 with `#version 300 es` shaders.
//
// One frame, in this order (the front-end calls them):
//   BeginFrame(w, h)                       clears the target
//   DrawWorld(camera, statics, dyn, inst) sun shadows, lit patterned geometry with fog, then the sky
//   DrawEffects(camera, effects)           additive billboards: flashes, tracers, sparks
//   DrawViewModel(camera, model)           first-person weapon over the world (own depth)
//   overlay() ... Flush2D()                screen-space shapes, text and pictures (UI, HUD)
//   EndFrame()
// Coordinates: world as engine/object.h; 2D in pixels from the top-left corner.
//
// The context must be current and engine::gl::Load must have succeeded before Init.
#include <cstdint>
#include <glm/glm.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/object.h"
#include "platform/engine/render/mesh.h"

namespace engine::render {

class Font;

// Sun, sky and fog. Directions point the way the light travels.
struct Environment {
  Vec3 sunDirection = glm::normalize(Vec3(-0.45f, -0.8f, -0.35f));
  Vec3 sunColor{1.05f, 0.97f, 0.86f};
  Vec3 skyAmbient{0.42f, 0.47f, 0.56f};
  Vec3 groundAmbient{0.26f, 0.24f, 0.21f};
  Vec3 zenithColor{0.26f, 0.45f, 0.72f};
  Vec3 horizonColor{0.72f, 0.78f, 0.84f};
  Vec3 fogColor{0.70f, 0.75f, 0.80f};
  float fogDensity = 0.0085f;  // per metre; 0 turns fog off
  bool shadows = true;
};

struct CameraView {
  Vec3 position{0};
  Quat rotation{1, 0, 0, 0};
  float fovY = 60.0f;  // degrees, vertical
  float nearZ = 0.05f;
  float farZ = 400.0f;
  glm::mat4 View() const;
  glm::mat4 Projection(float aspect) const;
};

// A billboard effect quad. Shapes: a soft round glow, a streak between two points
// (tracers), a four-pointed flash (muzzle).
enum class EffectShape : uint8_t { Glow = 0, Streak = 1, Flash = 2 };
struct EffectBatch {
  struct Item {
    EffectShape shape;
    Vec3 a, b;       // centre (Glow, Flash) or both ends (Streak)
    float size;      // radius, or the streak's half width, in metres
    Color color;     // additive; alpha scales it
    float rotation;  // radians, Flash only
  };
  std::vector<Item> items;
  void Glow(Vec3 c, float r, Color col) { items.push_back({EffectShape::Glow, c, c, r, col, 0}); }
  void Flash(Vec3 c, float r, Color col, float rot) {
    items.push_back({EffectShape::Flash, c, c, r, col, rot});
  }
  void Streak(Vec3 a, Vec3 b, float w, Color col) { items.push_back({EffectShape::Streak, a, b, w, col, 0}); }
  void Clear() { items.clear(); }
};

using TextureId = uint32_t;  // 0 = none

struct Rect2 {
  Vec2 min{0}, max{0};
  Vec2 size() const { return max - min; }
  Vec2 center() const { return (min + max) * 0.5f; }
  bool Contains(Vec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
};

// Screen-space drawing, batched; pixels from the top-left corner.
class Batch2D {
 public:
  // A filled rounded rectangle; `ring` > 0 draws only an outline of that width.
  void Rect(const Rect2& r, Color c, float radius = 0.0f, float ring = 0.0f);
  // A rounded rectangle whose edge fades over `blur` pixels (drop shadows, glows).
  void SoftRect(const Rect2& r, Color c, float radius, float blur);
  // Vertical gradient, top colour to bottom colour.
  void Gradient(const Rect2& r, Color top, Color bottom, float radius = 0.0f);
  // A picture (RGBA texture) with a rounded-corner mask.
  void Image(const Rect2& r, TextureId tex, Vec2 uv0, Vec2 uv1, Color tint, float radius = 0.0f);
  void Circle(Vec2 c, float radius, Color col, float ring = 0.0f);
  void Line(Vec2 a, Vec2 b, float width, Color col);
  // Transparent in the middle, `col` toward the rect's edges (damage vignette).
  // `inner` is where the fade starts (0..1 of the half size).
  void Vignette(const Rect2& r, Color col, float inner);
  // A solid triangle (arrows).
  void Triangle(Vec2 a, Vec2 b, Vec2 c, Color col);
  // One SDF glyph quad from the font atlas; `shadow` draws the blurred drop shadow.
  void Glyph(const Rect2& r, Vec2 uv0, Vec2 uv1, Color col, bool shadow);

  // Clips everything that follows to `r` (intersected with the current clip).
  void PushClip(const Rect2& r);
  void PopClip();

  // --- used by the renderer: four corners per quad (triangles 0 1 2, 0 2 3);
  // quads are cut to `screen` when it is set.
  struct V {
    float pos[2];
    float uv[2];
    float local[2];
    uint8_t color[4];
    float params[4];  // half size x, y, corner radius, ring width
    float mode[2];    // shape mode, edge softness
  };
  struct Cmd {
    TextureId texture;
    Rect2 clip;
    bool clipped;
    uint32_t first, count;  // in vertices
  };
  std::vector<V> vertices;
  std::vector<Cmd> cmds;
  void Clear();
  Vec2 screen{0};

 private:
  void Quad(const Vec2 p[4], const Vec2 uv[4], const Vec2 local[4], Color col, Vec4 params, float mode,
            float soft, TextureId tex);
  Cmd& CurrentCmd(TextureId tex);
  std::vector<Rect2> clips_;
};

// One placed copy of a mesh made with CreateMesh.
struct MeshInstance {
  uint32_t mesh = 0;
  glm::mat4 model{1.0f};  // mesh frame to world
  float flash = 0;        // 0..1: hit flash (reddened and partly self-lit)
};

struct FrameStats {
  int drawCalls = 0;
  int triangles = 0;
};

class Renderer {
 public:
  Renderer();
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Compiles shaders and creates buffers. `error` names what failed.
  bool Init(std::string* error = nullptr);
  bool initialized() const;
  // The context every GL object was made in is gone (a lost WebGL context): forgets
  // them without deleting, so that this renderer, and the meshes and textures others
  // free through it, make no more GL calls on the way out. Deleting them in the
  // context that replaced it would only raise errors there.
  void AbandonContext();
  std::string glVersion() const;

  // Target: the window's framebuffer (default) or an offscreen one of a fixed size.
  // Going back to the window frees the offscreen buffers.
  void UseWindowTarget();
  bool UseOffscreenTarget(int width, int height);

  void BeginFrame(int width, int height);
  int width() const;
  int height() const;
  float aspect() const;

  // The 3D view's size as a share of the target's on each axis (0.25 to 1; 1 by
  // default). Below 1 the world, effects and view model are drawn smaller and
  // scaled up; the 2D pass stays at the target's full size. Takes effect at the
  // next BeginFrame.
  void SetRenderScale(float scale);
  float renderScale() const;

  void SetEnvironment(const Environment& env);
  const Environment& environment() const;
  // The region sun shadows cover (centre and radius in metres).
  void SetShadowVolume(Vec3 center, float radius);

  // Geometry kept on the GPU: the arena (drawn as `staticMeshes`; large meshes are
  // cut into chunks the view culls) and parts drawn as instances.
  uint32_t CreateMesh(const MeshData& data);
  void DestroyMesh(uint32_t id);

  // Static meshes cast shadows from a map drawn once and kept until the static
  // set, the shadow volume or the environment changes; `dynamic` and `instances`
  // are added to it every frame. Everything is culled against the view.
  void DrawWorld(const CameraView& cam, const std::vector<uint32_t>& staticMeshes, const MeshData& dynamic,
                 const std::vector<MeshInstance>& instances = {});
  void DrawEffects(const CameraView& cam, const EffectBatch& fx);
  // Draws `model` (world coordinates) over the world with its own depth and field of view.
  void DrawViewModel(const CameraView& cam, const MeshData& model, const EffectBatch* fx = nullptr);
  void DrawViewModel(const CameraView& cam, const std::vector<MeshInstance>& parts, const EffectBatch* fx);

  Batch2D& overlay();
  void Flush2D();
  void EndFrame();
  // Waits until the GPU has drawn everything submitted (timing runs: without it a
  // frame's cost lands in whichever later call happens to block).
  void FinishFrame();

  // GPU time per frame from timer queries (EXT_disjoint_timer_query on GLES and
  // WebGL2, core timer queries on desktop GL). Off until enabled; frames are timed
  // from BeginFrame to EndFrame.
  bool gpuTimerAvailable() const;
  void EnableGpuTimer(bool on);
  // Milliseconds of the frames whose results arrived since the last call, oldest first.
  std::vector<double> TakeGpuTimes();

  // Textures for the 2D pass.
  TextureId CreateTexture(int w, int h, const uint8_t* rgba, bool smooth = true);
  void UpdateTexture(TextureId id, int w, int h, const uint8_t* rgba);
  void DestroyTexture(TextureId id);
  // The glyph atlas (single channel) the 2D pass samples for text.
  void SetFontAtlas(int w, int h, const uint8_t* alpha);

  // Reads the current target, top row first, RGBA.
  bool ReadPixels(std::vector<uint8_t>& rgba, int& w, int& h);
  bool SavePng(const std::string& path);

  FrameStats stats() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Writes RGBA pixels (top row first) as a PNG file. Returns false on failure.
bool WritePng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba);

}  // namespace engine::render
