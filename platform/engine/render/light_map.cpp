// [SECTION] index
//   charts     triangles of one plane joined by shared vertices
//   copies     a vertex shared across planes, once per chart
//   packing    shelves of rectangles, tallest first
//   output     each vertex's place, the bake quads
#include "platform/engine/render/light_map.h"

#include <algorithm>
#include <cmath>
#include <glm/glm.hpp>
#include <numeric>

namespace engine::render {
namespace {

// Splits a mesh into flat charts and lays the parts that can be shadowed out in one light map.
// MakeLightCharts runs first: it groups triangles by plane (the points p with dot(n, p) = d),
// edits the mesh so that a vertex belongs to a single chart, and measures the charts along their
// own u and v axes. PackLightMap then cuts those charts to the sun's shadow map, has Pack give
// them rectangles, and writes a map coordinate per vertex and a quad per shadowable chart. Its
// positions must follow the vertex order MakeLightCharts leaves behind.
struct Plane {
  Vec3 n{0};
  float d = 0;
};

// Union-find root lookup that shortens the path as it walks, pointing a node at its grandparent:
// in the chain 3, 2, 1, 0, Find(3) links 3 to 1 and returns 0.
int Find(std::vector<int>& parent, int i) {
  while (parent[static_cast<size_t>(i)] != i) {
    parent[static_cast<size_t>(i)] = parent[static_cast<size_t>(parent[static_cast<size_t>(i)])];
    i = parent[static_cast<size_t>(i)];
  }
  return i;
}

// The normals may differ by about 1.8 degrees and the offsets by 0.005. Opposite faces of a thin
// sheet stay apart, since their normals give -1.
bool SamePlane(const Plane& a, const Plane& b) {
  return glm::dot(a.n, b.n) > 0.9995f && std::abs(a.d - b.d) < 0.005f;
}

// Shelf packing into kWidth columns; the atlas height, or -1 past kMaxHeight.
int Pack(std::vector<LightCharts::Chart>& charts, float texel) {
  std::vector<size_t> order(charts.size());
  std::iota(order.begin(), order.end(), 0);
  for (LightCharts::Chart& c : charts) {
    if (c.lit) continue;
    // Rounded up so the chart is fully covered: 2.05 wide at a texel of 0.1 takes 21 columns plus
    // a border on both sides.
    c.w = static_cast<int>(std::ceil((c.mapHi.x - c.mapLo.x) / texel)) + 2 * LightMapLayout::kBorder;
    c.h = static_cast<int>(std::ceil((c.mapHi.y - c.mapLo.y) / texel)) + 2 * LightMapLayout::kBorder;
    c.w = std::max(c.w, 1 + 2 * LightMapLayout::kBorder);
    c.h = std::max(c.h, 1 + 2 * LightMapLayout::kBorder);
    // Too wide for a shelf at this texel size; the caller tries again with larger texels.
    if (c.w > LightMapLayout::kWidth) return -1;
  }
  // Tallest first, so the charts that follow on a shelf waste little height.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return charts[a].h > charts[b].h; });
  // The shared lit texel first, bordered like the others.
  int x = 1 + 2 * LightMapLayout::kBorder, y = 0, shelf = x;
  for (size_t i : order) {
    LightCharts::Chart& c = charts[i];
    if (c.lit) continue;
    if (x + c.w > LightMapLayout::kWidth) {
      x = 0;
      y += shelf;
      shelf = 0;
    }
    c.x = x;
    c.y = y;
    x += c.w;
    shelf = std::max(shelf, c.h);
    if (y + shelf > LightMapLayout::kMaxHeight) return -1;
  }
  return y + shelf;
}

}  // namespace

// Appends vertices and rewrites indices in mesh, keeping the triangle order. Without a whole
// triangle it returns false and leaves both arguments untouched.
bool MakeLightCharts(MeshData& mesh, LightCharts& out) {
  using Chart = LightCharts::Chart;
  const size_t tris = mesh.indices.size() / 3;
  if (!tris) return false;
  auto at = [&](uint32_t i) {
    const Vertex& v = mesh.vertices[i];
    return Vec3(v.pos[0], v.pos[1], v.pos[2]);
  };
  // Each triangle's plane, and the charts: triangles of one plane that share a vertex.
  std::vector<Plane> planes(tris);
  for (size_t t = 0; t < tris; ++t) {
    Vec3 a = at(mesh.indices[t * 3]), b = at(mesh.indices[t * 3 + 1]), c = at(mesh.indices[t * 3 + 2]);
    Vec3 n = glm::cross(b - a, c - a);
    float len = glm::length(n);
    // A triangle without area has no normal; a fixed one avoids dividing by zero.
    planes[t].n = len > 0 ? n / len : Vec3(0, 1, 0);
    planes[t].d = glm::dot(planes[t].n, a);
  }
  std::vector<int> parent(tris);
  std::iota(parent.begin(), parent.end(), 0);
  std::vector<std::vector<uint32_t>> users(mesh.vertices.size());
  for (size_t t = 0; t < tris; ++t)
    for (int k = 0; k < 3; ++k)
      users[mesh.indices[t * 3 + static_cast<size_t>(k)]].push_back(static_cast<uint32_t>(t));
  // Only triangles using the same vertex index are compared, so two vertices at one position with
  // different indices do not join their triangles. The work grows with the square of the triangles
  // around a vertex.
  for (const auto& list : users)
    for (size_t i = 0; i < list.size(); ++i)
      for (size_t j = i + 1; j < list.size(); ++j)
        if (SamePlane(planes[list[i]], planes[list[j]])) {
          int a = Find(parent, static_cast<int>(list[i])), b = Find(parent, static_cast<int>(list[j]));
          if (a != b) parent[static_cast<size_t>(b)] = a;
        }
  users.clear();
  users.shrink_to_fit();
  std::vector<int> chartOf(tris, -1);
  std::vector<int> rootChart(tris, -1);
  std::vector<Chart> charts;
  for (size_t t = 0; t < tris; ++t) {
    int r = Find(parent, static_cast<int>(t));
    // The first triangle that reaches a root creates the chart, and the root's plane stands for
    // the whole group.
    if (rootChart[static_cast<size_t>(r)] < 0) {
      rootChart[static_cast<size_t>(r)] = static_cast<int>(charts.size());
      Chart c;
      c.n = planes[static_cast<size_t>(r)].n;
      c.d = planes[static_cast<size_t>(r)].d;
      // The reference axis must not be nearly parallel to the normal, or the cross product shrinks
      // towards zero. A floor with n = (0, 1, 0) takes the x axis and gets u = (0, 0, 1), v = (1,
      // 0, 0).
      Vec3 ref = std::abs(c.n.y) < 0.9f ? Vec3(0, 1, 0) : Vec3(1, 0, 0);
      c.u = glm::normalize(glm::cross(ref, c.n));
      c.v = glm::cross(c.n, c.u);
      charts.push_back(c);
    }
    chartOf[t] = rootChart[static_cast<size_t>(r)];
  }
  // A vertex keeps its index in the first chart that uses it; other charts get copies.
  std::vector<int> ownerChart(mesh.vertices.size(), -1);
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> copies(charts.size());
  for (size_t t = 0; t < tris; ++t) {
    int c = chartOf[t];
    for (int k = 0; k < 3; ++k) {
      // A reference, so assigning to it redirects the triangle's corner. Each corner is visited
      // once, so the value read here is still an original index and fits ownerChart.
      uint32_t& idx = mesh.indices[t * 3 + static_cast<size_t>(k)];
      if (ownerChart[idx] < 0) ownerChart[idx] = c;
      if (ownerChart[idx] == c) continue;
      auto& list = copies[static_cast<size_t>(c)];
      auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.first == idx; });
      // If chart 1 uses vertex 7 of chart 0 in a mesh of 24 vertices, the first use appends copy
      // 24 and later uses in chart 1 find it again.
      if (it == list.end()) {
        mesh.vertices.push_back(mesh.vertices[idx]);
        list.push_back({idx, static_cast<uint32_t>(mesh.vertices.size() - 1)});
        idx = list.back().second;
      } else {
        idx = it->second;
      }
    }
  }
  std::vector<int> vertexChart(mesh.vertices.size(), -1);
  for (size_t t = 0; t < tris; ++t)
    for (int k = 0; k < 3; ++k) vertexChart[mesh.indices[t * 3 + static_cast<size_t>(k)]] = chartOf[t];
  for (size_t i = 0; i < mesh.vertices.size(); ++i) {
    // Vertices used by no triangle keep -1 and do not stretch a rectangle.
    if (vertexChart[i] < 0) continue;
    Chart& c = charts[static_cast<size_t>(vertexChart[i])];
    Vec3 p = at(static_cast<uint32_t>(i));
    Vec2 q(glm::dot(p, c.u), glm::dot(p, c.v));
    c.lo = glm::min(c.lo, q);
    c.hi = glm::max(c.hi, q);
  }
  out.charts = std::move(charts);
  out.vertexChart = std::move(vertexChart);
  return true;
}

// Recomputes the lit flags, cut rectangles and places on each call, so the same charts can be
// packed again for another sun. Returns false if they do not fit even after the texels have grown.
bool PackLightMap(LightCharts& lc, const std::vector<Vec3>& positions, Vec3 sunDirection,
                  const glm::mat4& shadowMat, float texel, LightMapLayout& out) {
  using Chart = LightCharts::Chart;
  std::vector<Chart>& charts = lc.charts;
  for (Chart& c : charts) {
    // Turned away from the sun, or wholly outside the sun's map: always lit. Of the
    // rest, only the part inside the map can be shadowed: the chart's rectangle is
    // cut to it (in the map, x and y are affine in the plane's u and v).
    c.lit = glm::dot(c.n, sunDirection) >= 0.0f;
    // sunDirection is the way the light travels: for (0, -1, 0) a floor facing up gives -1 and
    // goes on, a ceiling facing down gives 1 and stays lit.
    if (c.lit) continue;
    auto mapped = [&](Vec2 q) {
      return Vec2(shadowMat * glm::vec4(c.u * q.x + c.v * q.y + c.n * c.d, 1.0f));
    };
    std::vector<Vec2> poly = {c.lo, {c.hi.x, c.lo.y}, c.hi, {c.lo.x, c.hi.y}}, next;
    // Cuts the polygon by one side of the map at a time: x >= -1, x <= 1, y >= -1, y <= 1.
    for (int edge = 0; edge < 4 && !poly.empty(); ++edge) {
      const int axis = edge / 2;
      const float sign = edge % 2 ? -1.0f : 1.0f;  // keeps sign * s[axis] >= -1
      auto inside = [&](Vec2 q) { return sign * mapped(q)[axis] + 1.0f; };
      next.clear();
      for (size_t i = 0; i < poly.size(); ++i) {
        Vec2 a = poly[i], b = poly[(i + 1) % poly.size()];
        float da = inside(a), db = inside(b);
        if (da >= 0) next.push_back(a);
        // The side is crossed where the distance reaches zero: da = 1 and db = -3 put the point a
        // quarter of the way from a to b. The signs differ here, so the divisor is not zero.
        if ((da >= 0) != (db >= 0)) next.push_back(a + (b - a) * (da / (da - db)));
      }
      poly.swap(next);
    }
    if (poly.empty()) {
      c.lit = true;
      continue;
    }
    c.mapLo = Vec2(1e30f);
    c.mapHi = Vec2(-1e30f);
    for (Vec2 q : poly) {
      c.mapLo = glm::min(c.mapLo, q);
      c.mapHi = glm::max(c.mapHi, q);
    }
  }
  int height = -1;
  for (int tries = 0; tries < 12 && height < 0; ++tries, texel *= 1.25f) {
    height = Pack(charts, texel);
    // Leaves before the loop enlarges texel again, so texel is still the size the rectangles were
    // packed with: if 0.1 fails and 0.125 fits, 0.125 is used below.
    if (height >= 0) break;
  }
  if (height < 0) return false;
  out.width = LightMapLayout::kWidth;
  out.height = std::max(height, 1);
  out.texel = texel;
  const Vec2 size(static_cast<float>(out.width), static_cast<float>(out.height));
  const float border = static_cast<float>(LightMapLayout::kBorder);
  // A point's texel coordinate in its chart's rectangle, and back.
  auto place = [&](const Chart& c, Vec2 q) {
    // A vertex beyond the cut part lands outside the rectangle on purpose: clamping it would bend
    // the mapping across its triangle.
    return (Vec2(static_cast<float>(c.x), static_cast<float>(c.y)) + border + (q - c.mapLo) / texel) / size;
  };
  out.vertexAt.assign(positions.size(), Vec2(0));
  // The centre of the texel Pack keeps free in the first corner. No quad covers it, so drawing the
  // quads leaves its value alone.
  const Vec2 litTexel = Vec2(border + 0.5f) / size;
  for (size_t i = 0; i < positions.size() && i < lc.vertexChart.size(); ++i) {
    if (lc.vertexChart[i] < 0) continue;
    const Chart& c = charts[static_cast<size_t>(lc.vertexChart[i])];
    Vec3 p = positions[i];
    out.vertexAt[i] = c.lit ? litTexel : place(c, Vec2(glm::dot(p, c.u), glm::dot(p, c.v)));
  }
  out.quads.clear();
  out.quadIndices.clear();
  out.quads.reserve(charts.size() * 4);
  out.quadIndices.reserve(charts.size() * 6);
  for (const Chart& c : charts) {
    if (c.lit) continue;
    uint32_t base = static_cast<uint32_t>(out.quads.size());
    const Vec2 corners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (Vec2 k : corners) {
      // The rectangle's corner in texels, then on the plane in metres.
      Vec2 texels = Vec2(static_cast<float>(c.x), static_cast<float>(c.y)) +
                    k * Vec2(static_cast<float>(c.w), static_cast<float>(c.h));
      // The inverse of place: the first corner lies one border before mapLo, so the quad runs past
      // the chart on the same plane and fills the border texels too.
      Vec2 q = c.mapLo + (texels - Vec2(static_cast<float>(c.x), static_cast<float>(c.y)) - border) * texel;
      Vec3 p = c.u * q.x + c.v * q.y + c.n * c.d;
      Vec2 a = texels / size;
      out.quads.push_back({{p.x, p.y, p.z}, {a.x, a.y}, {c.n.x, c.n.y, c.n.z}});
    }
    // Since u cross v gives n, this corner order is counter-clockwise seen from the chart's front.
    out.quadIndices.insert(out.quadIndices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  }
  return true;
}

}  // namespace engine::render
