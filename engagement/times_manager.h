#pragma once
// Retention: on its first frame TimesManager compares the date and time now with the
// stored time of the first launch ("First_Open_Date") and logs one analytics event per
// newly reached day number and one per day of an unbroken daily streak:
//   "CALL_UserRetention_Day_<n>"   n = whole days since the first launch, n >= 1, when it
//                                  differs from the last day logged ("retentionDay")
//   "CALL_Retention_DayCount_<n>"  1 with day 1, then each time the new day number is
//                                  exactly one above the streak ("retentionDayCont")
//
// The first launch's time is stored as "MM/dd/yyyy HH:mm:ss" whatever the device
// language. Older installs stored it in their language's form: that is still read (see
// engine::ParseTimestamp) and rewritten in the fixed form, so a language change does
// not stop the retention events.
#include <cstdint>

#include "platform/engine/object.h"

class TimesManager : public engine::Component {
 public:
  int32_t retentionDayEditor = 0;  // copy of the stored "retentionDay" taken at start
  int32_t remindRating = 0;        // threshold of the times-played reminder (scene)
  engine::ObjectRef popUpRate;     // shown by the times-played reminder (scene)

  void Start() override;

  // The retention check; false when the stored first-launch time could not be read
  // (logged; the rest of the start is skipped).
  bool RetentionCheck();
  void StreakCheck();

  // Kept for the scenes, not called by the game: the opening counter ("LogTimesPlayed",
  // events at 5, 10, 15, 20, 30, 50, 100, 500 and 1000 openings) and the times-played
  // reminder (activates popUpRate when "TimesPlayedCount" equals remindRating).
  void LogTimesPlayed();
  void CheckTimesPlayed();
};
