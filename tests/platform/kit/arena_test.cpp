/*
 * Casts rays, parses broken map documents and walks navigation fields, then compares the results
 * with hand-worked numbers or with a slower reference computed in the test. Ray and path checks
 * with fixed numbers use the small arena a World builds by default; spawn placement, the grid walk
 * and the order-of-questions test load the real map. The kit::Physics calls take no arena
 * argument, so a test that uses them first makes a World, which sets the current arena and seeds
 * the random generator. Tests that ask an Arena or its NavGrid directly can do without one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/engine/assets.h"
#include "platform/kit/nav.h"
#include "tests/platform/kit/kit_fixture.h"

using kit::Vec3;
using kittest::World;

namespace {

// The level's map: what the placement and the spawner rely on.
TEST(ArenaMap, MarkersAndZonesKeepEnemiesOffThePlayer) {
  auto arena = kittest::MapArena();
  ASSERT_TRUE(arena);
  ASSERT_EQ(arena->playerPositions.size(), 24u);
  ASSERT_EQ(arena->spawnZones.size(), 24u);
  World w(arena);
  const kit::NavGrid& nav = arena->nav();
  // The number of cells reachable from marker 0 is the yardstick for the other markers: one sealed
  // off in a small pocket would give a different count.
  int reach = nav.ReachableCount(nav.CellAt(arena->playerPositions[0]));
  for (int p = 0; p < 24; ++p) {
    Vec3 m = arena->playerPositions[static_cast<size_t>(p)];
    SCOPED_TRACE("marker " + std::to_string(p));
    // Markers stand on open, connected floor.
    int cell = nav.CellAt(m);
    ASSERT_TRUE(nav.Walkable(cell));
    EXPECT_EQ(nav.ReachableCount(cell), reach);
    for (int z = 0; z < 24; ++z) {
      const kit::SpawnZone& zone = arena->spawnZones[static_cast<size_t>(z)];
      // Distance on the floor plane only; a difference in height between zone and marker does not
      // count.
      float d = std::hypot(zone.position.x - m.x, zone.position.z - m.z);
      // The spawner steps past zone p and zone p + 4: those are the ones beside the marker.
      bool skipped = z == p || z == p + 4;
      // There is no wrap at the end: for markers 20 to 23, p + 4 is past the last zone, so only
      // zone p is exempt. Marker 20 must therefore still be 15 m or more from zone 0.
      if (skipped) {
        EXPECT_LT(d, 8.0f) << "zone " << z;
      } else {
        // The two limits leave a gap on purpose of the check: a zone between 8 and 15 m from a
        // marker fails whichever group it is in.
        EXPECT_GE(d, 15.0f) << "zone " << z;
      }
    }
  }
  // Every point the spawner can pick lands on the floor, on walkable ground.
  for (int z = 0; z < 24; ++z) {
    const kit::SpawnZone& zone = arena->spawnZones[static_cast<size_t>(z)];
    // Offsets are whole metres and the half size is cut down to an integer, so a 5 m side gives 2.
    int kx = static_cast<int>(zone.sizeX / 2), kz = static_cast<int>(zone.sizeZ / 2);
    // The upper bound is exclusive. A half size of 3 gives -3 to 2; a half size of 0 gives max(0,
    // 1) = 1, so the zone's centre is still tried once instead of the loop running empty.
    for (int dx = -kx; dx < std::max(kx, 1 - kx); ++dx)
      for (int dz = -kz; dz < std::max(kz, 1 - kz); ++dz) {
        Vec3 p = zone.position + Vec3(static_cast<float>(dx), 0, static_cast<float>(dz));
        kit::RaycastHit hit;
        // The ray drops from the zone's own height, so a box standing under the zone would be hit
        // first and show up as a point above y = 0.
        ASSERT_TRUE(kit::Physics::Raycast(p, Vec3(0, -1, 0), 1000.0f, hit)) << "zone " << z;
        EXPECT_NEAR(hit.point.y, 0.0f, 1e-4f) << "zone " << z << " point " << dx << "," << dz;
        EXPECT_TRUE(nav.Walkable(nav.CellAt(hit.point))) << "zone " << z << " point " << dx << "," << dz;
      }
  }
}

// [SECTION] Rays against boxes

struct RayCase {
  const char* what;
  Vec3 origin, dir;
  float maxDistance;
  bool hits;
  // Distance and normal are compared only when a hit is expected, so the rows that miss leave them
  // at zero.
  float distance;
  Vec3 normal;
};

// The numbers follow from the default arena: the wall spans x 5 to 6, so it is 5 m from x = 0 and
// 3 m from x = 9. The crate's near corner is at -5.6 on both axes, and the diagonal row gives its
// direction as (1, 0, 1), so the expected (19 - 5.6) * sqrt(2), about 18.95, also checks that
// distance comes in metres and not in multiples of that vector.
TEST(ArenaRaycast, BoxesTable) {
  World w;
  const RayCase cases[] = {
      {"wall ahead", {0, 1, 0}, {1, 0, 0}, 100, true, 5.0f, {-1, 0, 0}},
      {"floor below", {0, 1, 0}, {0, -1, 0}, 100, true, 1.0f, {0, 1, 0}},
      {"over the wall", {0, 3.5f, 0}, {1, 0, 0}, 100, false, 0, {}},
      {"too short", {0, 1, 0}, {1, 0, 0}, 4.9f, false, 0, {}},
      {"starts inside the wall", {5.5f, 1, 0}, {1, 0, 0}, 100, false, 0, {}},
      {"wall from behind", {9, 1, 0}, {-1, 0, 0}, 100, true, 3.0f, {1, 0, 0}},
      {"crate across cells",
       {-19, 1, -19},
       {1, 0, 1},
       100,
       true,
       (19.0f - 5.6f) * std::sqrt(2.0f),
       {-1, 0, 0}},
      {"step top", {0, 2, 8}, {0, -1, 0}, 100, true, 1.6f, {0, 1, 0}},
      {"outside the arena looking away", {0, 1, 30}, {0, 0, 1}, 100, false, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kit::RaycastHit hit;
    bool got = kit::Physics::Raycast(c.origin, c.dir, c.maxDistance, hit);
    ASSERT_EQ(got, c.hits);
    if (!c.hits) continue;
    EXPECT_NEAR(hit.distance, c.distance, 1e-3f);
    // The crate is entered through a corner edge; either face is right.
    if (std::string(c.what) != "crate across cells") {
      EXPECT_EQ(hit.normal, c.normal);
    }
    // A box leaves the hit's object empty, while a body fills it in, as BodiesAndMasks checks.
    EXPECT_FALSE(hit.object);
  }
}

// The column walk must find exactly what testing every box finds.
TEST(ArenaRaycast, GridWalkAgreesWithTestingEveryBox) {
  auto arena = kittest::MapArena();
  ASSERT_TRUE(arena);
  World w(arena);
  // Replaces the seed the World has just set, so it has to come after it. With a fixed seed a
  // failing ray number comes up again on the next run.
  engine::Random::InitState(99);
  for (int i = 0; i < 3000; ++i) {
    Vec3 o(engine::Random::Range(-45.0f, 45.0f), engine::Random::Range(-0.5f, 9.0f),
           engine::Random::Range(-45.0f, 45.0f));
    Vec3 d(engine::Random::Range(-1.0f, 1.0f), engine::Random::Range(-0.4f, 0.4f),
           engine::Random::Range(-1.0f, 1.0f));
    if (i % 10 == 0) d = Vec3(d.x, 0, 0);  // axis-parallel rays too
    // A direction this short cannot be normalized reliably, so the ray is dropped before any
    // length is drawn for it.
    if (glm::length(d) < 1e-3f) continue;
    d = glm::normalize(d);
    float len = engine::Random::Range(1.0f, 120.0f);
    // Infinity stands for no box hit; the finite test further down turns it into the expected
    // return value.
    float brute = std::numeric_limits<float>::infinity();
    for (const auto& b : arena->boxes) {
      Vec3 lo = b.min(), hi = b.max();
      // A box that holds the origin is passed over, the same rule as the row that starts inside
      // the wall. Without this the reference would report a hit at distance 0.
      if (o.x >= lo.x && o.x <= hi.x && o.y >= lo.y && o.y <= hi.y && o.z >= lo.z && o.z <= hi.z) continue;
      // Slab test: t0 to t1 is the stretch of the ray still inside the box on the axes seen so
      // far. Starting with 0 to len rules out boxes behind the origin and beyond the range. For a
      // slab from 5 to 6 seen from 0 along +1, t0 becomes 5; with len 4, t1 stays 4 and t0 > t1 is
      // a miss.
      float t0 = 0, t1 = len;
      bool miss = false;
      for (int a = 0; a < 3 && !miss; ++a) {
        // A ray parallel to this slab never crosses its planes and the division would have no
        // useful result, so the origin itself must lie between them.
        if (std::abs(d[a]) < 1e-9f) {
          miss = o[a] < lo[a] || o[a] > hi[a];
          continue;
        }
        float ta = (lo[a] - o[a]) / d[a], tb = (hi[a] - o[a]) / d[a];
        // Going in the negative direction the far plane comes out first: from 9 along -1, the slab
        // 5 to 6 gives 4 and 3, swapped so that entry is 3.
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        miss = t0 > t1;
      }
      if (!miss) brute = std::min(brute, t0);
    }
    float t;
    Vec3 n;
    // Asks the arena itself rather than kit::Physics, so only boxes take part. The distance is
    // read only after a hit.
    bool got = arena->Raycast(o, d, len, t, n);
    ASSERT_EQ(got, std::isfinite(brute)) << "ray " << i;
    if (got) {
      ASSERT_NEAR(t, brute, 1e-3f) << "ray " << i;
    }
  }
}

TEST(ArenaRaycast, BodiesAndMasks) {
  World w;
  auto& obj = engine::CreateObject("target");
  kit::PhysicsBody body;
  body.feet = Vec3(0, 0, -3);
  body.object = &obj;
  // The body is registered by address, and the later writes to feet and solid take effect without
  // registering it again.
  kit::Physics::AddBody(&body);
  kit::RaycastHit hit;
  ASSERT_TRUE(kit::Physics::Raycast(Vec3(0, 1, 0), Vec3(0, 0, -1), 100, hit));
  // The body is centred 3 m away, so 2.6 means its surface lies 0.4 m from its axis. That is also
  // why the ray shifted sideways by 0.45 m misses.
  EXPECT_NEAR(hit.distance, 2.6f, 1e-3f);
  EXPECT_EQ(hit.object.get(), &obj);
  // The kWorld mask leaves bodies out, and no box stands on this line, so the same ray now hits
  // nothing.
  EXPECT_FALSE(kit::Physics::Raycast(Vec3(0, 1, 0), Vec3(0, 0, -1), 100, hit, kit::kWorld));
  // Through the top cap, and a miss just beside the body.
  ASSERT_TRUE(kit::Physics::Raycast(Vec3(0, 5, -3), Vec3(0, -1, 0), 100, hit, kit::kEnemies));
  EXPECT_NEAR(hit.point.y, 1.8f, 1e-3f);
  EXPECT_FALSE(kit::Physics::Raycast(Vec3(0.45f, 1, 0), Vec3(0, 0, -1), 100, hit, kit::kEnemies));
  // A body behind the wall is not hit; a body that is not solid lets rays pass.
  body.feet = Vec3(8, 0, 0);
  // Wall and body are both on this ray, at 5 m and near 8 m. The nearer one must win, which the
  // empty object shows.
  ASSERT_TRUE(kit::Physics::Raycast(Vec3(0, 1, 0), Vec3(1, 0, 0), 100, hit));
  EXPECT_FALSE(hit.object);
  body.feet = Vec3(0, 0, -3);
  body.solid = false;
  EXPECT_FALSE(kit::Physics::Raycast(Vec3(0, 1, 0), Vec3(0, 0, -1), 100, hit, kit::kEnemies));
  kit::Physics::RemoveBody(&body);
}

TEST(ArenaRaycast, LineOfSight) {
  World w;
  EXPECT_FALSE(kit::Physics::LineOfSight(Vec3(0, 1.6f, 0), Vec3(10, 1.6f, 0)));     // the wall
  EXPECT_TRUE(kit::Physics::LineOfSight(Vec3(0, 1.6f, 0), Vec3(0, 1.6f, -10)));     // open floor
  EXPECT_TRUE(kit::Physics::LineOfSight(Vec3(0, 3.5f, 0), Vec3(10, 3.5f, 0)));      // over it
  // One stretch at two heights: the crate's top is at 1.2 m, so a line at 0.6 m is blocked and one
  // at 1.6 m passes above.
  EXPECT_FALSE(kit::Physics::LineOfSight(Vec3(-8, 0.6f, -5), Vec3(-2, 0.6f, -5)));  // the crate
  EXPECT_TRUE(kit::Physics::LineOfSight(Vec3(-8, 1.6f, -5), Vec3(-2, 1.6f, -5)));   // over the crate
  // A point on a surface still sees along it.
  EXPECT_TRUE(kit::Physics::LineOfSight(Vec3(4.99f, 1, 0), Vec3(0, 1, 0)));
}

// [SECTION] Map files

// `count` copies of `item`, comma separated.
std::string Repeat(const std::string& item, int count) {
  std::string out;
  // The comma goes before each item but the first, so there is no trailing one to break the JSON;
  // a count of 0 gives an empty string.
  for (int i = 0; i < count; ++i) out += (i ? "," : "") + item;
  return out;
}

// Some rows are within the limits number by number and fail only in combination. A centre of 400
// with a size of 300 reaches 400 + 150 = 550, past 500. The 300 large slabs are far below the 4096
// limit on count, yet their summed cover is refused at box 16.
TEST(ArenaFile, BadDocumentsNameTheFileAndTheProblem) {
  const std::string box = R"({"center": [0, 0, 0], "size": [1, 1, 1]})";
  // The array is closed but the object is not: each row that uses it appends its own field and the
  // last brace.
  const std::string oneBox = R"({"$type": "Arena", "boxes": [)" + box + "]";
  struct Case {
    std::string json;
    std::string expect;
  } cases[] = {
      {R"({"$type": "Arena"})", "\"boxes\" must be an array"},
      {R"({"$type": "Arena", "boxes": []})", "no boxes"},
      {R"({"$type": "Arena", "boxes": [{"name": "crate", "center": [0, 0, 0]}]})", "box 0 (\"crate\") needs"},
      {R"({"$type": "Arena", "boxes": [{"center": [0, 0], "size": [1, 1, 1]}]})", "box 0 center"},
      {R"({"$type": "Arena", "boxes": [{"center": [0, 0, 0], "size": [1, -1, 1]}]})",
       "size must be positive"},
      {oneBox + R"(, "spawnZones": [{"position": [0, 1, 0], "size": [1]}]})", "spawn zone 0 size"},
      // Past the extent: these overflowed the index and the grid, or grew them to gigabytes.
      {R"({"$type": "Arena", "boxes": [{"name": "far", "center": [1e9, 0, 0], "size": [1, 1, 1]}]})",
       "box 0 (\"far\") center must lie within -500 to 500, got 1e+09"},
      {R"({"$type": "Arena", "boxes": [{"center": [0, 0, 0], "size": [1e39, 1, 1]}]})",
       "box 0 size must lie within -1000 to 1000"},
      {R"({"$type": "Arena", "boxes": [{"center": [0, 0, 0], "size": [10000, 1, 10000]}]})",
       "box 0 size must lie within"},
      {R"({"$type": "Arena", "boxes": [{"center": [400, 0, 0], "size": [300, 1, 1]}]})",
       "box 0 reaches past 500 m"},
      {oneBox + R"(, "playerPositions": [[0, 0, -600]]})", "playerPosition 0 must lie within"},
      {oneBox + R"(, "spawnZones": [{"position": [0, 1, 0], "size": [1e39, 1]}]})",
       "spawn zone 0 size x must lie within 0 to 1000"},
      {oneBox + R"(, "spawnZones": [{"position": [0, 1, 0], "size": [4, -2]}]})", "spawn zone 0 size z"},
      {oneBox + R"(, "materials": {"hot": {"color": [2, 0, 0]}}})",
       "material \"hot\" color must lie within 0 to 1"},
      // Counts.
      {R"({"$type": "Arena", "boxes": [)" + Repeat(box, 4097) + "]}",
       "\"boxes\" has 4097 entries; at most 4096"},
      {oneBox + R"(, "playerPositions": [)" + Repeat("[0, 0, 0]", 257) + "]}", "\"playerPositions\" has 257"},
      {oneBox + R"(, "spawnZones": [)" + Repeat(R"({"position": [0, 1, 0]})", 257) + "]}",
       "\"spawnZones\" has 257"},
      {R"({"$type": "Arena", "boxes": [)" + Repeat(R"({"center": [0, 0, 0], "size": [999, 1, 999]})", 300) +
           "]}",
       "box 16: the boxes up to here cover"},
  };
  for (const auto& c : cases) {
    // The rows with hundreds or thousands of repeated items would flood the failure output, so the
    // trace keeps the first 200 characters.
    SCOPED_TRACE(c.json.substr(0, 200));
    try {
      // Parsing happens inside the try, but only ArenaError is caught: a slip in a row's JSON
      // syntax throws the JSON library's own exception and fails the test instead of passing as a
      // refusal.
      kit::Arena::FromJson(nlohmann::json::parse(c.json), "maps/bad.json");
      FAIL() << "accepted";
    } catch (const kit::ArenaError& e) {
      std::string msg = e.what();
      EXPECT_NE(msg.find("maps/bad.json"), std::string::npos) << msg;
      EXPECT_NE(msg.find(c.expect), std::string::npos) << msg;
    }
  }
}

TEST(ArenaFile, AnErrorThroughTheAssetLoaderNamesTheFileOnce) {
  kit::Arena::Load("Arenas/none");  // registers the type
  for (const char* text : {R"({"$type": "Arena", "boxes": 3})", R"({"$type": "Arena", "boxes": []})"}) {
    try {
      engine::Assets::Parse(text, "maps/bad.json");
      FAIL() << "accepted: " << text;
    } catch (const engine::ResourceError& e) {
      const std::string msg = e.what();
      // Searching backwards from position 0 can match only at the very start, so this is a prefix
      // test. The next check starts at 1 to step over that prefix and look for a second mention.
      EXPECT_EQ(msg.rfind("maps/bad.json: ", 0), 0u) << msg;
      EXPECT_EQ(msg.find("maps/bad.json", 1), std::string::npos) << msg;
    }
  }
}

TEST(ArenaNav, FieldLeadsAroundTheWall) {
  World w;
  const kit::NavGrid& nav = w.arena->nav();
  int goal = nav.CellAt(Vec3(10, 0, 0));
  kit::FlowField f;
  f.Compute(nav, goal);
  int start = nav.CellAt(Vec3(0, 0, 0));
  ASSERT_TRUE(f.Reached(start));
  // Around the wall's end (z = +-10), so well over the 10 m straight distance.
  EXPECT_GT(f.Distance(start), 200u);
  int c = start, steps = 0;
  // The step limit ends the walk if the field ever leads in a circle; the check after the loop
  // then fails instead of the test hanging.
  while (c != goal && steps < 1000) {
    int n = f.Next(c);
    // Consecutive cells must be linked in the grid, so the route cannot jump over the wall or cut
    // through it.
    ASSERT_TRUE(nav.Linked(c, n));
    c = n;
    ++steps;
  }
  EXPECT_EQ(c, goal);
  // The crate is not walkable; the step is (0.4 m).
  EXPECT_FALSE(nav.Walkable(nav.CellAt(Vec3(-5, 0, -5))));
  EXPECT_TRUE(nav.Walkable(nav.CellAt(Vec3(0.5f, 0, 8.5f))));
  // The point asked about is at y = 0, below the step's top, and the cell still reports the 0.4 m
  // surface.
  EXPECT_NEAR(nav.Ground(nav.CellAt(Vec3(0.5f, 0, 8.5f))), 0.4f, 1e-4f);
}

// The field searches only as far as it is asked: whatever the order of the questions,
// the answers are those of the search run to its end.
TEST(ArenaNav, FieldAnswersDoNotDependOnTheOrderOfQuestions) {
  auto arena = kittest::MapArena();
  ASSERT_TRUE(arena);
  const kit::NavGrid& nav = arena->nav();
  auto cellOf = [&](Vec3 p) { return nav.NearestWalkable(p, 2); };
  struct Case {
    int marker;
    std::vector<int> zones;  // targets: the zones' centres
    uint32_t margin;
  };
  const std::vector<Case> cases = {
      {0, {}, 150}, {7, {3, 11, 16, 22}, 150}, {13, {13}, 0}, {20, {0, 5, 9, 14, 18, 23}, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE("marker " + std::to_string(c.marker));
    int goal = cellOf(arena->playerPositions[static_cast<size_t>(c.marker)]);
    ASSERT_TRUE(nav.Walkable(goal));
    std::vector<int> targets;
    for (int z : c.zones) targets.push_back(cellOf(arena->spawnZones[static_cast<size_t>(z)].position));
    // A case without zones passes a null pointer, not an empty list, so the call without targets
    // is covered too.
    const std::vector<int>* t = c.zones.empty() ? nullptr : &targets;
    kit::FlowField whole, asked;
    whole.Compute(nav, goal, t, c.margin);
    asked.Compute(nav, goal, t, c.margin);
    ASSERT_FALSE(whole.Reached(-1));
    // An unwalkable cell is never reached, and that is only certain once the search has run out.
    // Asking about one therefore completes `whole`, while `asked` is left to advance question by
    // question.
    int unwalkable = 0;
    while (nav.Walkable(unwalkable)) ++unwalkable;
    ASSERT_FALSE(whole.Reached(unwalkable));  // settles nothing before the search ends
    // The nearest of the targets, as a scan of the whole field finds it.
    uint32_t best = kit::FlowField::kUnreached;
    int expect = -1;
    for (size_t i = 0; i < targets.size(); ++i)
      if (whole.Distance(targets[i]) < best) {
        best = whole.Distance(targets[i]);
        expect = static_cast<int>(i);
      }
    uint32_t got = 0;
    EXPECT_EQ(asked.Nearest(targets, got), expect);
    EXPECT_EQ(got, best);
    // A walk down from each target, then every cell nearest first: each question
    // comes just as the search reaches that cell, before any shorter way is found.
    for (int cell : targets)
      for (int k = 0; k < 30 && cell >= 0; ++k, cell = asked.Next(cell))
        EXPECT_EQ(asked.Distance(cell), whole.Distance(cell));
    std::vector<int> order(static_cast<size_t>(nav.cellCount()));
    for (int cell = 0; cell < nav.cellCount(); ++cell) order[static_cast<size_t>(cell)] = cell;
    // Cells at equal distance keep their index order, so the sequence of questions is the same on
    // each run.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return whole.Distance(a) < whole.Distance(b); });
    int reached = 0;
    for (int cell : order) {
      ASSERT_EQ(asked.Distance(cell), whole.Distance(cell)) << "cell " << cell;
      ASSERT_EQ(asked.Next(cell), whole.Next(cell)) << "cell " << cell;
      reached += whole.Reached(cell);
    }
    // Two fields that reach nothing would also agree everywhere, so at least one reached cell is
    // required.
    EXPECT_GT(reached, 0);
  }
}

}  // namespace
