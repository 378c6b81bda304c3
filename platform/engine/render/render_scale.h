#pragma once
// [SECTION] The 3D view's resolution from the frame time (Renderer::SetRenderScale).
//
// Each front end feeds it every presented frame's busy time (what the frame kept the
// main thread from the pacer: events, the runtime's frame, the present) and the
// frame interval it aims at. Every kWindow frames it looks at the window's 90th
// percentile: above kHigh of the interval the scale steps down, and it steps back
// up only when the frames would still stay below kLow of the interval at the next
// step's larger size (the 3D cost grows with the pixels, the square of the scale).
// The player's graphics setting can fix the scale instead.
#include <array>

namespace engine::render {

// The settings store's key of the graphics setting (the percent SetChoice takes).
inline constexpr const char* kRenderScaleKey = "renderScale";

class RenderScaleGovernor {
 public:
  static constexpr float kMin = 0.5f, kMax = 1.0f, kStep = 0.125f;
  static constexpr int kWindow = 30;
  static constexpr double kHigh = 0.85, kLow = 0.7;
  // The graphics setting: 0 is automatic, 50 to 100 a fixed share in percent
  // (clamped; the scale holds from the next Update).
  void SetChoice(int percent);
  int choice() const { return choice_; }
  // One presented frame. Returns the scale for the next one.
  float Update(double busySeconds, double budgetSeconds);
  float scale() const { return scale_; }

 private:
  int choice_ = 0;
  float scale_ = kMax;
  std::array<double, kWindow> busy_{};
  int frames_ = 0;
};

}  // namespace engine::render
