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
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/engine/wall_clock.h"

namespace engine {

// "MM/dd/yyyy HH:mm:ss". `t` should be valid (IsValidCivil); fields are written as given.
std::string FormatTimestamp(const CivilTime& t);
// A real calendar date and time in one of the forms above, or nothing.
std::optional<CivilTime> ParseTimestamp(std::string_view text);
// The same, for a stamp that was written at or before `notAfter`: where the numbers of
// a slashed or dashed date read both ways (03/01/2027 is 1 March month-first, 3 January
// day-first), the usual reading is taken unless it lies after `notAfter` and the other
// does not. A stamp written in the past cannot name a time still to come.
std::optional<CivilTime> ParseTimestamp(std::string_view text, const CivilTime& notAfter);

// Milliseconds since 1970 (UTC) as "2026-12-23T22:10:24.123Z". Defined for every
// 64-bit value: years outside 0000-9999 are written in the expanded form with a sign
// and at least six digits ("+292278994-08-17T07:12:55.807Z").
std::string FormatUtcMillis(int64_t unixMs);

}  // namespace engine
