// The events the game logs from the rate-game popup's answers: the yes/no popup logs one
// per answer that has one, the star popup logs none, whichever button closes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engagement/rate_game_popup_extensions.h"
#include "platform/engine/app.h"
#include "platform/engine/store.h"
#include "platform/rate/rate_popup.h"
#include "platform/remote/analytics.h"

namespace {

using rate::Answer;
using rate::PopupType;

TEST(RateGamePopupEvents, OnlyTheYesNoPopupLogsItsAnswers) {
  engine::Application::SetLaunchUrls(false);
  engine::SetCurrentStore(engine::MakeMemoryStore());
  remote::Analytics::UseMemory();
  InstallRateGamePopupExtensions();
  auto& popup = rate::RateGamePopup::Instance();
  // clang-format off
  const struct { PopupType type; Answer answer; std::vector<std::string> events; } cases[] = {
      {PopupType::YesNo, Answer::Yes,   {"CALL_RateNow_Pressed"}},
      {PopupType::YesNo, Answer::No,    {"CALL_RateNOTNow_Pressed"}},
      {PopupType::YesNo, Answer::Close, {"CALL_RateClose_Pressed"}},
      {PopupType::YesNo, Answer::Later, {}},
      {PopupType::Stars, Answer::Close, {}},
      {PopupType::Stars, Answer::Send,  {}},
      {PopupType::Stars, Answer::Later, {}},
  };
  // clang-format on
  for (const auto& c : cases) {
    popup.Reset();
    remote::Analytics::ClearSession();
    popup.settings.type = c.type;
    popup.ForceShow();
    popup.settings.type = PopupType::YesNo;  // what counts is the layout on screen
    popup.Choose(c.answer, 5);
    EXPECT_FALSE(popup.visible);
    EXPECT_EQ(remote::Analytics::SessionEvents(), c.events)
        << (c.type == PopupType::Stars ? "stars " : "yes/no ") << static_cast<int>(c.answer);
  }
  popup.Reset();
  popup.settings = {};
  remote::Analytics::Close();
}

}  // namespace
