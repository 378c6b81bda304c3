/*
 * Runs the rate-us canvas from wiring to removal. Initialize must come before Show so that the
 * buttons and the animation's end have listeners. A press goes to RateManager, which calls Hide,
 * and the end of the out-animation destroys the canvas.
 */
#include "engagement/rate_us_handler.h"

#include "engagement/rate_manager.h"
#include "platform/engine/log.h"
#include "platform/engine/runtime.h"

engine::Ref<RateUsHandler> RateUsHandler::instance;

namespace {
engine::Object& RootOf(engine::Object& o) {
  engine::Object* r = &o;
  while (r->parent()) r = r->parent();
  return *r;
}
}  // namespace

void RateUsHandler::OnCreate() {
  if (!instance) {
    instance = this;  // none yet, or the last canvas has been destroyed
  } else if (instance.get() != this) {
    // The handler may sit on a child, so the duplicate is removed from its root; otherwise the
    // rest of that canvas would stay.
    engine::Destroy(&RootOf(object()));
  }
}

void RateUsHandler::Initialize() {
  engine::Log::Write("Initializing...");
  if (wired_) return;  // one listener per button however often it is initialised
  wired_ = true;
  engine::Ref<RateUsHandler> self(this);
  if (animator)
    animator->onAnimationEnd.Subscribe([self](const std::string& state) {
      // The end of "RatePopupIn" arrives here too and must leave the canvas alone.
      if (self && state == "RatePopupOut") self->RateUsOut_Ended();
    });
  if (yesBtn)
    yesBtn->onClick.Subscribe([] {
      if (auto* m = RateManager::Instance()) m->RatePopupYesBtn_OnClick();
    });
  if (laterBtn)
    laterBtn->onClick.Subscribe([] {
      if (auto* m = RateManager::Instance()) m->RatePopupLaterBtn_OnClick();
    });
}

void RateUsHandler::Show() {
  if (animator) animator->Play("RatePopupIn");
}

void RateUsHandler::Hide() {
  if (animator) animator->Play("RatePopupOut");
}

void RateUsHandler::RateUsOut_Ended() {
  engine::Destroy(&RootOf(object()));
}
