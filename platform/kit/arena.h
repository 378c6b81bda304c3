#pragma once
// [SECTION] The arena: static box geometry, start markers and spawn zones.
//
// An arena is a list of solid axis-aligned boxes (floor, walls, buildings, cover,
// steps), each with a material name the renderer maps to a colour and pattern.
// Boxes never rotate. Everything that collides (rays, the walker, enemies, the
// navigation grid) uses the arena set as current with Arena::SetCurrent, usually
// by an ArenaHost component in the level scene.
//
// File format (assets/Maps/<name>.json, loaded with Arena::Load("Maps/<name>")):
//   {
//     "$type": "Arena",
//     "name": "Harbour Blocks",
//     "materials": { "brick": {"color": [0.6, 0.33, 0.26]}, ... },      // linear RGB 0..1
//     "boxes": [ {"name": "floor", "center": [x, y, z], "size": [sx, sy, sz],
//                 "material": "ground"}, ... ],                         // size = full extents
//     "playerPositions": [ [x, y, z], ... ],                            // start markers, index = marker
//     number "spawnZones": [ {"position": [x, y, z], "size": [sx, sz]}, ... ]  // index = zone number
//   }
// Units are metres; +Y up. A marker's position is where the player's feet go.
// Limits, each refused with the file and the member named: every box, marker and zone
// lies within kMaxCoordinate (500 m) of the origin on each axis, so the navigation grid
// (one cell per square metre) stays under 1000 x 1000 cells; at most kMaxBoxes boxes,
// kMaxMarkers markers and zones, kMaxMaterials materials; colours 0..1; the boxes
// together cover at most kMaxIndexEntries 4 m map columns.
// A zone is the box the enemy spawner scatters enemies in: its position plus the
// x and z of `size` (the spawner's local scale); its y is above the ground so a
// ray cast straight down finds the floor.
//
// Harbour Blocks (the level's map): 80 x 80 m, four east-west streets at
// z = -30, -10, 10, 30 separated by lines of buildings with alleys, a plaza in the
// middle. Marker p stands in street p % 4 at x = -30 + 12 * (p / 4). Zone z lies in
// the same street halfway between markers z - 4 and z (zones 0-3 at the west end),
// so the zones next to marker p are p and p + 4 (the two the spawner steps past)
// and every other zone centre is at least 17.5 m away.
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "platform/engine/assets.h"
#include "platform/engine/object.h"

namespace kit {

using engine::Vec3;

struct ArenaBox {
  std::string name;
  Vec3 center{0};
  Vec3 halfExtents{0.5f};
  std::string material;
  Vec3 min() const { return center - halfExtents; }
  Vec3 max() const { return center + halfExtents; }
};

struct ArenaMaterial {
  std::string name;
  engine::Color color{0.6f, 0.6f, 0.6f, 1.0f};
};

struct SpawnZone {
  Vec3 position{0};
  float sizeX = 1, sizeZ = 1;
};

class NavGrid;

class ArenaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Arena : public engine::Asset {
 public:
  static constexpr double kMaxCoordinate = 500.0;
  static constexpr size_t kMaxBoxes = 4096;
  static constexpr size_t kMaxMarkers = 256;
  static constexpr size_t kMaxMaterials = 256;
  static constexpr size_t kMaxIndexEntries = 1 << 20;

  Arena();
  ~Arena() override;

  std::string name;
  std::vector<ArenaBox> boxes;
  std::vector<ArenaMaterial> materials;
  std::vector<Vec3> playerPositions;
  std::vector<SpawnZone> spawnZones;

  // Parses a map document (see the format above); throws ArenaError with the file
  // name and the problem. The result is built (index and navigation grid ready).
  static std::shared_ptr<Arena> FromJson(const nlohmann::json& doc, const std::string& file);
  // Loads a packaged map through engine::Assets ("Maps/arena" -> assets/Maps/arena.json).
  // nullptr when the file is absent.
  static std::shared_ptr<Arena> Load(const std::string& resourcePath = "Maps/arena");

  // The arena every kit query uses; nullptr when none is set (then rays hit only
  // bodies and the walker falls to y = 0).
  static const Arena* Current();
  static std::shared_ptr<const Arena> CurrentShared();
  static void SetCurrent(std::shared_ptr<const Arena> arena);

  // Rebuilds the spatial index and the navigation grid after boxes were edited.
  void Build();

  const ArenaMaterial* FindMaterial(const std::string& name) const;
  Vec3 boundsMin() const { return boundsMin_; }
  Vec3 boundsMax() const { return boundsMax_; }
  const NavGrid& nav() const { return *nav_; }

  // Nearest box hit by the ray within maxDistance. `direction` must be unit length.
  // Boxes that contain the origin are ignored (as a ray starting inside a collider).
  bool Raycast(Vec3 origin, Vec3 direction, float maxDistance, float& distance, Vec3& normal,
               int* boxIndex = nullptr) const;
  // Calls fn(index, box) once for every box whose bounds overlap [lo, hi].
  // fn must not query the arena again (the marks that skip repeats are shared).
  template <class F>
  void ForEachBoxIn(Vec3 lo, Vec3 hi, F&& fn) const {
    int x0, z0, x1, z1;
    CellRange(lo, hi, x0, z0, x1, z1);
    auto overlaps = [&](const ArenaBox& box) {
      Vec3 bl = box.center - box.halfExtents, bh = box.center + box.halfExtents;
      return !(bl.x > hi.x || bh.x < lo.x || bl.y > hi.y || bh.y < lo.y || bl.z > hi.z || bh.z < lo.z);
    };
    if (x0 == x1 && z0 == z1) {
      // One column lists each box once: no repeats to skip.
      int c = z0 * cellsX_ + x0;
      for (uint32_t i = cellStart_[c]; i < cellStart_[c + 1]; ++i) {
        uint32_t b = cellBoxes_[i];
        const ArenaBox& box = boxes[b];
        if (overlaps(box)) fn(static_cast<int>(b), box);
      }
      return;
    }
    uint32_t stamp = NextStamp();
    for (int cz = z0; cz <= z1; ++cz)
      for (int cx = x0; cx <= x1; ++cx) {
        int c = cz * cellsX_ + cx;
        for (uint32_t i = cellStart_[c]; i < cellStart_[c + 1]; ++i) {
          uint32_t b = cellBoxes_[i];
          if (stamps_[b] == stamp) continue;
          stamps_[b] = stamp;
          const ArenaBox& box = boxes[b];
          if (overlaps(box)) fn(static_cast<int>(b), box);
        }
      }
  }

 private:
  static constexpr float kColumn = 4.0f;  // the index's column width, metres
  // The column `offset` metres past the index's edge falls in, kept to [0, count - 1]:
  // floor(offset / kColumn) clamped, without a floor call (truncation is the floor
  // once the value is known positive; NaN gives 0).
  static int ColumnOf(float offset, int count) {
    float f = offset / kColumn;
    if (!(f > 0.0f)) return 0;
    if (f >= static_cast<float>(count - 1)) return count - 1;
    return static_cast<int>(f);
  }
  void CellRange(Vec3 lo, Vec3 hi, int& x0, int& z0, int& x1, int& z1) const {
    x0 = ColumnOf(lo.x - boundsMin_.x, cellsX_);
    x1 = ColumnOf(hi.x - boundsMin_.x, cellsX_);
    z0 = ColumnOf(lo.z - boundsMin_.z, cellsZ_);
    z1 = ColumnOf(hi.z - boundsMin_.z, cellsZ_);
  }
  uint32_t NextStamp() const;

  Vec3 boundsMin_{0}, boundsMax_{0};
  int cellsX_ = 1, cellsZ_ = 1;
  std::vector<uint32_t> cellStart_{0, 0};
  std::vector<uint32_t> cellBoxes_;
  mutable std::vector<uint32_t> stamps_;
  mutable uint32_t stamp_ = 0;
  std::unique_ptr<NavGrid> nav_;
};

// Holds the level's arena and makes it current while the object lives.
class ArenaHost : public engine::Component {
 public:
  std::shared_ptr<const Arena> arena;
  void OnCreate() override;
  void OnDestroy() override;
};

// [SECTION] Capsule movement against the arena (the walker and the enemies use it)

struct CapsuleShape {
  float radius = 0.4f;
  float height = 1.8f;
  float stepHeight = 0.45f;  // ledges up to this high are stepped onto
};

struct MoveResult {
  Vec3 feet{0};
  bool grounded = false;
  bool hitWall = false;
  bool hitCeiling = false;
};

// Moves an upright capsule whose bottom is at `feet` by `delta`: slides along walls,
// steps up low ledges when grounded, lands on the highest floor under it and snaps
// down small drops (stairs) when it was grounded and is not rising.
MoveResult MoveCapsule(const Arena* arena, Vec3 feet, Vec3 delta, const CapsuleShape& shape,
                       bool wasGrounded);

// Height of the highest walkable top under a disc of `radius` at `feet`, among
// boxes whose top is at most `feet.y + maxUp`; -infinity when there is none.
float GroundHeight(const Arena* arena, Vec3 feet, float radius, float maxUp);

// Where a spawner puts an enemy in a zone: a random whole-metre offset within half the
// zone's size each way (engine::Random, x then z), dropped onto the ground below.
Vec3 PointInZone(const SpawnZone& zone);

}  // namespace kit
