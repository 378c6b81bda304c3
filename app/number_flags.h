#pragma once
// Number checks for command-line flags. CLI11's own range checks let NaN through (every
// comparison with NaN is false), so a NaN time-out would never end a run; these refuse
// NaN, infinities and anything outside the range, naming the range.
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

namespace app_flags {

// Seconds in [min, max] (or (0, max] when `zeroAllowed` is false and min is 0).
inline CLI::Validator Seconds(double max, bool zeroAllowed) {
  std::ostringstream desc;
  desc << "SECONDS " << (zeroAllowed ? "0" : "above 0") << " to " << max;
  return CLI::Validator(
      [max, zeroAllowed](std::string& text) -> std::string {
        char* end = nullptr;
        double v = std::strtod(text.c_str(), &end);
        bool number = !text.empty() && end == text.c_str() + text.size() && std::isfinite(v);
        bool inRange = number && (zeroAllowed ? v >= 0 : v > 0) && v <= max;
        if (inRange) return "";
        std::ostringstream why;
        why << "\"" << text << "\" must be a number of seconds " << (zeroAllowed ? "from 0" : "above 0")
            << " up to " << max;
        return why.str();
      },
      desc.str());
}

// A random seed: decimal digits only, 0 to 18446744073709551615 (2^64 - 1). CLI11 alone
// takes "-1" as 2^64 - 1 and lets 2^64 wrap; both are refused here, as are signs,
// blanks, hexadecimal and exponents.
inline CLI::Validator Seed() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        bool digits =
            !text.empty() && text.size() <= 20 && text.find_first_not_of("0123456789") == std::string::npos;
        // 20 digits fit only up to 18446744073709551615.
        if (digits && (text.size() < 20 || text <= "18446744073709551615")) return "";
        return "\"" + text + "\" must be a whole number from 0 to 18446744073709551615";
      },
      "SEED 0 to 18446744073709551615");
}

// The longest run a time flag may ask for: a day.
inline constexpr double kMaxSeconds = 86400.0;

}  // namespace app_flags
