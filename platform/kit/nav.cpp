#include "platform/kit/nav.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/engine/random.h"
#include "platform/engine/runtime.h"
#include "platform/kit/arena.h"
#include "platform/kit/kit.h"

namespace kit {
namespace {
// Neighbour order: 4 straight, then 4 diagonal.
constexpr int kDX[8] = {1, -1, 0, 0, 1, -1, 1, -1};
constexpr int kDZ[8] = {0, 0, 1, -1, 1, 1, -1, -1};
constexpr float kMaxStandHeight = 2.5f;  // rooftops and wall tops are not part of the map
}  // namespace

// [SECTION] Grid

void NavGrid::Build(const Arena& arena) {
  Vec3 lo = arena.boundsMin(), hi = arena.boundsMax();
  originX_ = std::floor(lo.x);
  originZ_ = std::floor(lo.z);
  width_ = std::max(1, static_cast<int>(std::ceil(hi.x - originX_)));
  depth_ = std::max(1, static_cast<int>(std::ceil(hi.z - originZ_)));
  size_t n = static_cast<size_t>(width_) * static_cast<size_t>(depth_);
  walkable_.assign(n, 0);
  ground_.assign(n, 0.0f);
  // Each box visits the cells whose centres it can touch rather than each cell asking
  // the arena's index: the tests are those the index's queries make (the box's bounds
  // against the query box, then the query's own checks), so the result is the same.
  auto centreX = [&](int x) { return originX_ + (static_cast<float>(x) + 0.5f) * kCell; };
  auto centreZ = [&](int z) { return originZ_ + (static_cast<float>(z) + 0.5f) * kCell; };
  // Cells whose centres may lie within `reach` of [lo, hi] on one axis, a cell to spare.
  auto span = [](float lo, float hi, float origin, float reach, int count, int& first, int& last) {
    first = std::max(0, static_cast<int>(std::floor((lo - reach - origin) / kCell)) - 1);
    last = std::min(count - 1, static_cast<int>(std::floor((hi + reach - origin) / kCell)) + 1);
  };
  // Ground: the highest top right under the centre (a query of +-0.01 m around it).
  std::vector<float> top(n, -std::numeric_limits<float>::infinity());
  for (const ArenaBox& b : arena.boxes) {
    Vec3 bl = b.center - b.halfExtents, bh = b.center + b.halfExtents;
    if (bl.y > 1e6f || bh.y < -1e6f) continue;
    float t = b.center.y + b.halfExtents.y;
    int x0, x1, z0, z1;
    span(bl.x, bh.x, originX_, 0.01f, width_, x0, x1);
    span(bl.z, bh.z, originZ_, 0.01f, depth_, z0, z1);
    for (int z = z0; z <= z1; ++z) {
      float cz = centreZ(z);
      if (bl.z > cz + 0.01f || bh.z < cz - 0.01f) continue;
      for (int x = x0; x <= x1; ++x) {
        float cx = centreX(x);
        if (bl.x > cx + 0.01f || bh.x < cx - 0.01f) continue;
        float& g = top[static_cast<size_t>(z * width_ + x)];
        g = std::max(g, t);
      }
    }
  }
  std::vector<uint8_t> standing(n, 0);  // ground to stand on, not yet found blocked
  for (size_t i = 0; i < n; ++i) {
    float g = top[i];
    if (!std::isfinite(g) || g > kMaxStandHeight) continue;
    ground_[i] = g;
    standing[i] = 1;
  }
  // Standing room: nothing taller than a step within the radius, below head height
  // (a query of the radius around the centre, from a step above the ground to the head).
  for (const ArenaBox& b : arena.boxes) {
    Vec3 bl = b.center - b.halfExtents, bh = b.center + b.halfExtents;
    float bTop = b.center.y + b.halfExtents.y, bottom = b.center.y - b.halfExtents.y;
    int x0, x1, z0, z1;
    span(bl.x, bh.x, originX_, agentRadius, width_, x0, x1);
    span(bl.z, bh.z, originZ_, agentRadius, depth_, z0, z1);
    for (int z = z0; z <= z1; ++z) {
      float cz = centreZ(z);
      if (bl.z > cz + agentRadius || bh.z < cz - agentRadius) continue;
      for (int x = x0; x <= x1; ++x) {
        size_t i = static_cast<size_t>(z * width_ + x);
        if (!standing[i]) continue;
        float cx = centreX(x);
        float g = ground_[i];
        if (bl.x > cx + agentRadius || bh.x < cx - agentRadius || bl.y > g + agentHeight ||
            bh.y < g + stepHeight)
          continue;
        if (bTop <= g + stepHeight || bottom >= g + agentHeight) continue;
        float px = std::clamp(cx, b.center.x - b.halfExtents.x, b.center.x + b.halfExtents.x);
        float pz = std::clamp(cz, b.center.z - b.halfExtents.z, b.center.z + b.halfExtents.z);
        float dx = cx - px, dz = cz - pz;
        if (dx * dx + dz * dz < agentRadius * agentRadius) standing[i] = 0;
      }
    }
  }
  for (size_t i = 0; i < n; ++i) walkable_[i] = standing[i];
  // Links between neighbours: first the four straight ones of every cell (the
  // neighbour open and within a step), then the diagonals of open cells.
  auto& mask = links_;
  mask.assign(n, 0);
  auto stepOk = [&](int a, int b) {
    return std::abs(ground_[static_cast<size_t>(a)] - ground_[static_cast<size_t>(b)]) <= stepHeight + 0.01f;
  };
  std::vector<uint8_t> straight(n, 0);
  for (int z = 0; z < depth_; ++z)
    for (int x = 0; x < width_; ++x) {
      int c = z * width_ + x;
      uint8_t m = 0;
      for (int k = 0; k < 4; ++k) {
        int nb = Index(x + kDX[k], z + kDZ[k]);
        if (nb >= 0 && walkable_[static_cast<size_t>(nb)] && stepOk(c, nb))
          m = static_cast<uint8_t>(m | (1u << k));
      }
      straight[static_cast<size_t>(c)] = m;
    }
  for (int c = 0; c < static_cast<int>(n); ++c) {
    if (!walkable_[static_cast<size_t>(c)]) continue;
    uint32_t m = straight[static_cast<size_t>(c)];
    for (int k = 4; k < 8; ++k) {
      // No corner cutting: both straight neighbours (x and z) must be linked to this
      // cell and to the diagonal one.
      int sx = kDX[k] > 0 ? 0 : 1, sz = kDZ[k] > 0 ? 2 : 3;
      if (!((m >> sx) & 1u) || !((m >> sz) & 1u)) continue;
      int ax = c + kDX[k], bz = c + kDZ[k] * width_, nb = ax + kDZ[k] * width_;
      if (walkable_[static_cast<size_t>(nb)] && stepOk(c, nb) &&
          ((straight[static_cast<size_t>(ax)] >> sz) & 1u) &&
          ((straight[static_cast<size_t>(bz)] >> sx) & 1u))
        m |= 1u << k;
    }
    mask[static_cast<size_t>(c)] = static_cast<uint8_t>(m);
  }
  // Keep only the largest connected region: tops of crates and other pockets that
  // nobody can walk to would only mislead the agents.
  std::vector<int32_t> region(n, -1);
  std::vector<int> sizes;
  std::vector<int> stack;
  for (int c = 0; c < static_cast<int>(n); ++c) {
    if (!walkable_[static_cast<size_t>(c)] || region[static_cast<size_t>(c)] >= 0) continue;
    int id = static_cast<int>(sizes.size());
    int count = 0;
    stack.push_back(c);
    region[static_cast<size_t>(c)] = id;
    while (!stack.empty()) {
      int cur = stack.back();
      stack.pop_back();
      ++count;
      uint8_t m = mask[static_cast<size_t>(cur)];
      for (int k = 0; k < 8; ++k) {
        if (!(m & (1u << k))) continue;
        int nb = cur + kDZ[k] * width_ + kDX[k];
        if (region[static_cast<size_t>(nb)] < 0) {
          region[static_cast<size_t>(nb)] = id;
          stack.push_back(nb);
        }
      }
    }
    sizes.push_back(count);
  }
  if (!sizes.empty()) {
    int keep = static_cast<int>(std::max_element(sizes.begin(), sizes.end()) - sizes.begin());
    for (size_t c = 0; c < n; ++c)
      if (walkable_[c] && region[c] != keep) {
        walkable_[c] = 0;
        mask[c] = 0;
      }
  }
}

int NavGrid::CellAt(Vec3 p) const {
  float fx = (p.x - originX_) / kCell, fz = (p.z - originZ_) / kCell;
  // Inside the grid the floor is the truncation; outside (or NaN) there is no cell.
  if (!(fx >= 0.0f && fz >= 0.0f && fx < static_cast<float>(width_) && fz < static_cast<float>(depth_)))
    return -1;
  return static_cast<int>(fz) * width_ + static_cast<int>(fx);
}

Vec3 NavGrid::Center(int cell) const {
  int x = CellX(cell), z = CellZ(cell);
  return Vec3(originX_ + (static_cast<float>(x) + 0.5f) * kCell, ground_[static_cast<size_t>(cell)],
              originZ_ + (static_cast<float>(z) + 0.5f) * kCell);
}

int NavGrid::NearestWalkable(Vec3 p, int rings) const {
  int c = CellAt(p);
  if (Walkable(c)) return c;
  int cx = static_cast<int>(std::floor((p.x - originX_) / kCell));
  int cz = static_cast<int>(std::floor((p.z - originZ_) / kCell));
  int best = -1;
  float bestD = std::numeric_limits<float>::max();
  for (int r = 1; r <= rings; ++r) {
    for (int dz = -r; dz <= r; ++dz)
      for (int dx = -r; dx <= r; ++dx) {
        if (std::max(std::abs(dx), std::abs(dz)) != r) continue;
        int i = Index(cx + dx, cz + dz);
        if (!Walkable(i)) continue;
        Vec3 q = Center(i);
        float d = (q.x - p.x) * (q.x - p.x) + (q.z - p.z) * (q.z - p.z) + std::abs(q.y - p.y) * 4.0f;
        if (d < bestD) {
          bestD = d;
          best = i;
        }
      }
    if (best >= 0) return best;
  }
  return -1;
}

bool NavGrid::Linked(int from, int to) const {
  if (!Walkable(from) || !Walkable(to)) return false;
  int dx = CellX(to) - CellX(from), dz = CellZ(to) - CellZ(from);
  const auto& mask = links_;
  for (int k = 0; k < 8; ++k)
    if (kDX[k] == dx && kDZ[k] == dz) return (mask[static_cast<size_t>(from)] >> k) & 1u;
  return false;
}

bool NavGrid::StraightWalkable(Vec3 a, Vec3 b) const {
  int prev = CellAt(a);
  if (!Walkable(prev)) prev = NearestWalkable(a, 1);
  if (prev < 0) return false;
  Vec3 d(b.x - a.x, 0, b.z - a.z);
  float len = std::sqrt(d.x * d.x + d.z * d.z);
  int samples = std::max(1, static_cast<int>(std::ceil(len / (kCell * 0.4f))));
  for (int i = 1; i <= samples; ++i) {
    float t = static_cast<float>(i) / static_cast<float>(samples);
    int c = CellAt(Vec3(a.x + d.x * t, 0, a.z + d.z * t));
    if (c == prev) continue;
    if (!Walkable(c)) return false;
    if (!Linked(prev, c)) {
      // The line passed a corner between two diagonal cells: accept it when both
      // straight neighbours are open (Linked tests that for diagonals).
      return false;
    }
    prev = c;
  }
  return true;
}

int NavGrid::ReachableCount(int cell) const {
  if (!Walkable(cell)) return 0;
  FlowField f;
  f.Compute(*this, cell);
  int n = 0;
  for (int c = 0; c < cellCount(); ++c) n += f.Reached(c);
  return n;
}

// [SECTION] Distance field (Dial's algorithm: integer costs, circular buckets)

void FlowField::Compute(const NavGrid& grid, int goal, const std::vector<int>* targets, uint32_t margin) {
  size_t n = static_cast<size_t>(grid.cellCount());
  // Every byte set: kUnreached and -1.
  static_assert(kUnreached == 0xFFFFFFFFu);
  dist_.resize(n);
  next_.resize(n);
  std::memset(dist_.data(), 0xFF, n * sizeof(uint32_t));
  std::memset(next_.data(), 0xFF, n * sizeof(int32_t));
  goal_ = goal;
  searching_ = false;
  if (!grid.Walkable(goal)) return;
  if (buckets_.size() != kBuckets) buckets_.assign(kBuckets, {});
  for (size_t& size : bucketSize_) size = 0;
  // Targets still to settle; once none is left the search runs `margin` further.
  wantedLeft_ = 0;
  limit_ = kUnreached;
  margin_ = margin;
  if (targets) {
    wanted_.assign(n, 0);
    for (int t : *targets)
      if (grid.Walkable(t) && !wanted_[static_cast<size_t>(t)]) {
        wanted_[static_cast<size_t>(t)] = 1;
        ++wantedLeft_;
      }
    if (wantedLeft_ == 0) limit_ = margin;
  }
  links_ = grid.links_;
  width_ = grid.width();
  dist_[static_cast<size_t>(goal)] = 0;
  if (buckets_[0].empty()) buckets_[0].resize(1);
  buckets_[0][0] = goal;
  bucketSize_[0] = 1;
  queued_ = 1;
  nextBucket_ = 0;
  searching_ = true;
}

void FlowField::SearchOn(int cell) const {
  for (;;) {
    if (queued_ == 0 || nextBucket_ > limit_) {
      searching_ = false;
      return;
    }
    ExpandBucket();
    uint32_t v = dist_[static_cast<size_t>(cell)];
    if (v != kUnreached && v < nextBucket_ + kMinCost) return;
  }
}

void FlowField::ExpandBucket() const {
  const uint32_t d = nextBucket_;
  const uint32_t slot = d % kBuckets;
  // Straight steps cost 10, diagonal ones 14: each lands in one bucket ahead. A cell
  // adds at most four entries to each; room is made before the loop so the entries
  // go in without a check each (the buckets keep their storage between searches).
  const uint32_t slotS = (slot + 10) % kBuckets, slotD = (slot + 14) % kBuckets;
  const size_t count = bucketSize_[slot];
  for (uint32_t s : {slotS, slotD}) {
    size_t need = bucketSize_[s] + 4 * count;
    if (buckets_[s].size() < need) buckets_[s].resize(std::max(need, 2 * buckets_[s].size()));
  }
  const int32_t* bucket = buckets_[slot].data();
  int32_t* const straightStart = buckets_[slotS].data();
  int32_t* const diagonalStart = buckets_[slotD].data();
  int32_t* straight = straightStart + bucketSize_[slotS];
  int32_t* diagonal = diagonalStart + bucketSize_[slotD];
  uint32_t* dist = dist_.data();
  int32_t* next = next_.data();
  const uint8_t* links = links_.data();
  const int32_t w = width_;
  const uint32_t ds = d + 10, dd = d + 14;
  size_t wantedLeft = wantedLeft_;
  uint32_t limit = limit_;
  for (size_t i = 0; i < count; ++i) {
    const int32_t c = bucket[i];
    if (dist[c] != d) continue;  // a stale entry
    if (wantedLeft > 0 && wanted_[static_cast<size_t>(c)]) {
      wanted_[static_cast<size_t>(c)] = 0;
      if (--wantedLeft == 0) limit = d + margin_;
    }
    const uint32_t m = links[c];
    // Neighbour order: 4 straight, then 4 diagonal (the link bits' order); the
    // order decides which of two equal ways a cell keeps.
    auto relax = [&](uint32_t bit, int32_t nb, uint32_t nd, int32_t*& to) {
      if ((m & bit) && nd < dist[nb]) {
        dist[nb] = nd;
        next[nb] = c;
        *to++ = nb;
      }
    };
    relax(1u << 0, c + 1, ds, straight);
    relax(1u << 1, c - 1, ds, straight);
    relax(1u << 2, c + w, ds, straight);
    relax(1u << 3, c - w, ds, straight);
    relax(1u << 4, c + w + 1, dd, diagonal);
    relax(1u << 5, c + w - 1, dd, diagonal);
    relax(1u << 6, c - w + 1, dd, diagonal);
    relax(1u << 7, c - w - 1, dd, diagonal);
  }
  size_t added = static_cast<size_t>(straight - straightStart) - bucketSize_[slotS] +
                 static_cast<size_t>(diagonal - diagonalStart) - bucketSize_[slotD];
  bucketSize_[slotS] = static_cast<size_t>(straight - straightStart);
  bucketSize_[slotD] = static_cast<size_t>(diagonal - diagonalStart);
  bucketSize_[slot] = 0;
  queued_ = queued_ - count + added;
  wantedLeft_ = wantedLeft;
  limit_ = limit;
  nextBucket_ = d + 1;
}

int FlowField::Nearest(const std::vector<int>& cells, uint32_t& distance) const {
  for (;;) {
    uint32_t best = kUnreached;
    int at = -1;
    for (size_t i = 0; i < cells.size(); ++i) {
      int c = cells[i];
      if (c < 0 || static_cast<size_t>(c) >= dist_.size()) continue;
      if (dist_[static_cast<size_t>(c)] < best) {
        best = dist_[static_cast<size_t>(c)];
        at = static_cast<int>(i);
      }
    }
    // Once the smallest is settled, the others can only settle farther (or as far,
    // and those are settled already).
    if (!searching_ || (best != kUnreached && best < nextBucket_ + kMinCost)) {
      distance = best;
      return at;
    }
    do {
      if (queued_ == 0 || nextBucket_ > limit_) {
        searching_ = false;
        break;
      }
      ExpandBucket();
    } while (best == kUnreached ? false : nextBucket_ + kMinCost <= best);
  }
}

bool FlowField::Steer(const NavGrid& grid, Vec3 from, int lookahead, Vec3& target) const {
  int c = grid.CellAt(from);
  if (!Reached(c)) {
    c = grid.NearestWalkable(from, 2);
    if (!Reached(c)) {
      InvalidatePlayerField();  // the shared field did not reach this far: widen it
      return false;
    }
    target = grid.Center(c);
    return true;
  }
  if (c == goal_) {
    target = grid.Center(c);
    return true;
  }
  int cells[16];
  int count = 0;
  for (int cur = Next(c); cur >= 0 && count < std::min(lookahead, 16); cur = Next(cur)) cells[count++] = cur;
  if (count == 0) return false;
  // The farthest first, then halfway, then the next cell.
  for (int i : {count - 1, count / 2}) {
    if (i <= 0) continue;
    Vec3 p = grid.Center(cells[i]);
    if (grid.StraightWalkable(from, p)) {
      target = p;
      return true;
    }
  }
  target = grid.Center(cells[0]);
  return true;
}

// [SECTION] Cover

bool FindCoverSpot(Vec3 from, Vec3 threatEye, float minR, float maxR, int samples, Vec3& spot) {
  const Arena* arena = Arena::Current();
  if (!arena || samples <= 0) return false;
  const NavGrid& grid = arena->nav();
  float best = 1e9f;
  bool found = false;
  float start = engine::Random::Range(0.0f, 6.2831853f);
  float stepA = 6.2831853f / static_cast<float>(samples);
  for (int i = 0; i < samples; ++i) {
    float a = start + static_cast<float>(i) * stepA;
    float r = engine::Random::Range(minR, maxR);
    Vec3 p = from + Vec3(std::cos(a) * r, 0, std::sin(a) * r);
    int c = grid.CellAt(p);
    if (!grid.Walkable(c)) continue;
    Vec3 q = grid.Center(c);
    float d = std::hypot(q.x - from.x, q.z - from.z);
    if (d >= best) continue;
    if (!grid.StraightWalkable(from, q)) continue;
    if (Physics::LineOfSight(threatEye, q + Vec3(0, 1.3f, 0))) continue;
    best = d;
    spot = q;
    found = true;
  }
  return found;
}

// [SECTION] The shared field toward the player

namespace {
bool g_fieldDirty = false;
}  // namespace

void InvalidatePlayerField() {
  g_fieldDirty = true;
}

const FlowField* PlayerField(float minInterval) {
  static FlowField field;
  static const Arena* arena = nullptr;
  static double computedAt = -1e9;
  static bool valid = false;
  static size_t enemyCount = 0;
  const Arena* a = Arena::Current();
  Player* player = Player::Main();
  if (!a || !player) return nullptr;
  double now = engine::Runtime::Current().time();
  if (now < computedAt) valid = false;  // a new runtime restarted the clock
  if (a != arena) valid = false;
  if (valid && now - computedAt < minInterval) return &field;
  const NavGrid& grid = a->nav();
  int cell = grid.NearestWalkable(player->Feet(), 3);
  if (cell < 0) return valid ? &field : nullptr;
  bool refresh = !valid || g_fieldDirty || EnemyAI::All().size() != enemyCount;
  if (!refresh && cell != field.goal()) {
    // A goal a metre off does not change the way for anyone far away: refresh once
    // the player is two cells from it, or after a while.
    int dx = std::abs(grid.CellX(cell) - grid.CellX(field.goal()));
    int dz = std::abs(grid.CellZ(cell) - grid.CellZ(field.goal()));
    refresh = std::max(dx, dz) >= 2 || now - computedAt >= 4.0 * minInterval;
  }
  if (refresh) {
    static std::vector<int> targets;
    targets.clear();
    for (EnemyAI* e : EnemyAI::All())
      if (e->alive()) targets.push_back(grid.NearestWalkable(e->body.feet, 2));
    field.Compute(grid, cell, &targets, 150);
    arena = a;
    valid = true;
    computedAt = now;
    enemyCount = EnemyAI::All().size();
    g_fieldDirty = false;
  }
  return &field;
}

}  // namespace kit
