// The desktop share sheet: the message goes to the clipboard and a toast says so.
#include "platform/engine/clipboard.h"
#include "platform/engine/log.h"
#include "platform/engine/runtime.h"
#include "platform/engine/ui/toast.h"
#include "platform/share/share.h"

namespace share {
namespace {

class ClipboardSheet : public ShareSheet {
 public:
  void ShareText(const std::string& text) override {
    bool copied = engine::Clipboard::SetText(text);
    if (!engine::Runtime::Exists()) return;
    engine::ui::ShowToast(copied ? "Link copied" : "Could not copy the link");
  }
};

}  // namespace

std::unique_ptr<ShareSheet> MakeClipboardSheet() {
  return std::make_unique<ClipboardSheet>();
}

}  // namespace share
