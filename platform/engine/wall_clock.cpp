/*
 * Converts between calendar fields and day or second counts, and tells the time from the system
 * clock or a manual one. Both clocks share one offset, added to the base on each reading; local
 * time is Now plus the zone offset, which NowLocal splits back into fields. The clock's state sits
 * in four atomics, each read on its own.
 */
#include "platform/engine/wall_clock.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>

namespace engine {

// [SECTION] Calendar arithmetic (Howard Hinnant's days-from-civil algorithms)

bool IsValidCivil(const CivilTime& t) {
  if (t.year < 1 || t.year > 9999 || t.month < 1 || t.month > 12) return false;
  if (t.day < 1 || t.day > DaysInMonth(t.year, t.month)) return false;
  return t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

int32_t DaysInMonth(int32_t year, int32_t month) {
  static constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

int64_t DaysFromCivil(int32_t year, int32_t month, int32_t day) {
  // Counts years from 1 March, so the leap day ends the year, in eras of 400 years (146097 days).
  // 1970-01-01 gives y 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468 is
  // 0.
  int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t mp = (month + 9) % 12;
  int64_t doy = (153 * mp + 2) / 5 + day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilTime CivilFromDays(int64_t z) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  // Takes out the leap days passed so far in the era, so that dividing by 365 gives the exact
  // year; the last term keeps the era's final day, 146096, in year 399 instead of 400.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  CivilTime t;
  t.year = static_cast<int32_t>(y + (m <= 2 ? 1 : 0));
  t.month = static_cast<int32_t>(m);
  t.day = static_cast<int32_t>(d);
  return t;
}

int64_t CivilToSeconds(const CivilTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

CivilTime SecondsToCivil(int64_t seconds) {
  // Rounds down for times before 1970 so that the rest stays within 0..86399: -1 gives day -1 and
  // rest 86399, which is 1969-12-31 23:59:59.
  int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  int64_t rest = seconds - days * 86400;
  CivilTime t = CivilFromDays(days);
  t.hour = static_cast<int32_t>(rest / 3600);
  t.minute = static_cast<int32_t>(rest / 60 % 60);
  t.second = static_cast<int32_t>(rest % 60);
  return t;
}

// [SECTION] The clock

namespace {
// Microseconds, so every field is one lock-free atomic.
std::atomic<int64_t> gOffsetUs{0};
std::atomic<bool> gManual{false};
std::atomic<int64_t> gManualUs{0};
std::atomic<int32_t> gManualZone{0};

int64_t SystemUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}
int64_t ToUs(double seconds) {
  return static_cast<int64_t>(std::llround(seconds * 1e6));
}
}  // namespace

double WallClock::Now() {
  int64_t base = gManual.load() ? gManualUs.load() : SystemUs();
  return static_cast<double>(base + gOffsetUs.load()) / 1e6;
}

int32_t WallClock::ZoneOffsetAt(double utcSeconds) {
  if (gManual.load()) return gManualZone.load();
  // Floor, not a plain cast, so -0.5 falls in second -1 rather than 0.
  std::time_t t = static_cast<std::time_t>(std::floor(utcSeconds));
  std::tm local{};
  if (!localtime_r(&t, &local)) return 0;
  return static_cast<int32_t>(local.tm_gmtoff);
}

double WallClock::LocalSeconds() {
  double utc = Now();
  return utc + ZoneOffsetAt(utc);
}

CivilTime WallClock::NowLocal() {
  return SecondsToCivil(static_cast<int64_t>(std::floor(LocalSeconds())));
}

void WallClock::Move(double seconds) {
  gOffsetUs.fetch_add(ToUs(seconds));
}
double WallClock::Offset() {
  return static_cast<double>(gOffsetUs.load()) / 1e6;
}

void WallClock::SetManual(double utcSeconds, int32_t zoneSeconds) {
  gManualUs.store(ToUs(utcSeconds));
  gManualZone.store(zoneSeconds);
  // Set last, so a reader that sees the switch from the system clock also finds the new time and
  // zone.
  gManual.store(true);
}
bool WallClock::IsManual() {
  return gManual.load();
}

void WallClock::Advance(double seconds) {
  if (gManual.load()) gManualUs.fetch_add(ToUs(seconds));
}

void WallClock::Reset() {
  gManual.store(false);
  gOffsetUs.store(0);
  gManualUs.store(0);
  gManualZone.store(0);
}

}  // namespace engine
