// Rays against the arena and the live bodies; the level link; the shot-heard event.
#include <algorithm>
#include <cmath>

#include "platform/kit/arena.h"
#include "platform/kit/kit.h"

namespace kit {

// [SECTION] Link to the level

namespace {
std::function<LevelLink*()>& LinkFinder() {
  static std::function<LevelLink*()> finder;
  return finder;
}
// Holds bare pointers and owns none of them, so a body must be taken out through RemoveBody before
// it is destroyed, or the next Raycast reads freed memory.
std::vector<PhysicsBody*>& BodyList() {
  static std::vector<PhysicsBody*> bodies;
  return bodies;
}
}  // namespace

void SetLevelLinkFinder(std::function<LevelLink*()> finder) {
  LinkFinder() = std::move(finder);
}

// Asks the finder afresh on each call and caches nothing; null when no finder is set.
LevelLink* FindLevelLink() {
  auto& f = LinkFinder();
  return f ? f() : nullptr;
}

engine::Event<Vec3, float>& ShotHeard() {
  static engine::Event<Vec3, float> e;
  return e;
}

// [SECTION] Bodies

void Physics::AddBody(PhysicsBody* body) {
  auto& v = BodyList();
  // Adding a body twice leaves one entry, so a ray tests it once.
  if (std::find(v.begin(), v.end(), body) == v.end()) v.push_back(body);
}

void Physics::RemoveBody(PhysicsBody* body) {
  auto& v = BodyList();
  v.erase(std::remove(v.begin(), v.end(), body), v.end());
}

const std::vector<PhysicsBody*>& Physics::Bodies() {
  return BodyList();
}

namespace {

// Ray against an upright capsule (segment a..b, radius r). `d` is unit length.
// Returns the entry distance or -1; a ray starting inside does not hit.
float CapsuleHit(Vec3 o, Vec3 d, Vec3 a, Vec3 b, float r) {
  Vec3 ba = b - a, oa = o - a;
  float baba = glm::dot(ba, ba), bard = glm::dot(ba, d), baoa = glm::dot(ba, oa);
  float rdoa = glm::dot(d, oa), oaoa = glm::dot(oa, oa);
  // Zero when the ray runs along the axis or the segment has no length; then only the end caps can
  // be hit.
  float qa = baba - bard * bard;
  float best = -1.0f;
  if (qa > 1e-9f) {
    float qb = baba * rdoa - baoa * bard;
    float qc = baba * oaoa - baoa * baoa - r * r * baba;
    float h = qb * qb - qa * qc;
    // The caps lie within the endless cylinder, so a ray that misses it misses them too.
    if (h < 0.0f) return -1.0f;
    float t = (-qb - std::sqrt(h)) / qa;
    // Position along the axis scaled by baba: between 0 and baba the hit is on the side, otherwise
    // a cap decides.
    float y = baoa + t * bard;
    if (y > 0.0f && y < baba) return t >= 0.0f ? t : -1.0f;
  }
  // The end caps.
  for (const Vec3& c : {a, b}) {
    Vec3 oc = o - c;
    float qb = glm::dot(d, oc), qc = glm::dot(oc, oc) - r * r;
    float h = qb * qb - qc;
    if (h <= 0.0f) continue;
    float t = -qb - std::sqrt(h);
    if (t >= 0.0f && (best < 0.0f || t < best)) best = t;
  }
  return best;
}

}  // namespace

// [SECTION] Rays

bool Physics::Raycast(Vec3 origin, Vec3 direction, float maxDistance, RaycastHit& hit, uint32_t mask) {
  float len = glm::length(direction);
  // Written as negated comparisons so that NaN is rejected as well.
  if (!(len > 0.0f) || !(maxDistance > 0.0f)) return false;
  Vec3 d = direction / len;
  // Shrinks with each hit, so later tests only accept something strictly nearer; on a tie the
  // earlier hit stays, the arena's first.
  float best = maxDistance;
  bool found = false;
  if (mask & kWorld) {
    if (const Arena* arena = Arena::Current()) {
      float t;
      Vec3 n;
      if (arena->Raycast(origin, d, best, t, n)) {
        best = t;
        found = true;
        hit.point = origin + d * t;
        hit.normal = n;
        hit.distance = t;
        hit.object = ObjectRef();
      }
    }
  }
  for (PhysicsBody* b : BodyList()) {
    if (!(b->layer & mask) || !b->solid) continue;
    // Quick reject on the distance from the body's axis in x/z.
    Vec3 axis(b->feet.x, 0, b->feet.z);
    Vec3 toAxis(axis.x - origin.x, 0, axis.z - origin.z);
    float along = toAxis.x * d.x + toAxis.z * d.z;
    float horiz2 = d.x * d.x + d.z * d.z;
    if (horiz2 > 1e-8f) {
      // The ray's closest approach to the axis, seen from above. From the origin along +x, a body
      // at x 5, z 1 with radius 0.4 gives s = 5 and 1 > 0.1616: skipped.
      float s = std::clamp(along / horiz2, 0.0f, best);
      float px = origin.x + d.x * s - axis.x, pz = origin.z + d.z * s - axis.z;
      if (px * px + pz * pz > b->radius * b->radius * 1.01f) continue;
    } else if (toAxis.x * toAxis.x + toAxis.z * toAxis.z > b->radius * b->radius) {
      continue;
    }
    Vec3 a = b->feet + Vec3(0, b->radius, 0);
    // Height 1.8 and radius 0.4 give a segment from 0.4 to 1.4 above the feet; a body shorter than
    // two radii becomes a sphere.
    Vec3 top = b->feet + Vec3(0, std::max(b->radius, b->height - b->radius), 0);
    float t = CapsuleHit(origin, d, a, top, b->radius);
    if (t < 0.0f || t >= best) continue;
    best = t;
    found = true;
    hit.point = origin + d * t;
    // Nearest point on the segment: the normal is level on the side and radial on the caps.
    float y = std::clamp(hit.point.y, a.y, top.y);
    Vec3 n = hit.point - Vec3(b->feet.x, y, b->feet.z);
    float nl = glm::length(n);
    hit.normal = nl > 1e-6f ? n / nl : -d;
    hit.distance = t;
    hit.object = ObjectRef(b->object);
  }
  return found;
}

bool Physics::LineOfSight(Vec3 a, Vec3 b) {
  const Arena* arena = Arena::Current();
  if (!arena) return true;
  Vec3 d = b - a;
  float len = glm::length(d);
  if (len < 1e-4f) return true;
  float t;
  Vec3 n;
  // Stops 1 mm short of b, so a surface b lies on does not block the view. Bodies are not tested.
  return !arena->Raycast(a, d / len, len - 1e-3f, t, n);
}

}  // namespace kit
