// The kit balance file: what a load accepts and what it refuses, naming the member.
#include "platform/kit/balance.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace {

using nlohmann::json;

// Builds one complete, valid enemy. Tests change a single member of it, so every value here has to
// stay inside the loader's limits. For example, listenRange 30 is within 0 .. 55, and preferredMin
// 7 lies below preferredMax 22.
json Enemy(const char* name) {
  return {{"name", name},        {"huntPlayer", false}, {"isHunter", false},    {"hitPoints", 80},
          {"listenRange", 30},   {"walkSpeed", 2.3},    {"runSpeed", 4.2},      {"sightRange", 55},
          {"fieldOfView", 120},  {"shootRange", 40},    {"fireInterval", 0.35}, {"burstLength", 3},
          {"burstPause", 1.4},   {"damagePerShot", 4},  {"accuracyNear", 0.5},  {"accuracyFar", 0.06},
          {"reactionTime", 0.7}, {"coverChance", 0.35}, {"stillBonus", 1.35},   {"preferredMin", 7},
          {"preferredMax", 22}};
}

json Handling() {
  return {{"fireRate", 0.2}, {"reloadTime", 1.4}, {"projectiles", 1}, {"automatic", false},
          {"recoil", 1.2},   {"range", 120},      {"loudness", 0.9},  {"shellByShell", false}};
}

// The smallest change that breaks this document should be the one a test makes. In the nested
// initialisers the double braces matter: {{"hitPoints", 100}} becomes a JSON object, while
// {"hitPoints", 100} alone would become a two-element array.
json Document() {
  return {{"$type", "KitBalance"},
          {"player", {{"hitPoints", 100}}},
          {"hunter", Enemy("Hunter")},
          {"soldier", Enemy("Soldier")},
          {"sidearm",
           {{"name", "Sidearm"},
            {"bulletsPerClip", 7},
            {"ammo", 14},
            {"damage", 12},
            {"shotSpread", 0.04},
            {"fireRate", 0.3},
            {"reloadTime", 1.8},
            {"automatic", false},
            {"cycleSelect", false}}},
          {"handling", {{"Pistol", Handling()}}},
          {"defaultHandling", Handling()}};
}

TEST(KitBalance, ReadsEveryMember) {
  json doc = Document();
  // A fractional value, set on the hunter alone, shows that the number is not cut to an integer on
  // its way into the float.
  doc["hunter"]["damagePerShot"] = 3.5;
  // The listed weapon and the default start out identical. Flipping one flag is what lets the two
  // HandlingFor checks below tell them apart.
  doc["handling"]["Pistol"]["shellByShell"] = true;
  auto b = kit::Balance::FromJson(doc, "b.json");
  EXPECT_FLOAT_EQ(b->playerHitPoints, 100.0f);
  EXPECT_EQ(b->hunter.name, "Hunter");
  EXPECT_FLOAT_EQ(b->hunter.damagePerShot, 3.5f);
  EXPECT_FLOAT_EQ(b->soldier.preferredMax, 22.0f);
  EXPECT_EQ(b->sidearm.bulletsPerClip, 7);
  EXPECT_FALSE(b->sidearm.cycleSelect);
  EXPECT_TRUE(b->HandlingFor("Pistol").shellByShell);
  EXPECT_FALSE(b->HandlingFor("Unlisted").shellByShell);  // the default handling
}

struct BadCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*edit)(json&);
  const char* message;  // part of the error
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BadCase.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const BadCase& c, std::ostream* os) {
  *os << c.name;
}

class KitBalanceRefuses : public ::testing::TestWithParam<BadCase> {};

TEST_P(KitBalanceRefuses, NamingTheFileAndTheMember) {
  // Each case edits its own fresh copy, so one case's damage never reaches the next.
  json doc = Document();
  GetParam().edit(doc);
  try {
    kit::Balance::FromJson(doc, "b.json");
    FAIL() << "accepted";
  } catch (const engine::ResourceError& e) {
    std::string what = e.what();
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // check: the file name has to come first.
    EXPECT_EQ(what.rfind("b.json: ", 0), 0u) << what;
    EXPECT_NE(what.find(GetParam().message), std::string::npos) << what;
  }
}

// Each edit breaks one rule in an otherwise good document. The misspelt member is added beside the
// correct accuracyFar, so nothing is missing as well. Raising preferredMin to 30 leaves
// preferredMax at 22, and the error names the latter. The last lambda turns the names into test
// names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    BadDocuments, KitBalanceRefuses,
    ::testing::Values(BadCase{"MissingMember", [](json& d) { d["soldier"].erase("reactionTime"); },
                              "soldier.reactionTime: missing"},
                      BadCase{"MisspeltMember", [](json& d) { d["hunter"]["acuracyFar"] = 0.1; },
                              "hunter.acuracyFar: unknown member"},
                      BadCase{"OutOfRange", [](json& d) { d["hunter"]["accuracyNear"] = 1.5; },
                              "hunter.accuracyNear: 1.5 is outside 0 .. 1"},
                      BadCase{"EarsTheSpawnerDropsFromTheHunt",
                              [](json& d) { d["soldier"]["listenRange"] = 60; },
                              "soldier.listenRange: 60 is outside 0 .. 55"},
                      BadCase{"WrongType", [](json& d) { d["handling"]["Pistol"]["automatic"] = 1; },
                              "handling.Pistol.automatic: not true or false"},
                      BadCase{"FractionForAnInteger", [](json& d) { d["sidearm"]["ammo"] = 1.5; },
                              "sidearm.ammo: not an integer"},
                      BadCase{"EngagementRangeUpsideDown", [](json& d) { d["hunter"]["preferredMin"] = 30; },
                              "hunter.preferredMax: below preferredMin"},
                      BadCase{"NoPlayer", [](json& d) { d.erase("player"); }, "player: missing"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

}  // namespace
