#include "platform/engine/ui/ui.h"

#include "platform/engine/runtime.h"

namespace engine::ui {

void Animator::Update() {
  if (currentState.empty()) return;
  // UI animations run in real time so that panels animate while the game is paused.
  stateTime += Time::unscaledDeltaTime();
  auto it = states.find(currentState);
  if (it == states.end() || it->second.loop || ended_) return;
  if (stateTime >= it->second.duration) {
    ended_ = true;
    std::string name = currentState;
    onAnimationEnd.Raise(name);
  }
}

bool ButtonsShown() {
  for (Button* b : Runtime::Current().FindComponents<Button>()) {
    if (!b->interactable || !b->enabled()) continue;
    Canvas* canvas = nullptr;
    for (Object* o = &b->object(); o && !canvas; o = o->parent()) canvas = o->GetComponent<Canvas>();
    if (!canvas || !canvas->duringPlay) return true;
  }
  return false;
}

}  // namespace engine::ui
