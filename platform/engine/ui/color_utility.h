#pragma once
// [SECTION] HTML colour texts ("#RRGGBB", "#RRGGBBAA") to engine colours.
#include <cstdint>
#include <string_view>

#include "platform/engine/object.h"

namespace engine::ui {

struct ColorUtility {
  // Parses "#RRGGBB" or "#RRGGBBAA" (hex, either case; alpha defaults to opaque).
  // Returns false and leaves `out` alone for anything else.
  static bool TryParseHtmlString(std::string_view text, Color& out) {
    if (text.empty() || text[0] != '#') return false;
    text.remove_prefix(1);
    if (text.size() != 6 && text.size() != 8) return false;
    uint8_t bytes[4] = {0, 0, 0, 255};
    for (size_t i = 0; i < text.size(); i += 2) {
      int hi = Hex(text[i]), lo = Hex(text[i + 1]);
      if (hi < 0 || lo < 0) return false;
      bytes[i / 2] = static_cast<uint8_t>(hi * 16 + lo);
    }
    out = Color(bytes[0] / 255.0f, bytes[1] / 255.0f, bytes[2] / 255.0f, bytes[3] / 255.0f);
    return true;
  }
  // The same, with white for a text that does not parse.
  static Color Parse(std::string_view text) {
    Color c(1.0f);
    TryParseHtmlString(text, c);
    return c;
  }

 private:
  static int Hex(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
  }
};

}  // namespace engine::ui
