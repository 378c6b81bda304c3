/*
 * Builds the share message on a press and hands it to the share sheet from a delayed sequence.
 * ShareMessage is the link between the two: ShareApp fills it before starting the sequence, which
 * reads it about a second later.
 */
#include "engagement/share_controller.h"

#include "common/sound_controller.h"
#include "platform/engine/log.h"
#include "platform/remote/analytics.h"
#include "platform/remote/remote_config.h"
#include "platform/share/share.h"
#include "services/app_store_config.h"

std::string ShareController::MessageFor(const std::string& link) {
  return "Tarvion is a great game!\n\nDownload for free:\n" + link + "\n";
}

void ShareController::ShareApp() {
  if (SoundController::Sound) SoundController::Sound->Click();
  auto rc = remote::RemoteConfig::DefaultInstance();
  // The remote flag alone selects the custom link; without it the store link is used, or an empty
  // one when there is no store configuration.
  bool custom = rc->GetValue("hasCustomShareAppUrl").BooleanValue();
  std::string link = custom ? rc->GetValue("customShareAppUrl").StringValue()
                            : (AppStoreConfig::instance ? AppStoreConfig::instance->GetShareAppUrl() : "");
  // The link is one line of the message, whatever a remote value holds.
  link = share::StripControlCharacters(link, false);
  ShareMessage = MessageFor(link);
  engine::Log::Write("ShareGameMethod");
  engine::Log::Write(ShareMessage);
  engine::StartSequence(*this, TakeSSAndShare());
  remote::Analytics::LogEvent("CALL_ShareGame_Pressed");  // right away, before the sheet opens
}

engine::Co ShareController::TakeSSAndShare() {
  co_await engine::EndOfFrame();
  co_await engine::WaitGameTime(1.0f);
  // Reads the member at this moment, so another press during the wait changes the text shared
  // here.
  share::ShareText(ShareMessage);
  engine::Log::Write("TakeSSAndShare");
}
