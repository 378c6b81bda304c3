// The weapon models (the view model and the shop pictures): each is one piece, no part
// floating free of the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "platform/kit/visuals.h"

namespace {

// The limits start inside out, so the first point added sets both corners, and a box with no
// points touches no ordinary box.
struct Box3 {
  engine::Vec3 lo{1e9f}, hi{-1e9f};
  void Add(const float* p) {
    for (int i = 0; i < 3; ++i) {
      lo[i] = std::min(lo[i], p[i]);
      hi[i] = std::max(hi[i], p[i]);
    }
  }
  // Two boxes are apart as soon as one axis shows a gap wider than eps; a gap of exactly eps still
  // counts as touching.
  bool Touches(const Box3& o, float eps) const {
    for (int i = 0; i < 3; ++i)
      if (lo[i] > o.hi[i] + eps || o.lo[i] > hi[i] + eps) return false;
    return true;
  }
};

// Disjoint sets over the indices 0 to n - 1: an index that is its own parent stands for its set,
// and at the start each index is alone.
struct Sets {
  std::vector<size_t> parent;
  explicit Sets(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  // The assignment points each visited index straight at its root, which keeps later lookups
  // short.
  size_t Find(size_t i) { return parent[i] == i ? i : parent[i] = Find(parent[i]); }
  void Join(size_t a, size_t b) { parent[Find(a)] = Find(b); }
};

// Pieces of a mesh: its surfaces (triangles joined through shared vertices), merged
// where their bounds touch within `eps` metres.
size_t Pieces(const engine::render::MeshData& m, float eps) {
  Sets verts(m.vertices.size());
  // Writing the bound as t + 2 < size avoids an unsigned wrap on an empty index list.
  for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    verts.Join(m.indices[t], m.indices[t + 1]);
    verts.Join(m.indices[t], m.indices[t + 2]);
  }
  // The two lists run in parallel: bounds[k] covers the vertices whose root is roots[k]. A vertex
  // that no triangle uses counts as a surface of its own.
  std::vector<size_t> roots;
  std::vector<Box3> bounds;
  for (size_t v = 0; v < m.vertices.size(); ++v) {
    size_t r = verts.Find(v);
    auto it = std::find(roots.begin(), roots.end(), r);
    if (it == roots.end()) {
      roots.push_back(r);
      bounds.emplace_back();
      it = roots.end() - 1;
    }
    bounds[static_cast<size_t>(it - roots.begin())].Add(m.vertices[v].pos);
  }
  // Joining is transitive, so a barrel that touches a body that touches a stock makes one piece,
  // even though barrel and stock are apart.
  Sets parts(bounds.size());
  for (size_t a = 0; a < bounds.size(); ++a)
    for (size_t b = a + 1; b < bounds.size(); ++b)
      if (bounds[a].Touches(bounds[b], eps)) parts.Join(a, b);
  size_t pieces = 0;
  // Each set has exactly one index that is its own parent, so adding up the comparisons counts the
  // sets.
  for (size_t a = 0; a < bounds.size(); ++a) pieces += parts.Find(a) == a;
  return pieces;
}

TEST(WeaponModels, EveryKindIsOnePiece) {
  using kit::WeaponKind;
  struct Case {
    WeaponKind kind;
    const char* name;
  } cases[] = {{WeaponKind::Pistol, "Pistol"},     {WeaponKind::SMG, "SMG"},
               {WeaponKind::Shotgun, "Shotgun"},   {WeaponKind::Rifle, "Rifle"},
               {WeaponKind::Marksman, "Marksman"}, {WeaponKind::LMG, "LMG"}};
  for (const auto& c : cases) {
    engine::render::MeshData m;
    kit::BuildWeaponModel(c.kind, m);
    // An empty mesh would count as zero pieces, so this stops with a clearer failure before the
    // count is made.
    ASSERT_FALSE(m.empty()) << c.name;
    EXPECT_EQ(Pieces(m, 0.0005f), 1u) << c.name << ": a part floats apart from the body";
  }
}

}  // namespace
