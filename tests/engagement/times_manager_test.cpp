// Retention days and streaks over a series of launches on a manual wall clock.
#include "engagement/times_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "platform/engine/timestamp.h"
#include "platform/engine/wall_clock.h"
#include "platform/remote/analytics.h"
#include "support/log_capture.h"

namespace {

constexpr double kHour = 3600.0, kDay = 86400.0;
// 06/15/2024 14:03:07 UTC; the manual clock's zone is UTC, so local time is the same.
const engine::CivilTime kFirst{2024, 6, 15, 14, 3, 7};
const double kFirstUtc = static_cast<double>(engine::CivilToSeconds(kFirst));

// The store is made once per test and LaunchAt leaves it in place, so successive calls act as
// launches on one device. A test that needs a fresh install midway puts in a new store itself.
class Retention : public testing::Test {
 protected:
  void SetUp() override {
    engine::SetCurrentStore(engine::MakeMemoryStore());
    remote::Analytics::UseMemory();
  }
  void TearDown() override {
    engine::WallClock::Reset();
    remote::Analytics::Close();
    remote::Analytics::ClearSession();
  }
  // One launch `offset` seconds after the first one: the start-up's TimesManager runs
  // its first frame. Returns the analytics events of that launch.
  std::vector<std::string> LaunchAt(double offset) {
    // The clock is set before the manager exists, because its first frame already works out the
    // day. Offsets may be negative or smaller than the last one, which plays a clock that was set
    // back.
    engine::WallClock::Reset();
    engine::WallClock::SetManual(kFirstUtc + offset);
    remote::Analytics::ClearSession();
    // The runtime lives only for this call and takes the manager with it. The editor value is
    // therefore copied out, and the manager pointer must not be used after the return.
    engine::Runtime rt;
    manager = &engine::CreateObject("TimesManager").AddComponent<TimesManager>();
    rt.Frame(1.0 / 60);
    editor = manager->retentionDayEditor;
    return remote::Analytics::SessionEvents();
  }
  static std::string Day(int n) { return "CALL_UserRetention_Day_" + std::to_string(n); }
  static std::string Streak(int n) { return "CALL_Retention_DayCount_" + std::to_string(n); }
  TimesManager* manager = nullptr;
  int32_t editor = 0;
  test::LogCapture log;
};

TEST_F(Retention, TheFirstLaunchStoresItsTimeInTheFixedFormAndLogsNoEvent) {
  EXPECT_TRUE(LaunchAt(0).empty());
  EXPECT_EQ(engine::Settings::GetString("First_Open_Date"), "06/15/2024 14:03:07");
  // The log line shows the date cut to midnight, while the stored stamp keeps the time of day that
  // later day counts start from.
  EXPECT_TRUE(log.Has("First_Open_Date: 06/15/2024 00:00:00"));
  EXPECT_FALSE(engine::Settings::HasKey("retentionDay"));
  EXPECT_EQ(editor, 0);
}

// A day is a full 24 hours from the first launch, not a calendar date: 47 hours is still day 1,
// though the date has moved on by two. An event is logged when the day is above 0 and differs from
// the stored one, even if lower. The streak grows only when the day is one more than its count, so
// after days 1 and 2 a return on day 4 leaves it at 2 for good.
TEST_F(Retention, LaunchSequencesGiveTheirDayAndStreakEvents) {
  struct Case {
    const char* what;
    std::vector<double> launches;  // seconds after the first launch
    std::vector<std::vector<std::string>> events;
    int32_t day, cont;  // stored at the end; cont -1 = absent
  };
  // clang-format off
  const Case cases[] = {
      {"30 hours later", {30 * kHour}, {{Day(1), Streak(1)}}, 1, 1},
      {"days 1, 2, 3", {1 * kDay + 5, 2 * kDay + 5, 3 * kDay + 5},
       {{Day(1), Streak(1)}, {Day(2), Streak(2)}, {Day(3), Streak(3)}}, 3, 3},
      {"days 1, 2, 4, 5", {1 * kDay, 2 * kDay, 4 * kDay, 5 * kDay},
       {{Day(1), Streak(1)}, {Day(2), Streak(2)}, {Day(4)}, {Day(5)}}, 5, 2},
      {"twice on day 1", {25 * kHour, 47 * kHour}, {{Day(1), Streak(1)}, {}}, 1, 1},
      {"first return on day 3", {3 * kDay, 4 * kDay, 5 * kDay}, {{Day(3)}, {Day(4)}, {Day(5)}}, 5, -1},
      {"clock before the first launch", {-5 * kHour, -3 * kDay, 23 * kHour}, {{}, {}, {}}, 0, -1},
      {"clock set back a day", {3 * kDay, 2 * kDay}, {{Day(3)}, {Day(2)}}, 2, -1},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets an empty store, and the launch at 0 then writes the first-open stamp its
    // offsets count from.
    engine::SetCurrentStore(engine::MakeMemoryStore());
    LaunchAt(0);
    // Launches and events are matched by index, so both lists of a case need the same length.
    for (size_t i = 0; i < c.launches.size(); ++i)
      EXPECT_EQ(LaunchAt(c.launches[i]), c.events[i]) << "launch " << i;
    EXPECT_EQ(engine::Settings::GetInt("retentionDay", 0), c.day);
    // The copy comes from the last launch alone, so it must agree with the stored day even when
    // that launch logged nothing.
    EXPECT_EQ(editor, c.day) << "the editor copy";
    if (c.cont < 0)
      EXPECT_FALSE(engine::Settings::HasKey("retentionDayCont"));
    else
      EXPECT_EQ(engine::Settings::GetInt("retentionDayCont", 0), c.cont);
  }
}

// The culture is only a label for failures and is never set anywhere, so the form has to be
// recognised from the text itself. No month is numbered 15, which leaves one reading for each
// stamp.
TEST_F(Retention, FirstLaunchTimesInOtherLanguagesFormsAreReadAndRewritten) {
  // clang-format off
  const struct { const char* culture; const char* stored; } cases[] = {
      {"en-US", "6/15/2024 2:03:07 PM"},
      {"de-DE", "15.06.2024 14:03:07"},
      {"fr-FR", "15/06/2024 14:03:07"},
      {"sv-SE", "2024-06-15 14:03:07"},
      {"fixed", "06/15/2024 14:03:07"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.culture);
    engine::SetCurrentStore(engine::MakeMemoryStore());
    engine::Settings::SetString("First_Open_Date", c.stored);
    // 49 hours make day 2. There is no streak event, because day 1 was missed.
    EXPECT_EQ(LaunchAt(2 * kDay + kHour), (std::vector<std::string>{Day(2)}));
    EXPECT_EQ(engine::Settings::GetString("First_Open_Date"), "06/15/2024 14:03:07");
    // This launch reads the stamp as rewritten by the previous one, so it covers the round trip.
    EXPECT_EQ(LaunchAt(3 * kDay), (std::vector<std::string>{Day(3)})) << "and keeps working";
  }
}

// A day-first stamp whose numbers also read month-first: 03/01/2027, written on 3
// January, is not 1 March, since that has not come yet.
TEST_F(Retention, AnAmbiguousDayFirstStampIsReadAsThePastAndRewritten) {
  engine::Settings::SetString("First_Open_Date", "03/01/2027 16:40:10");
  const double firstUtc = static_cast<double>(engine::CivilToSeconds({2027, 1, 3, 16, 40, 10}));
  // The clock stands at 4 January 2027, 17:40:10. Read month-first, the stamp would lie in the
  // future; read day-first, it is 25 hours old, which gives day 1.
  engine::WallClock::SetManual(firstUtc + 1 * kDay + kHour);
  remote::Analytics::ClearSession();
  {
    engine::Runtime rt;
    engine::CreateObject("TimesManager").AddComponent<TimesManager>();
    rt.Frame(1.0 / 60);
  }
  EXPECT_EQ(remote::Analytics::SessionEvents(), (std::vector<std::string>{Day(1), Streak(1)}));
  // The rewritten stamp is month-first, so day and month trade places: 03/01 becomes 01/03.
  EXPECT_EQ(engine::Settings::GetString("First_Open_Date"), "01/03/2027 16:40:10");
}

TEST_F(Retention, AnUnreadableFirstLaunchTimeLogsAnErrorAndIsKept) {
  engine::Settings::SetString("First_Open_Date", "mañana");
  // A stored day of 4 and a launch nine days on would bring a day event if the start went ahead,
  // so the empty list shows that it stopped.
  engine::Settings::SetInt("retentionDay", 4);
  EXPECT_TRUE(LaunchAt(9 * kDay).empty());
  EXPECT_TRUE(log.Has("could not be read"));
  EXPECT_EQ(engine::Settings::GetString("First_Open_Date"), "mañana") << "not rewritten";
  EXPECT_EQ(editor, 0) << "the rest of the start is skipped";
}

TEST_F(Retention, TheOpeningCounterLogsItsMilestones) {
  engine::Runtime rt;
  auto& tm = engine::CreateObject("TimesManager").AddComponent<TimesManager>();
  // The counter is called directly and no frame is run, so the total is exactly these 11 calls.
  // Openings 5 and 10 send analytics events, while the first one only writes a log line.
  for (int i = 0; i < 11; ++i) tm.LogTimesPlayed();
  EXPECT_EQ(engine::Settings::GetInt("LogTimesPlayed", 0), 11);
  EXPECT_EQ(remote::Analytics::SessionEvents(),
            (std::vector<std::string>{"CALL_UserOpen_5_Times", "CALL_UserOpen_10_Times"}));
  EXPECT_TRUE(log.Has("CALL_Open_First_Time"));
}

}  // namespace
