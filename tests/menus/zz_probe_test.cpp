/*
 * Reloads a scene with a MusicController between frames, then runs one frame; without
 * expectations, it fails only by crashing or throwing.
 */
#include <gtest/gtest.h>
#include "menus/music_controller.h"
#include "platform/engine/store.h"
using namespace engine;
TEST(Probe, DuplicateOutsideFrame) {
  SetCurrentStore(MakeMemoryStore());
  Runtime rt;
  rt.RegisterScene({"A", 0, [] { CreateObject("m").AddComponent<MusicController>(); }});
  rt.RegisterScene({"B", 1, [] {}});
  rt.LoadScene("A");
  rt.LoadScene("B");
  rt.LoadScene("A");
  rt.Frame(1.0/60);
}
