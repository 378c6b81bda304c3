#pragma once
// [SECTION] Time stamps stored as text ("LastAdViewedTime" and the like).
//
// Written in one invariant form, "MM/dd/yyyy HH:mm:ss" (06/15/2024 14:03:07), whatever
// the device's language. Read back from that form and from the forms other device
// cultures wrote before the invariant one was used:
//   month-first with slashes   6/15/2024 2:03:07 PM, 06/15/2024 14:03:07
//   day-first with slashes     15/06/2024 14:03:07 (when the first number cannot be a month)
//   dotted, day-first          15.06.2024 14:03:07
//   dashed, day-first          15-06-2024 14:03:07 (month-first when the second number cannot be a month)
//   year-first                 2024-06-15 14:03:07, 2024/06/15 14:03:07, 2024-06-15T14:03:07
//   12-hour clock              AM / PM / a.m. / p.m. (any case) before or after the time
// Seconds may be missing (14:03) and may carry a fraction (14:03:07.250, dropped).
// Leading and trailing white space is ignored. Pure functions: no locale, no allocation
// beyond the result, safe on any input.
#include <optional>
#include <string>
#include <string_view>

#include "platform/engine/wall_clock.h"

namespace engine {

// "MM/dd/yyyy HH:mm:ss". `t` should be valid (IsValidCivil); fields are written as given.
std::string FormatTimestamp(const CivilTime& t);
// A real calendar date and time in one of the forms above, or nothing.
std::optional<CivilTime> ParseTimestamp(std::string_view text);

}  // namespace engine
