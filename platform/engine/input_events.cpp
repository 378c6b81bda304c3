/*
 * Maps key codes to names and back through one table indexed by the enumerator's value, so a new
 * key needs its name at the same position in both lists.
 */
#include "platform/engine/input_events.h"

#include <array>

namespace input {
namespace {

// In the order of the Key enumerators.
// clang-format off
constexpr std::array<std::string_view, static_cast<size_t>(Key::Count)> kNames = {
    "Unknown",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U",
    "V", "W", "X", "Y", "Z",
    "Alpha0", "Alpha1", "Alpha2", "Alpha3", "Alpha4", "Alpha5", "Alpha6", "Alpha7", "Alpha8", "Alpha9",
    "Space", "Enter", "Escape", "Tab", "Backspace", "Delete", "Insert", "Home", "End", "PageUp", "PageDown",
    "Up", "Down", "Left", "Right",
    "LeftShift", "RightShift", "LeftControl", "RightControl", "LeftAlt", "RightAlt",
    "Minus", "Equals", "LeftBracket", "RightBracket", "Semicolon", "Quote", "Comma", "Period", "Slash",
    "Backslash", "Backquote",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "Keypad0", "Keypad1", "Keypad2", "Keypad3", "Keypad4", "Keypad5", "Keypad6", "Keypad7", "Keypad8", "Keypad9",
    "KeypadEnter",
};
// clang-format on
static_assert(kNames.back() == "KeypadEnter", "key names out of step with the Key enum");

}  // namespace

std::string_view KeyName(Key k) {
  auto i = static_cast<size_t>(k);
  // Key::Count and any number cast from beyond the table read as entry 0, "Unknown", instead of
  // indexing past the end.
  return i < kNames.size() ? kNames[i] : kNames[0];
}

Key KeyFromName(std::string_view name) {
  // Entry 0 is skipped since "Unknown" gives Key::Unknown through the fallback anyway; "B" matches
  // at i = 2, the value of Key::B.
  for (size_t i = 1; i < kNames.size(); ++i)
    if (kNames[i] == name) return static_cast<Key>(i);
  return Key::Unknown;
}

}  // namespace input
