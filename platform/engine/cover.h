#pragma once
// [SECTION] The cover: something in front of the game that it must hold still for.
//
//   engine::Cover::Raise(engine::CoverReason::Ad);    // a full-screen ad went up
//   ...
//   engine::Cover::Lower(engine::CoverReason::Ad);    // and left the screen
//
// Each reason is up or down (raising it twice is raising it once). While any is up:
//   - the game clock stands: Time::deltaTime() is 0, Time::time() does not advance,
//     Time::timeScale() reads 0 and game-time waits do not fall due. The scale the game
//     set is kept and applies again once the last cover is lowered;
//   - real time goes on: Updates still run (with no game time), real-time waits fall
//     due, a full-screen ad counts down and a scene loading behind it is built;
//   - no key, mouse button, wheel turn or look motion reaches the game, and pointers
//     and touches reach only UI widgets (the cover's own buttons), never the on-screen
//     controls; whatever was held when the first cover went up is released;
//   - sound is paused (engine::Audio::SetPaused).
// When the last cover is lowered, onCleared is raised with `pause` true if one of the
// covers since the screen was last clear asks for the pause panel on return (a hidden
// page, a lost focus, the rotate cover, a lost GL context): after those the player may
// not be looking, so the level comes back paused. After an ad or the consent form play
// goes on where it stood.
//
// Main thread only. A new Runtime starts with every cover lowered.
#include <cstdint>

#include "platform/engine/event.h"

namespace engine {

enum class CoverReason : uint8_t {
  Ad,           // a full-screen ad: interstitial or rewarded video
  ConsentForm,  // the ad networks' consent form
  Unfocused,    // the desktop window lost the keyboard focus
  Hidden,       // the window is minimised, or the page is hidden (another tab, screen off)
  Rotate,       // a phone held upright: "Rotate your phone"
  LostContext,  // the GL context is lost, until the picture is back
};
inline constexpr int kCoverReasonCount = 6;

struct Cover {
  static void Raise(CoverReason why);
  // Nothing happens when `why` is not up.
  static void Lower(CoverReason why);
  // Any cover up.
  static bool Up();
  static bool Up(CoverReason why);
  // Does this reason bring the pause panel up on return?
  static bool PausesOnReturn(CoverReason why);
  // Raised (with `pause`) each time the last cover is lowered.
  static Event<bool>& onCleared();
  // Every cover down, without raising onCleared (a new Runtime calls it).
  static void Reset();
  // "ad", "consent-form", "unfocused", "hidden", "rotate", "lost-context".
  static const char* Name(CoverReason why);
};

}  // namespace engine
