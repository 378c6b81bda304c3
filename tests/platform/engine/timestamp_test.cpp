// Time stamps: the invariant form written, the culture forms read back, and the
// calendar arithmetic the wall clock rests on.
#include "platform/engine/timestamp.h"

#include <gtest/gtest.h>

#include "platform/engine/wall_clock.h"

using engine::CivilTime;

namespace {

// The table holds no slashed or dashed date that is valid both day-first and month-first, so
// choosing between two readings is left to the test with a fixed now.
struct ParseCase {
  // Becomes part of the gtest test name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  const char* text;
  // Empty when the text must be refused as a whole rather than read in part.
  std::optional<CivilTime> want;
};
// gtest finds this by argument-dependent lookup and prints the text instead of the raw bytes of
// the struct.
void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << c.text;
}

// Day 15 cannot be a month, so this date has one valid reading in either order.
constexpr CivilTime kJune15{2024, 6, 15, 14, 3, 7};

// clang-format off
const ParseCase kParseCases[] = {
    {"Invariant",            "06/15/2024 14:03:07",      kJune15},
    {"UsTwelveHour",         "6/15/2024 2:03:07 PM",     kJune15},
    {"LowerDottedMeridiem",  "6/15/2024 2:03:07 p.m.",   kJune15},
    {"MeridiemFirst",        "6/15/2024 PM 2:03:07",     kJune15},
    {"MidnightAm",           "06/15/2024 12:00:00 AM",   CivilTime{2024, 6, 15, 0, 0, 0}},
    {"NoonPm",               "06/15/2024 12:00:00 PM",   CivilTime{2024, 6, 15, 12, 0, 0}},
    {"DayFirstSlashes",      "15/06/2024 14:03:07",      kJune15},
    {"Dotted",               "15.06.2024 14:03:07",      kJune15},
    {"DottedShort",          "5.6.2024 14:03",           CivilTime{2024, 6, 5, 14, 3, 0}},
    {"Dashed",               "15-06-2024 14:03:07",      kJune15},
    {"DashedMonthFirst",     "06-15-2024 14:03:07",      kJune15},
    {"Iso",                  "2024-06-15 14:03:07",      kJune15},
    {"IsoT",                 "2024-06-15T14:03:07.250",  kJune15},
    {"YearFirstSlashes",     "2024/06/15 14:03:07",      kJune15},
    {"CommaAndBlanks",       "  15/06/2024,  14:03:07 ", kJune15},
    {"LeapDay",              "02/29/2024 00:00:00",      CivilTime{2024, 2, 29, 0, 0, 0}},
    {"NotALeapYear",         "02/29/2023 00:00:00",      std::nullopt},
    {"NoSuchMonth",          "13/13/2024 10:00:00",      std::nullopt},
    {"HourTooLarge",         "06/15/2024 24:00:00",      std::nullopt},
    {"ThirteenPm",           "06/15/2024 13:00:00 PM",   std::nullopt},
    {"ZeroAm",               "06/15/2024 0:30:00 AM",    std::nullopt},
    {"OneDigitMinute",       "06/15/2024 14:3:07",       std::nullopt},
    {"TwoDigitYear",         "06/15/24 14:03:07",        std::nullopt},
    {"MixedSeparators",      "06/15-2024 14:03:07",      std::nullopt},
    {"DateOnly",             "06/15/2024",               std::nullopt},
    {"TrailingText",         "06/15/2024 14:03:07 UTC",  std::nullopt},
    {"LongNumber",           "0000006/15/2024 14:03:07", std::nullopt},
    {"Empty",                "",                         std::nullopt},
    {"Words",                "yesterday",                std::nullopt},
};
// clang-format on

class ParseTimestamp : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTimestamp, ReadsTheCultureFormsAndRefusesTheRest) {
  const auto& c = GetParam();
  auto got = engine::ParseTimestamp(c.text);
  // This has to be an ASSERT: once both sides agree, a value in got guarantees that *c.want below
  // holds one too.
  ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
  if (got) {
    EXPECT_EQ(engine::FormatTimestamp(*got), engine::FormatTimestamp(*c.want)) << c.text;
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, ParseTimestamp, testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// When a date reads both ways, the usual order for its separator wins unless that lies after now
// and the other reading does not. A plain TEST is registered as ParseTimestamp, apart from the
// parameterised Forms/ParseTimestamp, so the shared name does not clash.
TEST(ParseTimestamp, AStampFromThePastTakesTheReadingThatIsNotInTheFuture) {
  // The hour matters too: 4 January 10:00 counts as past only because now is noon that day.
  const CivilTime now{2027, 1, 4, 12, 0, 0};
  // clang-format off
  const struct { const char* text; CivilTime want; } cases[] = {
      {"03/01/2027 16:40:10", {2027, 1, 3, 16, 40, 10}},   // 1 March is to come: 3 January
      {"01/03/2027 16:40:10", {2027, 1, 3, 16, 40, 10}},   // month-first is already the past
      {"12/11/2026 08:00:00", {2026, 12, 11, 8, 0, 0}},    // both past: the usual month-first
      {"05/06/2027 08:00:00", {2027, 5, 6, 8, 0, 0}},      // both to come: the usual reading
      {"04-01-2027 10:00:00", {2027, 1, 4, 10, 0, 0}},     // dashes read day-first: 4 January
      {"01-04-2027 10:00:00", {2027, 1, 4, 10, 0, 0}},     // 1 April is to come: January 4
      {"03.01.2027 16:40:10", {2027, 1, 3, 16, 40, 10}},   // dots are always day-first
      {"13/01/2027 10:00:00", {2027, 1, 13, 10, 0, 0}},    // one reading only, even if to come
  };
  // clang-format on
  for (const auto& c : cases) {
    auto got = engine::ParseTimestamp(c.text, now);
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(engine::FormatTimestamp(*got), engine::FormatTimestamp(c.want)) << c.text;
  }
}

// Milliseconds before the epoch must round down, not towards zero: -1 is the last millisecond of
// 1969. Years outside 0 to 9999 take a sign and at least six digits, and a year 0 exists, so one
// millisecond before it falls in -000001. INT64_MIN has no positive counterpart, so it cannot be
// handled by negating it first.
TEST(FormatUtcMillis, IsDefinedForEverySixtyFourBitValue) {
  // clang-format off
  const struct { int64_t ms; const char* want; } cases[] = {
      {0,                     "1970-01-01T00:00:00.000Z"},
      {-1,                    "1969-12-31T23:59:59.999Z"},
      {1797977424123,         "2026-12-22T22:10:24.123Z"},
      {253402300799999,       "9999-12-31T23:59:59.999Z"},
      {253402300800000,       "+010000-01-01T00:00:00.000Z"},
      {-62167219200001,       "-000001-12-31T23:59:59.999Z"},
      {INT64_MAX,             "+292278994-08-17T07:12:55.807Z"},
      {INT64_MIN,             "-292275055-05-16T16:47:04.192Z"},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(engine::FormatUtcMillis(c.ms), c.want) << c.ms;
}

TEST(FormatTimestamp, WritesTheInvariantFormThatParsesBack) {
  EXPECT_EQ(engine::FormatTimestamp(kJune15), "06/15/2024 14:03:07");
  // The year is padded to four digits, as the parser refuses a two-digit year.
  EXPECT_EQ(engine::FormatTimestamp({999, 1, 2, 3, 4, 5}), "01/02/0999 03:04:05");
  // Every day of a leap year and a few centuries round-trips.
  for (int64_t day = engine::DaysFromCivil(1999, 12, 25); day < engine::DaysFromCivil(2001, 1, 5); ++day) {
    // The last second of each day, 86399, would spill into the next date on an off-by-one. The
    // days run from 25 December 1999 to 4 January 2001, taking in 29 February 2000.
    CivilTime t = engine::SecondsToCivil(day * 86400 + 23 * 3600 + 59 * 60 + 59);
    auto back = engine::ParseTimestamp(engine::FormatTimestamp(t));
    ASSERT_TRUE(back) << engine::FormatTimestamp(t);
    // Rests on slashes being read month-first: 01/05/2000 must come back as 5 January, not 1 May.
    EXPECT_EQ(*back, t);
  }
}

TEST(CivilTime, SecondsCountTheCalendarBothSidesOfTheEpoch) {
  EXPECT_EQ(engine::CivilToSeconds({1970, 1, 1, 0, 0, 0}), 0);
  EXPECT_EQ(engine::CivilToSeconds({2024, 6, 15, 14, 3, 7}), 1718460187);
  // Negative seconds need floor division: -1 is day -1 plus 86399 seconds, not a negative time on
  // 1 January 1970.
  EXPECT_EQ(engine::SecondsToCivil(-1), (CivilTime{1969, 12, 31, 23, 59, 59}));
  EXPECT_EQ(engine::SecondsToCivil(engine::CivilToSeconds({1, 1, 1, 0, 0, 0})),
            (CivilTime{1, 1, 1, 0, 0, 0}));
  // Two days apart because 29 February 2024 lies between; in a common year it would be one.
  EXPECT_EQ(engine::CivilToSeconds({2024, 3, 1, 0, 0, 0}) - engine::CivilToSeconds({2024, 2, 28, 0, 0, 0}),
            2 * 86400);
}

class WallClockTest : public testing::Test {
 protected:
  // The clock is static state, so a manual time left behind would leak into later tests. TearDown
  // also runs after a failed assertion.
  void TearDown() override { engine::WallClock::Reset(); }
};

TEST_F(WallClockTest, AManualClockStandsUntilMovedAndTheOffsetMovesBothWays) {
  using engine::WallClock;
  const double june15 = 1718460187.0;  // 14:03:07 UTC
  // The second argument is the local zone's lead over UTC in seconds: 7200 turns 14:03:07 into
  // 16:03:07.
  WallClock::SetManual(june15, 2 * 3600);
  EXPECT_EQ(WallClock::Now(), june15);
  EXPECT_EQ(WallClock::NowLocal(), (CivilTime{2024, 6, 15, 16, 3, 7}));
  WallClock::Advance(0.5);
  WallClock::Move(2 * 86400);
  EXPECT_DOUBLE_EQ(WallClock::Now(), june15 + 0.5 + 2 * 86400);
  WallClock::Move(-3 * 86400);
  // Two days on and three back leave 14 June; the half second from Advance is dropped from the
  // civil time.
  EXPECT_EQ(WallClock::NowLocal(), (CivilTime{2024, 6, 14, 16, 3, 7}));
  // Offset sums the moves only, 2 - 3 = -1 day; the half second from Advance is not in it.
  EXPECT_DOUBLE_EQ(WallClock::Offset(), -86400);
  WallClock::Reset();
  EXPECT_FALSE(WallClock::IsManual());
  EXPECT_EQ(WallClock::Offset(), 0);
  // Holds on a machine whose own clock is set later than 15 June 2024.
  EXPECT_GT(WallClock::Now(), june15);  // the system clock again
}

}  // namespace
