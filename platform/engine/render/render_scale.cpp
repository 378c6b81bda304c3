/*
 * Turns frame times into a 3D scale: a full window moves it one step at most, and a fixed choice
 * skips the measuring.
 */
#include "platform/engine/render/render_scale.h"

#include <algorithm>

namespace engine::render {

void RenderScaleGovernor::SetChoice(int percent) {
  int choice = percent <= 0 ? 0 : std::clamp(percent, static_cast<int>(kMin * 100), 100);
  if (choice == choice_) return;
  choice_ = choice;
  // Times from before the change must not count in the next window.
  frames_ = 0;
}

float RenderScaleGovernor::Update(double busySeconds, double budgetSeconds) {
  if (choice_ > 0) {
    scale_ = static_cast<float>(choice_) / 100.0f;
    return scale_;
  }
  busy_[static_cast<size_t>(frames_++)] = busySeconds;
  if (frames_ < kWindow) return scale_;
  frames_ = 0;
  // No target frame rate: the display's usual 60.
  double budget = budgetSeconds > 0 ? budgetSeconds : 1.0 / 60.0;
  std::array<double, kWindow> sorted = busy_;
  // Index 27 of 30, so the two slowest frames are ignored.
  auto p90 = sorted.begin() + kWindow * 9 / 10;
  std::nth_element(sorted.begin(), p90, sorted.end());
  double load = *p90 / budget;
  if (load > kHigh) {
    scale_ = std::max(kMin, scale_ - kStep);
  } else if (scale_ < kMax) {
    float up = std::min(kMax, scale_ + kStep);
    // From 0.5 to 0.625 a load of 0.4 grows to 0.625, below kLow: it steps.
    double grown = load * (up * up) / (scale_ * scale_);
    if (grown < kLow) scale_ = up;
  }
  return scale_;
}

}  // namespace engine::render
