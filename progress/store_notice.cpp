#include "progress/store_notice.h"

#include <cctype>

#include "platform/engine/single_instance.h"

engine::Ref<StoreNotice> StoreNotice::instance;

void StoreNotice::OnCreate() {
  if (!engine::ClaimSingleInstance(instance, *this)) return;  // a later copy, now gone
}

void StoreNotice::Update() {
  // Read every frame: a disk that fills up mid-run shows at its first failed write,
  // and the notice goes once a write succeeds again.
  std::string text = TextFor(engine::CurrentStoreHealth());
  if (label && label->text != text) label->text = text;
  if (bar && bar->activeFlag() == text.empty()) bar->SetActive(!text.empty());
}

std::string StoreNotice::TextFor(const engine::StoreHealth& health) {
  if (health.problem.empty()) return "";
  switch (health.mode) {
    case engine::StoreMode::ReadOnly:
      return "Progress cannot be saved: " + health.problem;
    case engine::StoreMode::MemoryOnly:
      return "Progress is not being saved: " + health.problem;
    case engine::StoreMode::Saved:
      break;
  }
  std::string text = health.problem;
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}
