#pragma once
// The rule of the long-lived single objects (store, ad manager, store links, music and
// sound players): the first one to wake registers itself in `slot` and survives scene
// loads; a later copy destroys its own object. Call it first thing in OnCreate:
//
//   void Prefs::OnCreate() {
//     if (!engine::ClaimSingleInstance(instance, *this)) return;  // a duplicate, now gone
//     ...
//   }
#include "platform/engine/runtime.h"

namespace engine {

template <class T>
bool ClaimSingleInstance(Ref<T>& slot, T& self) {
  if (slot && slot.get() != &self) {
    Destroy(&self.object());
    return false;
  }
  slot = &self;
  KeepAcrossScenes(self.object());
  return true;
}

}  // namespace engine
