/*
 * Turns a map document into checked boxes, markers and zones, then answers ray and box queries and
 * moves capsules against them. FromJson refuses bad input before it calls Build, which derives the
 * bounds, column index and navigation grid that the queries read. Raycast and ForEachBoxIn share
 * one set of visit marks that even const queries write, so two queries on one arena must not run
 * at the same time. MoveCapsule and GroundHeight search through ForEachBoxIn on the arena they are
 * given, while ArenaHost sets and clears the shared current one.
 */
#include "platform/kit/arena.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/engine/file_bytes.h"
#include "platform/engine/random.h"
#include "platform/kit/kit.h"
#include "platform/kit/nav.h"

namespace kit {
namespace {

// A static inside a function is built on first use, so start-up code can reach the slot whatever
// order the files initialise in.
std::shared_ptr<const Arena>& CurrentSlot() {
  static std::shared_ptr<const Arena> current;
  return current;
}

// Three numbers, each within [lo, hi] (checked before they are narrowed to floats).
Vec3 ReadVec3(const nlohmann::json& j, const std::string& what, double lo, double hi) {
  if (!j.is_array() || j.size() != 3) throw ArenaError(what + " must be an array of three numbers");
  Vec3 v;
  for (int i = 0; i < 3; ++i) {
    const auto& e = j[static_cast<size_t>(i)];
    if (!e.is_number()) throw ArenaError(what + " must be an array of three numbers");
    double d = e.get<double>();
    // Written as a negated "inside" test so that NaN, which fails both comparisons, is refused
    // too.
    if (!(d >= lo && d <= hi)) {
      throw ArenaError(what + " must lie within " + engine::NumberText(lo) + " to " + engine::NumberText(hi) +
                       ", got " + engine::NumberText(d));
    }
    v[i] = static_cast<float>(d);
  }
  return v;
}

double ReadNumber(const nlohmann::json& j, const std::string& what, double lo, double hi) {
  if (!j.is_number()) throw ArenaError(what + " must be a number");
  double d = j.get<double>();
  if (!(d >= lo && d <= hi)) {
    throw ArenaError(what + " must lie within " + engine::NumberText(lo) + " to " + engine::NumberText(hi) +
                     ", got " + engine::NumberText(d));
  }
  return d;
}

void CheckCount(const nlohmann::json& list, const char* member, size_t max) {
  if (list.size() > max)
    throw ArenaError("\"" + std::string(member) + "\" has " + std::to_string(list.size()) +
                     " entries; at most " + std::to_string(max) + " are allowed");
}

std::string BoxLabel(size_t i, const ArenaBox& b) {
  std::string what = "box " + std::to_string(i);
  if (!b.name.empty()) what += " (\"" + b.name + "\")";
  return what;
}

void RegisterArenaType() {
  static bool done = false;
  if (done) return;
  done = true;
  engine::Assets::RegisterType("Arena", [](const nlohmann::json& doc, const std::string& file) {
    return std::static_pointer_cast<engine::Asset>(Arena::FromJson(doc, file));
  });
}
// Also at start-up, so Assets::Load<kit::Arena> works without Arena::Load.
const bool kArenaTypeRegistered = (RegisterArenaType(), true);

}  // namespace

// [SECTION] Loading

Arena::Arena() = default;
Arena::~Arena() = default;

// Errors thrown inside the try block lack the file name, and its two handlers add it; the checks
// after the block add it themselves. The json handler covers wrongly typed members, such as a
// number for "name".
std::shared_ptr<Arena> Arena::FromJson(const nlohmann::json& doc, const std::string& file) {
  auto arena = std::make_shared<Arena>();
  try {
    if (!doc.is_object()) throw ArenaError("the map must be a JSON object");
    arena->name = doc.value("name", std::string("arena"));
    if (doc.contains("materials")) {
      const auto& mats = doc["materials"];
      if (!mats.is_object()) throw ArenaError("\"materials\" must be an object");
      CheckCount(mats, "materials", kMaxMaterials);
      for (auto it = mats.begin(); it != mats.end(); ++it) {
        ArenaMaterial m;
        m.name = it.key();
        if (it->contains("color")) {
          Vec3 c = ReadVec3((*it)["color"], "material \"" + m.name + "\" color", 0.0, 1.0);
          m.color = engine::Color(c, 1.0f);
        }
        arena->materials.push_back(std::move(m));
      }
    }
    if (!doc.contains("boxes") || !doc["boxes"].is_array()) throw ArenaError("\"boxes\" must be an array");
    CheckCount(doc["boxes"], "boxes", kMaxBoxes);
    size_t n = 0;
    for (const auto& b : doc["boxes"]) {
      std::string what = "box " + std::to_string(n++);
      if (!b.is_object()) throw ArenaError(what + " must be an object");
      ArenaBox box;
      box.name = b.value("name", std::string());
      if (!box.name.empty()) what += " (\"" + box.name + "\")";
      if (!b.contains("center") || !b.contains("size"))
        throw ArenaError(what + " needs \"center\" and \"size\"");
      box.center = ReadVec3(b["center"], what + " center", -kMaxCoordinate, kMaxCoordinate);
      Vec3 size = ReadVec3(b["size"], what + " size", -2 * kMaxCoordinate, 2 * kMaxCoordinate);
      if (!(size.x > 0 && size.y > 0 && size.z > 0)) throw ArenaError(what + " size must be positive");
      box.halfExtents = size * 0.5f;
      // Centre and size can both be in range while the box still sticks out: a centre at 499 with
      // a half extent of 2 reaches 501 and is refused.
      for (int a = 0; a < 3; ++a)
        if (std::abs(box.center[a]) + box.halfExtents[a] > static_cast<float>(kMaxCoordinate)) {
          throw ArenaError(what + " reaches past " + engine::NumberText(kMaxCoordinate) +
                           " m from the map's origin");
        }
      box.material = b.value("material", std::string("concrete"));
      arena->boxes.push_back(std::move(box));
    }
    if (doc.contains("playerPositions")) {
      if (!doc["playerPositions"].is_array()) throw ArenaError("\"playerPositions\" must be an array");
      CheckCount(doc["playerPositions"], "playerPositions", kMaxMarkers);
      size_t i = 0;
      for (const auto& p : doc["playerPositions"])
        arena->playerPositions.push_back(
            ReadVec3(p, "playerPosition " + std::to_string(i++), -kMaxCoordinate, kMaxCoordinate));
    }
    if (doc.contains("spawnZones")) {
      if (!doc["spawnZones"].is_array()) throw ArenaError("\"spawnZones\" must be an array");
      CheckCount(doc["spawnZones"], "spawnZones", kMaxMarkers);
      size_t i = 0;
      for (const auto& z : doc["spawnZones"]) {
        std::string what = "spawn zone " + std::to_string(i++);
        if (!z.is_object() || !z.contains("position")) throw ArenaError(what + " needs a \"position\"");
        SpawnZone zone;
        zone.position = ReadVec3(z["position"], what + " position", -kMaxCoordinate, kMaxCoordinate);
        if (z.contains("size")) {
          const auto& s = z["size"];
          if (!s.is_array() || s.size() != 2) throw ArenaError(what + " size must be [x, z]");
          zone.sizeX = static_cast<float>(ReadNumber(s[0], what + " size x", 0.0, 2 * kMaxCoordinate));
          zone.sizeZ = static_cast<float>(ReadNumber(s[1], what + " size z", 0.0, 2 * kMaxCoordinate));
        }
        arena->spawnZones.push_back(zone);
      }
    }
  } catch (const ArenaError& e) {
    throw ArenaError(file + ": " + e.what());
  } catch (const nlohmann::json::exception& e) {
    throw ArenaError(file + ": " + e.what());
  }
  if (arena->boxes.empty()) throw ArenaError(file + ": the map has no boxes");
  // The spatial index lists each box in every 4 m column it covers: many large boxes
  // would make it huge even within the extent.
  Vec3 lo(std::numeric_limits<float>::max()), hi(-std::numeric_limits<float>::max());
  for (auto& b : arena->boxes) {
    lo = glm::min(lo, b.min());
    hi = glm::max(hi, b.max());
  }
  size_t entries = 0;
  for (size_t i = 0; i < arena->boxes.size(); ++i) {
    const ArenaBox& b = arena->boxes[i];
    // Counts the columns touched along one axis, both ends included. With the lowest edge at 0, a
    // box from 3 to 9 m runs from column 0 to column 2, which makes 3.
    auto columns = [&](int axis) {
      auto first = static_cast<size_t>(std::floor((b.min()[axis] - lo[axis]) / kColumn));
      auto last = static_cast<size_t>(std::floor((b.max()[axis] - lo[axis]) / kColumn));
      return last - first + 1;
    };
    // Checked after each box so the error can name the one that crosses the limit. A box 1000 m
    // square counts 251 x 251 = 63001 entries, so the 17th of them is refused.
    entries += columns(0) * columns(2);
    if (entries > kMaxIndexEntries)
      throw ArenaError(file + ": " + BoxLabel(i, b) + ": the boxes up to here cover " +
                       std::to_string(entries) + " map columns of 4 m; at most " +
                       std::to_string(kMaxIndexEntries) + " are allowed");
  }
  arena->Build();
  return arena;
}

std::shared_ptr<Arena> Arena::Load(const std::string& resourcePath) {
  RegisterArenaType();
  return engine::Assets::Load<Arena>(resourcePath);
}

const Arena* Arena::Current() {
  return CurrentSlot().get();
}
std::shared_ptr<const Arena> Arena::CurrentShared() {
  return CurrentSlot();
}
void Arena::SetCurrent(std::shared_ptr<const Arena> arena) {
  CurrentSlot() = std::move(arena);
}

// The pointer refers into `materials` and is good until that vector changes. A box may name a
// material the map does not list, so expect nullptr.
const ArenaMaterial* Arena::FindMaterial(const std::string& n) const {
  for (auto& m : materials)
    if (m.name == n) return &m;
  return nullptr;
}

// [SECTION] Spatial index: a uniform grid of 4 m columns over x/z, boxes listed in
// every column they overlap. Queries visit columns and skip repeats with a stamp.

void Arena::Build() {
  boundsMin_ = Vec3(std::numeric_limits<float>::max());
  boundsMax_ = Vec3(-std::numeric_limits<float>::max());
  for (auto& b : boxes) {
    boundsMin_ = glm::min(boundsMin_, b.min());
    boundsMax_ = glm::max(boundsMax_, b.max());
  }
  // An 80 m wide map gives 20 columns. A box ending exactly on the far edge would compute as
  // column 20, one past the last, and ColumnOf clamps it to 19.
  cellsX_ = std::max(1, static_cast<int>(std::ceil((boundsMax_.x - boundsMin_.x) / kColumn)));
  cellsZ_ = std::max(1, static_cast<int>(std::ceil((boundsMax_.z - boundsMin_.z) / kColumn)));
  std::vector<std::vector<uint32_t>> cells(static_cast<size_t>(cellsX_ * cellsZ_));
  for (uint32_t i = 0; i < boxes.size(); ++i) {
    int x0, z0, x1, z1;
    CellRange(boxes[i].min(), boxes[i].max(), x0, z0, x1, z1);
    for (int cz = z0; cz <= z1; ++cz)
      for (int cx = x0; cx <= x1; ++cx) cells[static_cast<size_t>(cz * cellsX_ + cx)].push_back(i);
  }
  // Flattens the per-column lists into one array plus start offsets. Lists of 2, 0 and 3 boxes
  // give the starts 0, 2, 2, 5; the extra last entry lets a query read any column's end as
  // cellStart_[c + 1].
  cellStart_.assign(cells.size() + 1, 0);
  cellBoxes_.clear();
  for (size_t c = 0; c < cells.size(); ++c) {
    cellStart_[c] = static_cast<uint32_t>(cellBoxes_.size());
    cellBoxes_.insert(cellBoxes_.end(), cells[c].begin(), cells[c].end());
  }
  cellStart_[cells.size()] = static_cast<uint32_t>(cellBoxes_.size());
  stamps_.assign(boxes.size(), 0);
  stamp_ = 0;
  // Made last, from an arena whose bounds and index are complete. The previous grid is destroyed
  // here, so references taken earlier from nav() end with it.
  nav_ = std::make_unique<NavGrid>();
  nav_->Build(*this);
}

uint32_t Arena::NextStamp() const {
  // A new number makes the old marks stale without clearing the array. When the 32-bit counter
  // wraps to 0, marks from the earlier round could match again, so they are wiped and counting
  // restarts at 1.
  if (++stamp_ == 0) {
    std::fill(stamps_.begin(), stamps_.end(), 0);
    stamp_ = 1;
  }
  return stamp_;
}

// [SECTION] Ray against boxes: 2D walk over the columns the ray crosses (x/z),
// slab test for each box, stop once the nearest hit lies before the next column.

namespace {
// Slab test. Returns the entry distance in [0, maxT] or -1; `axis` and `sign` give the face.
inline float SlabHit(const Vec3& o, const Vec3& inv, const Vec3& lo, const Vec3& hi, float maxT, int& axis,
                     float& sign) {
  // tmin and tmax bound the stretch of ray inside the slabs seen so far. From x = 0 along +x, a
  // box from 5 to 7 is entered at 5 with normal -x. From x = 10 along -x the values come out as 5
  // and 3, are swapped, and the entry is 3 with normal +x.
  float tmin = 0.0f, tmax = maxT;
  int enterAxis = -1;
  float enterSign = 0;
  for (int a = 0; a < 3; ++a) {
    // The ray runs parallel to these two faces. With the origin on a face, multiplying would give
    // 0 times infinity, which is NaN, so the origin's place between the faces is tested instead.
    if (std::isinf(inv[a])) {
      if (o[a] < lo[a] || o[a] > hi[a]) return -1.0f;
      continue;
    }
    float t1 = (lo[a] - o[a]) * inv[a];
    float t2 = (hi[a] - o[a]) * inv[a];
    float s = -1.0f;  // entering through the low face: normal points to -axis
    if (t1 > t2) {
      std::swap(t1, t2);
      s = 1.0f;
    }
    if (t1 > tmin) {
      tmin = t1;
      enterAxis = a;
      enterSign = s;
    }
    if (t2 < tmax) tmax = t2;
    if (tmin > tmax) return -1.0f;
  }
  if (enterAxis < 0) return -1.0f;  // origin inside the box: ignored
  axis = enterAxis;
  sign = enterSign;
  return tmin;
}
}  // namespace

// The outputs are written only on a hit. The limit is exclusive: a face exactly maxDistance away
// is not reported, since a hit must be nearer than `best`, which starts there.
bool Arena::Raycast(Vec3 o, Vec3 d, float maxDistance, float& distance, Vec3& normal, int* boxIndex) const {
  if (boxes.empty() || !(maxDistance > 0)) return false;
  Vec3 inv(d.x != 0 ? 1.0f / d.x : std::numeric_limits<float>::infinity(),
           d.y != 0 ? 1.0f / d.y : std::numeric_limits<float>::infinity(),
           d.z != 0 ? 1.0f / d.z : std::numeric_limits<float>::infinity());
  // Clip the ray to the arena's bounds in x/z so the column walk starts inside.
  float t0 = 0.0f, t1 = maxDistance;
  for (int a : {0, 2}) {
    if (std::isinf(inv[a])) {
      if (o[a] < boundsMin_[a] || o[a] > boundsMax_[a]) return false;
      continue;
    }
    float ta = (boundsMin_[a] - o[a]) * inv[a], tb = (boundsMax_[a] - o[a]) * inv[a];
    if (ta > tb) std::swap(ta, tb);
    t0 = std::max(t0, ta);
    t1 = std::min(t1, tb);
    if (t0 > t1) return false;
  }
  float best = maxDistance;
  int bestBox = -1, bestAxis = 1;
  float bestSign = 1;
  uint32_t stamp = NextStamp();

  Vec3 start = o + d * t0;
  int cx = ColumnOf(start.x - boundsMin_.x, cellsX_);
  int cz = ColumnOf(start.z - boundsMin_.z, cellsZ_);
  int stepX = d.x > 0 ? 1 : -1, stepZ = d.z > 0 ? 1 : -1;
  float nextX = std::numeric_limits<float>::infinity(), nextZ = std::numeric_limits<float>::infinity();
  float dtX = std::numeric_limits<float>::infinity(), dtZ = std::numeric_limits<float>::infinity();
  // nextX is measured from the ray's origin, not from `start`, so it compares directly with `best`
  // and t1. With the bounds at 0, an origin at x = 1 and d.x = 0.5, the next border is at 4: nextX
  // is 6, and each further column adds dtX = 8.
  if (!std::isinf(inv.x)) {
    float edge = boundsMin_.x + static_cast<float>(cx + (stepX > 0 ? 1 : 0)) * kColumn;
    nextX = (edge - o.x) * inv.x;
    dtX = kColumn * std::abs(inv.x);
  }
  if (!std::isinf(inv.z)) {
    float edge = boundsMin_.z + static_cast<float>(cz + (stepZ > 0 ? 1 : 0)) * kColumn;
    nextZ = (edge - o.z) * inv.z;
    dtZ = kColumn * std::abs(inv.z);
  }
  for (;;) {
    int c = cz * cellsX_ + cx;
    for (uint32_t i = cellStart_[c]; i < cellStart_[c + 1]; ++i) {
      uint32_t b = cellBoxes_[i];
      if (stamps_[b] == stamp) continue;
      stamps_[b] = stamp;
      const ArenaBox& box = boxes[b];
      int axis;
      float sign;
      float t = SlabHit(o, inv, box.center - box.halfExtents, box.center + box.halfExtents, best, axis, sign);
      if (t >= 0.0f && t < best) {
        best = t;
        bestBox = static_cast<int>(b);
        bestAxis = axis;
        bestSign = sign;
      }
    }
    float cellExit = std::min(nextX, nextZ);
    // A box not met yet begins beyond this column's exit, so once the exit is at or past the best
    // hit nothing nearer remains. A vertical ray has an infinite exit and stops after its one
    // column.
    if (cellExit >= best || cellExit > t1) break;
    if (nextX < nextZ) {
      cx += stepX;
      nextX += dtX;
      if (cx < 0 || cx >= cellsX_) break;
    } else {
      cz += stepZ;
      nextZ += dtZ;
      if (cz < 0 || cz >= cellsZ_) break;
    }
  }
  if (bestBox < 0) return false;
  distance = best;
  normal = Vec3(0);
  normal[bestAxis] = bestSign;
  if (boxIndex) *boxIndex = bestBox;
  return true;
}

// [SECTION] ArenaHost

void ArenaHost::OnCreate() {
  if (arena) Arena::SetCurrent(arena);
}

void ArenaHost::OnDestroy() {
  // Clears the slot only if it still holds this host's arena, so a host that took over before this
  // one was destroyed keeps its own.
  if (arena && Arena::Current() == arena.get()) Arena::SetCurrent(nullptr);
}

// [SECTION] Capsule movement

namespace {

// Distance from (x, z) to the box's footprint, and the push direction out of it.
inline float FootprintDistance(const ArenaBox& b, float x, float z, float& nx, float& nz) {
  float lx = b.center.x - b.halfExtents.x, hx = b.center.x + b.halfExtents.x;
  float lz = b.center.z - b.halfExtents.z, hz = b.center.z + b.halfExtents.z;
  float px = std::clamp(x, lx, hx), pz = std::clamp(z, lz, hz);
  float dx = x - px, dz = z - pz;
  float d2 = dx * dx + dz * dz;
  if (d2 > 1e-12f) {
    float d = std::sqrt(d2);
    nx = dx / d;
    nz = dz / d;
    return d;
  }
  // Centre inside the footprint: leave through the nearest side.
  float toL = x - lx, toH = hx - x, toLz = z - lz, toHz = hz - z;
  // The depth is returned as a negative distance, so radius minus distance clears it too. With a
  // footprint from 0 to 4 on both axes and a centre at (1, 2), the result is -1 toward -x, and a
  // radius of 0.4 is pushed 1.4 to x = -0.4.
  float m = std::min({toL, toH, toLz, toHz});
  nx = nz = 0;
  if (m == toL)
    nx = -1;
  else if (m == toH)
    nx = 1;
  else if (m == toLz)
    nz = -1;
  else
    nz = 1;
  return -m;
}

// Pushes the capsule out of every box that stands in its way (taller than a step
// above the feet, below its head). Low ledges are collected as step candidates.
bool ResolveWalls(const Arena& arena, Vec3& p, const CapsuleShape& s, bool canStep, float& stepTo) {
  bool hit = false;
  // Leaving one box can push the capsule into another, as in a corner, so the scan repeats until a
  // pass moves nothing. The limit ends it where a gap is too narrow to fit.
  for (int iter = 0; iter < 3; ++iter) {
    bool any = false;
    Vec3 lo(p.x - s.radius, p.y + 0.02f, p.z - s.radius),
        hi(p.x + s.radius, p.y + s.height - 0.02f, p.z + s.radius);
    arena.ForEachBoxIn(lo, hi, [&](int, const ArenaBox& b) {
      float top = b.center.y + b.halfExtents.y, bottom = b.center.y - b.halfExtents.y;
      // The 0.02 m margins keep the floor underfoot and a ceiling at head height from acting as
      // walls.
      if (top <= p.y + 0.02f || bottom >= p.y + s.height - 0.02f) return;
      float nx, nz;
      float d = FootprintDistance(b, p.x, p.z, nx, nz);
      if (d >= s.radius) return;
      // With feet at 0 and stepHeight 0.45, a top at 0.4 is recorded as a step and a top at 1
      // pushes. The highest ledge wins, and the caller decides whether to climb it.
      if (canStep && top <= p.y + s.stepHeight) {
        stepTo = std::max(stepTo, top);
        return;
      }
      float push = s.radius - d;
      p.x += nx * push;
      p.z += nz * push;
      any = hit = true;
    });
    if (!any) break;
  }
  return hit;
}

}  // namespace

float GroundHeight(const Arena* arena, Vec3 feet, float radius, float maxUp) {
  float best = -std::numeric_limits<float>::infinity();
  if (!arena) return best;
  float r = radius * 0.85f;  // a capsule resting against a wall does not stand on it
  Vec3 lo(feet.x - r, -1e6f, feet.z - r), hi(feet.x + r, feet.y + maxUp, feet.z + r);
  arena->ForEachBoxIn(lo, hi, [&](int, const ArenaBox& b) {
    float top = b.center.y + b.halfExtents.y;
    if (top > feet.y + maxUp || top <= best) return;
    float nx, nz;
    if (FootprintDistance(b, feet.x, feet.z, nx, nz) < r) best = top;
  });
  return best;
}

// The sideways move is finished first, and the vertical one is made at the x and z it ended on, so
// floor and ceiling are those of the final spot. `wasGrounded` permits both climbing ledges and
// snapping down.
MoveResult MoveCapsule(const Arena* arena, Vec3 feet, Vec3 delta, const CapsuleShape& s, bool wasGrounded) {
  MoveResult r;
  if (!arena) {
    // No arena: an endless floor at y = 0.
    Vec3 p = feet + delta;
    if (p.y <= 0.0f) {
      p.y = 0.0f;
      r.grounded = true;
    }
    r.feet = p;
    return r;
  }
  Vec3 p = feet;
  // Horizontal, in steps no longer than half the radius so nothing thin is skipped.
  Vec3 horiz(delta.x, 0, delta.z);
  // With the default radius of 0.4 a piece is at most 0.2 m, so a 0.5 m move becomes 3 pieces. One
  // piece runs even without sideways motion, so a capsule overlapping a wall is still pushed out.
  float len = glm::length(horiz);
  int steps = std::max(1, static_cast<int>(std::ceil(len / (s.radius * 0.5f))));
  Vec3 step = horiz / static_cast<float>(steps);
  for (int i = 0; i < steps; ++i) {
    p += step;
    float stepTo = -std::numeric_limits<float>::infinity();
    r.hitWall |= ResolveWalls(*arena, p, s, wasGrounded, stepTo);
    if (stepTo > p.y) {
      // Step up only with head room above the ledge.
      bool blocked = false;
      // Tests the space the capsule would fill on the ledge. Only boxes whose underside lies above
      // the ledge count, so the ledge does not block its own climb.
      Vec3 lo(p.x - s.radius, stepTo + 0.02f, p.z - s.radius),
          hi(p.x + s.radius, stepTo + s.height, p.z + s.radius);
      arena->ForEachBoxIn(lo, hi, [&](int, const ArenaBox& b) {
        float nx, nz;
        if (b.center.y - b.halfExtents.y > stepTo + 0.02f &&
            FootprintDistance(b, p.x, p.z, nx, nz) < s.radius)
          blocked = true;
      });
      if (!blocked) p.y = stepTo;
    }
  }
  // Vertical.
  float oldY = p.y;
  p.y += delta.y;
  if (delta.y > 0) {
    // Searches the band the head sweeps, so a thin ceiling is not jumped past. Rising 0.3 from
    // feet at 0 with height 1.8, an underside at 2.0 stops the feet at 0.2.
    float headOld = oldY + s.height, headNew = p.y + s.height;
    Vec3 lo(p.x - s.radius, headOld, p.z - s.radius), hi(p.x + s.radius, headNew, p.z + s.radius);
    float ceiling = std::numeric_limits<float>::infinity();
    arena->ForEachBoxIn(lo, hi, [&](int, const ArenaBox& b) {
      float bottom = b.center.y - b.halfExtents.y;
      float nx, nz;
      if (bottom >= headOld - 0.01f && FootprintDistance(b, p.x, p.z, nx, nz) < s.radius * 0.85f)
        ceiling = std::min(ceiling, bottom);
    });
    if (headNew > ceiling) {
      p.y = ceiling - s.height;
      r.hitCeiling = true;
    }
  }
  // Looks down from the higher of the old and new heights. In a fall from 1 to -2 past a floor at
  // 0, a search from -2 would miss the floor; from 1 it is found and the feet land on it.
  float ground = GroundHeight(arena, Vec3(p.x, std::max(p.y, oldY), p.z), s.radius, 0.02f);
  if (p.y <= ground) {
    p.y = ground;
    r.grounded = true;
  } else if (wasGrounded && delta.y <= 0 && p.y - ground <= s.stepHeight + 0.05f) {
    // With stepHeight 0.45 a drop of up to 0.5 m is followed down, and a deeper one leaves the
    // capsule airborne. The delta.y test keeps a jump from being pulled back.
    p.y = ground;  // walking down a step
    r.grounded = true;
  }
  r.feet = p;
  return r;
}

Vec3 PointInZone(const SpawnZone& z) {
  // The casts drop fractions: a size of 5 gives bounds of -2 and 2, and a size below 2 gives 0.
  int kx = static_cast<int>(z.sizeX / 2), kz = static_cast<int>(z.sizeZ / 2);
  Vec3 p = z.position + Vec3(static_cast<float>(engine::Random::Range(-kx, kx)), 0,
                             static_cast<float>(engine::Random::Range(-kz, kz)));
  RaycastHit hit;
  // When nothing is hit within 1000 m, the point stays at the zone's own height.
  if (Physics::Raycast(p, Vec3(0, -1, 0), 1000.0f, hit)) p = hit.point;
  return p;
}

}  // namespace kit
