#pragma once
// [SECTION] The web page: a full-screen canvas with a WebGL2 context, browser events
// translated into the backend-neutral input events of platform/engine/input_events.h.
//
// The only place besides the other backends that names emscripten. The canvas fills
// the window and its drawing buffer follows the device pixel ratio, so the game draws
// at the screen's real resolution; positions reach the game normalised to the canvas
// (CSS pixels over the canvas' CSS size), so touch lands where the finger is.
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/input_events.h"

namespace engine::web {

class Page {
 public:
  ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  // Creates the WebGL2 context on `canvasSelector` and installs the event handlers.
  // nullptr (and why) when the browser has no WebGL2.
  static std::unique_ptr<Page> Open(const std::string& canvasSelector, std::string* whyNot = nullptr);
  // The WebGL2 entry points, for engine::gl::Load.
  static void* GetProcAddress(const char* name);

  // Every event since the last call, in order. A resize comes as WindowResize in
  // drawing-buffer pixels; hiding the page or leaving its window comes as FocusLost.
  // A hidden page, a phone held upright and a lost context raise engine::Cover (Hidden,
  // Rotate, LostContext); the front-end lowers LostContext once it draws again.
  void PollEvents(std::vector<input::InputEvent>& out);

  int drawableWidth() const { return width_; }
  int drawableHeight() const { return height_; }
  // Drawing-buffer pixels per CSS pixel: the device pixel ratio, capped by the page
  // (shell.html: a software GPU keeps 30 fps) unless its address asks otherwise.
  float pixelRatio() const { return ratio_; }

  // A finger has touched the canvas: this is a touch screen (the front-end tells the
  // input settings so).
  bool touchScreen() const { return touchScreen_; }

  // Pointer lock is asked for at the next click when wanted (browsers grant it only
  // inside a user gesture) and left at once when not; never on a touch screen.
  void SetPointerLock(bool wanted);
  void SetCursorVisible(bool visible);

  // The context was lost (GPU reset, tab in the background on a phone): draw nothing
  // until TakeRestored() says it is back, then rebuild every GL object. It reads as
  // lost until then, also once the browser has restored it.
  bool contextLost() const { return lost_; }
  bool TakeRestored();
  // The page is hidden (another tab, the phone locked).
  bool hidden() const;

  // Internal: called by the event handlers.
  struct Access;

 private:
  Page() = default;
  void Resize();
  std::string canvas_;
  intptr_t context_ = 0;
  int width_ = 0, height_ = 0;
  double cssWidth_ = 1, cssHeight_ = 1;
  float ratio_ = 1;
  bool lockWanted_ = false;
  bool touchScreen_ = false;
  bool upright_ = false;
  bool lost_ = false, restored_ = false;
  std::vector<input::InputEvent> queue_;
};

// Milliseconds-precise seconds since the page started.
double Now();

}  // namespace engine::web
