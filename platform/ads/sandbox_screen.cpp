/*
 * Builds one hidden UI tree for the sandbox's banners, test ad and consent form, then shows and
 * fills it from the sandbox's state. Create makes the tree once and leaves handles to its parts in
 * the host. From then on Update first advances the sandbox's clock, then copies what is showing
 * into the widgets. The buttons change no widget themselves: they call the Sandbox singleton, and
 * the next Update draws the result. The engine's covers follow the same state and are matched in
 * both Update and LateUpdate.
 */
#include "platform/ads/sandbox_screen.h"

#include <cmath>
#include <string>

#include "platform/ads/sandbox.h"
#include "platform/engine/cover.h"
#include "platform/engine/runtime.h"
#include "platform/engine/ui/color_utility.h"
#include "platform/input/input.h"

namespace ads::sandbox {
namespace {

namespace ui = engine::ui;
using engine::Object;
using engine::Vec2;

// The current host, not owned here: Create sets it, the host's destructor clears it, and Live only
// tests it.
SandboxHost* gHost = nullptr;

engine::Color Hex(const char* html) {
  return ui::ColorUtility::Parse(html);
}

Object& Widget(const std::string& name, Object& parent, Vec2 anchor, Vec2 pos, Vec2 size) {
  auto& o = engine::CreateObject(name, &parent);
  o.AddComponent<ui::RectTransform>().Place(anchor, pos, size);
  return o;
}
Object& Filled(const std::string& name, Object& parent) {
  auto& o = engine::CreateObject(name, &parent);
  o.AddComponent<ui::RectTransform>().Stretch();
  return o;
}
ui::Image& Paint(Object& o, const char* color, float radius = 0) {
  auto& img = o.AddComponent<ui::Image>();
  img.color = Hex(color);
  img.cornerRadius = radius;
  return img;
}
ui::Text& Write(Object& o, const std::string& text, float size, const char* color, bool bold = false) {
  auto& t = o.AddComponent<ui::Text>();
  t.text = text;
  t.fontSize = size;
  t.color = Hex(color);
  t.bold = bold;
  return t;
}
// Starts inactive, so nothing shows until Update switches it on. The sort orders passed in are 90,
// 100 and 110, which puts the consent form over the ad and the ad over the banner.
Object& Canvas(const std::string& name, Object& parent, int order) {
  auto& o = Filled(name, parent);
  o.AddComponent<ui::Canvas>().sortOrder = order;
  o.SetActive(false);
  return o;
}
// Image, button and click handler share one object, while the label is a child stretched over it.
// Returning the button lets Create keep its object for switching on and off later.
ui::Button& ButtonOn(Object& parent, const std::string& name, const std::string& label, Vec2 anchor, Vec2 pos,
                     Vec2 size, const char* color, std::function<void()> onClick) {
  auto& o = Widget(name, parent, anchor, pos, size);
  Paint(o, color, 14);
  auto& b = o.AddComponent<ui::Button>();
  b.onClick.Subscribe(std::move(onClick));
  Write(Filled("Label", o), label, 26, "#FFFFFFFF", true);
  return b;
}

std::string Title(Network n) {
  return n == Network::AdMob ? "Google AdMob" : n == Network::AppLovin ? "AppLovin MAX" : "Unity Ads";
}
std::string FormatTitle(Format f) {
  return f == Format::Interstitial ? "Interstitial" : f == Format::Rewarded ? "Rewarded video" : "Banner";
}

}  // namespace

SandboxHost::~SandboxHost() {
  // A host created later may already have taken the pointer; the comparison keeps an older one's
  // destruction from clearing it.
  if (gHost == this) gHost = nullptr;
}

// Lowers both covers whatever the sandbox's state, because this host's updates, which would
// otherwise lower them, stop here.
void SandboxHost::OnDestroy() {
  engine::Cover::Lower(engine::CoverReason::Ad);
  engine::Cover::Lower(engine::CoverReason::ConsentForm);
}

void SandboxHost::UpdateCovers() {
  auto& sb = Sandbox::Get();
  auto set = [](engine::CoverReason why, bool up) {
    if (up)
      engine::Cover::Raise(why);
    else
      engine::Cover::Lower(why);
  };
  set(engine::CoverReason::Ad, sb.showing().has_value());
  set(engine::CoverReason::ConsentForm, sb.consentFormShown());
}

bool SandboxHost::Live() {
  return gHost != nullptr;
}

void SandboxHost::Create() {
  auto& root = engine::CreateObject("AdSandbox");
  engine::KeepAcrossScenes(root);
  auto& host = root.AddComponent<SandboxHost>();
  gHost = &host;

  // Banners: a strip across the top, or the rectangle at the top centre.
  auto& banner = Canvas("Banner", root, 90);
  host.banner = banner;
  auto& strip = engine::CreateObject("AdaptiveBanner", &banner);
  auto& sr = strip.AddComponent<ui::RectTransform>();
  // Both anchors sit on the top edge, at x 0 and 1, so the strip is as wide as its parent; the
  // offsets -90 and 0 make it 90 units high, hanging down from that edge.
  sr.anchorMin = {0, 1};
  sr.anchorMax = {1, 1};
  sr.offsetMin = {0, -90};
  sr.offsetMax = {0, 0};
  Paint(strip, "#F4F6F8FF");
  host.bannerStripText = Write(Filled("Text", strip), "", 22, "#1A73E8FF", true);
  host.bannerStrip = strip;
  // With the position taken as the centre, -125 is half of the 250 height, so the rectangle's
  // upper side touches the top edge.
  auto& rect = Widget("MediumRectangle", banner, {0.5f, 1.0f}, {0, -125}, {300, 250});
  Paint(rect, "#F4F6F8FF", 4);
  host.bannerRectText = Write(Filled("Text", rect), "", 20, "#1A73E8FF", true);
  host.bannerRect = rect;

  // The full-screen test ad.
  auto& ad = Canvas("FullScreenAd", root, 100);
  host.fullScreen = ad;
  Paint(Filled("Backdrop", ad), "#0B1F3AFF");
  Paint(Widget("Frame", ad, {0.5f, 0.5f}, {0, 10}, {900, 520}), "#15345EFF", 24);
  Write(Widget("TestAd", ad, {0.5f, 0.5f}, {0, 220}, {800, 50}), "TEST AD", 30, "#FFD54FFF", true);
  host.network = Write(Widget("Network", ad, {0.5f, 0.5f}, {0, 140}, {860, 90}), "", 64, "#FFFFFFFF", true);
  host.format = Write(Widget("Format", ad, {0.5f, 0.5f}, {0, 60}, {860, 50}), "", 34, "#BBDEFBFF");
  host.unit = Write(Widget("Unit", ad, {0.5f, 0.5f}, {0, 0}, {860, 44}), "", 24, "#90A4AEFF");
  host.countdown =
      Write(Widget("Countdown", ad, {0.5f, 0.5f}, {0, -90}, {860, 60}), "", 36, "#FFFFFFFF", true);
  // The handlers capture nothing and look the sandbox up on each click, so they hold no pointer to
  // this host. Close's result is ignored: a refused click changes nothing.
  host.closeButton = ButtonOn(ad, "CloseButton", "X", {1, 1}, {-60, -60}, {80, 80}, "#37474FFF", [] {
                       Sandbox::Get().Close();
                     }).object();
  host.skipButton =
      ButtonOn(ad, "SkipButton", "SKIP (NO REWARD)", {0.5f, 0.5f}, {0, -190}, {360, 70}, "#546E7AFF", [] {
        Sandbox::Get().Skip();
      }).object();

  // The consent form.
  auto& form = Canvas("ConsentForm", root, 110);
  host.consentForm = form;
  // The last two digits are the alpha: C8 is 200 of 255, so what lies beneath stays dimly visible,
  // unlike the ad's opaque backdrop.
  Paint(Filled("Backdrop", form), "#000000C8");
  auto& window = Widget("Window", form, {0.5f, 0.5f}, {0, 0}, {860, 560});
  Paint(window, "#FFFFFFFF", 20);
  Write(Widget("Title", window, {0.5f, 1.0f}, {0, -60}, {780, 60}), "Tarvion asks for your consent", 38,
        "#202124FF", true);
  Write(Widget("Body", window, {0.5f, 0.5f}, {0, 60}, {780, 200}),
        "We and our ad partners use data such as device identifiers to show ads that suit you and to measure "
        "them. You can change your choice at any time in the settings.",
        24, "#3C4043FF");
  ButtonOn(window, "AcceptButton", "CONSENT", {0.5f, 0.0f}, {-190, 80}, {320, 80}, "#1A73E8FF",
           [] { Sandbox::Get().AnswerConsent(true); });
  ButtonOn(window, "DeclineButton", "DO NOT CONSENT", {0.5f, 0.0f}, {190, 80}, {320, 80}, "#5F6368FF",
           [] { Sandbox::Get().AnswerConsent(false); });
}

void SandboxHost::Update() {
  auto& sb = Sandbox::Get();
  // A real ad counts down on the wall clock, however slowly the frames come.
  sb.Tick(engine::Runtime::Current().wallTime());

  // Read only after Tick, which can end a countdown, so the widgets show this frame's state and
  // not the last one's.
  const auto& s = sb.showing();
  fullScreen->SetActive(s.has_value());
  if (s) {
    network->text = Title(s->network);
    format->text = FormatTitle(s->format) + (s->testMode ? "  (test mode)" : "");
    unit->text = s->unit;
    // Rounds up so the count never reads 0 while time remains: length 5 and elapsed 0.2 leave 4.8,
    // shown as 5. The small subtraction absorbs floating-point residue, so 3.0000000001 shows as 3
    // and not 4.
    int left = static_cast<int>(std::ceil(s->length - s->elapsed - 1e-6));
    // The sandbox's flag decides, not the rounded seconds, so the text changes in the same frame
    // as the buttons below, which depend on that flag too.
    if (s->ended)
      countdown->text =
          s->format == Format::Rewarded ? "Reward earned. Close the ad." : "You can close the ad now.";
    else
      countdown->text =
          (s->format == Format::Rewarded ? "Reward in " : "Close in ") + std::to_string(left) + " s";
    // An interstitial still counting down has neither button; a rewarded video has the skip button
    // until its end and the close button after it.
    closeButton->SetActive(s->closable());
    skipButton->SetActive(s->skippable());
  }
  consentForm->SetActive(sb.consentFormShown());
  UpdateCovers();

  // A list returned by value, kept in a local because the reference taken below points into it.
  auto visible = sb.VisibleBanners();
  banner->SetActive(!visible.empty());
  if (!visible.empty()) {
    // One banner is drawn at a time: if several are visible, the last in the list wins.
    const BannerState& b = visible.back();
    bannerStrip->SetActive(b.size.adaptive);
    bannerRect->SetActive(!b.size.adaptive);
    std::string label = "Test banner  " + b.unit;
    // Both labels are written whichever shape is active; the inactive one stays hidden with its
    // parent.
    bannerStripText->text = label;
    bannerRectText->text = "Test banner\n300 x 250\n" + b.unit;
  }
}

void SandboxHost::LateUpdate() {
  // An ad shown or closed, or a form answered, by this frame's Updates: the game holds
  // still (or goes on) from the next frame's start.
  UpdateCovers();
  // With no ad or form up, the cursor is left as the game set it. Nothing here restores an earlier
  // lock, so the game has to take the pointer back itself.
  if (!Sandbox::Get().screenBusy()) return;
  input::Cursor::lockState = input::CursorLock::None;
  input::Cursor::visible = true;
}

}  // namespace ads::sandbox
