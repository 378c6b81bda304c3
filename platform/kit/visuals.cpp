// [SECTION] index
//   helpers        transforms, hashing, materials
//   weapons        classification and the six view-model silhouettes
//   arena          static mesh from the arena boxes (facades, crates, cars, skyline)
//   figures        enemies: soldiers and hunters, pose from the AI state
//   effects        muzzle flashes, tracers, sparks, bullet holes
//   Visuals        the frame: camera, scene, view model, overlay
#include "platform/kit/visuals.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>
#include <unordered_map>

#include "platform/engine/file_bytes.h"
#include "platform/engine/runtime.h"
#include "platform/kit/arena.h"

namespace kit {
using engine::Color;
using engine::Object;
using engine::Quat;
using engine::render::Material;
using engine::render::MeshData;
using engine::render::Pattern;

// [SECTION] helpers
namespace {

// Draws the game out of boxes, cylinders and spheres, with no model files. DrawScene is the main
// path: it rebuilds the arena mesh if the arena changed, moves the particles, poses the enemies,
// adds the player's weapon and passes the batches to the renderer. DrawOverlay follows it and
// relies on the camera, aim blend, weapon kind and marker times it left behind. Enemy parts and
// view models go through PartCache, which uploads each distinct mesh once and places it as
// instances. The last functions make still pictures for menus from the same builders.
constexpr float kPi = 3.14159265358979f;

glm::mat4 T(Vec3 p) {
  return glm::translate(glm::mat4(1.0f), p);
}
glm::mat4 Rx(float a) {
  return glm::rotate(glm::mat4(1.0f), a, Vec3(1, 0, 0));
}
glm::mat4 Ry(float a) {
  return glm::rotate(glm::mat4(1.0f), a, Vec3(0, 1, 0));
}
glm::mat4 Rz(float a) {
  return glm::rotate(glm::mat4(1.0f), a, Vec3(0, 0, 1));
}
glm::mat4 S(Vec3 s) {
  return glm::scale(glm::mat4(1.0f), s);
}

// A frame whose local +Y runs from a to b, centred between them.
glm::mat4 AlongY(Vec3 a, Vec3 b) {
  Vec3 d = b - a;
  float len = glm::length(d);
  // Two points closer than 1e-5 have no usable direction; straight up is taken instead of dividing
  // by almost zero.
  Vec3 y = len > 1e-5f ? d / len : Vec3(0, 1, 0);
  // The helper axis must not be parallel to y, or the cross product would vanish. With y straight
  // up it is +X, which gives z = +Z and x = +X, so an upright limb gets no twist.
  Vec3 ref = std::abs(y.x) < 0.9f ? Vec3(1, 0, 0) : Vec3(0, 0, 1);
  Vec3 z = glm::normalize(glm::cross(ref, y));
  Vec3 x = glm::cross(y, z);
  glm::mat4 m(1.0f);
  m[0] = glm::vec4(x, 0);
  m[1] = glm::vec4(y, 0);
  m[2] = glm::vec4(z, 0);
  m[3] = glm::vec4((a + b) * 0.5f, 1);
  return m;
}

// A frame whose local +Z is `n` (quads facing a surface normal).
glm::mat4 FacingZ(Vec3 p, Vec3 n) {
  Vec3 z = glm::normalize(n);
  // Normals within about 26 degrees of vertical switch to +X as the helper, since a cross product
  // with a parallel up axis has no length to normalize. The normal itself must not be zero.
  Vec3 ref = std::abs(z.y) < 0.9f ? Vec3(0, 1, 0) : Vec3(1, 0, 0);
  Vec3 x = glm::normalize(glm::cross(ref, z));
  Vec3 y = glm::cross(z, x);
  glm::mat4 m(1.0f);
  m[0] = glm::vec4(x, 0);
  m[1] = glm::vec4(y, 0);
  m[2] = glm::vec4(z, 0);
  m[3] = glm::vec4(p, 1);
  return m;
}

// Mixes the bits so that neighbouring inputs give unrelated results. The same input gives the same
// value on each run, which keeps buildings, shrubs and skin tones from changing between frames.
// Zero maps to zero.
uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}
// Keeps 24 bits, as many as a float holds exactly, and divides by the largest of them, so both 0
// and 1 can come out.
float Hash01(uint32_t x) {
  return static_cast<float>(Hash(x) & 0xFFFFFF) / static_cast<float>(0xFFFFFF);
}
// The 32-bit FNV-1a hash. Going through uint8_t matters: a negative char would otherwise be
// sign-extended and disturb the upper bits, giving other values on platforms where char is signed.
uint32_t HashName(const std::string& s) {
  uint32_t h = 2166136261u;
  for (char c : s) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  return h;
}

Material Mat(Color c, Pattern p = Pattern::Flat, float cell = 1.0f, float shine = 0.0f, float emissive = 0.0f,
             uint8_t seed = 0) {
  Material m;
  m.color = c;
  m.pattern = p;
  m.cell = cell;
  m.shininess = shine;
  m.emissive = emissive;
  m.seed = seed;
  return m;
}

// Scales the brightness but leaves alpha alone; the clamp allows factors above 1, as the planter
// shrubs use.
Color Shade(Color c, float k) {
  return Color(glm::clamp(Vec3(c) * k, Vec3(0), Vec3(1)), c.a);
}

// Eases in and out with zero slope at both ends: 0.25 gives 0.156, 0.5 gives 0.5.
float Smooth01(float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

bool ContainsNoCase(const std::string& hay, const char* needle) {
  std::string h = hay, n = needle;
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (auto& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return h.find(n) != std::string::npos;
}

// Shared weapon materials.
const Color kGunmetal{0.24f, 0.25f, 0.27f, 1};
const Color kPolymer{0.15f, 0.15f, 0.16f, 1};
const Color kWood{0.45f, 0.27f, 0.13f, 1};
const Color kOlive{0.3f, 0.33f, 0.2f, 1};

}  // namespace

// [SECTION] weapons

WeaponKind ClassifyWeapon(const std::string& name, const WeaponBehavior& w) {
  // The name decides first and the numbers are a fallback. The order counts: "rifle" is tested
  // last, so a name with both "marksman" and "rifle" becomes Marksman.
  if (ContainsNoCase(name, "pistol")) return WeaponKind::Pistol;
  if (ContainsNoCase(name, "smg")) return WeaponKind::SMG;
  if (ContainsNoCase(name, "shotgun")) return WeaponKind::Shotgun;
  if (ContainsNoCase(name, "marksman") || ContainsNoCase(name, "sniper")) return WeaponKind::Marksman;
  if (ContainsNoCase(name, "lmg") || ContainsNoCase(name, "machine")) return WeaponKind::LMG;
  if (ContainsNoCase(name, "rifle")) return WeaponKind::Rifle;
  // From here the first matching rule wins. An unnamed semi-automatic weapon with 12 rounds and 30
  // damage misses the projectile, clip and damage rules and ends as a Pistol; an automatic one
  // with a fireRate of 0.07 is an SMG.
  if (w.projectiles > 1) return WeaponKind::Shotgun;
  if (w.bulletsPerClip >= 60) return WeaponKind::LMG;
  if (!w.automatic && w.damage >= 45) return WeaponKind::Marksman;
  if (!w.automatic && w.bulletsPerClip <= 17) return WeaponKind::Pistol;
  if (w.automatic && w.fireRate < 0.09f) return WeaponKind::SMG;
  return WeaponKind::Rifle;
}

// Front end of each barrel in the model frame, where flashes and tracers begin. Keep it in step
// with BuildWeaponModel: the SMG barrel is centred at -0.29 and 0.14 long, so it ends at -0.36.
Vec3 WeaponMuzzle(WeaponKind kind) {
  switch (kind) {
    case WeaponKind::Pistol:
      return {0, 0.055f, -0.2f};
    case WeaponKind::SMG:
      return {0, 0.05f, -0.36f};
    case WeaponKind::Shotgun:
      return {0, 0.06f, -0.78f};
    case WeaponKind::Rifle:
      return {0, 0.05f, -0.68f};
    case WeaponKind::Marksman:
      return {0, 0.05f, -0.9f};
    case WeaponKind::LMG:
      return {0, 0.05f, -0.86f};
  }
  return {0, 0.05f, -0.6f};
}

namespace {

// Where the off hand holds each weapon (model frame).
Vec3 ForeGrip(WeaponKind kind) {
  // Shared by AddFigure, which scales it by 1.25 with the gun, and by the view model in
  // AddViewModel. Moving a fore-end in BuildWeaponModel means moving the hand here too.
  switch (kind) {
    case WeaponKind::Pistol:
      return {-0.015f, -0.02f, 0.02f};
    case WeaponKind::SMG:
      return {0, -0.04f, -0.22f};
    case WeaponKind::Shotgun:
      return {0, 0.0f, -0.42f};
    case WeaponKind::Rifle:
      return {0, 0.0f, -0.36f};
    case WeaponKind::Marksman:
      return {0, 0.0f, -0.42f};
    case WeaponKind::LMG:
      return {0, -0.01f, -0.44f};
  }
  return {0, 0, -0.3f};
}

// Height of the sight line above the grip origin: where the eye lines up when aiming.
float SightHeight(WeaponKind kind) {
  // AddViewModel lowers the aimed weapon by this amount, which brings the sights to the middle of
  // the screen.
  switch (kind) {
    case WeaponKind::Pistol:
      return 0.085f;
    case WeaponKind::Marksman:
      return 0.135f;
    case WeaponKind::LMG:
      return 0.115f;
    default:
      return 0.105f;
  }
}

// Takes full sizes and halves them, whereas MeshData::AddBox takes half extents. Tilted parts call
// AddBox directly, so their numbers are half of what they would be here.
void Box(MeshData& m, const glm::mat4& xf, Vec3 center, Vec3 size, const Material& mat) {
  m.AddBox(xf * T(center), size * 0.5f, mat);
}
// Cylinders are built along local Y; the quarter turn about X lays them along Z, the direction of
// the barrel.
void CylZ(MeshData& m, const glm::mat4& xf, Vec3 center, float r, float len, const Material& mat,
          int seg = 10) {
  m.AddCylinder(xf * T(center) * Rx(kPi * 0.5f), r, len * 0.5f, mat, seg);
}

}  // namespace

// Model frame: the grip is near the origin, the barrel runs along -Z and Y is up. Because xf is
// applied to each part, the same builder serves the view model, the enemies' larger guns and the
// shop pictures. The muzzle, fore grip and sight height are kept in separate tables above and have
// to match these boxes.
void BuildWeaponModel(WeaponKind kind, MeshData& m, glm::mat4 xf) {
  Material metal = Mat(kGunmetal, Pattern::Metal, 0.25f, 0.55f);
  Material poly = Mat(kPolymer, Pattern::Noise, 0.05f, 0.15f);
  Material wood = Mat(kWood, Pattern::Planks, 0.06f, 0.2f);
  Material olive = Mat(kOlive, Pattern::Noise, 0.08f, 0.1f);
  Material glass = Mat({0.25f, 0.45f, 0.55f, 1}, Pattern::Flat, 1, 1.0f, 0.25f);
  switch (kind) {
    case WeaponKind::Pistol: {
      Box(m, xf, {0, 0.058f, -0.075f}, {0.032f, 0.036f, 0.2f}, metal);                        // slide
      Box(m, xf, {0, 0.03f, -0.06f}, {0.028f, 0.024f, 0.17f}, poly);                          // frame
      Box(m, xf, {0, 0.081f, -0.165f}, {0.006f, 0.01f, 0.008f}, metal);                       // front sight
      Box(m, xf, {0, 0.081f, 0.015f}, {0.02f, 0.01f, 0.008f}, metal);                         // rear sight
      // Half extents, because of the tilt: this grip is 0.12 tall, not 0.06.
      m.AddBox(xf * T({0, -0.035f, 0.015f}) * Rx(0.25f), Vec3(0.015f, 0.06f, 0.024f), poly);  // grip
      Box(m, xf, {0, 0.005f, -0.045f}, {0.008f, 0.03f, 0.04f}, poly);                         // trigger guard
      CylZ(m, xf, {0, 0.055f, -0.18f}, 0.008f, 0.02f, metal, 8);                              // muzzle
      break;
    }
    case WeaponKind::SMG: {
      Box(m, xf, {0, 0.04f, -0.08f}, {0.05f, 0.07f, 0.28f}, poly);                          // receiver
      Box(m, xf, {0, 0.082f, -0.08f}, {0.018f, 0.014f, 0.22f}, metal);                      // rail
      CylZ(m, xf, {0, 0.05f, -0.29f}, 0.012f, 0.14f, metal, 8);                             // barrel
      Box(m, xf, {0, -0.07f, -0.12f}, {0.026f, 0.17f, 0.035f}, metal);                      // long magazine
      m.AddBox(xf * T({0, -0.04f, 0.03f}) * Rx(0.2f), Vec3(0.018f, 0.055f, 0.022f), poly);  // grip
      Box(m, xf, {0, -0.024f, -0.22f}, {0.02f, 0.06f, 0.025f},
          poly);  // vertical fore grip, under the receiver
      Box(m, xf, {0, 0.04f, 0.12f}, {0.012f, 0.012f, 0.16f}, metal);  // wire stock
      Box(m, xf, {0, 0.0f, 0.2f}, {0.014f, 0.09f, 0.014f}, metal);
      Box(m, xf, {0, 0.1f, -0.02f}, {0.03f, 0.03f, 0.05f}, metal);  // red dot
      Box(m, xf, {0, 0.1f, -0.045f}, {0.024f, 0.022f, 0.004f}, glass);
      break;
    }
    case WeaponKind::Shotgun: {
      CylZ(m, xf, {0, 0.06f, -0.38f}, 0.017f, 0.8f, metal, 10);                             // barrel
      CylZ(m, xf, {0, 0.025f, -0.33f}, 0.015f, 0.62f, metal, 10);                           // tube magazine
      Box(m, xf, {0, 0.03f, -0.4f}, {0.05f, 0.045f, 0.17f}, wood);                          // pump
      Box(m, xf, {0, 0.045f, -0.03f}, {0.052f, 0.075f, 0.22f}, metal);                      // receiver
      m.AddBox(xf * T({0, -0.02f, 0.18f}) * Rx(0.12f), Vec3(0.024f, 0.042f, 0.12f), wood);  // stock
      Box(m, xf, {0, 0.08f, -0.76f}, {0.008f, 0.01f, 0.01f}, metal);  // bead sight, on the barrel
      Box(m, xf, {0, -0.005f, -0.02f}, {0.01f, 0.03f, 0.05f}, metal);
      break;
    }
    case WeaponKind::Rifle: {
      Box(m, xf, {0, 0.045f, -0.06f}, {0.05f, 0.07f, 0.3f}, poly);                             // receiver
      Box(m, xf, {0, 0.05f, -0.34f}, {0.056f, 0.06f, 0.26f}, olive);                           // handguard
      Box(m, xf, {0, 0.084f, -0.2f}, {0.02f, 0.012f, 0.5f}, metal);                            // top rail
      CylZ(m, xf, {0, 0.05f, -0.56f}, 0.01f, 0.2f, metal, 8);                                  // barrel
      Box(m, xf, {0, 0.05f, -0.665f}, {0.022f, 0.022f, 0.04f}, metal);                         // flash hider
      m.AddBox(xf * T({0, -0.06f, -0.11f}) * Rx(-0.22f), Vec3(0.014f, 0.075f, 0.03f), metal);  // magazine
      m.AddBox(xf * T({0, -0.035f, 0.04f}) * Rx(0.25f), Vec3(0.016f, 0.055f, 0.022f), poly);   // grip
      Box(m, xf, {0, 0.015f, 0.16f}, {0.045f, 0.07f, 0.16f}, poly);                            // stock
      Box(m, xf, {0, 0.105f, -0.05f}, {0.03f, 0.032f, 0.06f}, metal);  // sight housing
      Box(m, xf, {0, 0.108f, -0.081f}, {0.024f, 0.022f, 0.004f}, glass);
      Box(m, xf, {0, 0.1f, -0.44f}, {0.006f, 0.03f, 0.01f}, metal);  // front post
      break;
    }
    case WeaponKind::Marksman: {
      Box(m, xf, {0, 0.045f, -0.08f}, {0.05f, 0.065f, 0.3f}, metal);  // receiver
      CylZ(m, xf, {0, 0.05f, -0.6f}, 0.013f, 0.62f, metal, 10);       // long barrel
      Box(m, xf, {0, 0.04f, -0.33f}, {0.045f, 0.05f, 0.28f}, olive);  // fore-end
      CylZ(m, xf, {0, 0.13f, -0.08f}, 0.024f, 0.34f, metal, 12);      // scope
      CylZ(m, xf, {0, 0.13f, -0.26f}, 0.032f, 0.06f, metal, 12);      // objective bell
      CylZ(m, xf, {0, 0.13f, 0.1f}, 0.028f, 0.05f, metal, 12);        // eyepiece
      Box(m, xf, {0, 0.13f, -0.292f}, {0.04f, 0.04f, 0.004f}, glass);
      Box(m, xf, {0, 0.095f, -0.02f}, {0.016f, 0.04f, 0.02f}, metal);  // scope rings
      Box(m, xf, {0, 0.095f, -0.16f}, {0.016f, 0.04f, 0.02f}, metal);
      m.AddBox(xf * T({0, -0.04f, -0.12f}) * Rx(-0.1f), Vec3(0.014f, 0.05f, 0.035f), metal);  // magazine
      m.AddBox(xf * T({0, -0.03f, 0.05f}) * Rx(0.3f), Vec3(0.018f, 0.05f, 0.024f), olive);
      Box(m, xf, {0, 0.01f, 0.15f}, {0.045f, 0.085f, 0.16f}, olive);     // stock
      Box(m, xf, {0.03f, 0.07f, 0.0f}, {0.03f, 0.008f, 0.008f}, metal);  // bolt handle
      break;
    }
    case WeaponKind::LMG: {
      // Every part touches the one it hangs from: the shroud runs from the receiver's
      // front, the ammunition box and carry handle sit on the receiver, and the bipod
      // legs hinge on a mount under the shroud and reach down and forward.
      Box(m, xf, {0, 0.045f, -0.1f}, {0.07f, 0.09f, 0.36f}, metal);    // receiver: z -0.28 .. 0.08
      CylZ(m, xf, {0, 0.05f, -0.51f}, 0.026f, 0.46f, poly, 12);        // barrel shroud: z -0.74 .. -0.28
      CylZ(m, xf, {0, 0.05f, -0.8f}, 0.012f, 0.14f, metal, 8);         // barrel, out of the shroud
      Box(m, xf, {0, -0.048f, -0.14f}, {0.1f, 0.1f, 0.12f}, olive);    // ammunition box, under the receiver
      Box(m, xf, {0, 0.108f, -0.22f}, {0.016f, 0.04f, 0.12f}, metal);  // carry handle, on the receiver
      m.AddBox(xf * T({0, -0.04f, 0.04f}) * Rx(0.25f), Vec3(0.018f, 0.055f, 0.024f), poly);  // grip
      Box(m, xf, {0, 0.01f, 0.155f}, {0.05f, 0.085f, 0.15f}, poly);                          // stock
      Box(m, xf, {0, 0.02f, -0.66f}, {0.032f, 0.016f, 0.03f}, metal);                        // bipod mount
      // The leg's centre is chosen from its tilt: half a length of 0.085 turned by 0.35 radians
      // puts the upper end near y 0.016, z -0.66, inside the mount, which spans y 0.012 to 0.028.
      for (float x : {0.014f, -0.014f})                                                      // bipod legs
        m.AddBox(xf * T({x, -0.064f, -0.689f}) * Rx(0.35f), Vec3(0.005f, 0.085f, 0.005f), metal);
      Box(m, xf, {0, 0.1f, -0.02f}, {0.008f, 0.025f, 0.01f}, metal);  // rear sight
      break;
    }
  }
}

// [SECTION] arena
namespace {

// How a face gets its texture coordinates. Local measures u from the face's own corner; World uses
// world coordinates, so the pattern runs on across neighbouring boxes. cell is the length that one
// uv unit covers, and unit overrides both mode and cell.
struct FaceUv {
  enum Mode { Local, World } mode = Local;
  bool unit = false;  // uv 0..1 over the face (crates)
  float cell = 1.0f;
};

// One face of an axis-aligned box: centre c, outward normal n, in-plane half
// axes hu (along u) and hv (along v). Local uv starts at the face's corner.
void Face(MeshData& m, Vec3 c, Vec3 n, Vec3 hu, Vec3 hv, const Material& mat, FaceUv uvm) {
  // The corners run counter-clockwise seen from outside, provided hu cross hv points along n.
  // Callers must keep to this, which is why some pass a negative half axis; otherwise the
  // triangles would face inwards.
  Vec3 corners[4] = {c - hu - hv, c + hu - hv, c + hu + hv, c - hu + hv};
  Vec2 local[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  float lu = glm::length(hu) * 2.0f, lv = glm::length(hv) * 2.0f;
  uint32_t base = 0;
  for (int i = 0; i < 4; ++i) {
    Vec2 uv;
    if (uvm.unit) {
      uv = local[i];
    } else if (uvm.mode == FaceUv::World) {
      Vec3 p = corners[i];
      // Drops the axis the normal points along: floors use x and z, walls facing X use z and y,
      // walls facing Z use x and y.
      Vec3 an = glm::abs(n);
      if (an.y > 0.5f)
        uv = {p.x, p.z};
      else if (an.x > 0.5f)
        uv = {p.z, p.y};
      else
        uv = {p.x, p.y};
      uv /= uvm.cell;
    } else {
      // u from the face corner; v is the world height so window rows line up.
      uv = Vec2(local[i].x * lu, std::abs(n.y) > 0.5f ? local[i].y * lv : corners[i].y) / uvm.cell;
    }
    // The two triangles below count on the four vertices getting consecutive indices, so just the
    // first index is kept.
    uint32_t idx = m.Push(corners[i], n, uv, mat);
    if (i == 0) base = idx;
  }
  m.Tri(base, base + 1, base + 2);
  m.Tri(base, base + 2, base + 3);
}

// The six faces of a box with separate side, top and bottom materials.
void BoxFaces(MeshData& m, Vec3 c, Vec3 h, const Material& side, const Material& top, FaceUv sideUv,
              FaceUv topUv, bool bottom = false) {
  // c is the centre and h the half extents. The underside is left out unless asked for, which
  // saves two triangles on boxes whose bottom is not seen; bottom shares the material and uv rule
  // of the top.
  Face(m, c + Vec3(h.x, 0, 0), {1, 0, 0}, {0, 0, -h.z}, {0, h.y, 0}, side, sideUv);
  Face(m, c - Vec3(h.x, 0, 0), {-1, 0, 0}, {0, 0, h.z}, {0, h.y, 0}, side, sideUv);
  Face(m, c + Vec3(0, 0, h.z), {0, 0, 1}, {h.x, 0, 0}, {0, h.y, 0}, side, sideUv);
  Face(m, c - Vec3(0, 0, h.z), {0, 0, -1}, {-h.x, 0, 0}, {0, h.y, 0}, side, sideUv);
  Face(m, c + Vec3(0, h.y, 0), {0, 1, 0}, {h.x, 0, 0}, {0, 0, -h.z}, top, topUv);
  if (bottom) Face(m, c - Vec3(0, h.y, 0), {0, -1, 0}, {h.x, 0, 0}, {0, 0, h.z}, top, topUv);
}

void AddCar(MeshData& m, const ArenaBox& b, Color paint, uint32_t seed) {
  Vec3 lo = b.min(), hi = b.max();
  Vec3 size = hi - lo;
  // The car is modelled with its length along X and its front at +X. A box that is longer in Z
  // gets a quarter turn, and length and width are swapped to match.
  bool alongX = size.x >= size.z;
  float len = alongX ? size.x : size.z, wid = alongX ? size.z : size.x, hgt = size.y;
  glm::mat4 xf = T(Vec3(b.center.x, lo.y, b.center.z)) * (alongX ? glm::mat4(1.0f) : Ry(kPi * 0.5f));
  // One bit of the name's hash turns some cars round, so parked cars do not all face the same way,
  // yet each keeps its direction.
  if (Hash(seed) & 1) xf = xf * Ry(kPi);
  Material body = Mat(paint, Pattern::Flat, 1, 0.7f);
  Material dark = Mat({0.08f, 0.08f, 0.09f, 1}, Pattern::Noise, 0.2f, 0.1f);
  Material glass = Mat({0.12f, 0.16f, 0.2f, 1}, Pattern::Flat, 1, 1.0f);
  Material chrome = Mat({0.7f, 0.7f, 0.72f, 1}, Pattern::Flat, 1, 0.9f);
  Material head = Mat({1.0f, 0.95f, 0.8f, 1}, Pattern::Flat, 1, 0.5f, 0.9f);
  Material tail = Mat({0.8f, 0.05f, 0.05f, 1}, Pattern::Flat, 1, 0.5f, 0.7f);
  // The proportions follow the box, so the picture fits what the player collides with. For a
  // height of 1.5 the wheel radius is min(0.34, 0.36) = 0.34, the body starts at 0.255 and ends at
  // 0.9.
  float wheelR = std::min(0.34f, hgt * 0.24f);
  float bodyBottom = wheelR * 0.75f, bodyTop = hgt * 0.6f;
  m.AddBox(xf * T({0, (bodyBottom + bodyTop) * 0.5f, 0}),
           Vec3(len * 0.5f, (bodyTop - bodyBottom) * 0.5f, wid * 0.47f), body);
  // Cabin: glass box with the roof on top, set back from the bonnet.
  float cabLen = len * 0.5f, cabOff = -len * 0.04f;
  // The glass reaches from the body top at 0.6 to 0.93 of the height; the roof slab, centred at
  // 0.965 with a half height of 0.035, closes the rest up to exactly the top of the box.
  m.AddBox(xf * T({cabOff, (bodyTop + hgt * 0.93f) * 0.5f, 0}),
           Vec3(cabLen * 0.5f, (hgt * 0.93f - bodyTop) * 0.5f, wid * 0.42f), glass);
  m.AddBox(xf * T({cabOff, hgt * 0.965f, 0}), Vec3(cabLen * 0.47f, hgt * 0.035f, wid * 0.43f), body);
  // Bumpers, lights, wheels.
  m.AddBox(xf * T({len * 0.5f, bodyBottom + 0.1f, 0}), Vec3(0.05f, 0.08f, wid * 0.46f), chrome);
  m.AddBox(xf * T({-len * 0.5f, bodyBottom + 0.1f, 0}), Vec3(0.05f, 0.08f, wid * 0.46f), chrome);
  for (float s : {-1.0f, 1.0f}) {
    m.AddBox(xf * T({len * 0.5f, bodyTop - 0.12f, s * wid * 0.33f}), Vec3(0.03f, 0.05f, 0.12f), head);
    m.AddBox(xf * T({-len * 0.5f, bodyTop - 0.12f, s * wid * 0.36f}), Vec3(0.03f, 0.05f, 0.1f), tail);
    for (float e : {-1.0f, 1.0f}) {
      // The centre sits one radius above the box's bottom, so the tyre just touches the ground.
      Vec3 wc(e * (len * 0.5f - wheelR * 1.6f), wheelR, s * (wid * 0.5f - 0.12f));
      m.AddCylinder(xf * T(wc) * Rx(kPi * 0.5f), wheelR, 0.11f, dark, 12);
      // The hub is shifted outwards by 0.06 with a half width of 0.06, so it ends at 0.12 and
      // stands one centimetre out of the tyre's 0.11.
      m.AddCylinder(xf * T(wc + Vec3(0, 0, s * 0.06f)) * Rx(kPi * 0.5f), wheelR * 0.5f, 0.06f, chrome, 10);
    }
  }
}

// Distant buildings outside the arena: no collision, they only give the horizon depth.
void AddSkyline(MeshData& m, Vec3 bmin, Vec3 bmax) {
  Vec3 c = (bmin + bmax) * 0.5f;
  float half = std::max(bmax.x - bmin.x, bmax.z - bmin.z) * 0.5f;
  // Buildings start 14 units outside the longer half side of the arena. With a half side of 40
  // that is 54, and the grid reaches ceil(124 / 17) = 8 cells each way.
  float inner = half + 14.0f;
  const float cell = 17.0f;
  int n = static_cast<int>(std::ceil((inner + 70.0f) / cell));
  Color tones[4] = {
      {0.55f, 0.5f, 0.46f, 1}, {0.62f, 0.62f, 0.6f, 1}, {0.5f, 0.34f, 0.28f, 1}, {0.45f, 0.5f, 0.55f, 1}};
  for (int gz = -n; gz <= n; ++gz)
    for (int gx = -n; gx <= n; ++gx) {
      Vec3 p = c + Vec3(gx * cell, 0, gz * cell);
      // The larger of the two axis distances leaves a square hole in the grid, in line with the
      // arena's sides.
      float d = std::max(std::abs(p.x - c.x), std::abs(p.z - c.z));
      if (d < inner) continue;
      // The offset of 100 keeps both factors positive for the grid sizes in use. Each cell has its
      // own hash, and h + 1, h + 2 and so on serve as further independent rolls for the same
      // building.
      uint32_t h = Hash(static_cast<uint32_t>((gx + 100) * 977 + (gz + 100) * 131));
      if (Hash01(h) < 0.25f) continue;
      float w = 9.0f + 7.0f * Hash01(h + 1), dpt = 9.0f + 7.0f * Hash01(h + 2);
      // Multiplying two rolls makes low buildings common and tall ones rare. The distance term
      // adds 8 units per 100, so the far rows show above the near ones.
      float ht = 10.0f + 26.0f * Hash01(h + 3) * Hash01(h + 7) + (d - inner) * 0.08f;
      Vec3 jitter((Hash01(h + 4) - 0.5f) * 4.0f, 0, (Hash01(h + 5) - 0.5f) * 4.0f);
      Color col = tones[h % 4];
      Material side = Mat(col, Pattern::Facade, 1.0f, 0.1f, 0.0f, static_cast<uint8_t>(h % 2));
      Material roof = Mat(Shade(col, 0.7f), Pattern::Concrete, 3.0f);
      BoxFaces(m, p + jitter + Vec3(0, ht * 0.5f, 0), Vec3(w * 0.5f, ht * 0.5f, dpt * 0.5f), side, roof,
               FaceUv{}, FaceUv{FaceUv::World, false, 3.0f});
    }
  // Ground beyond the walls, so the skyline does not float.
  float far = inner + 90.0f;
  Face(m, Vec3(c.x, -0.02f, c.z), {0, 1, 0}, {far, 0, 0}, {0, 0, -far},
       Mat({0.36f, 0.35f, 0.33f, 1}, Pattern::Concrete, 6.0f), FaceUv{FaceUv::World, false, 6.0f});
}

// Merges the whole arena into one mesh, choosing the look from the material name. The first
// matching branch wins, and unknown names, as well as brick or concrete boxes lower than 4 units,
// end in the last one. Some trim reaches a few centimetres past the boxes; collision is not
// affected, as the arena is just read here.
void BuildArenaMesh(const Arena& arena, MeshData& m) {
  for (size_t i = 0; i < arena.boxes.size(); ++i) {
    const ArenaBox& b = arena.boxes[i];
    const ArenaMaterial* am = arena.FindMaterial(b.material);
    // A box with an unknown material is still drawn, in grey. Alpha is forced to 1 because the
    // arena is opaque.
    Color col = am ? am->color : Color(0.6f, 0.6f, 0.6f, 1);
    col.a = 1;
    const std::string& mn = b.material;
    Vec3 h = b.halfExtents;
    // Taken from the name, so a box keeps its pattern variation from run to run and when boxes are
    // reordered. Boxes with equal names look alike.
    uint8_t seed = static_cast<uint8_t>(HashName(b.name) & 0xFF);
    FaceUv localM{FaceUv::Local, false, 1.0f};
    bool tall = h.y * 2.0f >= 4.0f;
    if (mn == "car") {
      AddCar(m, b, col, HashName(b.name));
    } else if (mn == "ground") {
      Material top = Mat(col, Pattern::Tiles, 2.5f, 0.05f, 0, seed);
      BoxFaces(m, b.center, h, Mat(Shade(col, 0.8f), Pattern::Concrete, 2.0f), top,
               FaceUv{FaceUv::World, false, 2.0f}, FaceUv{FaceUv::World, false, 2.5f});
    } else if ((mn == "brick" || mn == "concrete") && tall) {
      // The lowest bit tells brick from concrete and the other seven vary the pattern: a seed of
      // 0x57 becomes 0x56 on brick and stays 0x57 on concrete.
      uint8_t facadeSeed = static_cast<uint8_t>((seed & 0xFE) | (mn == "brick" ? 0 : 1));
      Material side = Mat(col, Pattern::Facade, 1.0f, 0.1f, 0.0f, facadeSeed);
      Material roof = Mat(Shade(col, 0.65f), Pattern::Concrete, 2.0f);
      BoxFaces(m, b.center, h, side, roof, localM, FaceUv{FaceUv::World, false, 2.0f});
      // Roof parapet and a ground-floor plinth: cheap detail that breaks the box outline.
      Material cap = Mat(Shade(col, 0.8f), Pattern::Concrete, 1.0f);
      Vec3 top = b.center + Vec3(0, h.y, 0);
      // Four bars with their outer sides flush with the walls. Centred 0.2 above the roof with a
      // half height of 0.2, they stand on it and rise 0.4.
      BoxFaces(m, top + Vec3(0, 0.2f, h.z - 0.15f), Vec3(h.x, 0.2f, 0.15f), cap, cap, localM, localM);
      BoxFaces(m, top + Vec3(0, 0.2f, -h.z + 0.15f), Vec3(h.x, 0.2f, 0.15f), cap, cap, localM, localM);
      BoxFaces(m, top + Vec3(h.x - 0.15f, 0.2f, 0), Vec3(0.15f, 0.2f, h.z), cap, cap, localM, localM);
      BoxFaces(m, top + Vec3(-h.x + 0.15f, 0.2f, 0), Vec3(0.15f, 0.2f, h.z), cap, cap, localM, localM);
      Material plinth = Mat(Shade(col, 0.6f), Pattern::Concrete, 1.0f);
      // Pushed 5 cm out of the walls on each side, so that its faces do not share a plane with the
      // facade and flicker.
      BoxFaces(m, Vec3(b.center.x, b.min().y + 0.25f, b.center.z), Vec3(h.x + 0.05f, 0.25f, h.z + 0.05f),
               plinth, plinth, localM, localM);
    } else if (mn == "wall") {
      Material side = Mat(col, Pattern::Tiles, 2.5f, 0.05f, 0, seed);
      BoxFaces(m, b.center, h, side, Mat(Shade(col, 0.8f), Pattern::Concrete, 1.0f),
               FaceUv{FaceUv::Local, false, 2.5f}, FaceUv{FaceUv::World, false, 1.0f});
      // A coping slab, 0.2 thick, that overhangs the wall by 0.1 all round.
      BoxFaces(m, b.center + Vec3(0, h.y + 0.1f, 0), Vec3(h.x + 0.1f, 0.1f, h.z + 0.1f),
               Mat(Shade(col, 0.7f), Pattern::Concrete, 1.0f), Mat(Shade(col, 0.7f), Pattern::Concrete, 1.0f),
               localM, localM);
    } else if (mn == "wood") {
      Material crate = Mat(col, Pattern::Crate, 1.0f, 0.05f, 0, seed);
      // The unit uv shows the crate pattern once per face, whatever the size of the box.
      BoxFaces(m, b.center, h, crate, crate, FaceUv{FaceUv::Local, true, 1.0f},
               FaceUv{FaceUv::Local, true, 1.0f});
    } else if (mn == "metal") {
      Material steel = Mat(col, Pattern::Container, 1.0f, 0.3f, 0, seed);
      BoxFaces(m, b.center, h, steel, Mat(Shade(col, 0.9f), Pattern::Metal, 1.2f, 0.3f), localM, localM);
      // Door frame bars on the short ends.
      Material bar = Mat(Shade(col, 0.7f), Pattern::Metal, 0.5f, 0.4f);
      bool alongX = h.x > h.z;
      for (float s : {-1.0f, 1.0f}) {
        Vec3 end = b.center + (alongX ? Vec3(s * h.x, 0, 0) : Vec3(0, 0, s * h.z));
        for (float t : {-0.25f, 0.25f}) {
          // t of 0.25 puts the bars half way between the middle and the edge: on an end with a
          // half width of 1.2 they stand at -0.6 and 0.6. The 3 cm outwards make them stand out
          // from the steel.
          Vec3 off = alongX ? Vec3(s * 0.03f, 0, t * h.z * 2) : Vec3(t * h.x * 2, 0, s * 0.03f);
          BoxFaces(m, end + off, Vec3(0.04f, h.y * 0.95f, 0.04f), bar, bar, localM, localM);
        }
      }
    } else if (mn == "stone") {
      Material st = Mat(col, Pattern::Tiles, 0.8f, 0.08f, 0, seed);
      BoxFaces(m, b.center, h, st, st, FaceUv{FaceUv::Local, false, 0.8f},
               FaceUv{FaceUv::World, false, 0.8f});
    } else if (mn == "sandbag") {
      Material bag = Mat(col, Pattern::Brick, 0.3f, 0.0f, 0, seed);
      BoxFaces(m, b.center, h, bag, bag, FaceUv{FaceUv::Local, false, 0.3f},
               FaceUv{FaceUv::World, false, 0.3f});
    } else if (mn == "planter") {
      Material rim = Mat({0.62f, 0.6f, 0.57f, 1}, Pattern::Concrete, 1.0f);
      Material grass = Mat(col, Pattern::Grass, 0.5f);
      BoxFaces(m, b.center, h, rim, grass, localM, FaceUv{FaceUv::World, false, 0.5f});
      uint32_t hs = HashName(b.name);
      for (int k = 0; k < 3; ++k) {
        // Each shrub uses three rolls of its own, at k * 3, k * 3 + 1 and k * 3 + 2. The centre
        // moves by at most half of the half extent, so it stays over the planter.
        Vec3 p = b.center +
                 Vec3((Hash01(hs + k * 3) - 0.5f) * h.x, h.y + 0.25f, (Hash01(hs + k * 3 + 1) - 0.5f) * h.z);
        float r = 0.35f + 0.2f * Hash01(hs + k * 3 + 2);
        m.AddSphere(T(p) * S({1, 0.8f, 1}), r,
                    Mat(Shade(col, 0.9f + 0.2f * Hash01(hs + k)), Pattern::Grass, 0.2f), 5, 8);
      }
    } else {
      // Concrete cover, barriers, docks and steps.
      Material conc = Mat(col, Pattern::Concrete, 1.5f, 0.05f, 0, seed);
      BoxFaces(m, b.center, h, conc, conc, FaceUv{FaceUv::World, false, 1.5f},
               FaceUv{FaceUv::World, false, 1.5f});
      if (ContainsNoCase(b.name, "barrier")) {
        // A band of red and white hazard stripes on the long sides.
        Material stripes = Mat({0.85f, 0.12f, 0.1f, 1}, Pattern::Stripes, 0.25f);
        bool alongX = h.x > h.z;
        float bandY = b.center.y + h.y * 0.45f;
        // Drawn 6 mm in front of the concrete to avoid flicker. The sign s is also in the u axis,
        // which keeps the triangles facing outwards on both sides.
        for (float s : {-1.0f, 1.0f}) {
          if (alongX)
            Face(m, Vec3(b.center.x, bandY, b.center.z + s * (h.z + 0.006f)), {0, 0, s},
                 {s * h.x * 0.98f, 0, 0}, {0, 0.1f, 0}, stripes, FaceUv{FaceUv::World, false, 0.25f});
          else
            Face(m, Vec3(b.center.x + s * (h.x + 0.006f), bandY, b.center.z), {s, 0, 0},
                 {0, 0, -s * h.z * 0.98f}, {0, 0.1f, 0}, stripes, FaceUv{FaceUv::World, false, 0.25f});
        }
      }
    }
  }
  AddSkyline(m, arena.boundsMin(), arena.boundsMax());
}

}  // namespace

// [SECTION] figures
namespace {

// Where a figure's parts go: appended to one mesh (the menu backdrop) or placed
// as instances of parts built once (PartCache, the live level).
class PartSink {
 public:
  virtual ~PartSink() = default;
  // Boxes are given by half extents and cylinders by half height, as in MeshData, so both sinks
  // accept the same numbers from AddFigure.
  virtual void AddBox(const glm::mat4& xf, Vec3 h, const Material& m) = 0;
  // A box whose length along local Y changes from frame to frame (limbs).
  virtual void AddLimbBox(const glm::mat4& xf, Vec3 h, const Material& m) = 0;
  virtual void AddSphere(const glm::mat4& xf, float r, const Material& m, int rings, int seg) = 0;
  virtual void AddCylinder(const glm::mat4& xf, float r, float hh, const Material& m, int seg) = 0;
  // The weapon model of `kind` at 1.25 times its size (figures carry larger guns).
  virtual void AddGun(WeaponKind kind, const glm::mat4& xf) = 0;
};

// Writes the transformed vertices straight into one mesh, so nothing can be moved afterwards
// without building it again; that suits a single still picture. The mesh is borrowed and must
// outlive the sink.
class MeshSink : public PartSink {
 public:
  explicit MeshSink(MeshData& m) : m_(m) {}
  void AddBox(const glm::mat4& xf, Vec3 h, const Material& m) override { m_.AddBox(xf, h, m); }
  void AddLimbBox(const glm::mat4& xf, Vec3 h, const Material& m) override { m_.AddBox(xf, h, m); }
  void AddSphere(const glm::mat4& xf, float r, const Material& m, int rings, int seg) override {
    m_.AddSphere(xf, r, m, rings, seg);
  }
  void AddCylinder(const glm::mat4& xf, float r, float hh, const Material& m, int seg) override {
    m_.AddCylinder(xf, r, hh, m, seg);
  }
  void AddGun(WeaponKind kind, const glm::mat4& xf) override {
    BuildWeaponModel(kind, m_, xf * S(Vec3(1.25f)));
  }

 private:
  MeshData& m_;
};

}  // namespace

// Parts built once on the GPU, keyed by shape, size and material, and placed as
// instances every frame.
class PartCache : public PartSink {
 public:
  explicit PartCache(engine::render::Renderer& r) : r_(r) {}
  ~PartCache() override { Clear(); }
  void Clear() {
    // The meshes belong to the cache but live in the renderer, so the renderer must still exist
    // when the cache is cleared or destroyed.
    for (auto& [key, id] : parts_) r_.DestroyMesh(id);
    parts_.clear();
  }
  // Call before adding the parts of a figure. Each instance added afterwards goes to this list
  // with this flash value, which lets one shared mesh flash on a single enemy. The list is
  // borrowed and must stay alive while parts are added.
  void Begin(std::vector<engine::render::MeshInstance>* out, float flash) {
    out_ = out;
    flash_ = flash;
    // Bounded: new enemies bring few new parts, but never let the set grow forever.
    if (parts_.size() > 600) Clear();
  }
  void AddBox(const glm::mat4& xf, Vec3 h, const Material& m) override {
    // The mesh is built around the origin and the transform goes into the instance alone, so the
    // same box at another place or angle is a cache hit.
    Place(Key(0, h, 0, 0, m), xf, [&](MeshData& d) { d.AddBox(glm::mat4(1.0f), h, m); });
  }
  void AddLimbBox(const glm::mat4& xf, Vec3 h, const Material& m) override {
    // Lengths in 2 cm steps, the rest stretched by the transform.
    float q = std::max(0.01f, std::round(h.y * 50.0f) / 50.0f);
    // A half length of 0.236 is rounded to 0.24 and stretched by 0.983, so the drawn limb has the
    // exact length. Without the rounding, a walking leg could add a new mesh in nearly each frame.
    Vec3 hq(h.x, q, h.z);
    Place(Key(1, hq, 0, 0, m), xf * S(Vec3(1, h.y / q, 1)),
          [&](MeshData& d) { d.AddBox(glm::mat4(1.0f), hq, m); });
  }
  void AddSphere(const glm::mat4& xf, float r, const Material& m, int rings, int seg) override {
    Place(Key(2, Vec3(r), rings, seg, m), xf,
          [&](MeshData& d) { d.AddSphere(glm::mat4(1.0f), r, m, rings, seg); });
  }
  void AddCylinder(const glm::mat4& xf, float r, float hh, const Material& m, int seg) override {
    Place(Key(3, Vec3(r, hh, 0), 0, seg, m), xf,
          [&](MeshData& d) { d.AddCylinder(glm::mat4(1.0f), r, hh, m, seg); });
  }
  void AddGun(WeaponKind kind, const glm::mat4& xf) override {
    // The weapon kind alone tells guns apart here; the empty material just fills the key, since
    // the builder chooses its own colours.
    Place(Key(4, Vec3(0), static_cast<int>(kind), 0, Material{}), xf,
          [&](MeshData& d) { BuildWeaponModel(kind, d, S(Vec3(1.25f))); });
  }
  // A mesh the caller builds itself, under its own key (the view models).
  uint32_t Custom(int tag, const std::function<void(MeshData&)>& build) {
    // build runs on a miss only, and later calls with the same tag get the stored mesh whatever
    // they pass. The result must therefore depend on nothing but the tag. Shape 5 keeps the tags
    // apart from the gun keys of shape 4.
    return MeshFor(Key(5, Vec3(0), tag, 0, Material{}), build);
  }

 private:
  using PartKey = std::array<int32_t, 12>;
  static PartKey Key(int shape, Vec3 dims, int a, int b, const Material& m) {
    engine::render::Vertex v{};
    // The material is keyed in its packed vertex form, so two materials that pack to the same
    // bytes share a mesh. Cell is added as a number of its own.
    engine::render::PackMaterial(m, v);
    // Sizes are compared in steps of a tenth of a millimetre: 0.055 becomes 550. This hides tiny
    // rounding differences between frames, which would otherwise miss the cache.
    auto mm = [](float x) { return static_cast<int32_t>(std::lround(x * 10000.0f)); };
    int32_t color, mat;
    std::memcpy(&color, v.color, 4);
    std::memcpy(&mat, v.mat, 4);
    return {shape, mm(dims.x), mm(dims.y), mm(dims.z), a, b, color, mat, mm(m.cell), 0, 0, 0};
  }
  struct KeyHash {
    size_t operator()(const PartKey& k) const {
      uint64_t h = 1469598103934665603ull;
      // FNV-1a again, taken over whole 32-bit values. The cast keeps negative numbers from filling
      // the upper half of the hash with ones.
      for (int32_t v : k) h = (h ^ static_cast<uint32_t>(v)) * 1099511628211ull;
      return static_cast<size_t>(h);
    }
  };
  // Every part of every figure is looked up here each frame.
  template <typename Build>
  uint32_t MeshFor(const PartKey& key, const Build& build) {
    // The usual case is a hit and costs one lookup. A miss builds the geometry and uploads it at
    // once, so the first appearance of a new part is the expensive one.
    auto it = parts_.find(key);
    if (it != parts_.end()) return it->second;
    MeshData d;
    build(d);
    uint32_t id = r_.CreateMesh(d);
    parts_.emplace(key, id);
    return id;
  }
  template <typename Build>
  void Place(const PartKey& key, const glm::mat4& xf, const Build& build) {
    // Before the first Begin there is nowhere to place instances, so nothing is built either.
    if (!out_) return;
    out_->push_back({MeshFor(key, build), xf, flash_});
  }

  engine::render::Renderer& r_;
  std::unordered_map<PartKey, uint32_t, KeyHash> parts_;
  std::vector<engine::render::MeshInstance>* out_ = nullptr;
  float flash_ = 0;
};

namespace {

struct FigureStyle {
  Color uniform, trousers, vest, helmet, skin, boots, gloves;
  bool hunter = false;
  float flash = 0;  // 0..1 hit flash
};

struct FigurePose {
  float phase = 0;   // walk cycle, radians
  float stride = 0;  // 0 standing .. 1 running
  float raise = 0;   // 0 weapon lowered .. 1 aimed
  float kick = 0;    // 0..1 recoil of the last shot
  float fall = 0;    // 0 standing .. 1 lying on the back
  // AddEnemies passes a sine from -1 to 1, which lifts and lowers the hips by 8 mm.
  float breathe = 0;
};

Material FigMat(Color c, const FigureStyle& s, Pattern p = Pattern::Flat, float cell = 1.0f,
                float shine = 0.05f) {
  // At full flash the colour is three quarters of the way to a pale red and glows at 0.5. With a
  // flash of 0 the colour is unchanged, which keeps the parts' cache keys constant.
  Color k = glm::mix(c, Color(1.0f, 0.55f, 0.5f, 1.0f), s.flash * 0.75f);
  return Mat(k, p, cell, shine, s.flash * 0.5f);
}

// For geometry that is baked once, such as the sleeves of the view model. The 0.02 added to the
// half length lets neighbouring pieces overlap at the joint, so no gap opens when it bends.
void Limb(MeshData& m, const glm::mat4& root, Vec3 a, Vec3 b, float w, float d, const Material& mat) {
  float len = glm::length(b - a);
  m.AddBox(root * AlongY(a, b), Vec3(w * 0.5f, len * 0.5f + 0.02f, d * 0.5f), mat);
}
// The same limb for figures. It goes through AddLimbBox because the distance from a to b changes
// with the pose, and PartCache rounds it there.
void Limb(PartSink& m, const glm::mat4& root, Vec3 a, Vec3 b, float w, float d, const Material& mat) {
  float len = glm::length(b - a);
  m.AddLimbBox(root * AlongY(a, b), Vec3(w * 0.5f, len * 0.5f + 0.02f, d * 0.5f), mat);
}

// Builds one enemy. Figure frame: feet at the origin, facing -Z, 1.8 m tall.
// Returns the muzzle position in world space.
Vec3 AddFigure(PartSink& m, const glm::mat4& root, const FigurePose& p, const FigureStyle& s) {
  // Hunters are 8 percent broader; the factor applies to widths and thicknesses, not to the
  // lengths of arms and legs.
  float bulk = s.hunter ? 1.08f : 1.0f;
  Material uni = FigMat(s.uniform, s, Pattern::Camo, 0.35f);
  Material trou = FigMat(s.trousers, s, Pattern::Camo, 0.35f);
  Material vest = FigMat(s.vest, s, Pattern::Noise, 0.1f, 0.1f);
  Material helm = FigMat(s.helmet, s, Pattern::Noise, 0.15f, 0.35f);
  Material skin = FigMat(s.skin, s, Pattern::Flat, 1.0f, 0.1f);
  Material boot = FigMat(s.boots, s, Pattern::Flat, 1.0f, 0.2f);
  Material glove = FigMat(s.gloves, s, Pattern::Flat, 1.0f, 0.1f);

  float fallEase = Smooth01(p.fall);
  // Falls backwards about the heels and comes to rest lying on its back.
  glm::mat4 body = root * T(Vec3(0, 0.12f * fallEase, 0)) * Rx(fallEase * kPi * 0.5f * 0.96f);
  // The absolute sine rises twice per walk cycle, once for each step, by up to 4 cm at full
  // stride.
  float bob = std::abs(std::sin(p.phase)) * 0.04f * p.stride + p.breathe * 0.008f;
  float hipY = 0.93f - p.fall * 0.1f;
  // Negative pitch tips the upper body towards -Z, the way the figure faces. Running and aiming
  // add up to 0.18 radians.
  float lean = -0.12f * p.stride - 0.06f * p.raise;

  // Legs.
  for (int side = 0; side < 2; ++side) {
    float sgn = side == 0 ? 1.0f : -1.0f;
    // The left leg is half a cycle behind the right.
    float ph = p.phase + (side == 0 ? 0.0f : kPi);
    float swing = std::sin(ph) * 0.55f * p.stride;
    // The bend is never negative and is subtracted from the swing below, so the knee folds
    // backwards only. The 1.3 makes it bend most at another moment than the swing, which lifts the
    // foot on its way.
    float bend = (0.15f + std::max(0.0f, std::sin(ph + 1.3f)) * 0.8f) * p.stride + 0.05f + p.fall * 0.5f;
    Vec3 hip(sgn * 0.11f * bulk, hipY + bob, 0.0f);
    // A two-part chain from the hip down: 0.45 for the thigh and 0.43 for the shin. Standing, the
    // hip at 0.93 leaves the ankle about 0.05 above the ground.
    Vec3 knee = hip + Vec3(0, -std::cos(swing), -std::sin(swing)) * 0.45f;
    float shinA = swing - bend;
    Vec3 foot = knee + Vec3(0, -std::cos(shinA), -std::sin(shinA)) * 0.43f;
    Limb(m, body, hip, knee, 0.16f * bulk, 0.17f * bulk, trou);
    Limb(m, body, knee, foot, 0.13f * bulk, 0.14f * bulk, trou);
    m.AddBox(body * T(foot + Vec3(0, 0.04f, -0.05f)), Vec3(0.065f, 0.05f, 0.13f) * bulk, boot);
  }

  // Torso (leans into the run and the aim), vest, belt.
  Vec3 pelvis(0, hipY + bob, 0);
  // Head, arms and gun hang from this frame, whose origin is the pelvis, so they follow the lean,
  // the bob and the fall without further work.
  glm::mat4 torso = body * T(pelvis) * Rx(lean);
  m.AddBox(torso * T({0, 0.06f, 0}), Vec3(0.19f, 0.09f, 0.12f) * bulk, trou);
  m.AddBox(torso * T({0, 0.33f, 0}), Vec3(0.2f, 0.24f, 0.12f) * bulk, uni);
  m.AddBox(torso * T({0, 0.36f, 0}), Vec3(0.215f, 0.17f, 0.145f) * bulk, vest);
  for (float x : {-0.1f, 0.0f, 0.1f})
    m.AddBox(torso * T({x * bulk, 0.25f, -0.15f * bulk}), Vec3(0.04f, 0.05f, 0.025f), vest);  // pouches
  if (s.hunter) {
    // Hunters: red chest stripe and shoulder marks, seen from far away.
    Material red = FigMat({0.85f, 0.08f, 0.06f, 1}, s, Pattern::Flat, 1, 0.2f);
    m.AddBox(torso * T({0, 0.44f, -0.148f * bulk}), Vec3(0.2f, 0.03f, 0.01f) * bulk, red);
    m.AddBox(torso * T({0.22f * bulk, 0.5f, 0}), Vec3(0.03f, 0.05f, 0.1f), red);
    m.AddBox(torso * T({-0.22f * bulk, 0.5f, 0}), Vec3(0.03f, 0.05f, 0.1f), red);
  }

  // Head and helmet.
  glm::mat4 head = torso * T({0, 0.66f, -0.01f});
  m.AddBox(torso * T({0, 0.6f, 0}), Vec3(0.05f, 0.05f, 0.05f), skin);  // neck
  m.AddSphere(head, 0.105f, skin, 5, 8);
  if (s.hunter) {
    // Full helmet with a glowing red visor.
    m.AddSphere(head * T({0, 0.03f, 0.005f}) * S({1.0f, 0.92f, 1.05f}), 0.135f, helm, 6, 10);
    // Made with Mat and not FigMat, so the visor keeps its own glow whatever the style's flash is.
    m.AddBox(head * T({0, 0.0f, -0.11f}), Vec3(0.095f, 0.028f, 0.03f),
             Mat({1.0f, 0.12f, 0.08f, 1}, Pattern::Glow, 1, 0.8f, 1.0f));
    m.AddBox(head * T({0, -0.07f, -0.085f}), Vec3(0.07f, 0.04f, 0.03f), helm);
  } else {
    // Open helmet with a brim; the face shows under it.
    m.AddSphere(head * T({0, 0.045f, 0.01f}) * S({1.0f, 0.7f, 1.05f}), 0.128f, helm, 5, 10);
    m.AddCylinder(head * T({0, 0.035f, 0.01f}), 0.142f, 0.012f, helm, 12);
    m.AddBox(head * T({0, -0.005f, -0.1f}), Vec3(0.07f, 0.014f, 0.012f),
             Mat({0.05f, 0.05f, 0.05f, 1}));  // goggles
  }

  // The gun: lowered and angled across the body, or shouldered and level.
  WeaponKind gunKind = s.hunter ? WeaponKind::SMG : WeaponKind::Rifle;
  // Falling lowers the gun in step, even if the pose still asks for an aimed weapon.
  float raise = p.raise * (1.0f - p.fall);
  Vec3 grip = glm::mix(Vec3(0.12f, 0.2f, -0.22f), Vec3(0.11f, 0.42f, -0.2f), raise);
  grip.z += p.kick * 0.05f;
  // Negative pitch points the muzzle down, so the relaxed gun hangs at 0.6 radians and the aimed
  // one is level. Recoil tips it up by as much as 0.12 and, through grip.z, moves it back by 5 cm.
  float pitch = glm::mix(-0.6f, 0.0f, raise) + p.kick * 0.12f;
  float yawIn = glm::mix(0.45f, 0.04f, raise);
  glm::mat4 gun = torso * T(grip) * Ry(yawIn) * Rx(pitch);
  m.AddGun(gunKind, gun);
  // The factor 1.25 must match the scale in AddGun, or flashes would leave the barrel. The gun
  // matrix already contains root, so the point is in world space.
  Vec3 muzzle = Vec3(gun * glm::vec4(WeaponMuzzle(gunKind) * 1.25f, 1.0f));

  // Arms from the shoulders to the hands on the gun.
  Vec3 shoulderR(0.25f * bulk, 0.53f, 0.0f), shoulderL(-0.25f * bulk, 0.53f, 0.0f);
  // The torso matrix is left out on purpose: the hands stay in the torso's frame like the
  // shoulders, and the calls below apply it once for the whole arm.
  Vec3 handR = Vec3(T(grip) * Ry(yawIn) * Rx(pitch) * glm::vec4(0, -0.02f, 0.02f, 1));
  Vec3 handL =
      Vec3(T(grip) * Ry(yawIn) * Rx(pitch) * glm::vec4(ForeGrip(gunKind) * 1.25f + Vec3(0, -0.02f, 0), 1));
  // In the second half of the fall the hands leave the gun and drift to the sides. At 0.75 they
  // are half way, at 1 they lie at the fixed points.
  if (p.fall > 0.5f) {
    handR = glm::mix(handR, Vec3(0.45f, 0.35f, 0.1f), (p.fall - 0.5f) * 2.0f);
    handL = glm::mix(handL, Vec3(-0.45f, 0.4f, 0.1f), (p.fall - 0.5f) * 2.0f);
  }
  // There is no joint solver: the elbow is the middle of shoulder and hand, pushed outwards and
  // down so that the arm looks bent.
  Vec3 elbowR = (shoulderR + handR) * 0.5f + Vec3(0.1f, -0.12f, 0.06f);
  Vec3 elbowL = (shoulderL + handL) * 0.5f + Vec3(-0.12f, -0.1f, 0.04f);
  Limb(m, torso, shoulderR, elbowR, 0.11f * bulk, 0.11f * bulk, uni);
  Limb(m, torso, elbowR, handR, 0.09f, 0.09f, uni);
  Limb(m, torso, shoulderL, elbowL, 0.11f * bulk, 0.11f * bulk, uni);
  Limb(m, torso, elbowL, handL, 0.09f, 0.09f, uni);
  m.AddBox(torso * T(handR), Vec3(0.045f), glove);
  m.AddBox(torso * T(handL), Vec3(0.045f), glove);
  return muzzle;
}

}  // namespace

// [SECTION] Visuals

Visuals::Visuals(engine::render::Renderer& renderer)
    : r_(renderer), parts_(std::make_unique<PartCache>(renderer)) {
  engine::render::Environment env;
  r_.SetEnvironment(env);
}

Visuals::~Visuals() {
  // The handlers hold a pointer to this object, so those on weapons that are still alive have to
  // go before it does. Weapons already gone give null and are skipped.
  for (auto& s : subs_)
    if (WeaponBehavior* w = s.weapon.get()) w->impact.Unsubscribe(s.token);
  if (arenaMesh_) r_.DestroyMesh(arenaMesh_);
}

// A xorshift generator for effects. Its state must not be zero, because zero would stay zero. It
// returns 0 to 1 with both ends possible, and each call advances the state.
float Visuals::Rand() {
  rng_ ^= rng_ << 13;
  rng_ ^= rng_ >> 17;
  rng_ ^= rng_ << 5;
  return static_cast<float>(rng_ & 0xFFFFFF) / static_cast<float>(0xFFFFFF);
}

void Visuals::EnsureArena() {
  auto current = Arena::CurrentShared();
  // Cheap enough for each frame: it goes on only if the arena object changed, or if there is one
  // without a mesh. The test compares pointers, so an arena edited in place is not rebuilt.
  if (current == arena_ && (arenaMesh_ || !current)) return;
  if (arenaMesh_) r_.DestroyMesh(arenaMesh_);
  arenaMesh_ = 0;
  arena_ = current;
  // Holes and sparks belong to the walls of the old arena and would hang in the air in the new
  // one.
  decals_.clear();
  particles_.clear();
  if (!arena_) return;
  MeshData mesh;
  BuildArenaMesh(*arena_, mesh);
  arenaMesh_ = r_.CreateMesh(mesh);
  Vec3 lo = arena_->boundsMin(), hi = arena_->boundsMax();
  Vec3 c = (lo + hi) * 0.5f;
  // A circle round the ground plan with 2 units to spare: a plan of 60 by 80 has a half diagonal
  // of 50 and gets a radius of 52.
  float radius = 0.5f * glm::length(Vec2(hi.x - lo.x, hi.z - lo.z)) + 2.0f;
  r_.SetShadowVolume(c, radius);
}

void Visuals::Subscribe(WeaponBehavior& w) {
  // AddViewModel calls this in each frame it has an active weapon, so a weapon that is already
  // listed must not get a second handler; each hit would then spawn its effects twice.
  for (auto& s : subs_)
    if (s.weapon.get() == &w) return;
  // Drop subscriptions whose weapon is gone.
  subs_.erase(std::remove_if(subs_.begin(), subs_.end(), [](const Subscription& s) { return !s.weapon; }),
              subs_.end());
  // The token is kept so that the destructor can remove the handler.
  uint64_t token = w.impact.Subscribe([this](Vec3 p, Vec3 n, bool flesh) { SpawnImpact(p, n, flesh); });
  subs_.push_back({engine::Ref<WeaponBehavior>(&w), token});
}

void Visuals::SpawnImpact(Vec3 p, Vec3 n, bool flesh) {
  float now = engine::Time::time();
  if (flesh) {
    // The overlay draws its hit marker from this time, and AddEnemies uses it to tell whether a
    // new death followed one of these hits.
    hitMarkerTime_ = now;
    for (int i = 0; i < 7; ++i) {
      Vec3 v = n * (0.8f + Rand() * 1.5f) + Vec3(Rand() - 0.5f, Rand() * 0.8f, Rand() - 0.5f) * 1.6f;
      particles_.push_back(
          {p, v, now, 0.35f + Rand() * 0.2f, 0.035f + Rand() * 0.03f, Color(0.55f, 0.03f, 0.02f, 1), true});
    }
    particles_.push_back({p, n * 0.3f, now, 0.18f, 0.14f, Color(0.5f, 0.05f, 0.03f, 0.6f), false});
  } else {
    for (int i = 0; i < 9; ++i) {
      Vec3 v = n * (1.5f + Rand() * 3.5f) + Vec3(Rand() - 0.5f, Rand() - 0.3f, Rand() - 0.5f) * 4.0f;
      // The last flag makes a particle fall and be drawn as a streak; without it, it floats and is
      // drawn as a growing glow. Sparks live 0.15 to 0.35 s.
      particles_.push_back({p, v, now, 0.15f + Rand() * 0.2f, 0.012f, Color(1.0f, 0.75f, 0.35f, 1), true});
    }
    particles_.push_back({p + n * 0.03f, n * 0.2f, now, 0.09f, 0.16f, Color(1.0f, 0.8f, 0.5f, 0.7f), false});
    particles_.push_back({p + n * 0.05f, n * 0.5f + Vec3(0, 0.2f, 0), now, 0.5f, 0.22f,
                          Color(0.35f, 0.32f, 0.28f, 0.22f), false});
    decals_.push_back({p, n, now, false});
    // New holes are appended, so the first entry is the oldest and goes when a 65th arrives.
    if (decals_.size() > 64) decals_.erase(decals_.begin());
  }
  // Drops the oldest hundred together, so a full list is not shifted again at each new impact.
  if (particles_.size() > 600) particles_.erase(particles_.begin(), particles_.begin() + 100);
}

void Visuals::UpdateParticles(float now, float dt) {
  for (auto& pt : particles_) {
    if (pt.gravity) pt.vel.y -= 9.8f * dt;
    pt.pos += pt.vel * dt;
  }
  // Removes what has outlived its time. A birth time more than a second in the future means that
  // the clock was set back, and such particles would otherwise hang about until it caught up.
  particles_.erase(
      std::remove_if(particles_.begin(), particles_.end(),
                     [now](const Particle& p) { return now - p.born > p.life || now < p.born - 1.0f; }),
      particles_.end());
}

void Visuals::AddEnemies(engine::Runtime& rt, float now, engine::render::EffectBatch& fx) {
  (void)rt;
  enemiesDrawn_ = 0;
  int deadNow = 0;
  for (EnemyAI* ai : EnemyAI::All()) {
    if (!ai || !ai->object().activeInTree()) continue;
    Object& go = ai->object();
    EnemyDamage* dmg = ai->CharacterDamageComponent.get();
    // Either the damage component or the AI may report the death first; taking both avoids a frame
    // in which a dead enemy stands up.
    bool dead = (dmg && dmg->dead) || ai->mode == EnemyAI::Mode::Dead;
    if (dead) ++deadNow;
    Vec3 feet = go.transform().position();
    FigureStyle st;
    st.hunter = ai->isHunter;
    if (st.hunter) {
      st.uniform = {0.17f, 0.18f, 0.2f, 1};
      st.trousers = {0.14f, 0.15f, 0.17f, 1};
      st.vest = {0.09f, 0.09f, 0.1f, 1};
      st.helmet = {0.1f, 0.1f, 0.11f, 1};
      st.boots = {0.05f, 0.05f, 0.05f, 1};
      st.gloves = {0.06f, 0.06f, 0.06f, 1};
    } else {
      st.uniform = {0.42f, 0.45f, 0.3f, 1};
      st.trousers = {0.38f, 0.4f, 0.28f, 1};
      st.vest = {0.55f, 0.48f, 0.33f, 1};
      st.helmet = {0.3f, 0.35f, 0.22f, 1};
      st.boots = {0.16f, 0.12f, 0.08f, 1};
      st.gloves = {0.2f, 0.16f, 0.1f, 1};
    }
    // The object's index feeds the skin tone, the breathing phase and the twist of the corpse, so
    // enemies differ from each other but each stays the same from frame to frame.
    uint32_t id = go.id().index;
    // Eight skin tones, so every enemy's parts come from a small shared set.
    float tone = std::floor(Hash01(id * 7 + 3) * 7.999f) / 7.0f;
    st.skin = glm::mix(Color(0.86f, 0.66f, 0.52f, 1), Color(0.45f, 0.3f, 0.2f, 1), tone);
    // Falls from 1 to 0 within 0.14 s of a hit, so after 0.07 s it is 0.5.
    float flash = dmg ? std::clamp(1.0f - (now - dmg->lastHitTime) / 0.14f, 0.0f, 1.0f) : 0.0f;
    if (dead) flash = 0;
    // The flash is the instances' own; the parts keep their plain colours.
    st.flash = 0;

    FigurePose pose;
    // walkPhase grows with the distance walked; one full stride cycle per 1.7 m.
    pose.phase = ai->walkPhase * (2.0f * kPi / 1.7f);
    // The lower bound of 0.5 prevents a division by zero for an enemy whose run speed is 0.
    pose.stride = std::clamp(ai->speed / std::max(ai->runSpeed, 0.5f), 0.0f, 1.0f);
    using Mode = EnemyAI::Mode;
    // The gun also stays up for 2 s after a shot, so it does not drop the moment the mode changes.
    bool combat = ai->mode == Mode::Attack || ai->mode == Mode::Alert || ai->mode == Mode::Hunt ||
                  ai->mode == Mode::Cover || now - ai->lastShotTime < 2.0f;
    pose.raise = combat ? 1.0f : 0.0f;
    pose.kick = std::clamp(1.0f - (now - ai->lastShotTime) / 0.12f, 0.0f, 1.0f);
    pose.breathe = std::sin(now * 2.2f + static_cast<float>(id));
    // Takes whichever is further on, the AI's own phase or the 0.45 s counted from the time of
    // death. A dead enemy without a damage component lies down at once.
    pose.fall =
        dead ? std::max(ai->deathPhase, dmg ? std::clamp((now - dmg->deathTime) / 0.45f, 0.0f, 1.0f) : 1.0f)
             : 0.0f;
    if (dead) pose.stride = 0;

    // Only the yaw is taken over, so figures stay upright even if their object is tilted.
    float yaw = engine::YawPitchOf(go.transform().rotation()).x;
    glm::mat4 root = T(feet) * glm::mat4_cast(engine::YawPitch(yaw, 0));
    if (dead && dmg) {
      // The body sinks away in its last half second before it is removed.
      float left = dmg->corpseTime - (now - dmg->deathTime);
      // Multiplied from the left, so the movement is straight down in the world, whatever the
      // pose. With 0.3 s left the body is 0.15 lower, at the end 0.3.
      if (left < 0.6f) root = T(Vec3(0, -0.5f * (0.6f - std::max(left, 0.0f)), 0)) * root;
      // Multiplied from the right, so the body turns about its own feet, by up to 0.4 radians
      // either way, growing with the fall.
      root = root * Ry((Hash01(id) - 0.5f) * 0.8f * pose.fall);
    }
    // Called per enemy because the flash differs from one to the next.
    parts_->Begin(&instances_, flash);
    Vec3 muzzle = AddFigure(*parts_, root, pose, st);
    ++enemiesDrawn_;

    // Muzzle flash and tracer of the enemy's last shot.
    float since = now - ai->lastShotTime;
    if (since >= 0.0f && since < 0.07f && !dead) {
      fx.Flash(muzzle, 0.14f, Color(1.0f, 0.72f, 0.3f, 1.0f), Rand() * kPi);
      fx.Glow(muzzle, 0.45f, Color(1.0f, 0.55f, 0.2f, 0.45f));
    }
    if (since >= 0.0f && since < 0.12f) {
      Vec3 to = ai->lastShotTo;
      Vec3 d = to - muzzle;
      float len = glm::length(d);
      if (len > 0.5f) {
        Vec3 dir = d / len;
        // The front leaves the muzzle at 320 units per second with one frame's head start, and the
        // tail is 7 behind. After 0.05 s the streak spans about 14.1 to 21.1; at the target the
        // front stops.
        float head = std::min(len, (since + 0.016f) * 320.0f);
        float tail = std::max(0.0f, head - 7.0f);
        fx.Streak(muzzle + dir * tail, muzzle + dir * head, 0.018f, Color(1.0f, 0.65f, 0.3f, 0.85f));
      }
    }
  }
  // A kill counts as the player's if the number of dead rose within half a second of a flesh hit.
  // The count is stored even when it falls, as removed corpses lower it, so the next death is seen
  // as a rise again.
  if (deadNow > deadSeen_ && now - hitMarkerTime_ < 0.5f) killMarkerTime_ = now;
  deadSeen_ = deadNow;
}

void Visuals::AddPlayerTracers(Player& player, float now, engine::render::EffectBatch& fx) {
  WeaponsComponent* wc = player.weapons.get();
  WeaponBehavior* w = wc ? wc->ActiveWeapon() : nullptr;
  if (!w) return;
  float since = now - w->tracerTime;
  if (since < 0.0f || since > 0.15f) return;
  // Written by AddViewModel, so that has to run first in the frame, or the tracer would start
  // where the weapon was before.
  Vec3 from = muzzleWorld_;
  Vec3 d = w->tracerTo - from;
  float len = glm::length(d);
  if (len < 1.0f) return;
  Vec3 dir = d / len;
  // Right after the shot the front is at 2 + 0.016 * 380 = 8.1 and the tail at its minimum of 0.6,
  // which keeps the streak off the barrel.
  float head = std::min(len, 2.0f + (since + 0.016f) * 380.0f);
  float tail = std::max(0.6f, head - 9.0f);
  if (head > tail) fx.Streak(from + dir * tail, from + dir * head, 0.012f, Color(1.0f, 0.85f, 0.55f, 0.7f));
}

void Visuals::AddViewModel(Player& player, const engine::render::CameraView& cam, float now, float dt,
                           engine::render::EffectBatch& fx) {
  WeaponsComponent* wc = player.weapons.get();
  WeaponBehavior* w = wc ? wc->ActiveWeapon() : nullptr;
  if (!w) return;
  WeaponKind kind = ClassifyWeapon(w->object().name(), *w);
  activeKind_ = kind;
  // The active weapon is hooked up here, on its first frame in view, so its impacts produce
  // effects from then on, even after a switch to another weapon.
  Subscribe(*w);
  // While reloading or switching, the weapon goes back to the hip although the aim key is held.
  bool aiming = player.aiming() && !w->reloading && !(wc && wc->switching);
  // An exponential step gives the same motion at different frame rates: 1/60 s moves 21 percent of
  // the way, and a paused frame with dt 0 moves nothing.
  float k = 1.0f - std::exp(-dt * 14.0f);
  aimBlend_ += ((aiming ? 1.0f : 0.0f) - aimBlend_) * k;
  // Scoped marksman rifle: the overlay draws the scope, the model stays out of view.
  bool scoped = kind == WeaponKind::Marksman && aimBlend_ > 0.85f;

  // Sway: the weapon lags the view a little when it turns.
  Vec2 look(0);
  if (LookBase* lb = player.look.get()) look = Vec2(lb->rotationX, lb->rotationY);
  Vec2 dl = haveLook_ ? look - lastLook_ : Vec2(0);
  // A yaw that wraps from 359 to 1 looks like a turn of -358 degrees and would throw the weapon
  // aside, so large jumps count as no turn.
  if (std::abs(dl.x) > 90.0f) dl.x = 0;
  lastLook_ = look;
  haveLook_ = true;
  // The sign is reversed, which makes the weapon trail the view. At 0.004 per degree the limit of
  // 0.03 is reached at 7.5 degrees in one frame; aiming leaves 30 percent of it.
  Vec2 swayTarget = glm::clamp(-dl * 0.004f, Vec2(-0.03f), Vec2(0.03f)) * (1.0f - 0.7f * aimBlend_);
  sway_ += (swayTarget - sway_) * (1.0f - std::exp(-dt * 10.0f));

  // Bob from the distance walked.
  float walked = 0, speed = 0;
  if (Walker* wk = player.walker.get()) {
    walked = wk->distanceWalked;
    // Zero in the air, so the bob stops during a jump.
    speed = wk->grounded ? glm::length(Vec2(wk->velocity.x, wk->velocity.z)) : 0.0f;
  }
  float bobAmt = std::clamp(speed / 7.0f, 0.0f, 1.0f) * (1.0f - 0.8f * aimBlend_);
  // One full cycle per 2.2 units walked. Sideways the weapon swings once in that distance, and the
  // absolute cosine lets it dip twice, once per step.
  float bp = walked * (2.0f * kPi / 2.2f);
  Vec3 bob(std::sin(bp) * 0.012f * bobAmt, -std::abs(std::cos(bp)) * 0.012f * bobAmt, 0);

  // Recoil, reload and switch motion.
  float since = now - w->lastFireTime;
  // Jumps to 1 at the shot and is down to 0.2 after 0.1 s.
  float kick = since >= 0 ? std::exp(-since * 16.0f) : 0.0f;
  float reload = 0;
  if (w->reloading && w->reloadTime > 0) {
    // p runs from 0 to 1 over the reload; its half sine lowers the weapon, is strongest half way
    // and has it back in place at the end.
    float p = 1.0f - std::clamp((w->reloadEndTime - now) / w->reloadTime, 0.0f, 1.0f);
    reload = std::sin(p * kPi);
  }
  float lower = wc ? 1.0f - std::clamp(wc->weaponRaise, 0.0f, 1.0f) : 0.0f;
  if (!player.alive()) lower = 1.0f;

  Vec3 hip = kind == WeaponKind::Pistol ? Vec3(0.12f, -0.13f, -0.44f) : Vec3(0.14f, -0.16f, -0.42f);
  // x is 0 and y is minus the sight height, so at full aim the sights lie on the view axis.
  Vec3 aim(0.0f, -SightHeight(kind), kind == WeaponKind::Pistol ? -0.4f : -0.3f);
  Vec3 pos = glm::mix(hip, aim, aimBlend_) + bob + Vec3(sway_.x, sway_.y, 0);
  pos.z += kick * (kind == WeaponKind::Shotgun || kind == WeaponKind::Marksman ? 0.07f : 0.035f);
  pos.y += -reload * 0.09f - lower * 0.32f;
  glm::mat4 camWorld = T(cam.position) * glm::mat4_cast(cam.rotation);
  // Hip fire: turned in a little so the barrel points toward the crosshair.
  float yawIn = 0.06f * (1.0f - aimBlend_);
  // Applied from right to left: roll, pitch and yaw turn the model about its grip, then it is
  // moved to its place before the camera and into the world. Negative pitch for reload and
  // switching points the muzzle down.
  glm::mat4 vm = camWorld * T(pos) * Ry(yawIn + sway_.x * 2.0f) *
                 Rx(kick * 0.09f + reload * -0.5f - lower * 0.9f) * Rz(reload * 0.6f);
  // Comes before the scoped exit, because tracers need a muzzle even when the model is hidden.
  muzzleWorld_ = Vec3(vm * glm::vec4(WeaponMuzzle(kind), 1.0f));
  if (scoped) return;

  // The weapon with the gloved hands and sleeves, built once per kind in the
  // weapon's frame and placed by `vm`.
  uint32_t model = parts_->Custom(static_cast<int>(kind), [kind](MeshData& mesh) {
    glm::mat4 id(1.0f);
    BuildWeaponModel(kind, mesh, id);
    Material glove = Mat({0.08f, 0.08f, 0.08f, 1}, Pattern::Noise, 0.05f, 0.1f);
    Material sleeve = Mat({0.17f, 0.19f, 0.13f, 1}, Pattern::Noise, 0.04f, 0.05f);
    Vec3 handR(0.0f, -0.035f, 0.03f), handL = ForeGrip(kind) + Vec3(0, -0.035f, 0);
    mesh.AddBox(T(handR) * Rx(0.25f), Vec3(0.03f, 0.05f, 0.045f), glove);
    mesh.AddBox(T(handL) * Rz(kind == WeaponKind::Pistol ? 0.0f : 0.3f), Vec3(0.035f, 0.03f, 0.05f), glove);
    // Forearms drop steeply out of view, so only the cuffs show under the hands.
    Vec3 elbowR = handR + Vec3(0.04f, -0.3f, 0.18f), elbowL = handL + Vec3(-0.07f, -0.3f, 0.16f);
    Limb(mesh, id, handR + Vec3(0, -0.03f, 0.03f), elbowR, 0.055f, 0.06f, sleeve);
    Limb(mesh, id, handL + Vec3(0, -0.03f, 0.02f), elbowL, 0.055f, 0.06f, sleeve);
  });
  vmParts_.push_back({model, vm, 0.0f});

  if (since >= 0.0f && since < 0.05f) {
    float s = kind == WeaponKind::Pistol
                  ? 0.7f
                  : (kind == WeaponKind::Shotgun || kind == WeaponKind::LMG ? 1.3f : 1.0f);
    // Placed in the view model's own effect batch, so the flash is drawn together with the weapon
    // and not with the world's effects.
    fx.Flash(muzzleWorld_, 0.075f * s, Color(1.0f, 0.8f, 0.45f, 1.0f), Rand() * kPi);
    fx.Glow(muzzleWorld_, 0.16f * s, Color(1.0f, 0.6f, 0.25f, 0.6f));
  }
}

bool Visuals::DrawScene(engine::Runtime& rt) {
  sceneDrawn_ = false;
  PlayerCamera* pc = PlayerCamera::Main();
  Player* player = Player::Main();
  // Without a camera the flag is cleared too, so DrawOverlay does not draw over a frame that has
  // no scene.
  if (!pc || !pc->object().activeInTree()) {
    haveCam_ = false;
    return false;
  }
  EnsureArena();
  if (player != lastPlayer_.get()) {
    // A new level (or a restart): nothing of the last one stays on the walls.
    lastPlayer_ = player;
    decals_.clear();
    particles_.clear();
    aimBlend_ = 0;
    haveLook_ = false;
    // A time far in the past puts each marker outside its window, so nothing from the last level
    // flashes up at the start.
    hitMarkerTime_ = killMarkerTime_ = lastShotSeen_ = -100;
    deadSeen_ = 0;
  }
  float now = engine::Time::time();
  // Uses game time, so a pause gives 0. A clock that was set back is caught by the lower limit,
  // and the upper one keeps a long stall from flinging particles through the room.
  float dt = std::clamp(now - lastNow_, 0.0f, 0.1f);
  lastNow_ = now;

  engine::render::CameraView cam;
  cam.position = pc->transform().position();
  cam.rotation = pc->transform().rotation();
  // A field of view of 1 or less cannot be a useful picture, for example before it has been set;
  // 65 takes its place.
  cam.fovY = pc->currentFieldOfView > 1.0f ? pc->currentFieldOfView : 65.0f;
  cam.nearZ = 0.05f;
  cam.farZ = 400.0f;
  cam_ = cam;
  haveCam_ = true;

  // The batches are refilled in each frame; clearing them here also drops the last frame's content
  // when there is no player to draw.
  dynamic_.Clear();
  fx_.Clear();
  instances_.clear();
  vmParts_.clear();
  vmFx_.Clear();
  UpdateParticles(now, dt);
  AddEnemies(rt, now, fx_);
  if (player) {
    // The order matters: the view model sets muzzleWorld_, from which the tracers start. Its
    // effects go to a batch of their own, the tracers to that of the world.
    AddViewModel(*player, cam, now, dt, vmFx_);
    AddPlayerTracers(*player, now, fx_);
  }
  // Bullet holes.
  Material hole = Mat({0.06f, 0.055f, 0.05f, 1});
  for (const auto& d : decals_) {
    // Old holes are merely not drawn; they leave the list when newer ones push them out or when
    // the level changes.
    if (now - d.born > 12.0f || now < d.born) continue;
    // Lifted 8 mm off the wall along the normal, so hole and wall do not flicker.
    dynamic_.AddQuad(FacingZ(d.pos + d.normal * 0.008f, d.normal), Vec2(0.035f), hole);
  }
  // Sparks and puffs.
  for (const auto& p : particles_) {
    float age = (now - p.born) / p.life;
    Color c = p.color;
    c.a *= 1.0f - age;
    if (p.gravity)
      fx_.Streak(p.pos - p.vel * 0.025f, p.pos, p.size, c);
    else
      fx_.Glow(p.pos, p.size * (1.0f + age * 1.5f), c);
  }

  statics_.clear();
  if (arenaMesh_) statics_.push_back(arenaMesh_);
  // World first, then the effects that blend over it, and the weapon last because it is nearest to
  // the eye.
  r_.DrawWorld(cam, statics_, dynamic_, instances_);
  r_.DrawEffects(cam, fx_);
  r_.DrawViewModel(cam, vmParts_, vmFx_.items.empty() ? nullptr : &vmFx_);
  sceneDrawn_ = true;
  return true;
}

void Visuals::DrawOverlay(engine::Runtime& rt) {
  (void)rt;
  if (!haveCam_) return;
  Player* player = Player::Main();
  if (!player) return;
  // The owner's hook decides if it is set. A hidden HUD still shows the damage vignettes and the
  // tint of death, which are drawn before the exit below.
  bool visible = hudVisible ? hudVisible() : player->alive();
  auto& b = r_.overlay();
  float W = static_cast<float>(r_.width()), H = static_cast<float>(r_.height());
  // Sizes below are written for a picture 720 high; at 1080 they grow by 1.5.
  float s = H / 720.0f;
  Vec2 c(W * 0.5f, H * 0.5f);
  float now = engine::Time::time();
  engine::render::Rect2 full{Vec2(0), Vec2(W, H)};

  // Damage: a red vignette that fades, and an arrow toward where the hit came from.
  float hitAge = now - player->lastHitTime;
  if (hitAge >= 0.0f && hitAge < 1.0f) {
    float a = (1.0f - hitAge) * 0.55f;
    b.Vignette(full, Color(0.75f, 0.02f, 0.02f, a), 0.45f);
  }
  // A maximum of zero counts as full health, which avoids the division and the warning pulse.
  float hpFrac = player->maximumHitPoints > 0 ? player->HitPoints / player->maximumHitPoints : 1.0f;
  if (player->alive() && hpFrac <= 0.3f) {
    float pulse = 0.5f + 0.5f * std::sin(engine::Time::realtime() * 5.0f);
    // The steady part grows as health drops: 0 at 30 percent, 0.24 at 10 percent, with up to 0.15
    // of pulse on top.
    b.Vignette(full, Color(0.6f, 0.0f, 0.0f, (0.3f - hpFrac) * 1.2f + 0.15f * pulse), 0.35f);
  }
  if (!player->alive()) b.Rect(full, Color(0.25f, 0.0f, 0.0f, 0.35f));
  if (!visible) return;
  if (hitAge >= 0.0f && hitAge < 1.5f) {
    Vec3 d = player->lastHitFrom - cam_.position;
    // The inverse rotation brings the direction into the camera's frame, where ahead is -Z. A hit
    // from the right gives 90 degrees and the screen direction (1, 0); one from behind gives (0,
    // 1), the lower edge, as screen y grows downwards.
    Vec3 local = glm::inverse(cam_.rotation) * d;
    float ang = std::atan2(local.x, -local.z);  // 0 ahead, positive to the right
    Vec2 dir(std::sin(ang), -std::cos(ang));
    Vec2 side(-dir.y, dir.x);
    float radius = 150.0f * s;
    // Stays at full strength for half a second, then fades over one second.
    float a = std::clamp(1.5f - hitAge, 0.0f, 1.0f);
    Vec2 tip = c + dir * (radius + 26.0f * s);
    Vec2 base = c + dir * radius;
    b.Triangle(base + side * 22.0f * s, tip, base - side * 22.0f * s, Color(0.95f, 0.1f, 0.08f, 0.85f * a));
    // Six pieces of 0.09 radians form an arc of about 15 degrees to each side of the arrow.
    for (int i = -3; i < 3; ++i) {
      float a0 = ang + static_cast<float>(i) * 0.09f, a1 = a0 + 0.09f;
      Vec2 p0 = c + Vec2(std::sin(a0), -std::cos(a0)) * (radius - 6.0f * s);
      Vec2 p1 = c + Vec2(std::sin(a1), -std::cos(a1)) * (radius - 6.0f * s);
      b.Line(p0, p1, 5.0f * s, Color(0.95f, 0.1f, 0.08f, 0.6f * a));
    }
  }
  if (!player->alive()) return;

  WeaponsComponent* wc = player->weapons.get();
  WeaponBehavior* w = wc ? wc->ActiveWeapon() : nullptr;
  // The same test as in AddViewModel, so the scope appears in the very frame in which the model
  // disappears. Change both together.
  bool scoped = w && activeKind_ == WeaponKind::Marksman && aimBlend_ > 0.85f;
  if (scoped) {
    // Scope: a clear circle, black around it, fine cross hairs with range marks.
    float R = H * 0.44f;
    // The bars overlap the edge of the circle by 2 pixels, so no bright line is left between them.
    b.Rect(engine::render::Rect2{Vec2(0), Vec2(c.x - R + 2, H)}, Color(0, 0, 0, 1));
    b.Rect(engine::render::Rect2{Vec2(c.x + R - 2, 0), Vec2(W, H)}, Color(0, 0, 0, 1));
    b.Circle(c, R + H, Color(0, 0, 0, 1), H * 1.0f + 2.0f);
    b.Vignette(engine::render::Rect2{c - Vec2(R), c + Vec2(R)}, Color(0, 0, 0, 0.8f), 0.75f);
    Color line(0.02f, 0.02f, 0.02f, 0.95f);
    b.Line(c - Vec2(R, 0), c + Vec2(R, 0), 1.6f * s, line);
    b.Line(c - Vec2(0, R), c + Vec2(0, R), 1.6f * s, line);
    b.Line(c + Vec2(R * 0.35f, 0), c + Vec2(R, 0), 5.0f * s, line);
    b.Line(c - Vec2(R * 0.35f, 0), c - Vec2(R, 0), 5.0f * s, line);
    b.Line(c + Vec2(0, R * 0.35f), c + Vec2(0, R), 5.0f * s, line);
    for (int i = 1; i <= 4; ++i) b.Circle(c + Vec2(0, i * R * 0.07f), 2.2f * s, line);
    b.Circle(c, 2.0f * s, Color(0.9f, 0.1f, 0.05f, 0.9f));
  } else if (w) {
    // Spread: shotSpread is the tangent of the cone; aiming and walking scale it.
    float spread = w->shotSpread;
    if (player->aiming()) spread *= w->aimSpreadFactor;
    if (Walker* wk = player->walker.get(); wk && wk->moving) spread *= w->moveSpreadFactor;
    if (w->lastFireTime > lastShotSeen_) {
      // Remembering the time of the shot adds the bloom once per shot and not once per frame. Four
      // quick shots are enough for the limit of 1, which doubles the gap; it shrinks again in
      // unscaled time. The bloom changes the drawn cross alone.
      lastShotSeen_ = w->lastFireTime;
      spreadBloom_ = std::min(spreadBloom_ + 0.35f, 1.0f);
    }
    spreadBloom_ *= std::exp(-engine::Time::unscaledDeltaTime() * 6.0f);
    spread *= 1.0f + spreadBloom_;
    // The focal length in pixels turns the tangent of the spread into a distance on the screen. At
    // a height of 720 and 65 degrees it is about 565, so a spread of 0.018 gives a gap of 10
    // pixels.
    float focal = (H * 0.5f) / std::tan(glm::radians(cam_.fovY) * 0.5f);
    float gap = std::clamp(spread * focal, 3.0f * s, 140.0f * s);
    float fade = 1.0f - 0.75f * aimBlend_;
    Color white(1, 1, 1, 0.9f * fade), shadow(0, 0, 0, 0.45f * fade);
    if (activeKind_ == WeaponKind::Shotgun) {
      b.Circle(c, gap, shadow, 4.0f * s);
      b.Circle(c, gap, white, 2.0f * s);
    } else {
      float len = 10.0f * s;
      Vec2 dirs[4] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
      // All shadows come before the white lines, so no shadow covers a line.
      for (Vec2 d : dirs) b.Line(c + d * gap, c + d * (gap + len), 4.0f * s, shadow);
      for (Vec2 d : dirs) b.Line(c + d * gap, c + d * (gap + len), 2.0f * s, white);
    }
    b.Circle(c, 2.6f * s, shadow);
    b.Circle(c, 1.6f * s, white);
    // Reload progress ring.
    if (w->reloading && w->reloadTime > 0) {
      float p = 1.0f - std::clamp((w->reloadEndTime - now) / w->reloadTime, 0.0f, 1.0f);
      float R = 26.0f * s;
      b.Circle(c, R, Color(0, 0, 0, 0.35f), 5.0f * s);
      // The full ring has 40 pieces, so half a reload draws 20. At least one is drawn, and the
      // clamp on a1 shortens it at the very start: at 1 percent it ends after a hundredth of a
      // turn.
      int segs = std::max(1, static_cast<int>(p * 40));
      for (int i = 0; i < segs; ++i) {
        float a0 = static_cast<float>(i) / 40.0f * 2 * kPi, a1 = static_cast<float>(i + 1) / 40.0f * 2 * kPi;
        a1 = std::min(a1, p * 2 * kPi);
        b.Line(c + Vec2(std::sin(a0), -std::cos(a0)) * R, c + Vec2(std::sin(a1), -std::cos(a1)) * R, 3.5f * s,
               Color(1.0f, 0.82f, 0.2f, 0.95f));
      }
    }
  }
  // Hit marker: white on a hit, red on a kill.
  float hm = now - hitMarkerTime_;
  if (hm >= 0.0f && hm < 0.22f) {
    // A kill stays red and larger for 0.3 s, longer than the 0.22 s marker, so it does not turn
    // white on the way.
    bool kill = now - killMarkerTime_ < 0.3f;
    float a = 1.0f - hm / 0.22f;
    Color col = kill ? Color(1.0f, 0.15f, 0.1f, a) : Color(1, 1, 1, a);
    float r0 = (kill ? 9.0f : 7.0f) * s, r1 = (kill ? 20.0f : 15.0f) * s;
    for (Vec2 d : {Vec2(1, 1), Vec2(-1, 1), Vec2(1, -1), Vec2(-1, -1)}) {
      // 0.7071 is one over the square root of 2 and gives the diagonals length 1, so r0 and r1 are
      // true distances.
      Vec2 n = d * 0.7071f;
      b.Line(c + n * r0, c + n * r1, 4.5f * s, Color(0, 0, 0, 0.4f * a));
      b.Line(c + n * r0, c + n * r1, 2.5f * s, col);
    }
  }
}

}  // namespace kit

// [SECTION] generated pictures
namespace kit {

// A small software rasterizer that needs no renderer: it projects the model from the side, fills a
// depth-tested picture of three times the size, averages that down and adds an outline. The result
// is rgba with four bytes per pixel, top row first, and colours not multiplied by alpha.
void RenderWeaponPicture(WeaponKind kind, int w, int h, std::vector<uint8_t>& rgba) {
  MeshData m;
  BuildWeaponModel(kind, m);
  // Side view from +X: screen x runs along -Z (barrel to the right), screen y up.
  const int ss = 3;  // supersampling for smooth edges
  int W = w * ss, H = h * ss;
  Vec2 lo(1e9f), hi(-1e9f);
  for (const auto& v : m.vertices) {
    Vec2 p(-v.pos[2], v.pos[1]);
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  Vec2 size = glm::max(hi - lo, Vec2(1e-4f));
  // The smaller of the two scales makes the whole weapon fit and keeps its proportions, with 5
  // percent free on the left and right and 7 percent above and below.
  float scale = std::min(W * 0.9f / size.x, H * 0.86f / size.y);
  Vec2 offset = Vec2(W, H) * 0.5f - (lo + hi) * 0.5f * scale;
  std::vector<float> depth(static_cast<size_t>(W) * H, -1e9f);
  std::vector<Vec3> color(static_cast<size_t>(W) * H, Vec3(0));
  std::vector<uint8_t> cover(static_cast<size_t>(W) * H, 0);
  Vec3 light = glm::normalize(Vec3(0.7f, 0.8f, -0.4f));
  auto project = [&](const engine::render::Vertex& v) {
    // y is flipped because rows count downwards. The third value is the model's x, which points to
    // the viewer, so larger means nearer.
    return Vec3(-v.pos[2] * scale + offset.x, H - (v.pos[1] * scale + offset.y), v.pos[0]);
  };
  for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    const auto& a = m.vertices[m.indices[t]];
    const auto& b = m.vertices[m.indices[t + 1]];
    const auto& c = m.vertices[m.indices[t + 2]];
    Vec3 pa = project(a), pb = project(b), pc = project(c);
    float area = (pb.x - pa.x) * (pc.y - pa.y) - (pb.y - pa.y) * (pc.x - pa.x);
    // Triangles seen edge-on have no area; skipping them avoids dividing by zero below.
    if (std::abs(area) < 1e-6f) continue;
    // The small constant keeps normals that cancel out from giving a zero vector, which cannot be
    // normalized.
    Vec3 n = glm::normalize(Vec3(a.normal[0], a.normal[1], a.normal[2]) +
                            Vec3(b.normal[0], b.normal[1], b.normal[2]) +
                            Vec3(c.normal[0], c.normal[1], c.normal[2]) + Vec3(1e-4f));
    // The limit is below zero, so faces that are nearly edge-on are kept and curved parts have no
    // holes at their rim.
    if (n.x < -0.2f) continue;  // faces turned away from the viewer
    float shade = 0.55f + 0.45f * std::max(0.0f, glm::dot(n, light)) + 0.15f * std::max(0.0f, n.y);
    Vec3 col = Vec3(a.color[0], a.color[1], a.color[2]) / 255.0f;
    col = glm::clamp(col * 1.35f * shade + Vec3(0.04f), Vec3(0), Vec3(1));
    int x0 = std::max(0, static_cast<int>(std::floor(std::min({pa.x, pb.x, pc.x}))));
    int x1 = std::min(W - 1, static_cast<int>(std::ceil(std::max({pa.x, pb.x, pc.x}))));
    int y0 = std::max(0, static_cast<int>(std::floor(std::min({pa.y, pb.y, pc.y}))));
    int y1 = std::min(H - 1, static_cast<int>(std::ceil(std::max({pa.y, pb.y, pc.y}))));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        float px = x + 0.5f, py = y + 0.5f;
        // Barycentric weights of the pixel centre. Dividing by the signed area makes them positive
        // inside for either winding, so mirrored triangles are filled too; one negative weight
        // means outside.
        float w0 = ((pb.x - px) * (pc.y - py) - (pb.y - py) * (pc.x - px)) / area;
        float w1 = ((pc.x - px) * (pa.y - py) - (pc.y - py) * (pa.x - px)) / area;
        float w2 = 1.0f - w0 - w1;
        if (w0 < 0 || w1 < 0 || w2 < 0) continue;
        float d = w0 * pa.z + w1 * pb.z + w2 * pc.z;
        size_t i = static_cast<size_t>(y) * W + x;
        // On equal depth the earlier triangle stays.
        if (d <= depth[i]) continue;
        depth[i] = d;
        color[i] = col;
        cover[i] = 1;
      }
  }
  // Downsample, then a dark outline around the silhouette.
  std::vector<float> alpha(static_cast<size_t>(w) * h, 0.0f);
  std::vector<Vec3> avg(static_cast<size_t>(w) * h, Vec3(0));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Vec3 sum(0);
      int n = 0;
      for (int sy = 0; sy < ss; ++sy)
        for (int sx = 0; sx < ss; ++sx) {
          size_t i = static_cast<size_t>(y * ss + sy) * W + (x * ss + sx);
          if (cover[i]) {
            sum += color[i];
            ++n;
          }
        }
      size_t o = static_cast<size_t>(y) * w + x;
      alpha[o] = static_cast<float>(n) / (ss * ss);
      // The average covers the hit samples only, and the share of hits goes into alpha: 6 of 9
      // give 0.67. Counting the empty ones in the colour would darken the rim.
      avg[o] = n ? sum / static_cast<float>(n) : Vec3(0);
    }
  rgba.assign(static_cast<size_t>(w) * h * 4, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      size_t o = static_cast<size_t>(y) * w + x;
      float ring = 0;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
          int xx = x + dx, yy = y + dy;
          // Skips the four corners of the 5 by 5 square, whose squared distance is 8, so the
          // outline is roundish and up to 2 pixels wide.
          if (xx < 0 || yy < 0 || xx >= w || yy >= h || dx * dx + dy * dy > 5) continue;
          ring = std::max(ring, alpha[static_cast<size_t>(yy) * w + xx]);
        }
      float a = alpha[o];
      Vec3 c = avg[o] * a;  // over the dark outline colour (0.05)
      // Puts the weapon over its outline. Beside a solid edge, a = 0 and ring = 1 give an alpha of
      // 0.85 in the dark colour; inside, a = 1 leaves the weapon's colour as it is.
      float outA = a + (1.0f - a) * ring * 0.85f;
      Vec3 outC = outA > 0 ? (c + Vec3(0.05f) * (outA - a)) / outA : Vec3(0);
      uint8_t* p = &rgba[o * 4];
      p[0] = static_cast<uint8_t>(std::clamp(outC.r, 0.0f, 1.0f) * 255.0f);
      p[1] = static_cast<uint8_t>(std::clamp(outC.g, 0.0f, 1.0f) * 255.0f);
      p[2] = static_cast<uint8_t>(std::clamp(outC.b, 0.0f, 1.0f) * 255.0f);
      p[3] = static_cast<uint8_t>(std::clamp(outA, 0.0f, 1.0f) * 255.0f);
    }
}

// Draws a still of the arena with posed figures into memory. It returns false if the map cannot be
// loaded, the offscreen target is refused or the pixels cannot be read, so rgba should be used
// only after true.
bool RenderArenaBackdrop(engine::render::Renderer& r, int w, int h, std::vector<uint8_t>& rgba) {
  auto arena = Arena::Load("Maps/arena");
  if (!arena) return false;
  MeshData world;
  BuildArenaMesh(*arena, world);
  // A patrol in the plaza.
  MeshData figures;
  FigureStyle soldier{{0.42f, 0.45f, 0.3f, 1},
                      {0.38f, 0.4f, 0.28f, 1},
                      {0.55f, 0.48f, 0.33f, 1},
                      {0.3f, 0.35f, 0.22f, 1},
                      {0.8f, 0.62f, 0.48f, 1},
                      {0.16f, 0.12f, 0.08f, 1},
                      {0.2f, 0.16f, 0.1f, 1},
                      false,
                      0.0f};
  FigureStyle hunter{{0.17f, 0.18f, 0.2f, 1},
                     {0.14f, 0.15f, 0.17f, 1},
                     {0.09f, 0.09f, 0.1f, 1},
                     {0.1f, 0.1f, 0.11f, 1},
                     {0.6f, 0.42f, 0.3f, 1},
                     {0.05f, 0.05f, 0.05f, 1},
                     {0.06f, 0.06f, 0.06f, 1},
                     true,
                     0.0f};
  struct Placed {
    Vec3 at;
    float yaw;
    bool hunter;
    float phase;
  };
  const Placed patrol[] = {{{-5.0f, 0, 6.0f}, -70, false, 0.5f},
                           {{-3.0f, 0, 8.2f}, -95, true, 2.0f},
                           {{-1.0f, 0, 4.6f}, -55, false, 4.0f},
                           {{-6.8f, 0, 9.0f}, -120, true, 1.0f}};
  for (const auto& pl : patrol) {
    FigurePose pose;
    pose.phase = pl.phase;
    pose.stride = 0.4f;
    pose.raise = pl.hunter ? 1.0f : 0.0f;
    // The figures stand still, so they are baked into one mesh and need no part cache. The
    // returned muzzle position is of no use here.
    MeshSink sink(figures);
    AddFigure(sink, T(pl.at) * glm::mat4_cast(engine::YawPitch(pl.yaw, 0)), pose,
              pl.hunter ? hunter : soldier);
  }
  uint32_t id = r.CreateMesh(world);
  Vec3 lo = arena->boundsMin(), hi = arena->boundsMax();
  r.SetShadowVolume((lo + hi) * 0.5f, 0.5f * glm::length(Vec2(hi.x - lo.x, hi.z - lo.z)) + 2.0f);
  bool ok = r.UseOffscreenTarget(w, h);
  if (ok) {
    engine::render::CameraView cam;
    cam.position = Vec3(-13.0f, 1.7f, 10.5f);
    cam.rotation = engine::YawPitch(62.0f, -2.0f);
    cam.fovY = 55.0f;
    r.BeginFrame(w, h);
    r.DrawWorld(cam, {id}, figures);
    r.Flush2D();
    int rw = 0, rh = 0;
    ok = r.ReadPixels(rgba, rw, rh);
  }
  // Outside the success branch, so the arena mesh is released when the target was refused as well.
  r.DestroyMesh(id);
  return ok;
}

void RegisterGeneratedPictures(engine::render::Renderer& r, engine::render::Sprites& sprites, bool backdrop) {
  struct Named {
    const char* name;
    WeaponKind kind;
  };
  // The catalogue's pictures ("Weapons/<asset name>") and the kit's stock names,
  // drawn the first time the shop shows one.
  const Named weapons[] = {{"Pistol", WeaponKind::Pistol},
                           {"Sidearm", WeaponKind::Pistol},
                           {"SMG", WeaponKind::SMG},
                           {"Shotgun", WeaponKind::Shotgun},
                           {"AssaultRifle", WeaponKind::Rifle},
                           {"Rifle", WeaponKind::Rifle},
                           {"MarksmanRifle", WeaponKind::Marksman},
                           {"Sniper", WeaponKind::Marksman},
                           {"LMG", WeaponKind::LMG}};
  for (const auto& n : weapons) {
    std::string sprite = std::string("Weapons/") + n.name;
    if (engine::FileReadable(engine::Assets::PathOf("Sprites/" + sprite + ".png")))
      continue;  // an authored picture wins
    WeaponKind kind = n.kind;
    // The generator runs later, when the loop variable is gone, so the kind is captured by value.
    // Several names may share a kind, and each then gets a picture of its own.
    sprites.RegisterGenerator(sprite, [kind](int& w, int& h, std::vector<uint8_t>& px) {
      w = 320;
      h = 128;
      RenderWeaponPicture(kind, w, h, px);
      return true;
    });
  }
  if (backdrop) MakeMenuBackdrop(r, sprites);
}

// An authored background ends it early. If rendering fails, nothing is registered under the
// backdrop's name.
void MakeMenuBackdrop(engine::render::Renderer& r, engine::render::Sprites& sprites) {
  if (engine::FileReadable(engine::Assets::PathOf("Sprites/Menu/Background.png"))) return;
  std::vector<uint8_t> px;
  if (RenderArenaBackdrop(r, 1280, 720, px)) sprites.RegisterPixels(kMenuBackdrop, 1280, 720, px);
}

}  // namespace kit
