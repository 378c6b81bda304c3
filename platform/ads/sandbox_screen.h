#pragma once
// [SECTION] The sandbox's screens, drawn by the game like any other UI:
//   AdSandbox                      long-lived root; ticks the sandbox every frame
//     Banner        [90]           the visible banner at the top centre: the adaptive strip
//                                  across the full width, or the 300 x 250 rectangle
//     FullScreenAd  [100]          the test ad: network, format, unit or placement, a
//                                  countdown; CloseButton once it ends, SkipButton on a
//                                  rewarded video before its end (no reward)
//     ConsentForm   [110]          Window/AcceptButton, Window/DeclineButton
// The screens cover everything below them, so a click cannot reach the game through them,
// and while the test ad or the form is up the game holds still under an engine::Cover
// (CoverReason::Ad, CoverReason::ConsentForm).
#include "platform/engine/object.h"
#include "platform/engine/ui/ui.h"

namespace ads::sandbox {

class SandboxHost : public engine::Component {
 public:
  ~SandboxHost() override;
  void Update() override;
  // While a screen covers the game, the pointer is free for its buttons (the level's look
  // captures it again each frame).
  void LateUpdate() override;
  void OnDestroy() override;

  // Is there a host in the running world?
  static bool Live();
  // Creates the AdSandbox object, kept across scene loads.
  static void Create();

  // Raises or lowers the ad and form covers to match the sandbox's screen.
  static void UpdateCovers();

  engine::ObjectRef banner, bannerStrip, bannerRect, fullScreen, closeButton, skipButton, consentForm;
  engine::Ref<engine::ui::Text> network, format, unit, countdown, bannerStripText, bannerRectText;
};

}  // namespace ads::sandbox
