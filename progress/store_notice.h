#pragma once
// A small notice that stays on screen, over every scene, while the player's progress
// is not being kept: the settings store is read-only, lives in memory only, or its
// latest write failed. Hidden while all is well.
//
// One long-lived instance (it survives scene loads; a later copy destroys itself).
// `bar` is the object shown and hidden, `label` its text.
#include <string>

#include "platform/engine/object.h"
#include "platform/engine/store.h"
#include "platform/engine/ui/ui.h"

class StoreNotice : public engine::Component {
 public:
  static engine::Ref<StoreNotice> instance;

  engine::ObjectRef bar;
  engine::Ref<engine::ui::Text> label;

  void OnCreate() override;
  void Update() override;

  // What the notice says for `health`; "" when nothing needs saying.
  static std::string TextFor(const engine::StoreHealth& health);
};
