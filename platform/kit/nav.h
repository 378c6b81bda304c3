#pragma once
// [SECTION] Navigation: a coarse grid over the arena and distance fields on it.
//
// The grid has one cell per metre. A cell is walkable when an upright agent can
// stand at its centre: nothing taller than a step stands within the agent radius,
// and there is head room. Each cell keeps its ground height, and two neighbours are
// linked when their heights differ by at most a step, so stairs and docks work.
//
// Enemies and the bot do not run a search each: one distance field toward the
// player (Dijkstra from the player's cell, integer costs 10 straight / 14 diagonal,
// bucket queue) is shared. Walking downhill on it leads to the player; tracing it
// from any cell gives the path between that cell and the player in both directions.
#include <cstdint>
#include <vector>

#include "platform/engine/object.h"

namespace kit {

using engine::Vec3;
class Arena;

class NavGrid {
 public:
  static constexpr float kCell = 1.0f;
  float agentRadius = 0.45f;
  float agentHeight = 1.8f;
  float stepHeight = 0.45f;

  void Build(const Arena& arena);

  int width() const { return width_; }
  int depth() const { return depth_; }
  int cellCount() const { return width_ * depth_; }
  bool Valid(int cell) const { return cell >= 0 && cell < cellCount(); }
  bool Walkable(int cell) const { return Valid(cell) && walkable_[static_cast<size_t>(cell)] != 0; }
  float Ground(int cell) const { return ground_[static_cast<size_t>(cell)]; }
  // Cell under a world point, or -1 outside the grid.
  int CellAt(Vec3 p) const;
  // Centre of a cell at its ground height.
  Vec3 Center(int cell) const;
  int CellX(int cell) const { return cell % width_; }
  int CellZ(int cell) const { return cell / width_; }
  int Index(int x, int z) const {
    return (x < 0 || z < 0 || x >= width_ || z >= depth_) ? -1 : z * width_ + x;
  }
  // The walkable cell nearest to p within `rings` cells (p's own first), or -1.
  int NearestWalkable(Vec3 p, int rings = 3) const;
  // Whether an agent can move between two neighbouring cells.
  bool Linked(int from, int to) const;
  // Whether the straight walk a -> b stays on walkable, linked cells.
  bool StraightWalkable(Vec3 a, Vec3 b) const;
  // Number of walkable cells reachable from `cell` (tests and map checks).
  int ReachableCount(int cell) const;

 private:
  int width_ = 0, depth_ = 0;
  float originX_ = 0, originZ_ = 0;
  std::vector<uint8_t> walkable_;
  std::vector<float> ground_;
  std::vector<uint8_t> links_;  // bit k: linked to neighbour k (4 straight, then 4 diagonal)
  friend class FlowField;
};

class FlowField {
 public:
  static constexpr uint32_t kUnreached = 0xFFFFFFFFu;
  // Distances from `goal` to every cell it links to (cost units: 10 per metre).
  // With `targets`, the search stops `margin` units past the last of them to be
  // reached; cells beyond stay unreached (those seen at the edge keep a way to the
  // goal, perhaps not the shortest).
  // The search runs on demand: each query below carries it on only until the cell
  // asked about is settled, so what nobody asks about is never searched. The answers
  // are the same as those of a search run to its end first, in any order of queries.
  // The field keeps its own copy of the grid's links; the grid may go meanwhile.
  void Compute(const NavGrid& grid, int goal, const std::vector<int>* targets = nullptr,
               uint32_t margin = 150);
  int goal() const { return goal_; }
  uint32_t Distance(int cell) const {
    if (cell < 0 || static_cast<size_t>(cell) >= dist_.size()) return kUnreached;
    Settle(cell);
    return dist_[static_cast<size_t>(cell)];
  }
  bool Reached(int cell) const { return Distance(cell) != kUnreached; }
  // The neighbour one step closer to the goal, or -1 at the goal / when unreached.
  int Next(int cell) const {
    if (cell < 0 || static_cast<size_t>(cell) >= next_.size()) return -1;
    Settle(cell);
    return next_[static_cast<size_t>(cell)];
  }
  // The position in `cells` of the cell nearest to the goal (the first of those
  // equally near), with its distance; -1 when none is reached. The search only goes
  // as far as the answer needs.
  int Nearest(const std::vector<int>& cells, uint32_t& distance) const;
  // A point to steer toward from `from`: the farthest cell up to `lookahead` steps
  // down the field that can be walked to in a straight line. Returns false when
  // `from` is not on the field.
  bool Steer(const NavGrid& grid, Vec3 from, int lookahead, Vec3& target) const;

 private:
  static constexpr uint32_t kBuckets = 15;  // > the largest edge cost
  static constexpr uint32_t kMinCost = 10;  // the smallest edge cost
  // Carries the search on until `cell`'s distance can no longer fall.
  void Settle(int cell) const {
    uint32_t v = dist_[static_cast<size_t>(cell)];
    // Every bucket below nextBucket_ is expanded: what is left can only offer
    // distances of nextBucket_ + kMinCost or more.
    if (searching_ && !(v != kUnreached && v < nextBucket_ + kMinCost)) SearchOn(cell);
  }
  void SearchOn(int cell) const;
  void ExpandBucket() const;

  int goal_ = -1;
  // Search state: the answers so far and what is left to expand (Dial's algorithm).
  mutable std::vector<uint32_t> dist_;
  mutable std::vector<int32_t> next_;
  mutable std::vector<std::vector<int32_t>> buckets_;  // storage; the entries are the first bucketSize_
  mutable size_t bucketSize_[kBuckets] = {};
  mutable std::vector<uint8_t> wanted_;
  std::vector<uint8_t> links_;
  int width_ = 0;
  mutable bool searching_ = false;
  mutable uint32_t nextBucket_ = 0;  // distance of the next bucket to expand
  mutable uint32_t limit_ = kUnreached;
  mutable size_t queued_ = 0;
  mutable size_t wantedLeft_ = 0;
  uint32_t margin_ = 0;
};

// A walkable spot between minR and maxR from `from`, reachable in a straight line,
// where `threatEye` cannot see a standing body (chest height). Tries `samples`
// directions (random start, engine::Random) and keeps the nearest. False if none.
bool FindCoverSpot(Vec3 from, Vec3 threatEye, float minR, float maxR, int samples, Vec3& spot);

// The shared field toward the live player, refreshed at most every `minInterval`
// seconds of game time once the player is two cells from its goal (or one cell, for
// four intervals), and at once when the arena changed. It reaches every living
// enemy and 15 m beyond the farthest of them. nullptr when there is no arena or no
// player.
// It is also refreshed (same interval) when enemies come or go, and after
// InvalidatePlayerField: an agent that finds its own cell off the field calls it.
const FlowField* PlayerField(float minInterval = 0.4f);
void InvalidatePlayerField();

}  // namespace kit
