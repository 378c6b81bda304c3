// Sharing: the message with the store's share link or the remote custom link, handed to
// the share sheet one second of game time after the press, the event logged at once.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engagement/engagement_fixture.h"
#include "engagement/share_controller.h"
#include "platform/engine/clipboard.h"
#include "platform/engine/ui/toast.h"

namespace {

using engagement_test::Launches;

struct ShareCase {
  const char* name;
  int store;
  bool custom;
  const char* link;
  std::string customValue = "";  // the remote "customShareAppUrl", when set
};

class Share : public Launches, public ::testing::WithParamInterface<ShareCase> {};

TEST_P(Share, MessageCarriesTheRightLink) {
  const auto& c = GetParam();
  Launch([&c](engine::DeploymentConfig& d) {
    d.targetStoreValue = c.store;
    d.remoteConfig.defaults.get()["hasCustomShareAppUrl"] = c.custom;
    if (!c.customValue.empty()) d.remoteConfig.defaults.get()["customShareAppUrl"] = c.customValue;
  });
  // The start-up scene registers the remote defaults; here they are registered directly.
  remote::Defaults defaults;
  for (auto& [k, v] : engine::DeploymentConfig::Current().remoteConfig.defaults->items())
    if (v.is_string())
      defaults.push_back({k, v.get<std::string>()});
    else if (v.is_boolean())
      defaults.push_back({k, v.get<bool>()});
  remote::RemoteConfig::DefaultInstance()->SetDefaultsAsync(defaults);
  OpenMenu();
  ASSERT_TRUE(Press("MenuCanvas/ShareButton"));
  EXPECT_EQ(remote::Analytics::SessionEvents().back(), "CALL_ShareGame_Pressed");
  EXPECT_EQ(share::SharedCount(), 0);
  Seconds(0.9);
  EXPECT_EQ(share::SharedCount(), 0);
  Seconds(0.2);
  EXPECT_EQ(share::SharedCount(), 1);
  EXPECT_EQ(share::LastShared(),
            std::string("Tarvion is a great game!\n\nDownload for free:\n") + c.link + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Links, Share,
    ::testing::Values(
        ShareCase{"GooglePlay", 0, false, "https://play.google.com/store/apps/details?id=com.tarvion.game"},
        ShareCase{"Amazon", 1, false, "http://www.amazon.com/gp/mas/dl/android?p=com.tarvion.game"},
        ShareCase{"Xiaomi", 4, false, "https://global.app.mi.com/details?id=com.tarvion.game"},
        ShareCase{"OppoTakesGalaxyStore", 5, false,
                  "http://galaxystore.samsung.com/appquery/appDetail.as?appId=com.tarvion.game"},
        ShareCase{"CustomLinkWins", 1, true,
                  "http://galaxystore.samsung.com/appquery/appDetail.as?appId=com.tarvion.game"},
        // NUL, ESC (a terminal colour code), a line break, DEL and a C1 control.
        ShareCase{"CustomLinkLosesItsControlCharacters", 1, true, "https://share.test/app[2J?x=1",
                  std::string("https://share.test/\0app\x1b[2J?x=\r\n\x7f\xc2\x9b"
                              "1",
                              36)}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(Launches, ShareWaitsWhileTheGameIsPaused) {
  Launch();
  OpenMenu();
  ASSERT_TRUE(Press("MenuCanvas/ShareButton"));
  rt->SetTimeScale(0.0f);
  // Three seconds of frames at time scale 0 add no game time, so the whole second is still to run
  // when the scale returns to 1.
  Seconds(3);
  EXPECT_EQ(share::SharedCount(), 0);
  EXPECT_EQ(remote::Analytics::SessionEvents().back(), "CALL_ShareGame_Pressed");
  rt->SetTimeScale(1.0f);
  Seconds(1.1);
  EXPECT_EQ(share::SharedCount(), 1);
}

// The desktop sheet: the clipboard gets the message and a toast says so, then goes.
TEST_F(Launches, ClipboardSheetCopiesAndShowsAToast) {
  Launch();
  std::string copied;
  // Returning true reports a successful copy. The handler keeps a reference to the local string,
  // so it must be removed before this test ends.
  engine::Clipboard::Install([&copied](const std::string& t) {
    copied = t;
    return true;
  });
  share::Install(share::MakeClipboardSheet());
  share::ShareText("message\n");
  EXPECT_EQ(copied, "message\n");
  auto* toast = Find("Toast");
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->GetComponentInChildren<engine::ui::Text>(true)->text, "Link copied");
  // The toast is gone by now, so the pointer taken above must not be used after this.
  Seconds(2.1);
  EXPECT_FALSE(Find("Toast"));
  // Sheet and clipboard handler are installed globally and would otherwise stay in place for later
  // tests.
  share::Install(nullptr);
  engine::Clipboard::Install({});
}

}  // namespace
