// The ad manager on the sandbox networks: pacing, the rotation, start-up and consent,
// the MAX retry, rewards and banners.
#include "ads/monetization_manager.h"

#include <gtest/gtest.h>

#include "ads/ads_fixture.h"
#include "platform/engine/timestamp.h"
#include "support/log_capture.h"
#include "support/refusing_store.h"

namespace {

using test::AdsFixture;
namespace sb = ads::sandbox;
using engine::Settings;

// Gives the text the manager is expected to store for a moment. The cast drops fractions of a
// second, so a test in which one second decides has to start from a whole second.
std::string Stamp(double utcSeconds) {
  return engine::FormatTimestamp(engine::SecondsToCivil(static_cast<int64_t>(utcSeconds)));
}

// [SECTION] The rotation

struct RotationCase {
  const char* name;
  int32_t factor;
  // False scripts NoFill for that network's interstitials, so it has nothing ready when its turn
  // comes.
  bool unityFills, maxFills, admobFills;
  std::vector<std::string> shows;  // network of each allowed request, "none" when nothing shows
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case by its name.
// Without it a failure would show the struct as raw bytes. The other PrintTo functions below serve
// the same purpose.
void PrintTo(const RotationCase& c, std::ostream* os) {
  *os << c.name;
}

class Rotation : public AdsFixture, public testing::WithParamInterface<RotationCase> {};

// Each case is a fresh fixture, so the turn counter starts at 0. With factor 3 and all networks
// ready, three Unity turns are followed by one MAX turn and then Unity again. When MAX has nothing
// at its turn, AdMob steps in.
TEST_P(Rotation, TurnsFollowTheFactorAndTheReadiness) {
  const auto& c = GetParam();
  // A gap of 0 s takes the pacing out, so the rotation alone decides each request. It has to be
  // set before Started(), because the manager reads the factor on its first frame.
  Remote(0, c.factor);
  // The scripts go in before Started(), whose three seconds already contain the first loads. A
  // network scripted later would have an ad ready from the start-up.
  if (!c.unityFills) box().Script(sb::Network::Unity, sb::Format::Interstitial, sb::Outcome::NoFill);
  if (!c.maxFills) box().Script(sb::Network::AppLovin, sb::Format::Interstitial, sb::Outcome::NoFill);
  if (!c.admobFills) box().Script(sb::Network::AdMob, sb::Format::Interstitial, sb::Outcome::NoFill);
  auto& m = Started();
  std::vector<std::string> got;
  for (size_t i = 0; i < c.shows.size(); ++i) {
    m.ShowInGamentersticialAd();
    got.push_back(ShowingName());
    // An ad left on the screen would block the next request, so it is watched and closed, and the
    // second that follows lets the network reload. In the "none" cases there is nothing to close,
    // and WatchAndClose would fail its assertion.
    if (box().showing()) WatchAndClose();
  }
  EXPECT_EQ(got, c.shows);
}

// clang-format off
const RotationCase kRotation[] = {
    {"Factor1AllReady",       1, true,  true,  true,  {"unity", "applovin", "unity", "applovin"}},
    {"Factor3AllReady",       3, true,  true,  true,  {"unity", "unity", "unity", "applovin", "unity"}},
    {"Factor0IsFactor1",      0, true,  true,  true,  {"unity", "applovin", "unity", "applovin"}},
    {"NegativeFactorMaxTurns",-1, true, true,  true,  {"applovin", "applovin", "applovin"}},
    {"NegativeUnityFallback", -1, true, false, false, {"unity", "unity"}},
    {"UnityNotReady",         1, false, true,  true,  {"applovin", "applovin", "applovin"}},
    {"MaxNotReadyAdMobServes",1, true,  false, true,  {"unity", "admob", "unity", "admob"}},
    {"NothingReady",          1, false, false, false, {"none", "none"}},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Patterns, Rotation, testing::ValuesIn(kRotation),
                         [](const auto& info) { return std::string(info.param.name); });

// The menu's request takes no turn in the rotation: the counter stays at 0 here, while a single
// in-game request with the same factor moves it to 1.
TEST_F(AdsFixture, TheMenuEntryPointPrefersUnityAndLeavesTheCounter) {
  Remote(0, 1);
  auto& m = Started();
  m.ShowIntersticialAd();
  EXPECT_EQ(ShowingName(), "unity");
  EXPECT_EQ(m.unityOrAppLovin(), 0);
}

// Unity Ads that takes a show and never answers.
class SilentUnity : public ads::unity::Advertisement {
 public:
  void Initialize(const std::string&, bool, std::shared_ptr<ads::unity::InitializationListener>) override {}
  void Load(const std::string&, std::shared_ptr<ads::unity::LoadListener>) override {}
  // The listener is dropped without a call, so the manager hears neither a start nor an end of the
  // show.
  void Show(const std::string&, std::shared_ptr<ads::unity::ShowListener>) override {}
};

// [SECTION] Pacing

struct PacingCase {
  const char* name;
  const char*
      stored;  // "" = absent; "NOW-n" / "NOW+n" = n seconds before / after now; other texts as they are
  bool allowed;
  const char* logs;  // a line the decision writes
  bool rewritten;    // the stamp is written again now
};
void PrintTo(const PacingCase& c, std::ostream* os) {
  *os << c.name;
}

class Pacing : public AdsFixture, public testing::WithParamInterface<PacingCase> {};

// The fixture sets the gap to 45 s. A stamp 44 s old leaves 45 - 44 = 1 s to wait, and one exactly
// 45 s old is enough. A stamp that lies ahead of the clock does not block: the ad is allowed and
// the stamp is replaced by the present time.
TEST_P(Pacing, TheGapSinceTheLastAdDecides) {
  const auto& c = GetParam();
  auto& m = Create();
  // The first frame runs the manager's start-up, and it also moves the wall clock by 1/60 s. That
  // is why the clock is set again before any stamp is worked out from it.
  Frame();
  engine::WallClock::SetManual(kNoon);  // whole seconds again
  std::string stored = c.stored;
  // The sign is read as part of the number: "NOW-44" leaves "-44" after the first three
  // characters, which puts the stamp 44 s before now.
  if (stored.rfind("NOW", 0) == 0) stored = Stamp(engine::WallClock::Now() + std::stod(stored.substr(3)));
  // An empty text writes nothing, so the key is really absent, which is a different case from a
  // key holding an empty string.
  if (!stored.empty()) Settings::SetString("LastAdViewedTime", stored);
  // Capturing starts only here, so the lines checked below come from the decision and not from the
  // start-up.
  test::LogCapture log;
  EXPECT_EQ(m.CanShowAdsNow(), c.allowed);
  EXPECT_EQ(m.secoundsBetwenAds, 45.0);
  EXPECT_TRUE(log.Has("______maxCountToShowAdmob:   45"));
  EXPECT_TRUE(log.Has(c.logs)) << testing::PrintToString(log.Lines());
  std::string after = Settings::GetString("LastAdViewedTime", "");
  // Rewritten means that the stamp now reads the present second and is not the text stored before.
  // For "NOW+3600" it goes from 13:00 back to 12:00. In the other cases it keeps its old text or
  // stays absent.
  EXPECT_EQ(after == Stamp(engine::WallClock::Now()) && after != stored, c.rewritten) << after;
}

// clang-format off
const PacingCase kPacing[] = {
    {"FreshInstall",      "",                   true,  "_____Do Not Has Key_____", false},
    {"GapMetExactly",     "NOW-45",             true,  "elapsedSecs 45 Seconds", false},
    {"OneSecondShort",    "NOW-44",             false, "wait for 1 Seconds", false},
    {"RewardedTenAgo",    "NOW-10",             false, "wait for 35 Seconds", false},
    {"ClockSetBack",      "NOW+3600",          true,  "stamp is written again", true},
    {"AYearFast",         "NOW+31536000",      true,  "stamp is written again", true},
    {"OtherCultureForm",  "15.06.2024 11:59:00",true,  "elapsedSecs 60 Seconds", false},
    {"Unreadable",        "gestern",            true,  "counted as absent", false},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Stamps, Pacing, testing::ValuesIn(kPacing),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdsFixture, ARewardedCloseRestartsTheGapAndAnUnreadableStampIsRewrittenAtTheNextEnd) {
  auto& m = Started();
  Settings::SetString("LastAdViewedTime", "not a time");
  m.ShowRewardVideoShop();  // Unity first
  ASSERT_EQ(ShowingName(), "unity");
  WatchAndClose();
  // WatchAndClose runs one second of frames after Close(), so the stamp written at the close lies
  // one second behind the clock by now.
  EXPECT_EQ(Settings::GetString("LastAdViewedTime", ""), Stamp(engine::WallClock::Now() - 1.0));
  // One second has already passed since the close, so this makes 11 s, short of the 45 s gap. The
  // 35 s added below bring it to 46 s.
  engine::WallClock::Move(10);
  EXPECT_FALSE(m.CanShowAdsNow());
  engine::WallClock::Move(35);
  EXPECT_TRUE(m.CanShowAdsNow());
}

TEST_F(AdsFixture, WhileAFullScreenAdShowsASecondRequestStartsNothing) {
  Remote(0, 1);
  auto& m = Started();
  m.ShowInGamentersticialAd();
  ASSERT_EQ(ShowingName(), "unity");
  // Readiness therefore cannot be what turns away the calls below. The manager has to know that a
  // show is running.
  EXPECT_TRUE(m.isUnityInterLoaded());  // the network keeps its ad loaded while it shows
  m.ShowInGamentersticialAd();          // the double tap
  m.ShowIntersticialAd();
  m.ShowRewardVideoShop();
  m.ShowRewardedVideoTwoTimes();
  // Still the 1 left by the first request: none of the four refused calls took a turn. That is why
  // MAX, and not Unity, is next once the ad is closed.
  EXPECT_EQ(m.unityOrAppLovin(), 1);
  EXPECT_TRUE(m.fullScreenAdShowing());
  WatchAndClose();
  EXPECT_FALSE(m.fullScreenAdShowing());
  m.ShowInGamentersticialAd();
  EXPECT_EQ(ShowingName(), "applovin");
}

TEST_F(AdsFixture, AShowWhoseEndNeverComesStopsBlockingAfterTenMinutes) {
  Remote(0, 1);
  auto& m = Started();
  // A network that never reports the end: its ad started, then nothing.
  ASSERT_TRUE(m.isUnityInterLoaded());
  // Swapped in only after the start-up, when the manager already counts Unity's interstitial as
  // loaded. Had it been there from the beginning, no load would have been answered and Unity would
  // not have been chosen.
  ads::Networks::Current().unity = std::make_shared<SilentUnity>();
  m.ShowInGamentersticialAd();
  ASSERT_TRUE(m.fullScreenAdShowing());
  // 599 s stays just inside the ten minutes, and the two seconds added below pass the limit at 600
  // s. The two checks together pin the limit from both sides.
  Seconds(599);
  m.ShowInGamentersticialAd();
  EXPECT_EQ(m.unityOrAppLovin(), 1);  // still blocked
  Seconds(2);
  m.ShowInGamentersticialAd();
  EXPECT_EQ(m.unityOrAppLovin(), 0);  // MAX's turn was served
  EXPECT_EQ(ShowingName(), "applovin");
}

TEST_F(AdsFixture, LaunchCounterAndNumbersInTheLog) {
  auto& m = Create();
  Frame();
  // On an empty store the count begins at 100 with the first launch, and each further check adds
  // one.
  EXPECT_EQ(Settings::GetInt("TimesPlayedCount", 0), 100);
  m.VerifyTimesKey();
  EXPECT_EQ(Settings::GetInt("TimesPlayedCount", 0), 101);
  // The log uses the short form of a number: a whole value has no decimal part, and 0.1 does not
  // show its binary rounding error.
  EXPECT_EQ(MonetizationManager::NumberText(45), "45");
  EXPECT_EQ(MonetizationManager::NumberText(0.1), "0.1");
  EXPECT_EQ(MonetizationManager::NumberText(-12.25), "-12.25");
}

// [SECTION] Start-up and consent

struct ConsentCase {
  const char* name;
  sb::Consent consent;
  bool admob;  // AdMob initialised and asked for ads
};
void PrintTo(const ConsentCase& c, std::ostream* os) {
  *os << c.name;
}
class ConsentFlow : public AdsFixture, public testing::WithParamInterface<ConsentCase> {};

TEST_P(ConsentFlow, OnlyAConsentThatAllowsAdsStartsAdMob) {
  const auto& c = GetParam();
  // Replaces the consent set in SetUp. It has to come before Started(), because the start-up is
  // what asks for consent.
  box().ScriptConsent(c.consent);
  test::LogCapture log;
  auto& m = Started();
  EXPECT_EQ(box().initializations(sb::Network::AdMob), c.admob ? 1 : 0);
  // With consent the start-up asks AdMob for two interstitials and one rewarded video. Without it
  // AdMob is not even initialised, so both request counts stay at 0.
  EXPECT_EQ(box().requests(sb::Network::AdMob, sb::Format::Interstitial), c.admob ? 2 : 0);
  EXPECT_EQ(box().requests(sb::Network::AdMob, sb::Format::Rewarded), c.admob ? 1 : 0);
  EXPECT_EQ(m.isRewardedLoaded(), c.admob);
  // The other two networks start regardless.
  EXPECT_TRUE(m.isAppLovinInitialized());
  EXPECT_TRUE(m.isUnityInterLoaded() && m.isUnityRewardedShopLoaded() && m.isUnityRewrdTwoTimesLoaded());
  // Both kinds of error write exactly one such line. A declined consent is an ordinary answer and
  // is not checked for one.
  if (c.consent == sb::Consent::Error || c.consent == sb::Consent::FormError) {
    EXPECT_EQ(log.StartingWith("Error: code").size(), 1u);
  }
  // A banner asked for without consent loads nothing.
  m.RequestInGameBanner();
  m.ShowInGameBanner();
  // Leaves room for the 0.1 s the sandbox takes to answer, so an empty list means that nothing was
  // requested and not that the banner is still loading.
  Seconds(0.5);
  EXPECT_EQ(box().VisibleBanners().size(), c.admob ? 1u : 0u);
}

// clang-format off
const ConsentCase kConsent[] = {
    {"NotRequired",   sb::Consent::Ok,              true},
    {"Accepted",      sb::Consent::RequiredAccept,  true},
    {"Declined",      sb::Consent::RequiredDecline, false},
    {"UpdateError",   sb::Consent::Error,           false},
    {"FormError",     sb::Consent::FormError,       false},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Outcomes, ConsentFlow, testing::ValuesIn(kConsent),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdsFixture, AdMobAsksForAdsAtItsOwnDelaysAfterInitialisation) {
  box().mutableSettings().admob.latencySeconds = 0.5;  // init answers 0.6 + 0.5 + 0.5 + 0.5 s in
  auto& m = Create();
  std::vector<std::pair<double, int>> seen;  // time, requests so far
  int last = 0;
  for (int i = 0; i < 4 * 60; ++i) {
    Frame();
    // Packs both counts into one number, the interstitials as units and the rewarded videos as
    // tens, so a single comparison notices a change in either. 2 means two interstitials, and 12
    // adds one rewarded video.
    int n = box().requests(sb::Network::AdMob, sb::Format::Interstitial) +
            10 * box().requests(sb::Network::AdMob, sb::Format::Rewarded);
    if (n != last) seen.push_back({rt->realtime(), n});
    last = n;
  }
  (void)m;
  // Only two changes are seen for three requests, because both interstitials are asked for within
  // the same frame.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].second, 2);
  EXPECT_EQ(seen[1].second, 12);
  // The distance is 0.7 - 0.3 = 0.4 s. The tolerance of 0.02 s is a little more than one frame
  // (1/60 s, about 0.017 s), since a request can only be noticed at the end of a frame.
  EXPECT_NEAR(seen[1].first - seen[0].first, 0.4, 0.02);  // 0.3 s and 0.7 s after the SDK's answer
}

TEST_F(AdsFixture, UnityInitialisationFailureLogsOnceAndLoadsNothing) {
  box().ScriptInitFail(sb::Network::Unity);
  test::LogCapture log;
  auto& m = Started();
  EXPECT_EQ(log.StartingWith("[MonetizationManager] OnInitializationFailed: INTERNAL_ERROR | ").size(), 1u);
  // Placements are asked for only once the initialisation has succeeded, so after a failure the
  // request count stays at 0.
  EXPECT_EQ(box().requests(sb::Network::Unity, sb::Format::Interstitial), 0);
  EXPECT_FALSE(m.isUnityInterLoaded());
}

TEST_F(AdsFixture, ASecondManagerDestroysItselfAndStartsNothing) {
  auto& first = Started();
  // Added directly, because Create() would also bring a second Prefs into the world.
  engine::CreateObject("MonetizationManager").AddComponent<MonetizationManager>();
  Seconds(2.0);
  // The first manager stays the shared instance. Initialisation counts of 1 show that the second
  // one ended before it reached a network.
  EXPECT_EQ(MonetizationManager::instance.get(), &first);
  EXPECT_EQ(box().initializations(sb::Network::Unity), 1);
  EXPECT_EQ(box().initializations(sb::Network::AppLovin), 1);
}

// [SECTION] Interstitials

TEST_F(AdsFixture, MaxRetriesWaitTwoToSixtyFourSecondsOfGameTimeAndASuccessResets) {
  box().Script(sb::Network::AppLovin, sb::Format::Interstitial, sb::Outcome::NoFill);
  auto& m = Create();
  std::vector<double> at;
  int last = 0;
  // Records the game time of each frame in which the number of MAX requests has changed. `last`
  // lives outside the lambda, so the count carries over from one run to the next.
  auto run = [&](double seconds) {
    for (int i = 0, n = static_cast<int>(seconds * 60); i < n; ++i) {
      Frame();
      int r = box().requests(sb::Network::AppLovin, sb::Format::Interstitial);
      if (r != last) at.push_back(rt->time());
      last = r;
    }
  };
  // The seven waits add up to 190 s. The other 5 s cover the start-up and the 0.1 s that each
  // failed request takes to be answered.
  run(2 + 2 + 4 + 8 + 16 + 32 + 64 + 64 + 3);
  ASSERT_GE(at.size(), 8u);
  // The wait doubles with each failure and stops growing at 64 s. Eight requests give seven
  // distances, each 0.1 s longer than its wait, because a wait only begins when the failure has
  // been reported.
  const double waits[] = {2, 4, 8, 16, 32, 64, 64};
  for (size_t i = 0; i + 1 < at.size() && i < 7; ++i)
    EXPECT_NEAR(at[i + 1] - at[i], waits[i] + 0.1, 0.05) << "retry " << i + 1;
  // A fill resets the sequence: the next failure waits 2 s again.
  box().Script(sb::Network::AppLovin, sb::Format::Interstitial, sb::Outcome::Fill);
  // The retry still pending from the first run is at most 64 s away, so 70 s are sure to contain
  // it, and this time it is filled.
  run(70);
  EXPECT_EQ(m.retryAttempt(), 0);
  box().Script(sb::Network::AppLovin, sb::Format::Interstitial, sb::Outcome::NoFill);
  // Only the recorded times are cleared. `last` keeps the count, so the request made by
  // LoadInterstitial() below becomes the first new entry.
  at.clear();
  m.LoadInterstitial();
  run(3);
  // The direct request and one retry. The second retry would wait 4 s, which lies outside these 3
  // s.
  ASSERT_EQ(at.size(), 2u);
  EXPECT_NEAR(at[1] - at[0], 2.1, 0.05);
}

// Only the ends are trimmed: a space inside the text stays and spoils the match, and so does a
// difference in case.
TEST_F(AdsFixture, UnityPlacementTextsAreTrimmedOfUnicodeSpaceAndComparedExactly) {
  auto& m = Create();
  Frame();
  struct Case {
    const char* text;
    bool matches;
  } cases[] = {{"Android_Interstitial", true},
               {" Android_Interstitial ", true},
               {"\t\u00a0Android_Interstitial\u2003\u3000", true},
               {"\u2000\u200aAndroid_Interstitial\u202f\u205f", true},
               {"android_interstitial", false},
               {"Android_Interstitial\u200b", false},  // a zero-width space is no white space
               {"Android_ Interstitial", false}};
  for (auto& c : cases) {
    // Lowers the loaded flag before each case. Otherwise a match from the case before would still
    // be standing and hide a text that is not recognised.
    m.OnUnityAdsFailedToLoad("Android_Interstitial", ads::unity::LoadError::NO_FILL, "");
    m.OnUnityAdsAdLoaded(c.text);
    EXPECT_EQ(m.isUnityInterLoaded(), c.matches) << c.text;
  }
}

TEST_F(AdsFixture, UnityLoadFailureLeavesThePlacementOutForTheRun) {
  box().Script(sb::Network::Unity, sb::Format::Interstitial, sb::Outcome::Error);
  auto& m = Started();
  EXPECT_FALSE(m.isUnityInterLoaded());
  // Longer than the 2 s after which MAX would make its first retry, so a count still at 1 shows
  // that Unity's failed placement is not asked for again.
  Seconds(5);
  EXPECT_EQ(box().requests(sb::Network::Unity, sb::Format::Interstitial), 1);
}

// An AdMob ad whose closed event the test raises on the main thread, as an SDK might.
class RecordingInterstitial : public ads::admob::InterstitialAd {
 public:
  bool CanShowAd() const override { return !destroyed; }
  void Show() override {}
  // Only sets a flag, so the test can tell the moment of destruction apart from the moment the
  // manager lets go of the ad.
  void Destroy() override { destroyed = true; }
  std::string GetResponseInfo() const override { return ""; }
  bool destroyed = false;
};

// An ad raises its closed event from inside itself, so destroying it in the handler would take the
// object away while its own code is still running. The manager therefore replaces the ad first and
// destroys it one drain later.
TEST_F(AdsFixture, AnAdDestroyedFromItsOwnClosedHandlerGoesAfterTheHandlerReturns) {
  auto& m = Started();
  auto ad = std::make_shared<RecordingInterstitial>();
  m.admob().Adopt(ads::AdMobAdapter::Slot::Menu, ad);
  // The event is only queued for the main thread here. Until the first drain the manager's handler
  // has not run and the ad is untouched.
  ad->OnAdFullScreenContentClosed();
  EXPECT_FALSE(ad->destroyed);
  engine::MainThread::Drain();  // the handler: stamp, then a new request retires this ad
  EXPECT_FALSE(ad->destroyed);
  // The slot has already let go of the old ad although it is not destroyed yet, so a show asked
  // for between the two drains cannot pick it.
  EXPECT_NE(m.interstitial(), ad);
  engine::MainThread::Drain();  // the dispatcher's next drain destroys it
  EXPECT_TRUE(ad->destroyed);
  EXPECT_TRUE(Settings::HasKey("LastAdViewedTime"));
}

// [SECTION] Rewards

struct RewardCase {
  const char* name;
  // True asks through ShowRewardVideoShop, false through ShowRewardedVideoTwoTimes. Only the
  // second one also raises the end-level reward.
  bool shop;
  sb::Network network;
  bool rewardAfterClose;
};
void PrintTo(const RewardCase& c, std::ostream* os) {
  *os << c.name;
}
class Rewards : public AdsFixture, public testing::WithParamInterface<RewardCase> {};

TEST_P(Rewards, AWatchedVideoPaysOnceAndASkippedOneNothing) {
  const auto& c = GetParam();
  box().mutableSettings().rewardAfterClose = c.rewardAfterClose;
  Settings::SetInt("Cash", 10);
  OnlyRewardedFrom(c.network);
  auto& m = Started();
  // Marks how many events the session holds after the start-up, so that only those sent by the
  // shows are compared at the end.
  int events0 = static_cast<int>(remote::Analytics::SessionEvents().size());
  auto show = [&] { c.shop ? m.ShowRewardVideoShop() : m.ShowRewardedVideoTwoTimes(); };
  show();
  ASSERT_EQ(ShowingName(), sb::Name(c.network));
  ASSERT_TRUE(box().Skip());
  Seconds(1.0);
  EXPECT_EQ(Settings::GetInt("Cash", 0), 10);
  EXPECT_FALSE(m.isEndLevelRewarded());
  // The default of -1 tells a missing key from a stored 0: the count has to exist and be zero.
  EXPECT_EQ(Settings::GetInt("TimesRewarded", -1), 0);

  Seconds(1.0);  // the skipped ad reloads
  show();
  ASSERT_EQ(ShowingName(), sb::Name(c.network));
  WatchAndClose();
  bool admob = c.network == sb::Network::AdMob;
  // The stored 10 plus one reward of 50. The skipped video before it added nothing, and a reward
  // paid twice would give 110.
  EXPECT_EQ(Settings::GetInt("Cash", 0), 60);  // both offers pay when the ad earns the reward
  if (!c.shop) {
    // Taking the reward lowers the flag. The second of frames that follows gives a late event of
    // the same show the chance to raise it again, which must not happen.
    EXPECT_TRUE(m.TakeEndLevelReward());
    Seconds(1.0);
    EXPECT_FALSE(m.isEndLevelRewarded());  // earned once, raised once
  }
  // Each network leaves a different trace: an AdMob reward moves this count and sends no event,
  // while a Unity reward sends its event and leaves the count alone.
  EXPECT_EQ(Settings::GetInt("TimesRewarded", -1), admob ? 1 : 0);
  auto events = remote::Analytics::SessionEvents();
  std::vector<std::string> added(events.begin() + events0, events.end());
  std::vector<std::string> want;
  if (!admob) want.push_back(c.shop ? "CALL_Reward_Store" : "CALL_Reward_LvlComp");
  EXPECT_EQ(added, want);
}

// A reward's writes are one change: when its cash cannot be stored, the reward is not
// counted, announced or handed to the win panel, and the ad's end still restarts the gap.
TEST_P(Rewards, AWatchedVideoWhoseCashIsRefusedRecordsNothingOfTheReward) {
  const auto& c = GetParam();
  box().mutableSettings().rewardAfterClose = c.rewardAfterClose;
  // In place before Started(), so everything the manager stores goes through it. Only the write of
  // the cash is refused, and the stamp checked at the end is still stored.
  engine::SetCurrentStore(std::make_unique<test::RefusingStore>("Cash"));
  OnlyRewardedFrom(c.network);
  auto& m = Started();
  // The popup's builder creates an object with a known path, so finding nothing there afterwards
  // proves that the popup was not opened.
  m.SetCoinsPopup({"Popup", []() -> engine::Object& { return engine::CreateObject("CoinsMsgPopup"); }});
  c.shop ? m.ShowRewardVideoShop() : m.ShowRewardedVideoTwoTimes();
  ASSERT_EQ(ShowingName(), sb::Name(c.network));
  WatchAndClose();
  EXPECT_EQ(Settings::GetInt("TimesRewarded", -1), 0);
  EXPECT_FALSE(m.isEndLevelRewarded());
  EXPECT_FALSE(m.isGivingReward());
  EXPECT_EQ(rt->FindByPath("CoinsMsgPopup"), nullptr);
  EXPECT_EQ(Settings::GetString("LastAdViewedTime", ""), Stamp(engine::WallClock::Now() - 1.0));
}

// clang-format off
const RewardCase kRewards[] = {
    {"ShopAdMob",                true,  sb::Network::AdMob, false},
    {"ShopAdMobRewardAfterClose",true,  sb::Network::AdMob, true},
    {"ShopUnity",                true,  sb::Network::Unity, false},
    {"LevelEndAdMob",            false, sb::Network::AdMob, false},
    {"LevelEndAdMobAfterClose",  false, sb::Network::AdMob, true},
    {"LevelEndUnity",            false, sb::Network::Unity, false},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Offers, Rewards, testing::ValuesIn(kRewards),
                         [](const auto& info) { return std::string(info.param.name); });

// Every way the networks end a rewarded show: an end event raised twice pays once, a
// skipped, unknown or failed show pays nothing, and each one ends the show and restarts
// the gap, so the next offer shows.
struct ShowEndCase {
  const char* name;
  sb::Network network;
  bool shop;
  sb::ShowEnd end;
  bool rewardAfterClose;
  // Whether Cash is expected to go from 10 to 60. An end raised twice still counts as one payment.
  bool pays;
};
void PrintTo(const ShowEndCase& c, std::ostream* os) {
  *os << c.name;
}
class RewardedEnds : public AdsFixture, public testing::WithParamInterface<ShowEndCase> {};

TEST_P(RewardedEnds, PayAtMostOnceAndEndTheShow) {
  const auto& c = GetParam();
  box().mutableSettings().rewardAfterClose = c.rewardAfterClose;
  box().ScriptShow(c.network, sb::Format::Rewarded, c.end);
  Settings::SetInt("Cash", 10);
  OnlyRewardedFrom(c.network);
  auto& m = Started();
  const bool unity = c.network == sb::Network::Unity;
  const size_t events0 = remote::Analytics::SessionEvents().size();
  c.shop ? m.ShowRewardVideoShop() : m.ShowRewardedVideoTwoTimes();
  // A failed show puts nothing on the screen, so there is nothing to close. A second of frames
  // delivers the failure to the manager instead.
  if (c.end == sb::ShowEnd::Fail) {
    Seconds(1.0);
    EXPECT_FALSE(box().showing());
  } else {
    ASSERT_EQ(ShowingName(), sb::Name(c.network));
    WatchAndClose();
  }
  EXPECT_EQ(Settings::GetInt("Cash", 0), c.pays ? 60 : 10);
  EXPECT_EQ(Settings::GetInt("TimesRewarded", -1), c.pays && !unity ? 1 : 0);
  // Needs both a payment and the level-end offer: a paid shop video leaves the flag down.
  EXPECT_EQ(m.isEndLevelRewarded(), c.pays && !c.shop);
  auto events = remote::Analytics::SessionEvents();
  std::vector<std::string> added(events.begin() + static_cast<std::ptrdiff_t>(events0), events.end());
  std::vector<std::string> want;
  if (c.pays && unity) want.push_back(c.shop ? "CALL_Reward_Store" : "CALL_Reward_LvlComp");
  EXPECT_EQ(added, want);
  EXPECT_FALSE(m.fullScreenAdShowing());
  // Even a show that failed or was skipped writes the stamp, so the gap before the next
  // interstitial starts again in each of these cases.
  EXPECT_TRUE(Settings::HasKey("LastAdViewedTime"));
  // Nothing is left waiting for an end: the next offer shows.
  Seconds(1.0);
  c.shop ? m.ShowRewardVideoShop() : m.ShowRewardedVideoTwoTimes();
  // The scripted end still applies, so a failing network shows nothing this time either. For the
  // others an ad on the screen proves that the first show is over, since a show still counted as
  // running would have refused this one.
  EXPECT_EQ(ShowingName(), c.end == sb::ShowEnd::Fail ? "none" : sb::Name(c.network));
}

// clang-format off
const ShowEndCase kRewardedEnds[] = {
    {"AdMobShopEarnedTwice",          sb::Network::AdMob, true,  sb::ShowEnd::Twice,   false, true},
    {"AdMobShopEarnedTwiceAfterClose",sb::Network::AdMob, true,  sb::ShowEnd::Twice,   true,  true},
    {"AdMobLevelEndEarnedTwice",      sb::Network::AdMob, false, sb::ShowEnd::Twice,   false, true},
    {"AdMobLevelEndTwiceAfterClose",  sb::Network::AdMob, false, sb::ShowEnd::Twice,   true,  true},
    {"AdMobShopFailedShow",           sb::Network::AdMob, true,  sb::ShowEnd::Fail,    false, false},
    {"AdMobLevelEndFailedShow",       sb::Network::AdMob, false, sb::ShowEnd::Fail,    false, false},
    {"UnityShopCompleteTwice",        sb::Network::Unity, true,  sb::ShowEnd::Twice,   false, true},
    {"UnityLevelEndCompleteTwice",    sb::Network::Unity, false, sb::ShowEnd::Twice,   false, true},
    {"UnityShopSkipped",              sb::Network::Unity, true,  sb::ShowEnd::Skipped, false, false},
    {"UnityLevelEndSkipped",          sb::Network::Unity, false, sb::ShowEnd::Skipped, false, false},
    {"UnityShopUnknown",              sb::Network::Unity, true,  sb::ShowEnd::Unknown, false, false},
    {"UnityLevelEndUnknown",          sb::Network::Unity, false, sb::ShowEnd::Unknown, false, false},
    {"UnityShopFailedShow",           sb::Network::Unity, true,  sb::ShowEnd::Fail,    false, false},
    {"UnityLevelEndFailedShow",       sb::Network::Unity, false, sb::ShowEnd::Fail,    false, false},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Networks, RewardedEnds, testing::ValuesIn(kRewardedEnds),
                         [](const auto& info) { return std::string(info.param.name); });

// The same ends for interstitials: the show ends once, pays nothing, and the next
// request shows again.
struct InterEndCase {
  const char* name;
  sb::Network network;
  sb::ShowEnd end;
};
void PrintTo(const InterEndCase& c, std::ostream* os) {
  *os << c.name;
}
class InterstitialEnds : public AdsFixture, public testing::WithParamInterface<InterEndCase> {};

TEST_P(InterstitialEnds, EndTheShowOnceAndPayNothing) {
  const auto& c = GetParam();
  // The end of the first show restarts the gap. At 0 s it cannot hold back the second request at
  // the end of the test.
  Remote(0, 1);
  // The menu's request prefers Unity, so the other two networks are left without ads to make the
  // tested one the only choice.
  for (auto n : {sb::Network::Unity, sb::Network::AppLovin, sb::Network::AdMob})
    if (n != c.network) box().Script(n, sb::Format::Interstitial, sb::Outcome::NoFill);
  box().ScriptShow(c.network, sb::Format::Interstitial, c.end);
  Settings::SetInt("Cash", 10);
  auto& m = Started();
  m.ShowIntersticialAd();
  // As with the rewarded videos, a failed show has nothing to close, and its failure arrives
  // within the frames run here.
  if (c.end == sb::ShowEnd::Fail) {
    Seconds(1.0);
    EXPECT_FALSE(box().showing());
  } else {
    ASSERT_EQ(ShowingName(), sb::Name(c.network));
    WatchAndClose();
  }
  EXPECT_FALSE(m.fullScreenAdShowing());
  EXPECT_EQ(Settings::GetInt("Cash", 0), 10);
  EXPECT_EQ(Settings::GetInt("TimesRewarded", -1), 0);
  Seconds(1.0);
  // Takes the scripted end back, so that a network whose first show failed can reach the screen on
  // the second request.
  box().ScriptShow(c.network, sb::Format::Interstitial, sb::ShowEnd::Normal);
  m.ShowIntersticialAd();
  EXPECT_EQ(ShowingName(), sb::Name(c.network));
}

// clang-format off
const InterEndCase kInterEnds[] = {
    {"AdMobClosedTwice",    sb::Network::AdMob,    sb::ShowEnd::Twice},
    {"AdMobFailedShow",     sb::Network::AdMob,    sb::ShowEnd::Fail},
    {"MaxHiddenTwice",      sb::Network::AppLovin, sb::ShowEnd::Twice},
    {"MaxDisplayFailed",    sb::Network::AppLovin, sb::ShowEnd::Fail},
    {"UnityCompleteTwice",  sb::Network::Unity,    sb::ShowEnd::Twice},
    {"UnitySkipped",        sb::Network::Unity,    sb::ShowEnd::Skipped},
    {"UnityUnknown",        sb::Network::Unity,    sb::ShowEnd::Unknown},
    {"UnityFailedShow",     sb::Network::Unity,    sb::ShowEnd::Fail},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Networks, InterstitialEnds, testing::ValuesIn(kInterEnds),
                         [](const auto& info) { return std::string(info.param.name); });

// The fixture's gap of 45 s is left in place and the three offers come only seconds apart, so this
// also shows that rewarded videos do not wait for the gap between ads.
TEST_F(AdsFixture, TheFirstRewardedRequestPrefersUnityThenAlternates) {
  auto& m = Started();
  std::vector<std::string> got;
  for (int i = 0; i < 3; ++i) {
    m.ShowRewardVideoShop();
    got.push_back(ShowingName());
    WatchAndClose();
    // A shop reward counts as open until its popup is closed, and a further reward in that state
    // would pay nothing.
    m.CoinsPopupClosed();  // the popup's OK
    Seconds(1.0);
  }
  // Only Unity and AdMob take turns here. MAX has no part in the rewarded videos.
  EXPECT_EQ(got, (std::vector<std::string>{"unity", "admob", "unity"}));
}

TEST_F(AdsFixture, ASecondShopRewardWhileThePopupIsUpPaysNothing) {
  Settings::SetInt("Cash", 0);
  auto& m = Create();
  Frame();
  m.SetCoinsPopup({"Popup", []() -> engine::Object& { return engine::CreateObject("CoinsMsgPopup"); }});
  // The reward is called directly, without an ad. The first call pays 50, and the second finds the
  // popup still up and pays nothing. After the popup is closed a third call brings the total to
  // 100.
  m.RewrdCoinsShop();
  m.RewrdCoinsShop();
  EXPECT_EQ(Settings::GetInt("Cash", 0), 50);
  m.CoinsPopupClosed();
  m.RewrdCoinsShop();
  EXPECT_EQ(Settings::GetInt("Cash", 0), 100);
}

TEST_F(AdsFixture, AMilestoneIsSentAgainAtEachLaunchWhileTheCountStaysOnIt) {
  // Stored before the manager's first frame, so that the start-up's own check finds the milestone
  // and sends the event once. The explicit call below sends it a second time, which makes the 2
  // expected.
  Settings::SetInt("TimesRewarded", 5);
  auto& m = Create();
  Frame();
  m.VerifyTimesRewarded();
  auto events = remote::Analytics::SessionEvents();
  EXPECT_EQ(std::count(events.begin(), events.end(), "CALL_TimesRewarded_5_Times"), 2);
  Settings::SetInt("TimesRewarded", 6);
  m.VerifyTimesRewarded();
  // 6 is not a milestone, so the total number of events must not move at all.
  EXPECT_EQ(remote::Analytics::SessionEvents().size(), events.size());
}

// [SECTION] Banners

TEST_F(AdsFixture, BannersAreNeverBothShownAndUseTheTestUnitInTestMode) {
  auto& m = Started();
  ASSERT_TRUE(m.settings().IsTestAdver);  // the deployment settings' ads.testMode
  m.DestroyInGameBanner();                // never requested: nothing happens
  m.ShowLoadingBanner();
  // Neither destroying nor showing a banner that was not requested creates one.
  EXPECT_TRUE(box().Banners().empty());
  m.RequestInGameBanner();
  m.RequestLoadingBanner();
  Seconds(0.5);
  // Asks the sandbox again at each use. A list stored once would go on showing the banners of an
  // earlier step.
  auto visible = [&] { return box().VisibleBanners(); };
  m.ShowInGameBanner();
  ASSERT_EQ(visible().size(), 1u);
  // The size tells the two banners apart: the in-game one is adaptive, the loading one is fixed at
  // 300 x 250. With exactly one visible each time, showing either must have hidden the other.
  EXPECT_TRUE(visible()[0].size.adaptive);
  EXPECT_EQ(visible()[0].unit, m.settings()._testBannerIdAd);
  m.ShowLoadingBanner();
  ASSERT_EQ(visible().size(), 1u);
  EXPECT_EQ(visible()[0].size.width, 300);
  EXPECT_EQ(visible()[0].size.height, 250);
  m.ShowInGameBanner();
  ASSERT_EQ(visible().size(), 1u);
  EXPECT_TRUE(visible()[0].size.adaptive);
  auto banner = m.inGameBannerView();
  m.DestroyInGameBanner();
  EXPECT_TRUE(visible().empty());
  EXPECT_EQ(m.inGameBannerView(), banner);  // hidden, kept
}

TEST_F(AdsFixture, ADueRatePopupHidesTheInGameBannerFirst) {
  auto& m = Started();
  m.RequestInGameBanner();
  m.ShowInGameBanner();
  Seconds(0.5);
  ASSERT_EQ(box().VisibleBanners().size(), 1u);
  auto& popup = rate::RateGamePopup::Instance();
  bool bannerGoneAtShow = false;
  // Looks at the banners from inside the event. A check made after ShowIfDue() returns could not
  // tell a banner hidden before the popup from one hidden after it.
  popup.shown.Subscribe([&] { bannerGoneAtShow = box().VisibleBanners().empty(); });
  // Two counted launches are enough to make the popup due in this test.
  Settings::SetInt(rate::RateGamePopup::kLaunchesKey, 2);
  EXPECT_TRUE(popup.ShowIfDue());
  EXPECT_TRUE(bannerGoneAtShow);
}

TEST_F(AdsFixture, ReadsTheStartGameFlagAndTheFactorOnItsFirstFrame) {
  remote::RemoteConfig::DefaultInstance()->SetDefaultsAsync(
      {{"hasFirstInterAd", false}, {"adMobOrUnityFactr", 0}, {"maxCountToShowAdmob", 45}});
  auto& m = Create();
  // Set to the opposite of the remote value, so the false found after the frame can only come from
  // reading the configuration.
  m.hasFirstInterAd = true;
  Frame();
  EXPECT_FALSE(m.hasFirstInterAd);
  // A remote factor of 0 is used as 1, which is why the rotation gives the same pattern for both.
  EXPECT_EQ(m.adMobOrUnityFactr, 1.0);
  EXPECT_FALSE(m.isFirstLoaded());
}

}  // namespace
