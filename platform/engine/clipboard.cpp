#include "platform/engine/clipboard.h"

namespace engine {
namespace {
Clipboard::Setter& InstalledSetter() {
  static Clipboard::Setter setter;
  return setter;
}
std::string& LastText() {
  static std::string text;
  return text;
}
}  // namespace

void Clipboard::Install(Setter setter) {
  InstalledSetter() = std::move(setter);
}

bool Clipboard::SetText(const std::string& text) {
  LastText() = text;
  auto& setter = InstalledSetter();
  return setter ? setter(text) : true;
}

const std::string& Clipboard::lastText() {
  return LastText();
}

}  // namespace engine
