#pragma once
// [SECTION] The share sheet: hand a text to the platform's way of sharing it.
//
//   share::ShareText("Tarvion is a great game!\n\nDownload for free:\n" + link + "\n");
//
// The front-end installs its sheet: the desktop copies the text to the clipboard and
// shows a "Link copied" toast (MakeClipboardSheet), the web opens navigator.share.
// With none installed (headless runs, tests) the text is only recorded. Every shared
// text is recorded either way (LastShared), for tests and tarvion-sim. Fire-and-forget:
// the caller learns nothing of what the player did with it. Main thread.
#include <memory>
#include <string>

namespace share {

class ShareSheet {
 public:
  virtual ~ShareSheet() = default;
  virtual void ShareText(const std::string& text) = 0;
};

// Installs the front-end's sheet (nullptr: record only).
void Install(std::unique_ptr<ShareSheet> sheet);
void ShareText(const std::string& text);

// The last shared text ("" when none) and how many were shared since the last reset.
const std::string& LastShared();
int SharedCount();
void ResetRecord();

// The desktop sheet: engine::Clipboard plus a "Link copied" toast.
std::unique_ptr<ShareSheet> MakeClipboardSheet();

}  // namespace share
