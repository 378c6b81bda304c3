#pragma once
// [SECTION] The wall clock: calendar date and time, as ad pacing and retention days read it.
//
// Game time (Runtime::time) stops with a pause and runs as fast as the CPU allows in
// headless runs; the wall clock is the device's date and time. Readers get it through
// WallClock so that tests and scripts can move it: an offset shifts every reading
// forward or back (a device clock set wrong), and a manual clock stands still until it
// is moved (deterministic tests and scripts).
//
// Local time: the device's time zone at that moment, as its calendar fields. Differences
// of local times are taken on the calendar (LocalSeconds), so they need no zone rules.
// Thread-safe: any thread may read; the setters are for the main thread, tests and scripts.
#include <cstdint>
#include <optional>

namespace engine {

// A calendar date and time with no zone: year 1-9999, month 1-12, day 1-31, hour 0-23.
struct CivilTime {
  int32_t year = 1970;
  int32_t month = 1;
  int32_t day = 1;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  friend bool operator==(const CivilTime&, const CivilTime&) = default;
};

// True for a real calendar date (leap years included) and a time of day 00:00:00-23:59:59.
bool IsValidCivil(const CivilTime& t);
int32_t DaysInMonth(int32_t year, int32_t month);
// Days since 1970-01-01 of a date on the proleptic Gregorian calendar, and back.
int64_t DaysFromCivil(int32_t year, int32_t month, int32_t day);
CivilTime CivilFromDays(int64_t days);
// A calendar time as seconds since 1970-01-01 00:00:00 on the same calendar (no zone),
// and back (whole seconds; a fraction is dropped toward the past).
int64_t CivilToSeconds(const CivilTime& t);
CivilTime SecondsToCivil(int64_t seconds);

class WallClock {
 public:
  // Seconds since the Unix epoch (UTC), with fractions, offset included.
  static double Now();
  // Now on the local calendar, as CivilToSeconds would count it (with fractions).
  static double LocalSeconds();
  // Now on the local calendar, whole seconds.
  static CivilTime NowLocal();
  // The local zone's distance from UTC at `utcSeconds`, in seconds east of UTC.
  static int32_t ZoneOffsetAt(double utcSeconds);

  // Moves every later reading by `seconds` (negative sets the clock back). Cumulative.
  static void Move(double seconds);
  static double Offset();
  // A clock that stands at `utcSeconds` until moved (Move, Advance), in a fixed zone
  // `zoneSeconds` east of UTC (default: UTC). The offset is kept.
  static void SetManual(double utcSeconds, int32_t zoneSeconds = 0);
  static bool IsManual();
  // A manual clock's passing time (scripts advance it with their frames); ignored
  // by the system clock, which passes on its own.
  static void Advance(double seconds);
  // Back to the system clock with no offset.
  static void Reset();
};

}  // namespace engine
