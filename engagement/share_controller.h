#pragma once
// Shares the game: a message with this game's store link (or the remote custom link),
// handed to the platform's share sheet one second (game time) after the press.
#include <string>

#include "platform/engine/object.h"
#include "platform/engine/sequence.h"

class ShareController : public engine::Component {
 public:
  // The share control's action.
  void ShareApp();
  // The message of the last share action.
  const std::string& shareMessage() const { return ShareMessage; }
  // "Tarvion is a great game!\n\nDownload for free:\n" + link + "\n"
  static std::string MessageFor(const std::string& link);

 private:
  engine::Co TakeSSAndShare();
  std::string ShareMessage;
};
