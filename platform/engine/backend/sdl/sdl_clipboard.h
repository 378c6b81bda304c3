#pragma once
// SDL's clipboard behind engine::Clipboard. Call once the video subsystem is up.
namespace engine::sdl {
void InstallClipboard();
}  // namespace engine::sdl
