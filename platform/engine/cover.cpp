/*
 * Holds the raised reasons as bits of one word, so overlapping covers act as one: sound pauses
 * when the word leaves zero and resumes when it returns there. Raise also gathers whether a pause
 * is owed, and the Lower that clears the last bit passes that answer to the subscribers of
 * cleared.
 */
#include "platform/engine/cover.h"

#include "platform/engine/audio/audio.h"

namespace engine {
namespace {

struct State {
  uint32_t up = 0;  // one bit per reason
  bool pauseOwed = false;
  Event<bool> cleared;
};
State& S() {
  static State* s = new State;  // never destroyed: handlers may unsubscribe at exit
  return *s;
}
uint32_t Bit(CoverReason why) {
  return 1u << static_cast<unsigned>(why);
}

}  // namespace

void Cover::Raise(CoverReason why) {
  State& s = S();
  if (s.up & Bit(why)) return;
  bool first = s.up == 0;
  s.up |= Bit(why);
  // Kept until the last cover goes: with Hidden and Ad both up, lowering them in either order
  // still reports true.
  s.pauseOwed |= PausesOnReturn(why);
  if (first) Audio::SetPaused(true);
}

void Cover::Lower(CoverReason why) {
  State& s = S();
  if (!(s.up & Bit(why))) return;
  s.up &= ~Bit(why);
  if (s.up != 0) return;
  // Taken and cleared before the handlers run, so a cover raised by a handler starts its own
  // account.
  bool pause = s.pauseOwed;
  s.pauseOwed = false;
  Audio::SetPaused(false);
  s.cleared.Raise(pause);
}

bool Cover::Up() {
  return S().up != 0;
}
bool Cover::Up(CoverReason why) {
  return (S().up & Bit(why)) != 0;
}

bool Cover::PausesOnReturn(CoverReason why) {
  switch (why) {
    case CoverReason::Ad:
    case CoverReason::ConsentForm:
      return false;
    case CoverReason::Unfocused:
    case CoverReason::Hidden:
    case CoverReason::Rotate:
    case CoverReason::LostContext:
      return true;
  }
  return false;
}

Event<bool>& Cover::onCleared() {
  return S().cleared;
}

void Cover::Reset() {
  State& s = S();
  if (s.up != 0) Audio::SetPaused(false);
  s.up = 0;
  s.pauseOwed = false;
}

const char* Cover::Name(CoverReason why) {
  switch (why) {
    case CoverReason::Ad:
      return "ad";
    case CoverReason::ConsentForm:
      return "consent-form";
    case CoverReason::Unfocused:
      return "unfocused";
    case CoverReason::Hidden:
      return "hidden";
    case CoverReason::Rotate:
      return "rotate";
    case CoverReason::LostContext:
      return "lost-context";
  }
  return "?";
}

}  // namespace engine
