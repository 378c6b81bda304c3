/*
 * Cleans a text of control characters, records the result, then hands that same cleaned copy to
 * the installed sheet if there is one. The record and the sheet sit in one function-local static,
 * and resetting the record leaves the sheet installed.
 */
#include "platform/share/share.h"

namespace share {
namespace {
struct Record {
  std::unique_ptr<ShareSheet> sheet;
  std::string last;
  int count = 0;
};
Record& State() {
  static Record r;
  return r;
}
}  // namespace

void Install(std::unique_ptr<ShareSheet> sheet) {
  State().sheet = std::move(sheet);
}

std::string StripControlCharacters(const std::string& text, bool keepLineBreaks) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, since a signed char would make UTF-8 bytes from 0x80 up negative, and the range
    // tests below would drop them.
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' && keepLineBreaks) {
      out += '\n';
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      ++i;  // a C1 control, two bytes in UTF-8
    } else if (c >= 0x20 && c != 0x7F) {
      out += text[i];
    }
  }
  return out;
}

void ShareText(const std::string& text) {
  auto& s = State();
  s.last = StripControlCharacters(text, true);
  ++s.count;
  if (s.sheet) s.sheet->ShareText(s.last);
}

const std::string& LastShared() {
  return State().last;
}
int SharedCount() {
  return State().count;
}
void ResetRecord() {
  State().last.clear();
  State().count = 0;
}

}  // namespace share
