#pragma once
// [SECTION] Toasts: a short message near the bottom of the screen that fades in, stays
// for a while and goes by itself ("Link copied"). One at a time: a new toast replaces
// the one on screen. It counts real time, so a paused game still sees it go.
#include <string>

#include "platform/engine/object.h"

namespace engine::ui {

// Shows `text` for `seconds` of real time (usually 2) in the active scene. Returns the
// toast's root object, named "Toast". Needs a running Runtime.
Object& ShowToast(const std::string& text, float seconds = 2.0f);

}  // namespace engine::ui
