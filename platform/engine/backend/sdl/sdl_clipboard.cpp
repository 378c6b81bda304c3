/*
 * Routes the engine's clipboard writes to SDL; the installed function returns true on success,
 * otherwise logs SDL's error and returns false.
 */
#include "platform/engine/backend/sdl/sdl_clipboard.h"

#include <SDL2/SDL.h>

#include "platform/engine/clipboard.h"
#include "platform/engine/log.h"

namespace engine::sdl {

void InstallClipboard() {
  Clipboard::Install([](const std::string& text) {
    if (SDL_SetClipboardText(text.c_str()) == 0) return true;
    Log::Write(std::string("Clipboard: the text could not be copied: ") + SDL_GetError());
    return false;
  });
}

}  // namespace engine::sdl
