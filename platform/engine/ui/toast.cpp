/*
 * Builds a toast as its own canvas with a box and a label, and gives it a component that ages it
 * and destroys it. A static reference remembers the toast on screen, so the next call can remove
 * it first.
 */
#include "platform/engine/ui/toast.h"

#include "platform/engine/runtime.h"
#include "platform/engine/ui/ui.h"

namespace engine::ui {
namespace {

constexpr float kFadeSeconds = 0.25f;

class ToastLife : public Component {
 public:
  float seconds = 2.0f;
  Ref<Animator> fade;
  void Update() override {
    float before = age_;
    age_ += Time::unscaledDeltaTime();
    // True only in the frame that crosses the mark, so the fade-out starts once, at 1.75 s for a 2
    // s toast. With 0.25 s or less it never starts.
    if (fade && before < seconds - kFadeSeconds && age_ >= seconds - kFadeSeconds) fade->Play("FadeOut");
    if (age_ >= seconds) Destroy(&object());
  }

 private:
  float age_ = 0.0f;
};

ObjectRef& Current() {
  static ObjectRef toast;
  return toast;
}

}  // namespace

Object& ShowToast(const std::string& text, float seconds) {
  if (Current()) Destroy(Current());
  auto& root = CreateObject("Toast");
  root.AddComponent<RectTransform>().Stretch();
  root.AddComponent<Canvas>().sortOrder = 1000;

  auto& box = CreateObject("Box", &root);
  auto& rect = box.AddComponent<RectTransform>();
  // Centred 48 units above the bottom edge, so the box spans 20 to 76.
  rect.Place({0.5f, 0.0f}, {0, 48}, {400, 56});
  auto& back = box.AddComponent<Image>();
  back.color = Color(0.08f, 0.10f, 0.13f, 0.92f);
  back.cornerRadius = 32.0f;
  auto& fade = box.AddComponent<Animator>();
  fade.states["FadeIn"] = {kFadeSeconds, false};
  fade.states["FadeOut"] = {kFadeSeconds, false};
  fade.Play("FadeIn");

  auto& label = CreateObject("Text", &box);
  label.AddComponent<RectTransform>().Stretch(8.0f);
  auto& t = label.AddComponent<Text>();
  t.text = text;
  t.fontSize = 28.0f;
  t.bold = true;

  auto& life = root.AddComponent<ToastLife>();
  life.seconds = seconds;
  life.fade = fade;
  Current() = root;
  KeepAcrossScenes(root);  // a scene switch right after sharing does not cut it short
  return root;
}

}  // namespace engine::ui
