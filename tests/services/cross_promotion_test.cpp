// The cross-promotion downloads against a real HTTP server on 127.0.0.1: the document,
// then the picture, cached and announced by requestIsDone; and every way they can go wrong.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "platform/engine/app.h"
#include "platform/engine/backend/headless/headless.h"
#include "platform/engine/config.h"
#include "platform/engine/dispatcher.h"
#include "platform/engine/image.h"
#include "platform/engine/log.h"
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "platform/engine/ui/ui.h"
#include "platform/remote/remote_config.h"
#include "services/app_store_config.h"
#include "services/cross_promo_rmt_popup.h"
#include "services/remote_config_fb.h"
#include "services/save_load_values.h"
#include "support/local_http_server.h"
#include "support/temp_dir.h"

namespace {

// Makes a one-tone picture of the given size, four bytes of 90 per pixel. The tests tell pictures
// apart by their size, not their content. The cast comes first so that the whole product is worked
// out as size_t.
std::string Png(int w, int h) {
  engine::Picture p;
  p.width = w;
  p.height = h;
  p.rgba.assign(static_cast<size_t>(w) * h * 4, 90);
  return engine::EncodePng(p);
}

// Binary mode keeps the bytes exactly as they are on disk. A name that cannot be opened gives an
// empty string and no error, so the names in the cases must match the files.
std::string SeedPicture(const std::string& name) {
  std::ifstream in(std::string(TARVION_SOURCE_CONFIG) + "/../fuzz/corpus/image/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every route a case may point the document or the picture at.
void Routes(httplib::Server& s, test::LocalHttpServer& self) {
  // /doc-seed/NAME names the picture /seed/NAME: a file of the image fuzz seeds.
  s.Get(R"(/doc-seed/(.+))", [&self](const httplib::Request& q, httplib::Response& r) {
    // The address is built when the request arrives, from the server's own URL. For example,
    // /doc-seed/bad_bmp.bmp answers with a document that names /seed/bad_bmp.bmp.
    r.set_content(R"({"ImageURL":")" + self.Url("/seed/" + q.matches[1].str()) + R"("})", "application/json");
  });
  s.Get(R"(/seed/(.+))", [](const httplib::Request& q, httplib::Response& r) {
    // Seeds go out as image/png whatever their extension, so the JPEG test also shows that a JPEG
    // sent under this type is accepted.
    r.set_content(SeedPicture(q.matches[1].str()), "image/png");
  });
  // The handler runs long after this call has returned, so it keeps its own copy of the body.
  auto text = [&s](const char* path, std::string body, const char* type = "application/json") {
    s.Get(path, [body, type](const httplib::Request&, httplib::Response& r) { r.set_content(body, type); });
  };
  // The document of the successful run. Its "Extra" member shows that unknown members do no harm.
  s.Get("/doc", [&self](const httplib::Request&, httplib::Response& r) {
    r.set_content(
        R"({"Name":"Neon Breaker","ImageURL":")" + self.Url("/promo/image.png") + R"(","Extra":"x"})",
        "application/json");
  });
  // Here the picture's address ends in a slash, so no file name follows the last separator.
  s.Get("/doc-jpeg-name", [&self](const httplib::Request&, httplib::Response& r) {
    r.set_content(R"({"ImageURL":")" + self.Url("/promo/") + R"("})", "application/json");
  });
  // Four good documents, each of which leads to a picture that must be turned down, so the failure
  // comes in the second download.
  for (const char* bad :
       {"/doc-big-picture", "/doc-huge-picture", "/doc-html-picture", "/doc-slow-picture"}) {
    // Skipping the four characters of "/doc" turns "/doc-big-picture" into "/pic-big-picture",
    // which ties each document to its picture route below.
    std::string target = std::string("/pic") + (bad + 4);
    // target is local to the loop body and must be copied into the handler; the server object
    // outlives its routes and can be held by reference.
    s.Get(bad, [&self, target](const httplib::Request&, httplib::Response& r) {
      r.set_content(R"({"ImageURL":")" + self.Url(target) + R"("})", "application/json");
    });
  }
  text("/doc-https-only", R"({"ImageURL":"http://example.com/image.png"})");
  // A loopback address that sends the document, or the picture, on to plain http at an
  // address that is not loopback by its name (0.0.0.0 reaches this server all the same).
  s.Get("/doc-redirected", [&self](const httplib::Request&, httplib::Response& r) {
    r.set_redirect("http://0.0.0.0:" + std::to_string(self.port()) + "/doc");
  });
  s.Get("/doc-picture-redirected", [&self](const httplib::Request&, httplib::Response& r) {
    r.set_content(R"({"ImageURL":")" + self.Url("/pic-redirected") + R"("})", "application/json");
  });
  s.Get("/pic-redirected", [&self](const httplib::Request&, httplib::Response& r) {
    r.set_redirect("http://0.0.0.0:" + std::to_string(self.port()) + "/promo/image.png");
  });
  // A loopback address that sends the document, or the picture, on to plain http at an
  // address that is not loopback by its name (0.0.0.0 reaches this server all the same).
  s.Get("/doc-redirected", [&self](const httplib::Request&, httplib::Response& r) {
    r.set_redirect("http://0.0.0.0:" + std::to_string(self.port()) + "/doc");
  });
  s.Get("/doc-picture-redirected", [&self](const httplib::Request&, httplib::Response& r) {
    r.set_content(R"({"ImageURL":")" + self.Url("/pic-redirected") + R"("})", "application/json");
  });
  s.Get("/pic-redirected", [&self](const httplib::Request&, httplib::Response& r) {
    r.set_redirect("http://0.0.0.0:" + std::to_string(self.port()) + "/promo/image.png");
  });
  // The next five answers arrive with status 200, so only a look at their content can turn them
  // down: no ImageURL, an array instead of an object, a number as the address, an ImageURL one
  // level too deep, and a web page.
  text("/doc-no-image", R"({"Name":"Neon Breaker"})");
  text("/doc-array", R"(["Name","ImageURL"])");
  text("/doc-number", R"({"Name":"Neon","ImageURL":7})");
  text("/doc-nested", R"({"Name":{"ImageURL":"x"}})");
  text("/doc-html", "<html><body>Sign in to continue</body></html>", "text/html");
  // 70 * 1024 is 71,680 letters, past the 65,536 bytes that make up 64 KiB.
  text("/doc-big", "{\"Name\":\"" + std::string(70 * 1024, 'n') + "\"}");
  s.Get("/doc-500", [](const httplib::Request&, httplib::Response& r) { r.status = 500; });
  s.Get("/doc-slow", [](const httplib::Request&, httplib::Response& r) {
    // Longer than the half second that SetUp allows, so the client gives up before the answer is
    // sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    r.set_content(R"({"ImageURL":"http://127.0.0.1:1/x.png"})", "application/json");
  });
  // Holds the request open with no answer until TearDown calls Release.
  s.Get("/doc-silent", [&self](const httplib::Request&, httplib::Response&) { self.WaitForRelease(); });

  // Width and height differ, so a picture with its sides swapped would be noticed.
  s.Get("/promo/image.png",
        [](const httplib::Request&, httplib::Response& r) { r.set_content(Png(64, 32), "image/png"); });
  s.Get("/promo/",
        [](const httplib::Request&, httplib::Response& r) { r.set_content(Png(4, 4), "image/png"); });
  s.Get("/pic-big-picture", [](const httplib::Request&, httplib::Response& r) {
    // 4 << 20 is 4,194,304 bytes, exactly 4 MiB; the extra byte takes the body just over.
    r.set_content(std::string((size_t{4} << 20) + 1, '\0'), "image/png");
  });
  // One pixel wider than 2048 and only one high, so the file stays small and its byte size cannot
  // be the reason for the refusal.
  s.Get("/pic-huge-picture",
        [](const httplib::Request&, httplib::Response& r) { r.set_content(Png(2049, 1), "image/png"); });
  s.Get("/pic-html-picture", [](const httplib::Request&, httplib::Response& r) {
    r.set_content("<html>quota exceeded</html>", "text/html");
  });
  s.Get("/pic-slow-picture", [](const httplib::Request&, httplib::Response& r) {
    // The document arrives quickly and only the picture is late, so the time-out strikes in the
    // second download.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    r.set_content(Png(8, 8), "image/png");
  });
}

// Runs the real download code against a server on this machine, with a temporary data folder and a
// store kept in memory. Settings, remote values, the AppStoreConfig instance and the download
// options are shared by the whole process, so SetUp replaces them before a test launches anything
// and TearDown puts back what later tests would notice.
class CrossPromotion : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Application::SetDataDir(dir.path());
    engine::SetCurrentStore(engine::MakeMemoryStore());
    engine::DeploymentConfig::Install(
        engine::DeploymentConfig::LoadFile(std::string(TARVION_SOURCE_CONFIG) + "/deployment.json"));
    // Drops the instance an earlier test may have left, so that its values cannot answer for this
    // one.
    remote::RemoteConfig::ResetDefaultInstance();
    AppStoreConfig::instance = {};
    // Kept before the next line overwrites it, so that TearDown can put it back.
    saved = AppStoreConfig::downloadOptions;
    // Half-second limits keep the failure cases short: the slow routes need 700 ms and the silent
    // one gives no answer before it is released.
    AppStoreConfig::downloadOptions = {0.5, 0.5, 0};
  }
  // The order matters. Release comes first so that no handler stays blocked, then the workers
  // finish, and only then do the runtime and the main-thread queue go; a worker still running
  // could otherwise report to objects that no longer exist.
  void TearDown() override {
    server.Release();
    engine::Workers::WaitIdle();
    rt.reset();
    engine::MainThread::Reset();
    AppStoreConfig::downloadOptions = saved;
    remote::RemoteConfig::ResetDefaultInstance();
    engine::DeploymentConfig::Reset();
    engine::Application::SetDataDir("");
  }

  // One launch with the given remote values, run until the downloads have settled.
  AppStoreConfig& Launch(bool promote, const std::string& documentUrl,
                         const std::string& link = "https://store.test/neon") {
    // The remote values are in place before the scene loads, so the new AppStoreConfig finds them
    // as soon as it looks.
    remote::RemoteConfig::DefaultInstance()->SetDefaultsAsync({{"mustPromoteNewGame", promote},
                                                               {"jsonCrossURL", documentUrl},
                                                               {"newGameToBePromotedLink", link},
                                                               {"newGamePromotedName", "NEON BREAKER"}});
    // Destroys the old runtime before the new one is built. The assignment below would by itself
    // construct the new runtime while the old one still existed.
    rt.reset();
    rt = std::make_unique<engine::Runtime>();
    rt->RegisterScene(
        {"Startup", 0, [] { engine::CreateObject("AppStoreConfig").AddComponent<AppStoreConfig>(); }});
    rt->LoadScene("Startup");
    Settle();
    // The reference points into the current runtime, so it must not be used after the next Launch.
    return *AppStoreConfig::instance;
  }
  // Each round lets the workers finish and then runs one frame, in which their results can be
  // handled on the main thread. The picture is requested only after the document has been handled,
  // so one round is not enough. Ten rounds are about 0.17 s of game time.
  void Settle(int frames = 10) {
    for (int i = 0; i < frames; ++i) {
      engine::Workers::WaitIdle();
      engine::headless::Advance(*rt, 1.0 / 60.0);
    }
  }

  test::TempDir dir;
  // Started afresh for each test and before SetUp runs, so its address is ready when a test calls
  // Launch.
  test::LocalHttpServer server{Routes};
  std::unique_ptr<engine::Runtime> rt;
  engine::HttpOptions saved;
};

// The path where everything works: the document gives the picture's address, the picture is
// cached, and requestIsDone turns true.
TEST_F(CrossPromotion, DocumentThenPictureAreCachedAndAnnounced) {
  auto& config = Launch(true, server.Url("/doc"));
  EXPECT_TRUE(config._mustPromoteNewGame);
  EXPECT_TRUE(config.requestIsDone);
  EXPECT_EQ(config.promotedNewGameLink, "https://store.test/neon");
  // The stored name is the last part of the picture's address, /promo/image.png. The default "?"
  // would show that nothing had been stored.
  EXPECT_EQ(engine::Settings::GetString("PictureID", "?"), "image.png");
  auto sprite = SaveLoadValues::LoadSprite();
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->width, 64);
  EXPECT_EQ(sprite->height, 32);
}

// The picture is decoded and encoded again before it is kept, so the cache holds PNG data even
// though a JPEG came in. The seed's size of 16 by 8 shows that it is the same picture.
TEST_F(CrossPromotion, AJpegPictureIsCachedAsPng) {
  auto& config = Launch(true, server.Url("/doc-seed/ok_baseline.jpg"));
  EXPECT_TRUE(config.requestIsDone);
  auto cached = engine::DataFiles::Read(SaveLoadValues::kFileName);
  ASSERT_TRUE(cached);
  EXPECT_EQ(engine::SniffImageFormat(*cached), engine::ImageFormat::Png);
  auto sprite = SaveLoadValues::LoadSprite();
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->width, 16);
  EXPECT_EQ(sprite->height, 8);
}

TEST_F(CrossPromotion, APictureAddressEndingInASlashStoresAnEmptyName) {
  auto& config = Launch(true, server.Url("/doc-jpeg-name"));
  EXPECT_TRUE(config.requestIsDone);
  // An empty string means that the key was written with an empty name; "?" would mean that it was
  // not written.
  EXPECT_EQ(engine::Settings::GetString("PictureID", "?"), "");
}

struct FailCase {
  const char* name;
  const char* documentPath;  // on the local server
};

// CrossPromotion is already a test class, so only the parameter interface is added. TestWithParam
// would bring in a second Test base.
class CrossPromotionFails : public CrossPromotion, public ::testing::WithParamInterface<FailCase> {};

// Each leaves requestIsDone false and the picture cached by an earlier run in place.
TEST_P(CrossPromotionFails, NothingIsAnnouncedAndTheOldPictureStays) {
  // Stands for the picture of an earlier run. At 3 by 3 it differs from the 4 by 4, 8 by 8 and 64
  // by 32 pictures the routes make, so its width shows whether it was replaced.
  ASSERT_TRUE(SaveLoadValues::SaveTexture(engine::DecodeImage(Png(3, 3)).value()));
  auto started = std::chrono::steady_clock::now();
  auto& config = Launch(true, server.Url(GetParam().documentPath));
  EXPECT_FALSE(config.requestIsDone);
  ASSERT_TRUE(SaveLoadValues::LoadSprite());
  EXPECT_EQ(SaveLoadValues::LoadSprite()->width, 3);
  // The name must not be stored either, or it would describe a picture that is not the one in the
  // cache.
  EXPECT_FALSE(engine::Settings::HasKey("PictureID"));
  // A server that never answers costs the time-out, not the run.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// The cases cover both steps. Some documents cannot be used or do not arrive, while others are
// fine and lead to a picture that is refused for its address, size, delay, format or damaged
// content.
INSTANTIATE_TEST_SUITE_P(
    Downloads, CrossPromotionFails,
    ::testing::Values(
        FailCase{"DocumentIsAnArray", "/doc-array"}, FailCase{"DocumentMemberIsANumber", "/doc-number"},
        FailCase{"DocumentIsNested", "/doc-nested"}, FailCase{"DocumentIsAnHtmlPage", "/doc-html"},
        FailCase{"DocumentOver64KiB", "/doc-big"}, FailCase{"DocumentHasNoImageURL", "/doc-no-image"},
        FailCase{"DocumentServerError", "/doc-500"}, FailCase{"DocumentTooSlow", "/doc-slow"},
        FailCase{"DocumentNeverAnswers", "/doc-silent"},
        FailCase{"PictureOverHttpToARealHost", "/doc-https-only"},
        FailCase{"DocumentRedirectedToPlainHttp", "/doc-redirected"},
        FailCase{"PictureRedirectedToPlainHttp", "/doc-picture-redirected"},
        FailCase{"PictureOver4MiB", "/doc-big-picture"}, FailCase{"PictureOver2048Wide", "/doc-huge-picture"},
        FailCase{"PictureIsAnHtmlPage", "/doc-html-picture"}, FailCase{"PictureTooSlow", "/doc-slow-picture"},
        FailCase{"PictureIsA16BitPgm", "/doc-seed/bad_pgm16.pgm"},
        FailCase{"PictureIsABmp", "/doc-seed/bad_bmp.bmp"},
        FailCase{"PictureInflatesPastItsSize", "/doc-seed/bad_1x1_inflates.png"},
        FailCase{"PictureIdatLengthPastTheFile", "/doc-seed/bad_idat_length.png"},
        FailCase{"PictureTruncated", "/doc-seed/bad_no_iend.png"},
        FailCase{"PictureWithABadCrc", "/doc-seed/bad_crc_text.png"},
        FailCase{"PictureJpegTruncated", "/doc-seed/bad_truncated.jpg"}),
    [](const auto& i) { return std::string(i.param.name); });

// The document's address is a working one, so the switch alone must stop the download. The earlier
// picture is erased as well, unlike after a failed download, where it stays.
TEST_F(CrossPromotion, SwitchedOffErasesTheCacheAndFetchesNothing) {
  ASSERT_TRUE(SaveLoadValues::SaveTexture(engine::DecodeImage(Png(3, 3)).value()));
  auto& config = Launch(false, server.Url("/doc"));
  EXPECT_FALSE(config._mustPromoteNewGame);
  EXPECT_FALSE(config.requestIsDone);
  EXPECT_FALSE(SaveLoadValues::IsTextureDownloaded());
}

// The scheme is plain http and the host is not loopback, so the address is turned down even though
// promotion is switched on.
TEST_F(CrossPromotion, APlainHttpDocumentAddressIsNotFetched) {
  auto& config = Launch(true, "http://promo.example.com/doc.json");
  EXPECT_FALSE(config.requestIsDone);
}

TEST_F(CrossPromotion, OnlyHttpsOrStoreLinksAreKeptAsThePromotedLink) {
  struct Case {
    const char* link;
    const char* kept;
  };
  const Case cases[] = {{"https://store.test/neon", "https://store.test/neon"},
                        {"market://details?id=com.neon", "market://details?id=com.neon"},
                        {"mimarket://details?id=com.neon", "mimarket://details?id=com.neon"},
                        {"http://store.test/neon", ""},
                        {"javascript:alert(1)", ""},
                        {"file:///etc/passwd", ""},
                        {"intent://scan#Intent;end", ""},
                        {"market://details?id=com.neon\nhttps://store.test/other", ""},
                        {"https://store.test/neon page", ""},
                        {"HTTPS://store.test/neon", ""}};
  for (auto c : cases) {
    // Cleared on each pass so that the next launch does not find the object of the one before.
    AppStoreConfig::instance = {};
    // Promotion is off and there is no document, so nothing is downloaded; the link is read and
    // checked all the same.
    auto& config = Launch(false, "", c.link);
    EXPECT_EQ(config.promotedNewGameLink, c.kept) << c.link;
  }
}

TEST(CrossPromotionChecks, DownloadableAddresses) {
  struct Case {
    const char* url;
    bool ok;
  };
  const Case cases[] = {{"https://drive.example.com/uc?id=1", true},
                        {"http://127.0.0.1:8080/doc", true},
                        {"http://127.1.2.3/doc", true},
                        {"http://localhost/doc", true},
                        {"http://[::1]:9/doc", true},
                        {"http://example.com/doc", false},
                        {"http://127.0.0.1.evil.test/doc", false},
                        {"http://user@127.0.0.1.x/doc", false},
                        {"ftp://127.0.0.1/doc", false},
                        {"", false}};
  for (auto c : cases) EXPECT_EQ(AppStoreConfig::IsDownloadableUrl(c.url), c.ok) << c.url;
}

// The popup shows the cached picture and the remote title; without a cache (or with a
// damaged one) it keeps what it was built with.
TEST_F(CrossPromotion, PopupShowsTheCachedPictureAndTitle) {
  // Fills the cache and sets the remote title that the first popup is expected to show.
  Launch(true, server.Url("/doc"));
  auto make = [] {
    auto& o = engine::CreateObject("Popup");
    // The object stays inactive until its text and image are attached. The popup can then do its
    // work when the test activates it, with both references set.
    o.SetActive(false);
    auto& title = engine::CreateObject("Title", &o).AddComponent<engine::ui::Text>();
    title.text = "MORE GAMES";
    auto& image = engine::CreateObject("Image", &o).AddComponent<engine::ui::Image>();
    image.sprite = "icon_star";
    auto& popup = o.AddComponent<CrossPromoRmtPopup>();
    popup.uiNameText = title;
    popup.promoImage = image;
    // The objects belong to the engine and not to this lambda, so their addresses stay valid after
    // it returns.
    return std::make_pair(&o, &popup);
  };
  auto [shown, popup] = make();
  shown->SetActive(true);
  EXPECT_EQ(popup->uiNameText->text, "NEON BREAKER");
  // The sprite now names the cached file instead of a packaged picture such as icon_star.
  EXPECT_EQ(popup->promoImage->sprite, "/PromoImage.jpg");

  {
    // The enclosing braces close the stream, so the damaged content is on disk before the second
    // popup reads it.
    std::ofstream out(SaveLoadValues::Path(), std::ios::binary | std::ios::trunc);
    out << "garbage";
  }
  auto [plain, plainPopup] = make();
  plain->SetActive(true);
  EXPECT_EQ(plainPopup->uiNameText->text, "MORE GAMES");
  EXPECT_EQ(plainPopup->promoImage->sprite, "icon_star");
  // After the popup has met the damaged file, the cache no longer counts as holding a picture.
  EXPECT_FALSE(SaveLoadValues::IsTextureDownloaded());
}

// The popup and close button belong to the menu scene; once it is gone the long-lived
// object must leave them alone rather than reach into freed objects.
TEST_F(CrossPromotion, MoreGamesPopupMovesInLaterAndForgetsADestroyedPopup) {
  auto& config = Launch(false, "");
  auto& popup = engine::CreateObject("Popup");
  // -370 is the waiting position and 0 the shown one, so x alone tells whether the popup has
  // moved.
  popup.transform().localPosition = engine::Vec3(-370, 0, 0);
  auto& close = engine::CreateObject("Close");
  close.SetActive(false);
  config.crossPromoPopupRmt = popup;
  config.closeBtnPopup = close;

  // An inactive popup is left where it is, and the close button stays hidden even after half a
  // second.
  popup.SetActive(false);
  config.DoMoreGamePopupCross();
  engine::headless::Advance(*rt, 0.5);
  EXPECT_EQ(popup.transform().localPosition.x, -370);
  EXPECT_FALSE(close.activeFlag());

  popup.SetActive(true);
  config.DoMoreGamePopupCross();
  // Two steps of 0.2 s put the move between them: nothing has happened after 0.2 s, and by 0.4 s
  // the popup is in place and the close button is shown.
  engine::headless::Advance(*rt, 0.2);
  EXPECT_EQ(popup.transform().localPosition.x, -370);
  engine::headless::Advance(*rt, 0.2);
  EXPECT_EQ(popup.transform().localPosition.x, 0);
  EXPECT_TRUE(close.activeFlag());

  // Destroyed while the delay runs, then asked again once gone: nothing is touched.
  popup.transform().localPosition = engine::Vec3(-370, 0, 0);
  config.DoMoreGamePopupCross();
  engine::Destroy(&popup);
  engine::Destroy(&close);
  engine::headless::Advance(*rt, 0.5);
  // The references turn false once their objects are destroyed, which is what lets the delayed
  // step notice that they are gone.
  EXPECT_FALSE(config.crossPromoPopupRmt);
  EXPECT_FALSE(config.closeBtnPopup);
  config.DoMoreGamePopupCross();
  engine::headless::Advance(*rt, 0.5);
}

}  // namespace

namespace {
// In the real launch the remote defaults are registered at 0.4 s and the menu follows the
// fetch: the store links object reads its values once the start-up has handed over, so a
// promotion switched on by the defaults works on the very first run.
TEST_F(CrossPromotion, DuringTheStartUpTheValuesAreReadOnceItHandsOver) {
  // Works on a copy of the current settings, changes the defaults in it and installs it as a
  // whole.
  auto c = engine::DeploymentConfig::Current();
  c.remoteConfig.endpoint.clear();  // offline: the fetch fails at once
  c.remoteConfig.defaults.get()["mustPromoteNewGame"] = true;
  c.remoteConfig.defaults.get()["jsonCrossURL"] = server.Url("/doc");
  engine::DeploymentConfig::Install(c);
  // Comes after Install, so the next remote configuration instance is created with the changed
  // defaults in place.
  remote::RemoteConfig::ResetDefaultInstance();
  // Launch is not used here because it sets the remote values before the scene loads, and the
  // moment at which they become available is what this test is about.
  rt = std::make_unique<engine::Runtime>();
  rt->RegisterScene({"Startup", 0, [] {
                       engine::CreateObject("RemoteConfig").AddComponent<RemoteConfigFB>();
                       engine::CreateObject("AppStoreConfig").AddComponent<AppStoreConfig>();
                     }});
  // An empty scene will do, since only its becoming the active one matters.
  rt->RegisterScene({"mainMenuScene", 1, [] {}});
  rt->LoadScene("Startup");
  // Thirty frames are half a second of game time. The start-up has not yet handed over to the
  // menu, so the promotion must still read as off.
  Settle(30);
  ASSERT_TRUE(AppStoreConfig::instance);
  EXPECT_FALSE(AppStoreConfig::instance->_mustPromoteNewGame) << "not read before the defaults exist";
  while (rt->GetActiveScene().name != "mainMenuScene" && rt->realtime() < 7.0) Settle(1);
  // A few more frames once the menu is active, for the values to be read and for both downloads to
  // finish one after the other.
  Settle(5);
  EXPECT_TRUE(AppStoreConfig::instance->_mustPromoteNewGame);
  EXPECT_TRUE(AppStoreConfig::instance->requestIsDone);
}
}  // namespace
