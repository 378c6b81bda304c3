/*
 * Keeps one process-wide record of the installed sheet, the last text and a count; ShareText
 * updates the record before handing the text on.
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

void ShareText(const std::string& text) {
  auto& s = State();
  s.last = text;
  ++s.count;
  if (s.sheet) s.sheet->ShareText(text);
}

const std::string& LastShared() {
  return State().last;
}
int SharedCount() {
  return State().count;
}
// The installed sheet stays in place.
void ResetRecord() {
  State().last.clear();
  State().count = 0;
}

}  // namespace share
