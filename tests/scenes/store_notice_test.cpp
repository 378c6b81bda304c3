// A store that cannot keep the player's progress is never passed off as a working
// one: the menu shows what the store really holds, and a notice stays on screen, over
// every scene, for as long as progress is not being saved.
#include "progress/store_notice.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "platform/engine/store.h"
#include "platform/engine/store/sqlite_store.h"
#include "scenes/menu_fixture.h"
#include "scenes/scenes.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* kNotice = "StoreNotice/Bar";
constexpr const char* kNoticeText = "StoreNotice/Bar/Text";
constexpr const char* kCashText = "TopBar/CashPanel/CashText";

void Sql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

struct Case {
  const char* name;
  // Opens the store under test in `dir`, where settings.db already holds Cash 1234.
  std::function<std::unique_ptr<engine::SettingsStore>(const test::TempDir& dir)> open;
  const char* cash;    // what the menu shows
  const char* notice;  // the start of the notice, "" when none shows
};
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

const Case kCases[] = {
    {"Writable", [](const test::TempDir& d) { return engine::MakeSqliteStore(d.File("settings.db")); },
     "1234", ""},
    {"ReadOnly",
     [](const test::TempDir& d) {
       engine::SqliteStoreOptions o;
       o.queryOnly = true;
       return engine::MakeSqliteStore(d.File("settings.db"), o);
     },
     "1234", "Progress cannot be saved: "},
    {"DataFolderIsAFile",
     [](const test::TempDir& d) {
       std::ofstream(d.File("blocker")) << "x";
       return engine::MakeSqliteStore(d.File("blocker") + "/settings.db");
     },
     "0", "Progress is not being saved: "},
};

class StoreNoticeOnScreen : public testing::TestWithParam<Case> {};

}  // namespace

TEST_P(StoreNoticeOnScreen, ShowsRealProgressAndSaysWhenNothingIsSaved) {
  test::TempDir dir;
  engine::MakeSqliteStore(dir.File("settings.db"))->SetInt("Cash", 1234);
  menus_test::MenuFixture f;
  engine::SetCurrentStore(GetParam().open(dir));
  f.OpenMenu();
  f.Frames(1);
  EXPECT_EQ(f.TextAt(kCashText), GetParam().cash);
  const std::string expected = GetParam().notice;
  EXPECT_EQ(f.Active(kNotice), !expected.empty());
  EXPECT_EQ(f.TextAt(kNoticeText).rfind(expected, 0), 0u) << f.TextAt(kNoticeText);

  // It stays through a scene load.
  f.rt->LoadScene(scenes::kLevel);
  f.Frames(2);
  EXPECT_EQ(f.Active(kNotice), !expected.empty());
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreNoticeOnScreen, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A store that stops taking writes mid-run (a full disk) shows the notice at the
// failed write, and it goes once a write lands again.
TEST(StoreNoticeMidRun, AppearsWhenAWriteFailsAndGoesWhenOneLands) {
  test::TempDir dir;
  const std::string path = dir.File("settings.db");
  menus_test::MenuFixture f;
  engine::SetCurrentStore(engine::MakeSqliteStore(path));
  ASSERT_TRUE(engine::Settings::SetInt("Cash", 10));
  f.OpenMenu();
  EXPECT_FALSE(f.Active(kNotice));

  Sql(path,
      "CREATE TRIGGER full BEFORE UPDATE ON prefs BEGIN SELECT RAISE(ABORT, 'database or disk is full'); "
      "END;");
  EXPECT_FALSE(engine::Settings::SetInt("Cash", 20));
  f.Frames(1);
  EXPECT_TRUE(f.Active(kNotice));
  EXPECT_NE(f.TextAt(kNoticeText).find("disk is full"), std::string::npos) << f.TextAt(kNoticeText);

  Sql(path, "DROP TRIGGER full;");
  EXPECT_TRUE(engine::Settings::SetInt("Cash", 30));
  f.Frames(1);
  EXPECT_FALSE(f.Active(kNotice));
}

// The web page keeps the folder in the browser's storage: when that copy fails, the
// notice says so although the store itself took the write, and goes once a copy lands.
TEST(StoreNoticeMidRun, SaysSoWhileTheFolderCannotBeCopiedWhereItIsKept) {
  test::TempDir dir;
  menus_test::MenuFixture f;
  engine::SetCurrentStore(engine::MakeSqliteStore(dir.File("settings.db")));
  f.OpenMenu();
  EXPECT_FALSE(f.Active(kNotice));

  engine::SetFolderCopyProblem("the browser's storage is full");
  f.Frames(1);
  EXPECT_TRUE(f.Active(kNotice));
  EXPECT_EQ(f.TextAt(kNoticeText), "Progress is not being saved: the browser's storage is full");

  engine::SetFolderCopyProblem("");
  f.Frames(1);
  EXPECT_FALSE(f.Active(kNotice));
}
