/*
 * Turns the kit's balance document into typed enemy, weapon and handling values, refusing anything
 * missing, mistyped, out of range or unknown. LoadPackaged registers the parser and asks the asset
 * system for the file; FromJson then walks the document with one Reader per object. Each Reader
 * records the members it hands out, so its Done must come after the last read. Errors carry the
 * member's path, and FromJson puts the file name in front.
 */
#include "platform/kit/balance.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace kit {
namespace {

using nlohmann::json;

// Reads the members of one object, each once, checking type and range; Done()
// refuses any member that was not read, so a misspelt key cannot pass unnoticed.
class Reader {
 public:
  // Keeps a reference to the document rather than a copy, so the json must outlive the Reader and
  // those made from it by Object.
  Reader(const json& doc, std::string where) : doc_(doc), where_(std::move(where)) {
    if (!doc_.is_object()) Bad(where_, "missing or not an object");
  }
  float Num(const char* key, double lo, double hi) {
    const json& v = Member(key);
    if (!v.is_number()) Bad(Path(key), "not a number");
    double d = v.get<double>();
    if (!(d >= lo && d <= hi)) Bad(Path(key), Range(d, lo, hi));
    return static_cast<float>(d);
  }
  int32_t Int(const char* key, int64_t lo, int64_t hi) {
    const json& v = Member(key);
    if (!v.is_number_integer()) Bad(Path(key), "not an integer");
    // Large unsigned values are compared before the signed conversion, which could turn them
    // negative: 18446744073709551615 would read as -1. The cast of `hi` needs a bound that is not
    // negative, and the final narrowing needs both bounds to fit 32 bits.
    if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(hi))
      Bad(Path(key), Range(v.get<double>(), static_cast<double>(lo), static_cast<double>(hi)));
    int64_t i = v.get<int64_t>();
    if (i < lo || i > hi)
      Bad(Path(key), Range(static_cast<double>(i), static_cast<double>(lo), static_cast<double>(hi)));
    return static_cast<int32_t>(i);
  }
  bool Flag(const char* key) {
    const json& v = Member(key);
    if (!v.is_boolean()) Bad(Path(key), "not true or false");
    return v.get<bool>();
  }
  std::string Text(const char* key) {
    const json& v = Member(key);
    if (!v.is_string() || v.get<std::string>().empty()) Bad(Path(key), "missing or not a text");
    return v.get<std::string>();
  }
  Reader Object(const char* key) { return Reader(Member(key), Path(key)); }
  // Marks the member as read without checking its type, which is left to the caller.
  const json& Raw(const char* key) { return Member(key); }
  // Looks at this object's own members only; a nested object needs a Done on its own Reader.
  void Done() const {
    for (auto it = doc_.begin(); it != doc_.end(); ++it)
      if (!seen_.count(it.key())) Bad(Path(it.key().c_str()), "unknown member");
  }
  std::string Path(const char* key) const { return where_.empty() ? key : where_ + "." + key; }
  [[noreturn]] static void Bad(const std::string& where, const std::string& what) {
    throw engine::ResourceError(where + ": " + what);
  }

 private:
  static std::string Range(double v, double lo, double hi) {
    // std::to_string writes six decimals, so the padding is trimmed: "0.500000" becomes "0.5", and
    // "30.000000" becomes "30." and then "30".
    auto fmt = [](double x) {
      std::string s = std::to_string(x);
      s.erase(s.find_last_not_of('0') + 1);
      if (!s.empty() && s.back() == '.') s.pop_back();
      return s;
    };
    return fmt(v) + " is outside " + fmt(lo) + " .. " + fmt(hi);
  }
  const json& Member(const char* key) {
    auto it = doc_.find(key);
    if (it == doc_.end()) Bad(Path(key), "missing");
    seen_.insert(key);
    return *it;
  }
  const json& doc_;
  std::string where_;
  std::set<std::string> seen_;
};

EnemyDef ReadEnemy(Reader r) {
  EnemyDef d;
  d.name = r.Text("name");
  d.huntPlayer = r.Flag("huntPlayer");
  d.isHunter = r.Flag("isHunter");
  d.hitPoints = r.Num("hitPoints", 1, 100000);
  // The spawner stops tracking an enemy with ears wider than 55 for the hunt hand-over.
  d.listenRange = r.Num("listenRange", 0, 55);
  d.walkSpeed = r.Num("walkSpeed", 0.1, 20);
  d.runSpeed = r.Num("runSpeed", 0.1, 20);
  d.sightRange = r.Num("sightRange", 1, 500);
  d.fieldOfView = r.Num("fieldOfView", 1, 360);
  d.shootRange = r.Num("shootRange", 1, 500);
  d.fireInterval = r.Num("fireInterval", 0.02, 10);
  d.burstLength = r.Int("burstLength", 1, 100);
  d.burstPause = r.Num("burstPause", 0, 30);
  d.damagePerShot = r.Num("damagePerShot", 0, 1000);
  d.accuracyNear = r.Num("accuracyNear", 0, 1);
  d.accuracyFar = r.Num("accuracyFar", 0, 1);
  d.reactionTime = r.Num("reactionTime", 0, 10);
  d.coverChance = r.Num("coverChance", 0, 1);
  d.stillBonus = r.Num("stillBonus", 0, 5);
  d.preferredMin = r.Num("preferredMin", 0, 100);
  d.preferredMax = r.Num("preferredMax", 0, 100);
  // Each bound passed its own range check, but the pair must also be in order. Equal values are
  // accepted.
  if (d.preferredMax < d.preferredMin) Reader::Bad(r.Path("preferredMax"), "below preferredMin");
  r.Done();
  return d;
}

Handling ReadHandling(Reader r) {
  Handling h;
  // The lower bound keeps this above zero, while reloadTime may be 0.
  h.fireRate = r.Num("fireRate", 0.01, 10);
  h.reloadTime = r.Num("reloadTime", 0, 30);
  h.projectiles = r.Int("projectiles", 1, 64);
  h.automatic = r.Flag("automatic");
  h.recoil = r.Num("recoil", 0, 30);
  h.range = r.Num("range", 1, 1000);
  h.loudness = r.Num("loudness", 0, 5);
  h.shellByShell = r.Flag("shellByShell");
  r.Done();
  return h;
}

WeaponDef ReadSidearm(Reader r) {
  WeaponDef w;
  w.name = r.Text("name");
  w.bulletsPerClip = r.Int("bulletsPerClip", 1, 1000);
  w.ammo = r.Int("ammo", 0, 100000);
  w.damage = r.Int("damage", 0, 100000);
  w.shotSpread = r.Num("shotSpread", 0, 1);
  w.fireRate = r.Num("fireRate", 0.01, 10);
  w.reloadTime = r.Num("reloadTime", 0, 30);
  w.automatic = r.Flag("automatic");
  w.cycleSelect = r.Flag("cycleSelect");
  r.Done();
  return w;
}

}  // namespace

// A weapon without its own entry gets the default. The reference points into this Balance and must
// not outlive it.
const Handling& Balance::HandlingFor(const std::string& assetName) const {
  auto it = handling.find(assetName);
  return it != handling.end() ? it->second : defaultHandling;
}

std::shared_ptr<Balance> Balance::FromJson(const json& doc, const std::string& file) {
  try {
    Reader top(doc, "");
    auto b = std::make_shared<Balance>();
    // Read so that Done does not refuse it as unknown; this also makes the member required, though
    // its value is not checked here.
    top.Raw("$type");
    Reader player = top.Object("player");
    b->playerHitPoints = player.Num("hitPoints", 1, 100000);
    player.Done();
    b->hunter = ReadEnemy(top.Object("hunter"));
    b->soldier = ReadEnemy(top.Object("soldier"));
    b->sidearm = ReadSidearm(top.Object("sidearm"));
    const json& list = top.Raw("handling");
    if (!list.is_object()) Reader::Bad("handling", "not an object");
    // The keys are free names, so none is unknown here, but each entry must be a complete handling
    // object. Its path, such as "handling.<key>.recoil", shows up in errors.
    for (auto it = list.begin(); it != list.end(); ++it)
      b->handling[it.key()] = ReadHandling(Reader(it.value(), "handling." + it.key()));
    b->defaultHandling = ReadHandling(top.Object("defaultHandling"));
    top.Done();
    return b;
  } catch (const engine::ResourceError& e) {
    // A walkSpeed of 25 for the hunter ends as the file name followed by ": hunter.walkSpeed: 25
    // is outside 0.1 .. 20".
    throw engine::ResourceError(file + ": " + e.what());
  }
}

void RegisterBalanceAsset() {
  static bool done = false;
  if (done) return;
  done = true;
  engine::Assets::RegisterType("KitBalance", [](const json& doc, const std::string& file) {
    return std::static_pointer_cast<engine::Asset>(Balance::FromJson(doc, file));
  });
}

std::shared_ptr<Balance> Balance::LoadPackaged() {
  RegisterBalanceAsset();
  auto b = engine::Assets::Load<Balance>(kResourcePath);
  // An absent file becomes an exception here, so callers get a usable pointer and need no null
  // check.
  if (!b)
    throw engine::ResourceError(engine::Assets::PathOf(std::string(kResourcePath) + ".json") +
                                ": the kit balance is missing or not a KitBalance");
  return b;
}

}  // namespace kit
