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
//
// A shared text may carry remote values (the custom share link): control characters
// (C0, DEL and C1, such as NUL and ESC) are stripped from it before it is recorded or
// handed on, line breaks excepted.
#include <memory>
#include <string>

namespace share {

class ShareSheet {
 public:
  virtual ~ShareSheet() = default;
  virtual void ShareText(const std::string& text) = 0;
};

// `text` without control characters (C0 below a space, DEL, and C1 U+0080-U+009F);
// line breaks ('\n') stay when `keepLineBreaks`, and "\r\n" becomes "\n".
std::string StripControlCharacters(const std::string& text, bool keepLineBreaks);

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
