#include "menus/btn_shine.h"

#include "platform/engine/random.h"

void BtnShine::Start() {
  started_ = true;
  Sweep();
}

void BtnShine::OnEnable() {
  // The first sweep waits for the first frame (Start); later enables restart at once.
  if (started_) Sweep();
}

void BtnShine::OnDisable() {
  sweep_.Kill();
}

void BtnShine::OnDestroy() {
  sweep_.Kill();
}

void BtnShine::Sweep() {
  sweep_.Kill();
  if (!shine) return;
  float pause = engine::Random::Range(minDelay, maxDelay);
  sweep_ = tween::LocalMoveY(*shine, offset, speed)
               .SetEase(tween::Ease::Linear)
               .SetDelay(pause)
               .OnComplete([this] {
                 if (shine) shine->transform().localPosition.y = -offset;
                 Sweep();
               });
}
