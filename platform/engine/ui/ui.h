#pragma once
// [SECTION] UI object model: widgets as components, so game code can drive them
// and tests can assert on them. The desktop front-end draws them.
//
// Layout: every widget object carries a RectTransform in canvas units. A Canvas
// has a reference size (1280 x 720 by default) scaled to the screen's height.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/engine/event.h"
#include "platform/engine/object.h"

namespace engine::ui {

// Anchors are fractions of the parent rect (0,0 bottom-left .. 1,1 top-right);
// offsets are canvas units from the anchor corners.
class RectTransform : public Component {
 public:
  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 offsetMin{-50.0f, -15.0f};
  Vec2 offsetMax{50.0f, 15.0f};
  Vec2 pivot{0.5f, 0.5f};
  // Extra translation and scale applied by animations (slide, pop).
  Vec2 animOffset{0.0f};
  float animScale = 1.0f;
  // Group opacity of this widget and everything under it (fades).
  float animAlpha = 1.0f;

  // Sets a centred-anchor rect of `size` at `pos` from the anchor point.
  void Place(Vec2 anchor, Vec2 pos, Vec2 size) {
    anchorMin = anchorMax = anchor;
    offsetMin = pos - size * 0.5f;
    offsetMax = pos + size * 0.5f;
  }
  // Fills the parent with the given margins.
  void Stretch(float margin = 0.0f) {
    anchorMin = {0, 0};
    anchorMax = {1, 1};
    offsetMin = {margin, margin};
    offsetMax = {-margin, -margin};
  }
};

class Canvas : public Component {
 public:
  Vec2 referenceSize{1280.0f, 720.0f};
  int sortOrder = 0;
  // Shown while the game is played (the HUD): its buttons do not need a free pointer.
  bool duringPlay = false;
};

class Sprite;  // drawn by the renderer; referenced by name

enum class TextAlign { Left, Center, Right };

class Text : public Component {
 public:
  std::string text;
  Color color{1, 1, 1, 1};
  float fontSize = 28.0f;
  TextAlign align = TextAlign::Center;
  bool bold = false;
};

class Image : public Component {
 public:
  std::string sprite;  // asset name of a picture, or "" for a flat colour
  Color color{1, 1, 1, 1};
  // Opacity multiplies color.a; kept apart so fades do not lose the tint.
  float opacity = 1.0f;
  float cornerRadius = 0.0f;
  // Fill amount for bars (0..1), horizontal from the left.
  float fillAmount = 1.0f;
};

class Button : public Component {
 public:
  bool interactable = true;
  Event<> onClick;
  // Raw pointer events, for controls that track press and release.
  Event<> onPointerDown;
  Event<> onPointerUp;
  bool pressed = false;  // pointer currently down on it (drawing)

  // A click as the player makes it: ignored when not interactable or inactive.
  bool Press() {
    if (!interactable || !activeAndEnabled()) return false;
    onClick.Raise();
    return true;
  }
  void PointerDown() {
    if (!interactable || !activeAndEnabled()) return;
    pressed = true;
    onPointerDown.Raise();
  }
  void PointerUp() {
    bool was = pressed;
    pressed = false;
    if (was) onPointerUp.Raise();
  }
};

// A button the player can press is on the screen outside the canvases shown during play:
// a panel or popup is up, and the pointer must be free (shown, not captured) for it.
bool ButtonsShown();

class Slider : public Component {
 public:
  float minValue = 0.0f;
  float maxValue = 1.0f;
  float value = 0.0f;
  bool interactable = true;
  Event<float> onValueChanged;
  void SetValue(float v) {
    v = v < minValue ? minValue : (v > maxValue ? maxValue : v);
    if (v == value) return;
    value = v;
    onValueChanged.Raise(v);
  }
  float normalizedValue() const {
    return maxValue > minValue ? (value - minValue) / (maxValue - minValue) : 0.0f;
  }
};

class ScrollRect : public Component {
 public:
  bool horizontal = false;
  bool vertical = true;
  // 0 = bottom/left, 1 = top/right, as the player scrolls.
  float verticalNormalizedPosition = 1.0f;
  float horizontalNormalizedPosition = 0.0f;
  ObjectRef content;
};

// Named animation states. Playing a state restarts it; when a state with a
// duration finishes, onAnimationEnd is raised with its name.
class Animator : public Component {
 public:
  struct State {
    float duration = 0.3f;
    bool loop = false;
  };
  std::map<std::string, State> states;
  std::string currentState;
  float stateTime = 0.0f;
  Event<const std::string&> onAnimationEnd;
  std::vector<std::string> played;  // every Play, oldest first (inspection, tests)

  void Play(const std::string& state) {
    currentState = state;
    stateTime = 0.0f;
    ended_ = false;
    played.push_back(state);
  }
  float normalizedTime() const {
    auto it = states.find(currentState);
    if (it == states.end() || it->second.duration <= 0.0f) return 1.0f;
    float t = stateTime / it->second.duration;
    return it->second.loop ? t - static_cast<float>(static_cast<int>(t)) : (t > 1.0f ? 1.0f : t);
  }
  void Update() override;

 private:
  bool ended_ = false;
};

}  // namespace engine::ui
