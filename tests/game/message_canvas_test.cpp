/*
 * Exercises the mission briefing and the coin reward popup on small hand-built scenes. In the
 * first group a MessageCanvas uses the stored shownMsg2 flag to decide, on a scene's first frame,
 * between pausing the game behind the popup and letting it run with the HUD. The second group ties
 * MsgCanvasPopup to MonetizationManager, whose reward stays in progress until the popup is
 * confirmed or destroyed. Settings and the click count outlast a scene load, so a test that loads
 * a scene twice has to allow for what the first visit left.
 */
#include "game/message_canvas.h"

#include <gtest/gtest.h>

#include "ads/monetization_manager.h"
#include "common/sound_controller.h"
#include "menus/main_menu_new.h"
#include "platform/engine/backend/headless/headless.h"
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "support/fresh_process.h"

namespace {

using engine::ui::Text;

// A mission-like scene at build index 2 with a HUD and the briefing popup.
struct MessageScene : ::testing::Test {
  void SetUp() override {
    test::ResetProcessState();
    // Created outside the scenes, because the tests go on reading its clicks after each LoadScene.
    engine::CreateObject("Sound").AddComponent<SoundController>();
    rt.RegisterScene({"mainMenuScene", 1, [] {}});
    rt.RegisterScene({"Mission", 2, [] {
                        auto& hud = engine::CreateObject("HUD");
                        auto& popup = engine::CreateObject("MsgPopup");
                        // Hidden from the start, so a visible popup after a frame must have been
                        // opened by the canvas.
                        popup.SetActive(false);
                        auto& mc = engine::CreateObject("MessageCanvas").AddComponent<MessageCanvas>();
                        mc.HUD = hud;
                        mc.msgPopup = popup;
                        mc.msgHeading = engine::CreateObject("Heading", &popup).AddComponent<Text>();
                        mc.msgDescription = engine::CreateObject("Description", &popup).AddComponent<Text>();
                      }});
  }
  // Looked up at each call, since every load of the scene builds new objects and a kept reference
  // would point into the old one.
  MessageCanvas& Canvas() { return *rt.FindByPath("MessageCanvas")->GetComponent<MessageCanvas>(); }
  engine::Object& Popup() { return *rt.FindByPath("MsgPopup"); }
  engine::Object& Hud() { return *rt.FindByPath("HUD"); }
  engine::Runtime rt;
};

TEST_F(MessageScene, BriefingOncePerInstallation) {
  rt.LoadScene("Mission");
  rt.Frame(1.0 / 60);
  EXPECT_TRUE(Popup().activeFlag());
  EXPECT_FALSE(Hud().activeFlag());
  EXPECT_EQ(rt.timeScale(), 0.0f);
  EXPECT_EQ(Popup().Find("Heading")->GetComponent<Text>()->text, "TARGET!");
  EXPECT_EQ(Popup().Find("Description")->GetComponent<Text>()->text, "Find and Eliminate all the Enemies");
  // The flag is stored when the briefing opens, before OK is pressed, so leaving without OK still
  // counts as having seen it.
  EXPECT_EQ(engine::Settings::GetInt("shownMsg2"), 1);
  EXPECT_EQ(SoundController::Sound->clicks, 0);

  Canvas().OKButton();
  EXPECT_FALSE(Popup().activeFlag());
  EXPECT_TRUE(Hud().activeFlag());
  EXPECT_EQ(rt.timeScale(), 1.0f);
  EXPECT_EQ(SoundController::Sound->clicks, 1);

  // Second entry: no briefing, one click sound, game running.
  SoundController::Sound->clicks = 0;
  rt.LoadScene("Mission");
  // Stopped by hand, so the 1.0 below shows that the canvas itself starts the game; otherwise the
  // check could pass on the scale OKButton() left behind.
  rt.SetTimeScale(0.0f);
  rt.Frame(1.0 / 60);
  EXPECT_FALSE(Popup().activeFlag());
  EXPECT_TRUE(Hud().activeFlag());
  EXPECT_EQ(rt.timeScale(), 1.0f);
  EXPECT_EQ(SoundController::Sound->clicks, 1);
}

TEST_F(MessageScene, WeaponsButtonOpensTheShop) {
  // A static outlives the scene and the test, so it is cleared here and again at the end.
  MainMenuNew::isWeaponPressed = false;
  rt.LoadScene("Mission");
  rt.Frame(1.0 / 60);
  // The first frame opened the briefing and stopped time, so this button also has to set the scale
  // back to 1.
  Canvas().WeaponsButton();
  EXPECT_TRUE(MainMenuNew::isWeaponPressed);
  EXPECT_EQ(rt.timeScale(), 1.0f);
  rt.Frame(1.0 / 60);
  EXPECT_EQ(rt.GetActiveScene().name, "mainMenuScene");
  MainMenuNew::isWeaponPressed = false;
}

TEST(MsgCanvasPopup, OkClosesDestroysLaterAndAllowsTheNextReward) {
  engine::Runtime rt;
  engine::CreateObject("Sound").AddComponent<SoundController>();
  test::ResetProcessState();
  auto& ads = engine::CreateObject("Ads").AddComponent<MonetizationManager>();
  ads.SetCoinsPopup({"Paid", []() -> engine::Object& { return engine::CreateObject("Paid"); }});
  ads.RewrdCoinsShop();
  ASSERT_TRUE(ads.isGivingReward());
  auto& popup = engine::CreateObject("CoinsMsgPopup");
  auto& ok = popup.AddComponent<MsgCanvasPopup>();
  ok.MsgPopup = popup;
  // A checked reference: it reads false once the object is destroyed, when the plain reference
  // would dangle.
  engine::ObjectRef ref = popup;
  ok.OkPressed();
  EXPECT_FALSE(ads.isGivingReward());
  EXPECT_FALSE(ref->activeFlag());
  EXPECT_EQ(SoundController::Sound->clicks, 1);
  // Hiding the popup and ending the reward are immediate; the two advances place the destruction
  // between 0.9 and 1.1 s after OK.
  engine::headless::Advance(rt, 0.9);
  EXPECT_TRUE(ref);
  engine::headless::Advance(rt, 0.2);
  EXPECT_FALSE(ref);
}

TEST(MsgCanvasPopup, APopupGoneWithItsSceneEndsTheRewardSoTheNextOnePays) {
  engine::Runtime rt;
  test::ResetProcessState();
  rt.RegisterScene({"Shop", 1, [] {}});
  rt.RegisterScene({"Other", 2, [] {}});
  auto& manager = engine::CreateObject("Ads");
  // The manager has to outlive the shop to be asked afterwards. The popup is not kept, so it goes
  // with the scene.
  engine::KeepAcrossScenes(manager);
  auto& ads = manager.AddComponent<MonetizationManager>();
  ads.SetCoinsPopup({"CoinsMsgPopup", []() -> engine::Object& {
                       auto& popup = engine::CreateObject("CoinsMsgPopup");
                       popup.AddComponent<MsgCanvasPopup>().MsgPopup = popup;
                       return popup;
                     }});
  rt.LoadScene("Shop");
  engine::Settings::SetInt("Cash", 0);
  ads.RewrdCoinsShop();
  EXPECT_TRUE(ads.isGivingReward());
  rt.LoadScene("Other");  // the popup goes with the shop's scene, OK never pressed
  // No frame has run since the load, so the reward must end as part of the popup's own removal.
  EXPECT_FALSE(ads.isGivingReward());
  ads.RewrdCoinsShop();
  EXPECT_EQ(engine::Settings::GetInt("Cash", 0), 100);
}

}  // namespace
