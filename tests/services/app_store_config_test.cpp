// The store links per target store: fixed schemes, paths and query keys around the
// hosts, identifiers and fixed links of the deployment settings.
#include "services/app_store_config.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/engine/config.h"

namespace {

// Every host and link is different, so a mix-up between stores shows in the result. The published
// package name also differs from the id the tests pass in, which reveals which of the two a link
// uses. The Oppo entry is there to be ignored.
engine::DeploymentConfig Settings() {
  return engine::DeploymentConfig::Parse(nlohmann::json::parse(R"({
    "store": {
      "publishedPackageName": "com.example.published",
      "hosts": {"googlePlay": "gp.test", "amazon": "amzn.test", "samsung": "gxy.test",
                "huawei": "hw.test", "xiaomi": "mi.test"},
      "links": {
        "uptodownRate": "https://game.br.utd.test/android",
        "uptodownShare": "https://game.en.utd.test/android",
        "moreGames": {"GooglePlay": "more-gp", "Amazon": "more-amzn", "Samsung": "more-gxy",
                      "Huawei": "more-hw", "Xiaomi": "more-mi", "Uptodown": "more-utd",
                      "Oppo": "not-used"}
      }
    }})"));
}

// The store is a plain number so that a case can also hold values that name no store, such as 9
// and -1.
struct LinkCase {
  const char* name;
  int32_t store;
  const char* rate;
  const char* share;
  const char* moreGames;
};

class StoreLinks : public ::testing::TestWithParam<LinkCase> {};

// Asks for all three links of one store with the same app id, so each case describes a store
// completely.
TEST_P(StoreLinks, FollowTheTargetStore) {
  const LinkCase& c = GetParam();
  auto store = static_cast<AppStoreToPublish>(c.store);
  auto settings = Settings();
  EXPECT_EQ(AppStoreConfig::RateAppUrl(store, settings, "com.example.app"), c.rate);
  EXPECT_EQ(AppStoreConfig::ShareAppUrl(store, settings, "com.example.app"), c.share);
  EXPECT_EQ(AppStoreConfig::MoreGamesUrl(store, settings), c.moreGames);
}

// Rate links carry the caller's id, except for Uptodown's fixed link. Share links use the
// published name for Google Play, Samsung and Xiaomi but the caller's id for Amazon and Huawei.
// Oppo, 9 and -1 share one fallback: the market scheme for rating, Samsung's host for sharing and
// Google Play's entry for more games.
INSTANTIATE_TEST_SUITE_P(
    Stores, StoreLinks,
    ::testing::Values(
        // clang-format off
        LinkCase{"GooglePlay", 0, "market://details?id=com.example.app",
                 "https://gp.test/store/apps/details?id=com.example.published", "more-gp"},
        LinkCase{"Amazon", 1, "http://amzn.test/gp/mas/dl/android?p=com.example.app",
                 "http://amzn.test/gp/mas/dl/android?p=com.example.app", "more-amzn"},
        LinkCase{"Samsung", 2, "https://gxy.test/appquery/AppRating.as?appId=com.example.app",
                 "http://gxy.test/appquery/appDetail.as?appId=com.example.published", "more-gxy"},
        LinkCase{"Huawei", 3, "https://hw.test/appDetail?pkgName=com.example.app",
                 "https://hw.test/appDetail?pkgName=com.example.app", "more-hw"},
        LinkCase{"Xiaomi", 4, "mimarket://details?id=com.example.app&back=true|false&ref=refstr&startDownload=true",
                 "https://mi.test/details?id=com.example.published", "more-mi"},
        LinkCase{"Oppo", 5, "market://details?id=com.example.app",
                 "http://gxy.test/appquery/appDetail.as?appId=com.example.published", "more-gp"},
        LinkCase{"Uptodown", 6, "https://game.br.utd.test/android", "https://game.en.utd.test/android", "more-utd"},
        LinkCase{"OutOfRange", 9, "market://details?id=com.example.app",
                 "http://gxy.test/appquery/appDetail.as?appId=com.example.published", "more-gp"},
        LinkCase{"Negative", -1, "market://details?id=com.example.app",
                 "http://gxy.test/appquery/appDetail.as?appId=com.example.published", "more-gp"}),
    // clang-format on
    [](const auto& i) { return std::string(i.param.name); });

// Settings parsed from an empty object have no links at all. The result is an empty string, with
// neither an exception nor another store's link.
TEST(StoreLinks, MissingMoreGamesLinkIsEmpty) {
  auto settings = engine::DeploymentConfig::Parse(nlohmann::json::object());
  EXPECT_EQ(AppStoreConfig::MoreGamesUrl(AppStoreToPublish::Amazon, settings), "");
}

TEST(StoreLinks, TheBuildsTargetStoreComesFromTheDeploymentSettings) {
  auto settings = Settings();
  // Set after parsing, since the JSON above names no target store. The number 4 is Xiaomi, as in
  // the table.
  settings.targetStoreValue = 4;
  engine::DeploymentConfig::Install(settings);
  EXPECT_EQ(AppStoreConfig::TargetStoreOfBuild(), AppStoreToPublish::Xiaomi);
  // A newly built object takes its store from the installed settings too, so they have to be
  // installed before it is created.
  AppStoreConfig config;
  EXPECT_EQ(config.storeToPublish, AppStoreToPublish::Xiaomi);
  // The installed settings are shared by the whole process and would otherwise reach later tests.
  // The checks above are EXPECTs, so a failed one still gets here.
  engine::DeploymentConfig::Reset();
}

}  // namespace

namespace {
// The shipped custom share link default is the Galaxy Store share link, plain scheme and all.
TEST(StoreLinks, ShippedCustomShareDefaultIsTheSamsungShareLink) {
  // The share link is built from the store settings, while the default is written out in full, so
  // a change to one needs the same change to the other. The id "any" has no effect, because
  // Samsung's share link uses the published name.
  auto shipped = engine::DeploymentConfig::LoadFile(std::string(TARVION_SOURCE_CONFIG) + "/deployment.json");
  EXPECT_EQ(AppStoreConfig::ShareAppUrl(AppStoreToPublish::Samsung, shipped, "any"),
            shipped.remoteConfig.defaults->at("customShareAppUrl").get<std::string>());
}
}  // namespace
