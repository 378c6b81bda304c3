/*
 * Polls every enemy's damage component once a frame and keeps the newest hit and kill times in
 * lastHit_ and lastKill_. The two marks fade out from those times. When few enemies are left, the
 * living ones outside the view then get pointers on an ellipse. Show puts each result on screen by
 * switching the element's object and setting its alpha together.
 */
#include "game/combat_feedback.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/kit/angles.h"

using engine::Vec2;
using engine::Vec3;

namespace {

void Show(engine::ui::RectTransform* rt, float alpha) {
  if (!rt) return;
  bool on = alpha > 0.0f;
  if (rt->object().activeFlag() != on) rt->object().SetActive(on);
  rt->animAlpha = std::clamp(alpha, 0.0f, 1.0f);
}

}  // namespace

void CombatFeedback::Update() {
  float now = engine::Time::time();
  // Hits and kills since the last frame.
  for (kit::EnemyAI* e : kit::EnemyAI::All()) {
    const kit::EnemyDamage* d = e->CharacterDamageComponent.get();
    if (!d) continue;
    if (d->lastHitTime > lastHit_ && d->lastHitTime <= now) lastHit_ = d->lastHitTime;
    // A death counts as a kill only when its time equals the enemy's last hit time, so a death
    // from any other moment leaves no mark.
    if (d->dead && d->deathTime > lastKill_ && d->deathTime == d->lastHitTime) lastKill_ = d->deathTime;
  }
  bool killing = now - lastKill_ < killSeconds;
  // The fade is linear: 0.15 s after a kill, with killSeconds at 0.6, alpha is 0.75. The hit
  // marker stays hidden for as long as this mark shows.
  Show(killMark.get(), killing ? 1.0f - (now - lastKill_) / killSeconds : 0.0f);
  Show(hitMarker.get(),
       !killing && now - lastHit_ < hitSeconds ? 1.0f - (now - lastHit_) / hitSeconds : 0.0f);

  // The last few enemies, pointed at when out of view.
  kit::Player* player = kit::Player::Main();
  std::vector<kit::EnemyAI*> living;
  for (kit::EnemyAI* e : kit::EnemyAI::All())
    if (e->alive()) living.push_back(e);
  size_t shown = 0;
  if (player && player->alive() && !living.empty() && static_cast<int>(living.size()) <= pointAtOrBelow) {
    Vec3 eye = player->EyePosition();
    float viewYaw = kit::YawOf(player->AimDirection());
    for (kit::EnemyAI* e : living) {
      if (shown >= pointers.size()) break;
      Vec3 to = e->body.feet + Vec3(0, 1.0f, 0) - eye;
      float off = kit::WrapDegrees(kit::YawOf(to) - viewYaw);
      if (std::abs(off) < halfViewDegrees) continue;  // on screen (above or below the view is rare)
      float a = glm::radians(off);
      auto* rt = pointers[shown].get();
      if (!rt) continue;
      // With the default ring, off = 90 gives x = 560, y = 0, and off = 180 gives y = -290, the
      // bottom of the ellipse.
      rt->Place({0.5f, 0.5f}, Vec2(ring.x * std::sin(a), ring.y * std::cos(a)),
                rt->offsetMax - rt->offsetMin);
      Show(rt, 1.0f);
      if (shown < pointerTexts.size() && pointerTexts[shown]) {
        char text[16];
        std::snprintf(text, sizeof text, "%d m", static_cast<int>(std::lround(glm::length(kit::Flat(to)))));
        pointerTexts[shown]->text = text;
      }
      ++shown;
    }
  }
  // Hides the slots not used this frame, which is all of them when the player is dead or too many
  // enemies live.
  for (size_t i = shown; i < pointers.size(); ++i) Show(pointers[i].get(), 0.0f);
}
