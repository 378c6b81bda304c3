#include "ads/pacing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/engine/timestamp.h"

namespace ads {

PacingDecision DecidePacing(const std::optional<std::string>& stamp, double gapSeconds, double nowLocal) {
  PacingDecision d;
  if (!stamp) {
    d.log.push_back("_____Do Not Has Key_____");
    return d;
  }
  auto parsed = engine::ParseTimestamp(*stamp);
  if (!parsed) {
    // Written by another device culture or damaged: counted as absent; the next ad's end
    // writes a fresh stamp.
    d.log.push_back("LastAdViewedTime \"" + *stamp + "\" is no date and time; counted as absent");
    return d;
  }
  double elapsed = nowLocal - static_cast<double>(engine::CivilToSeconds(*parsed));
  d.log.push_back("Time Passed Since Last AD: " + NumberText(elapsed) + "seconds");
  if (elapsed < 0) {
    // The clock stands before the last ad's end (set back, or the stamp was written while
    // it ran fast): waiting for it could block interstitials for as long as it was off.
    d.log.push_back("The clock is behind the last ad's time stamp; the stamp is written again");
    d.rewriteStamp = true;
    return d;
  }
  if (elapsed < gapSeconds) {
    d.log.push_back("wait for " + NumberText(gapSeconds - elapsed) + " Seconds");
    d.allowed = false;
    return d;
  }
  d.log.push_back("elapsedSecs " + NumberText(elapsed) + " Seconds");
  return d;
}

bool MaxOrAdMobTurn(double factor, int32_t unityInARow) {
  return factor <= static_cast<double>(unityInARow);
}

std::string NumberText(double v) {
  // The shortest form that reads back as the same double, plain digits unless the
  // exponent form is shorter (as std::to_chars gives it; the web toolchain's libc++ has
  // no floating-point std::to_chars).
  if (!std::isfinite(v)) return std::isnan(v) ? "nan" : (v < 0 ? "-inf" : "inf");
  char sci[64];
  int digits = 1;
  for (; digits <= 17; ++digits) {
    std::snprintf(sci, sizeof sci, "%.*e", digits - 1, v);
    if (std::strtod(sci, nullptr) == v) break;
  }
  const int exponent = v == 0 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(v))));
  char fixed[400];
  std::snprintf(fixed, sizeof fixed, "%.*f", std::max(0, digits - 1 - exponent), v);
  if (std::strtod(fixed, nullptr) != v) std::snprintf(fixed, sizeof fixed, "%.17g", v);
  std::snprintf(sci, sizeof sci, "%.*g", digits, v);
  std::string a = fixed, b = sci;
  return b.size() < a.size() && b.find('e') != std::string::npos ? b : a;
}

}  // namespace ads
