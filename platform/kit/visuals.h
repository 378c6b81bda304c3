#pragma once
// [SECTION] Drawing the level: the arena, the enemies, the player's weapon and the
// shot effects, and the combat overlay (crosshair, hit marker, damage vignette).
//
// Visuals only reads the kit's state (Arena::Current, EnemyAI::All, PlayerCamera,
// the weapons' tracer fields and impact events); it never changes a game value
// and never draws random numbers from engine::Random, so a seeded run plays the
// same with or without a window.
//
// Per frame (inside Runtime::onDraw):
//   visuals.DrawScene(rt);            // 3D: arena, enemies, effects, view model
//   visuals.DrawOverlay(rt);          // 2D, under the UI: crosshair, hit marker, vignette
//   uiDrawer.Draw(rt, screen);        // the canvases
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/object.h"
#include "platform/engine/render/renderer.h"
#include "platform/engine/render/sprites.h"
#include "platform/kit/kit.h"

namespace kit {

class Arena;
class PartCache;

// The view model families; each has its own silhouette.
enum class WeaponKind { Pistol, SMG, Shotgun, Rifle, Marksman, LMG };
// From the weapon object's name ("Pistol", "SMG", "Shotgun", "AssaultRifle",
// "MarksmanRifle", "Sniper", "LMG", ...), else guessed from its statistics.
WeaponKind ClassifyWeapon(const std::string& name, const WeaponBehavior& w);
// The weapon model in its own frame (barrel along -Z, origin at the grip), in metres.
void BuildWeaponModel(WeaponKind kind, engine::render::MeshData& out, glm::mat4 xf = glm::mat4(1.0f));
// Where the muzzle sits in the model frame.
Vec3 WeaponMuzzle(WeaponKind kind);
// A side view of the weapon model (barrel to the right), drawn on the CPU with a
// dark outline on a transparent background: the shop's "Weapons/<name>" pictures.
void RenderWeaponPicture(WeaponKind kind, int w, int h, std::vector<uint8_t>& rgba);
// A view over the level's arena with a few figures: the menus' "Menu/Background".
// Renders into the renderer's offscreen target (the caller restores its own);
// false when the arena map is missing.
bool RenderArenaBackdrop(engine::render::Renderer& r, int w, int h, std::vector<uint8_t>& rgba);
// The sprite names of the pictures above, for the catalogue's weapon names: the
// weapon pictures are drawn when first shown; the backdrop now when `backdrop`.
void RegisterGeneratedPictures(engine::render::Renderer& r, engine::render::Sprites& sprites, bool backdrop);
// The sprite name of the menus' backdrop.
inline constexpr char kMenuBackdrop[] = "Menu/Background";
// Draws and registers "Menu/Background" (unless an authored picture exists).
// Renders offscreen: the caller restores its own target.
void MakeMenuBackdrop(engine::render::Renderer& r, engine::render::Sprites& sprites);

class Visuals {
 public:
  explicit Visuals(engine::render::Renderer& renderer);
  ~Visuals();
  Visuals(const Visuals&) = delete;
  Visuals& operator=(const Visuals&) = delete;

  // Draws the 3D view from the player's camera. Returns false (and draws only the
  // sky-coloured clear) when the scene has no player camera, as in the menus.
  bool DrawScene(engine::Runtime& rt);
  // Crosshair (its gap shows the current spread), reload ring, hit marker,
  // damage vignette with the direction of the last hit, scope while aiming the
  // marksman rifle. Only while `hudVisible()` says so (the level's HUD is shown).
  void DrawOverlay(engine::Runtime& rt);

  // Whether the combat overlay should show; by default whenever a live player exists.
  std::function<bool()> hudVisible;

  // Counters for tests and the benchmark.
  int enemiesDrawn() const { return enemiesDrawn_; }
  bool sceneDrawn() const { return sceneDrawn_; }

 private:
  struct Particle {
    Vec3 pos, vel;
    float born, life, size;
    engine::Color color;
    bool gravity;
  };
  struct Decal {
    Vec3 pos, normal;
    float born;
    bool flesh;
  };
  struct Subscription {
    engine::Ref<WeaponBehavior> weapon;
    uint64_t token;
  };
  void EnsureArena();
  void Subscribe(WeaponBehavior& w);
  void SpawnImpact(Vec3 p, Vec3 n, bool flesh);
  void UpdateParticles(float now, float dt);
  void AddEnemies(engine::Runtime& rt, float now, engine::render::EffectBatch& fx);
  void AddViewModel(Player& player, const engine::render::CameraView& cam, float now, float dt,
                    engine::render::EffectBatch& fx);
  void AddPlayerTracers(Player& player, float now, engine::render::EffectBatch& fx);
  float Rand();

  engine::render::Renderer& r_;
  std::shared_ptr<const Arena> arena_;
  engine::Ref<Player> lastPlayer_;
  uint32_t arenaMesh_ = 0;
  std::vector<Subscription> subs_;
  std::vector<Particle> particles_;
  std::vector<Decal> decals_;
  // Enemies and the view model: parts built once, placed as instances each frame.
  std::unique_ptr<PartCache> parts_;
  std::vector<engine::render::MeshInstance> instances_, vmParts_;
  std::vector<uint32_t> statics_;
  engine::render::MeshData dynamic_;
  engine::render::EffectBatch fx_, vmFx_;
  engine::render::CameraView cam_;
  bool haveCam_ = false;
  uint32_t rng_ = 0x9E3779B9u;
  float lastNow_ = 0;
  // View-model motion state.
  float aimBlend_ = 0;
  Vec2 sway_{0};
  Vec2 lastLook_{0};
  bool haveLook_ = false;
  Vec3 muzzleWorld_{0};
  // Overlay state.
  float hitMarkerTime_ = -100;
  float killMarkerTime_ = -100;
  float spreadBloom_ = 0;
  float lastShotSeen_ = -100;
  int deadSeen_ = 0;
  int enemiesDrawn_ = 0;
  bool sceneDrawn_ = false;
  WeaponKind activeKind_ = WeaponKind::Rifle;
};

}  // namespace kit
