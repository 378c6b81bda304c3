/*
 * Turns the time since the first launch into retention and streak events, with all state kept in
 * Settings so that it survives restarts. Start runs RetentionCheck, which stores the first-launch
 * time or reads it back, logs a newly reached day and then lets StreakCheck compare that day with
 * the streak. The opening counter and the rating reminder are separate and use their own keys.
 */
#include "engagement/times_manager.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "platform/engine/arith.h"
#include "platform/engine/log.h"
#include "platform/engine/store.h"
#include "platform/engine/timestamp.h"
#include "platform/engine/wall_clock.h"
#include "platform/remote/analytics.h"

using engine::Log;
using engine::Settings;

namespace {

constexpr const char* kFirstOpenDate = "First_Open_Date";
constexpr const char* kRetentionDay = "retentionDay";
constexpr const char* kRetentionDayCont = "retentionDayCont";

// A span as [-]d.hh:mm:ss.
std::string FormatSpan(double seconds) {
  const bool negative = seconds < 0;
  // The sign is taken off before rounding down, so a negative span is cut toward zero as well:
  // -93784 s gives "-1.02:03:04".
  auto total = static_cast<long long>(std::floor(std::fabs(seconds)));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s%lld.%02lld:%02lld:%02lld", negative ? "-" : "", total / 86400,
                total / 3600 % 24, total / 60 % 60, total % 60);
  return buf;
}

}  // namespace

void TimesManager::Start() {
  if (!RetentionCheck()) return;
  if (Settings::HasKey(kRetentionDay)) retentionDayEditor = Settings::GetInt(kRetentionDay, 0);
}

bool TimesManager::RetentionCheck() {
  const engine::CivilTime now = engine::WallClock::NowLocal();
  if (!Settings::HasKey(kFirstOpenDate)) {
    // The full time of day is stored; midnight appears in the log line alone. Days therefore run
    // from the hour of the first launch: opened at 22:00, day 1 starts at 22:00 the next day.
    Settings::SetString(kFirstOpenDate, engine::FormatTimestamp(now));
    engine::CivilTime midnight{now.year, now.month, now.day, 0, 0, 0};
    Log::Write("First_Open_Date: " + engine::FormatTimestamp(midnight));
    return true;
  }
  const std::string stored = Settings::GetString(kFirstOpenDate, "");
  // Written at a first launch, so never in the future: that settles a date that reads
  // both day-first and month-first (03/01/2027 written on 3 January).
  auto first = engine::ParseTimestamp(stored, now);
  if (!first) {
    remote::LogAnalyticsError("TimesManager: the stored first-launch time \"" + stored +
                              "\" could not be read; no retention event this run");
    return false;
  }
  // Written again in the fixed form, so the next language change cannot lose it.
  const std::string canonical = engine::FormatTimestamp(*first);
  if (canonical != stored) Settings::SetString(kFirstOpenDate, canonical);

  // The stored stamp came from the local clock, so it is subtracted from local seconds.
  const double span = engine::WallClock::LocalSeconds() - static_cast<double>(engine::CivilToSeconds(*first));
  // Cuts toward zero: 1.9 days gives 1 and -0.5 gives 0.
  const double wholeDays = std::trunc(span / 86400.0);
  Log::Write("retentionDaysSpan: " + FormatSpan(span));
  Log::Write("retentionDays: " + std::to_string(static_cast<long long>(wholeDays)));

  // Years 1-9999 keep the day count far inside 32 bits.
  const auto n = static_cast<int32_t>(wholeDays);
  // Day 0 and a clock set back before the first launch log nothing, nor does another start on the
  // day last logged. A missing key reads as 0.
  if (n < 1 || n == Settings::GetInt(kRetentionDay, 0)) return true;
  const std::string dayEvent = "CALL_UserRetention_Day_" + std::to_string(n);
  remote::Analytics::LogEvent(dayEvent);
  // Must be stored before StreakCheck, which reads the day back from Settings.
  Settings::SetInt(kRetentionDay, n);
  // Day 1 starts the streak and logs its event here; StreakCheck then sees 1 - 1 = 0 and adds no
  // second one.
  if (n == 1) {
    Settings::SetInt(kRetentionDayCont, 1);
    remote::Analytics::LogEvent("CALL_Retention_DayCount_1");
  }
  Log::Write(dayEvent);
  StreakCheck();
  return true;
}

void TimesManager::StreakCheck() {
  // The key is created on day 1, so without a start on that day there is no streak to extend.
  if (!Settings::HasKey(kRetentionDayCont)) return;
  const int32_t day = Settings::GetInt(kRetentionDay, 0);
  const int32_t cont = Settings::GetInt(kRetentionDayCont, 0);
  // With a streak of 3, day 4 differs by 1 and extends it, while day 6 differs by 3 and leaves it
  // at 3.
  if (engine::WrapSub(day, cont) != 1) return;
  Settings::SetInt(kRetentionDayCont, day);
  remote::Analytics::LogEvent("CALL_Retention_DayCount_" + std::to_string(day));
}

void TimesManager::LogTimesPlayed() {
  if (!Settings::HasKey("LogTimesPlayed")) {
    Settings::SetInt("LogTimesPlayed", 1);
    Log::Write("CALL_Open_First_Time");
    return;
  }
  const int32_t v = Settings::GetInt("LogTimesPlayed", 0);
  // Saturating, so a count at the 32-bit maximum stays there instead of overflowing.
  Settings::SetInt("LogTimesPlayed", engine::SatAdd(v, 1));
  const std::string name = "CALL_UserOpen_" + std::to_string(v) + "_Times";
  Log::Write(name);
  for (int32_t milestone : {5, 10, 15, 20, 30, 50, 100, 500, 1000})
    if (v == milestone) remote::Analytics::LogEvent(name);
}

void TimesManager::CheckTimesPlayed() {
  if (Settings::GetInt("TimesPlayedCount", 0) != remindRating) return;
  // Moves the count off a threshold other than 100, so the next call does not activate the popup
  // again while the count stands.
  Settings::SetInt("TimesPlayedCount", 100);
  if (auto* popup = popUpRate.get()) popup->SetActive(true);
}
