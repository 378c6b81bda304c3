// The cross-promotion in the real main menu, served by a local HTTP server: the popup
// appears only once the picture is cached, shows it with the remote title, and its
// controls open the promoted game's link.
#include <gtest/gtest.h>

#include "engagement/engagement_fixture.h"
#include "platform/engine/dispatcher.h"
#include "platform/engine/image.h"
#include "services/cross_promo_rmt_popup.h"
#include "services/save_load_values.h"
#include "support/local_http_server.h"

namespace {

// Adds a local HTTP server to the launches, so the promotion's document and picture come over real
// requests. The server is a member, so it outlives TearDown, where background work may still be
// finishing.
class MenuPromotion : public engagement_test::Launches {
 protected:
  test::LocalHttpServer server{[](httplib::Server& s, test::LocalHttpServer& self) {
    // The document names the picture by this server's own address, which is why the handler keeps
    // a reference to the server and builds the link when asked.
    s.Get("/doc", [&self](const httplib::Request&, httplib::Response& r) {
      r.set_content(R"({"Name":"Neon","ImageURL":")" + self.Url("/neon.png") + R"("})", "application/json");
    });
    s.Get("/neon.png", [](const httplib::Request&, httplib::Response& r) {
      // A flat 40 x 20 picture, 3200 bytes of RGBA. Its 2:1 shape is what the fitted size in the
      // picture test is worked out from.
      engine::Picture p;
      p.width = 40;
      p.height = 20;
      p.rgba.assign(40 * 20 * 4, 128);
      r.set_content(engine::EncodePng(p), "image/png");
    });
  }};
  void LaunchPromoting(bool on, const std::string& link = "https://store.test/neon",
                       const std::string& name = "NEON BREAKER") {
    // Launch comes first because it resets the process state, which would undo the remote values;
    // the menu opens last so that it finds them set.
    Launch();
    remote::RemoteConfig::DefaultInstance()->SetDefaultsAsync({{"mustPromoteNewGame", on},
                                                               {"jsonCrossURL", server.Url("/doc")},
                                                               {"newGameToBePromotedLink", link},
                                                               {"newGamePromotedName", name}});
    OpenMenu();
    // Waiting for the workers and running a frame take turns, since a frame may act on one
    // finished download and start the next: the document has to arrive before the picture's
    // address is known.
    for (int i = 0; i < 10; ++i) {
      engine::Workers::WaitIdle();
      Seconds(1.0 / 60);
    }
  }
  void TearDown() override {
    // Workers finish before the base class destroys the runtime, and the main-thread queue is
    // cleared after both, so nothing is left for the next test.
    engine::Workers::WaitIdle();
    Launches::TearDown();
    engine::MainThread::Reset();
  }
};

TEST_F(MenuPromotion, ShownOnceCachedAndOpensThePromotedGame) {
  LaunchPromoting(true);
  ASSERT_TRUE(AppStoreConfig::instance->requestIsDone);
  ASSERT_TRUE(Find("CrossPromo/Popup")->activeInTree());
  EXPECT_EQ(Find("CrossPromo/Popup/Title")->GetComponent<engine::ui::Text>()->text, "NEON BREAKER");
  EXPECT_EQ(Find("CrossPromo/Popup/Image")->GetComponent<engine::ui::Image>()->sprite, "/PromoImage.jpg");
  ASSERT_TRUE(Press("CrossPromo/Popup/PlayButton"));
  ASSERT_TRUE(Press("CrossPromo/Popup/Image"));
  // One link from the button and one from the picture: both presses lead to the same place.
  EXPECT_EQ(Opened(), (std::vector<std::string>{"https://store.test/neon", "https://store.test/neon"}));

  // The corner tab centres it 0.3 s later, with its close button; close parks it again.
  ASSERT_TRUE(Press("CrossPromo/Popup/Tab"));
  Seconds(0.35);
  EXPECT_EQ(Find("CrossPromo/Popup")->transform().localPosition.x, 0.0f);
  EXPECT_TRUE(Find("CrossPromo/Popup/CloseButton")->activeInTree());
  ASSERT_TRUE(Press("CrossPromo/Popup/CloseButton"));
  EXPECT_EQ(Find("CrossPromo/Popup")->transform().localPosition.x, -370.0f);
}

// The 40 x 20 picture keeps its shape inside the 310 x 160 box; a long remote title is
// cut to fit; a refused link makes PLAY NOW say so rather than do nothing.
TEST_F(MenuPromotion, PictureKeepsItsShapeLongTitlesFitAndARefusedLinkSaysSo) {
  // The two-line link is refused as a whole; its https line is not picked out.
  LaunchPromoting(true, "market://details?id=com.neon\nhttps://store.test/other",
                  "THE EXTRAORDINARILY LONG NEON BREAKER DELUXE EDITION");
  ASSERT_TRUE(AppStoreConfig::instance->requestIsDone);
  auto* rect = Find("CrossPromo/Popup/Image")->GetComponent<engine::ui::RectTransform>();
  // The scale is the smaller of 310 / 40 = 7.75 and 160 / 20 = 8, so the width fills the box and
  // the height becomes 20 x 7.75 = 155.
  engine::Vec2 size = rect->offsetMax - rect->offsetMin;
  EXPECT_FLOAT_EQ(size.x, 310.0f);
  EXPECT_FLOAT_EQ(size.y, 155.0f);
  EXPECT_FLOAT_EQ(rect->offsetMin.x + rect->offsetMax.x, 0.0f) << "centred";
  EXPECT_FLOAT_EQ(rect->offsetMin.y + rect->offsetMax.y, 0.0f) << "centred";
  EXPECT_EQ(Find("CrossPromo/Popup/Title")->GetComponent<engine::ui::Text>()->text, "THE EXTRAORDINARI...");

  EXPECT_EQ(AppStoreConfig::instance->promotedNewGameLink, "");
  ASSERT_TRUE(Press("CrossPromo/Popup/PlayButton"));
  EXPECT_TRUE(Opened().empty());
  // No frame runs between the press and this lookup, so the toast must exist as soon as the press
  // returns.
  auto* toast = Find("Toast");
  ASSERT_TRUE(toast) << "PLAY NOW said nothing";
  EXPECT_EQ(Find("Toast/Box/Text")->GetComponent<engine::ui::Text>()->text,
            AppStoreConfig::kLinkRefusedMessage);
}

// A cut title keeps at most 17 characters before the dots. It ends at a word where that leaves
// enough, as in SUPER NEON, but not where only THE would remain. É takes two bytes in UTF-8, so
// the accented case fails if bytes are counted.
TEST(PromotionTitle, LongTitlesAreCutInWholeCharacters) {
  struct Case {
    std::string title, shown;
  };
  const Case cases[] = {
      {"NEON BREAKER", "NEON BREAKER"},
      {"EIGHTEEN CHARS OK!", "EIGHTEEN CHARS OK!"},
      {"SUPER NEON BREAKER DELUXE", "SUPER NEON..."},
      {"SUPERCALIFRAGILISTICEXPIALIDOCIOUS", "SUPERCALIFRAGILIS..."},
      {"ÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉ", "ÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉ..."},
  };
  for (auto& c : cases) EXPECT_EQ(CrossPromoRmtPopup::ShortTitle(c.title), c.shown) << c.title;
  // A small picture is enlarged: 3 x 3 grows to 160 x 160, limited by the height. The next one
  // shrinks by half, from 620 x 160 to 310 x 80, limited by the width.
  EXPECT_EQ(CrossPromoRmtPopup::FitInside({310, 160}, 3, 3).x, 160.0f);
  EXPECT_EQ(CrossPromoRmtPopup::FitInside({310, 160}, 620, 160).y, 80.0f);
}

TEST_F(MenuPromotion, SwitchedOffShowsNothingAndMoreGamesOpensItsOwnPopup) {
  // The document address, link and name are still supplied, so the switch alone accounts for the
  // missing popup and download.
  LaunchPromoting(false);
  EXPECT_FALSE(AppStoreConfig::instance->requestIsDone);
  EXPECT_FALSE(Find("CrossPromo/Popup")->activeInTree());
  EXPECT_FALSE(SaveLoadValues::IsTextureDownloaded());
  ASSERT_TRUE(Press("MenuCanvas/MoreGamesButton"));
  ASSERT_TRUE(Find("MoreGamesPopup")->activeInTree());
  ASSERT_TRUE(Press("MoreGamesPopup/Window/OpenButton"));
  EXPECT_EQ(
      Opened(),
      (std::vector<std::string>{"https://play.google.com/store/apps/details?id=com.tarvionlabs.skyraid"}));
}

}  // namespace
