/*
 * Converts calendar times to text and back. Parsing trims white space, then moves one cursor left
 * to right over the date, the separator and the clock, with an AM/PM marker on either side of the
 * clock. These steps check shape and digit counts; a final validity check rejects numbers that
 * form no real time, and leftover text fails the parse. The overload with a limit only chooses
 * between two readings of the same numbers.
 */
#include "platform/engine/timestamp.h"

#include <cstdio>
#include <utility>

namespace engine {

std::string FormatTimestamp(const CivilTime& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", t.month, t.day, t.year, t.hour, t.minute,
                t.second);
  return buf;
}

std::string FormatUtcMillis(int64_t unixMs) {
  // Division that rounds toward the past, with no step that can overflow at -2^63.
  int64_t secs = unixMs / 1000;
  int64_t ms = unixMs % 1000;
  // Division truncates toward zero, so a time before 1970 can leave a negative remainder, which
  // borrows from the previous second: -1 becomes second -1 and 999 ms, written
  // 1969-12-31T23:59:59.999Z.
  if (ms < 0) {
    ms += 1000;
    secs -= 1;
  }
  const CivilTime t = SecondsToCivil(secs);
  char year[16];
  if (t.year >= 0 && t.year <= 9999)
    std::snprintf(year, sizeof year, "%04d", t.year);
  else
    std::snprintf(year, sizeof year, "%c%06d", t.year < 0 ? '-' : '+', t.year < 0 ? -t.year : t.year);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s-%02d-%02dT%02d:%02d:%02d.%03dZ", year, t.month, t.day, t.hour, t.minute,
                t.second, static_cast<int>(ms));
  return buf;
}

namespace {

struct Cursor {
  std::string_view s;
  size_t i = 0;
  bool End() const { return i >= s.size(); }
  // The '\0' given at the end matches nothing the parser asks for, so callers can peek and eat
  // without a bounds check.
  char Peek() const { return End() ? '\0' : s[i]; }
  bool Eat(char c) {
    if (Peek() != c) return false;
    ++i;
    return true;
  }
  // A run of 1-4 digits; more digits than that is no field of a time stamp.
  bool Number(int32_t& value, int& digits) {
    value = 0;
    digits = 0;
    while (!End() && s[i] >= '0' && s[i] <= '9') {
      // Stopping here also keeps `value` at 9999 or below, so it cannot overflow.
      if (++digits > 4) return false;
      value = value * 10 + (s[i] - '0');
      ++i;
    }
    return digits > 0;
  }
  void SkipBlanks() {
    while (!End() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }
};

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// "AM", "PM", "a.m.", "p.m." in any case. 1 = AM, 2 = PM, 0 = none (cursor unmoved).
int Meridiem(Cursor& c) {
  size_t start = c.i;
  char first = Lower(c.Peek());
  if (first != 'a' && first != 'p') return 0;
  ++c.i;
  bool dotted = c.Eat('.');
  if (Lower(c.Peek()) != 'm') {
    c.i = start;
    return 0;
  }
  ++c.i;
  // Dots come as a pair or not at all: "a.m" puts the cursor back and counts as no marker.
  if (dotted && !c.Eat('.')) {
    c.i = start;
    return 0;
  }
  return first == 'a' ? 1 : 2;
}

// `swappable` is set when the day and month could also be read the other way round.
bool ParseDate(Cursor& c, CivilTime& t, bool& swappable) {
  swappable = false;
  int32_t a = 0, b = 0, y = 0;
  int da = 0, db = 0, dy = 0;
  if (!c.Number(a, da)) return false;
  char sep = c.Peek();
  if (sep != '/' && sep != '.' && sep != '-') return false;
  ++c.i;
  if (!c.Number(b, db) || !c.Eat(sep) || !c.Number(y, dy)) return false;
  if (da == 4) {  // year first: yyyy-MM-dd, yyyy/MM/dd, yyyy.MM.dd
    if (db > 2 || dy > 2) return false;
    t.year = a, t.month = b, t.day = y;
    return true;
  }
  if (da > 2 || db > 2 || dy != 4) return false;
  t.year = y;
  // 15/06/2024 has no month 15, so it is read day-first; 06-15-2024 is read month-first for the
  // same reason.
  bool monthFirst = sep == '/' ? a <= 12 : b > 12;  // slashes read month-first, the others day-first
  // Equal numbers mean the same date either way, and a dotted date is never offered for swapping.
  swappable = sep != '.' && a != b && a >= 1 && a <= 12 && b >= 1 && b <= 12;
  if (monthFirst) {
    t.month = a, t.day = b;
  } else {
    t.day = a, t.month = b;
  }
  return true;
}

bool ParseClock(Cursor& c, CivilTime& t, int& digitsOfHour) {
  int d = 0;
  if (!c.Number(t.hour, digitsOfHour) || digitsOfHour > 2 || !c.Eat(':')) return false;
  if (!c.Number(t.minute, d) || d != 2) return false;
  t.second = 0;
  if (c.Eat(':')) {
    if (!c.Number(t.second, d) || d != 2) return false;
    if (c.Peek() == '.' || c.Peek() == ',') {  // a fraction of a second
      size_t at = c.i++;
      int32_t frac = 0;
      if (!c.Number(frac, d)) c.i = at;
      while (!c.End() && c.s[c.i] >= '0' && c.s[c.i] <= '9') ++c.i;
    }
  }
  return true;
}

}  // namespace

namespace {

std::optional<CivilTime> Parse(std::string_view text, bool& swappable) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  Cursor c{text};
  CivilTime t;
  if (!ParseDate(c, t, swappable)) return std::nullopt;
  // Between date and time: blanks, a "T", or a comma and blanks.
  if (!c.Eat('T')) {
    c.Eat(',');
    size_t before = c.i;
    c.SkipBlanks();
    if (c.i == before) return std::nullopt;
  }
  int meridiem = Meridiem(c);
  if (meridiem) c.SkipBlanks();
  int hourDigits = 0;
  if (!ParseClock(c, t, hourDigits)) return std::nullopt;
  // A marker before the clock rules out one after it, so "AM 2:03 PM" leaves text over and fails.
  if (!meridiem) {
    size_t before = c.i;
    c.SkipBlanks();
    meridiem = Meridiem(c);
    if (!meridiem) c.i = before;
  }
  if (!c.End()) return std::nullopt;
  if (meridiem) {
    if (t.hour < 1 || t.hour > 12) return std::nullopt;
    // 12 wraps to 0 before the half day is added: 12 AM is 0, 12 PM is 12, 2 PM is 14.
    t.hour = t.hour % 12 + (meridiem == 2 ? 12 : 0);
  }
  if (!IsValidCivil(t)) return std::nullopt;
  return t;
}

}  // namespace

std::optional<CivilTime> ParseTimestamp(std::string_view text) {
  bool swappable = false;
  return Parse(text, swappable);
}

std::optional<CivilTime> ParseTimestamp(std::string_view text, const CivilTime& notAfter) {
  bool swappable = false;
  auto t = Parse(text, swappable);
  if (!t || !swappable) return t;
  const int64_t limit = CivilToSeconds(notAfter);
  if (CivilToSeconds(*t) <= limit) return t;
  CivilTime other = *t;
  std::swap(other.month, other.day);
  // With a limit of 15 January 2027, 03/01/2027 as 1 March is too late, so 3 January is returned.
  // If both readings are too late, the usual one stands.
  if (IsValidCivil(other) && CivilToSeconds(other) <= limit) return other;
  return t;
}

}  // namespace engine
