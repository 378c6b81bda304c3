/*
 * Decides on which launches a rating popup appears, draws it, and turns its buttons into a stored
 * opt-out, a store page or a plain close. ShowIfDue and ForceShow both go through Show, which
 * builds the widgets when a Runtime exists; the buttons call Choose, Choose calls Close, and
 * Finish clears the state and runs the caller's closed callback. Finish is reached from the end of
 * the closing animation, or straight from Close when nothing can animate. visible stays true
 * during that animation, so closing_ must be tested with it to know whether an answer is still
 * accepted.
 */
#include "platform/rate/rate_popup.h"

#include <nlohmann/json.hpp>

#include "platform/engine/app.h"
#include "platform/engine/arith.h"
#include "platform/engine/log.h"
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "platform/engine/ui/ui.h"

namespace rate {

RateGamePopup& RateGamePopup::Instance() {
  static RateGamePopup popup;
  return popup;
}

bool RateGamePopup::ParseSettings(const nlohmann::json& section, Settings& out) {
  if (!section.is_object()) return false;
  // Members are read into a copy, so a bad one found after several good ones leaves out untouched.
  Settings s = out;
  auto integer = [&section](const char* key, int32_t& into, int32_t lo, int32_t hi) {
    auto it = section.find(key);
    if (it == section.end()) return true;
    // The range is tested on the JSON value before the conversion, so a number too large for 32
    // bits is refused, not narrowed. A fraction, even 3.0, is refused too.
    if (!it->is_number_integer() || *it < lo || *it > hi) return false;
    into = it->get<int32_t>();
    return true;
  };
  auto text = [&section](const char* key, std::string& into) {
    auto it = section.find(key);
    if (it == section.end()) return true;
    if (!it->is_string()) return false;
    into = it->get<std::string>();
    return true;
  };
  if (auto it = section.find("type"); it != section.end()) {
    if (*it == "yesno")
      s.type = PopupType::YesNo;
    else if (*it == "stars")
      s.type = PopupType::Stars;
    else
      return false;
  }
  if (!integer("minStars", s.minStarsForStore, 1, 5) ||
      !integer("firstShowLaunch", s.firstShowLaunch, 1, 1 << 20) ||
      !integer("launchesBetweenShows", s.launchesBetweenShows, 1, 1 << 20) || !text("title", s.title) ||
      !text("message", s.message))
    return false;
  out = s;
  return true;
}

// When this returns false, closed is dropped without being called.
bool RateGamePopup::ShowIfDue(std::function<void()> closed) {
  auto& store = engine::CurrentStore();
  if (launch_ == 0) {
    // The first call of a run counts the launch. A write that fails leaves the stored
    // count behind, but this run still goes by its own number.
    launch_ = engine::SatAdd(store.GetInt(kLaunchesKey, 0), 1);
    store.SetInt(kLaunchesKey, launch_);
  }
  if (shownLaunch_ == launch_) return false;  // at most once per launch, even if the store refused
  if (store.GetInt(kNeverShowKey, 0) == 1) return false;
  int32_t last = store.GetInt(kLastShownLaunchKey, 0);
  // A stored 0 selects the first-show rule. With firstShowLaunch 5 and launchesBetweenShows 2,
  // launch 4 is too early and 5 shows; launch 6 gives 6 - 5 = 1, not due, and launch 7 gives 2,
  // due again.
  bool due = last <= 0 ? launch_ >= settings.firstShowLaunch
                       : engine::SatSub(launch_, last) >= settings.launchesBetweenShows;
  if (!due) return false;
  // Recorded before the hook and Show run, so a ShowIfDue called from inside either returns false
  // instead of showing twice.
  shownLaunch_ = launch_;
  store.SetInt(kLastShownLaunchKey, launch_);
  if (beforeShowIfDue) beforeShowIfDue();
  Show("[RateGamePopup] popup shown", std::move(closed));
  return true;
}

void RateGamePopup::ForceShow(std::function<void()> closed) {
  ++timesForced;
  Show("[RateGamePopup] popup shown (forced)", std::move(closed));
}

void RateGamePopup::Show(const char* logLine, std::function<void()> closed) {
  ++timesShown;
  engine::Log::Write(logLine);
  // A repeated show still counts and raises shown, but keeps the layout and the lit stars. An
  // empty callback leaves the earlier one in place.
  if (visible && !closing_) {
    // Already on screen: keep the one popup, and the later notification.
    if (closed) closed_ = std::move(closed);
    shown.Raise();
    return;
  }
  if (view) engine::Destroy(view);  // one still closing gives way to the new one
  visible = true;
  closing_ = false;
  starsChosen = 0;
  shownType = settings.type;
  closed_ = std::move(closed);
  // Without a Runtime nothing is drawn, yet the flags above are set, so Choose can still answer
  // the popup.
  if (engine::Runtime::Exists()) BuildView();
  shown.Raise();
}

void RateGamePopup::OpenStorePage() {
  // Calling an empty std::function throws, so an unset hook is treated as an empty link.
  std::string url = storePageUrl ? storePageUrl() : std::string();
  if (url.empty()) {
    engine::Log::Write("[RateGamePopup] no store page to open");
    return;
  }
  engine::Application::OpenURL(url);
  engine::Log::Write(url);
}

void RateGamePopup::Choose(Answer answer, int stars) {
  if (!visible || closing_) return;  // a second press during the closing animation
  auto& store = engine::CurrentStore();
  switch (answer) {
    case Answer::Yes:
      Close();
      store.SetInt(kNeverShowKey, 1);
      OpenStorePage();
      break;
    case Answer::Send:
      // This return also skips onAnswered. With minStarsForStore at 4, three stars only set the
      // never-show key, while four open the store page as well.
      if (stars < 1) return;  // nothing chosen yet: the popup stays
      Close();
      store.SetInt(kNeverShowKey, 1);
      if (stars >= settings.minStarsForStore) OpenStorePage();
      break;
    case Answer::No:
    case Answer::Close:
    case Answer::Later:
      Close();
      break;
  }
  // If Close started the animation, this runs before the closed callback; if Close finished at
  // once, that callback has already run.
  if (onAnswered) onAnswered(answer);
}

void RateGamePopup::Close() {
  closing_ = true;
  if (view) {  // no second answer while it closes
    std::vector<engine::ui::Button*> buttons;
    view->GetComponentsInChildren<engine::ui::Button>(buttons, true);
    for (auto* b : buttons) b->interactable = false;
  }
  auto* anim = view ? view->GetComponentInChildren<engine::ui::Animator>(true) : nullptr;
  if (anim && engine::Runtime::Exists()) {
    anim->Play("RatePopupOut");  // Finish runs when it ends
    return;
  }
  // No end event will come, so without this call the popup would stay marked visible and the
  // closed callback would not run.
  Finish();
}

void RateGamePopup::Finish() {
  if (view) engine::Destroy(view);
  view = {};
  visible = false;
  closing_ = false;
  // The callback is moved out and run last, after the state is cleared, so it may show a new popup
  // without this cleanup wiping that popup's state.
  auto closed = std::move(closed_);
  closed_ = {};
  if (closed) closed();
}

// A pending closed callback is discarded, not run. The stored keys and the settings stay, so the
// next run counts on from the stored launch number.
void RateGamePopup::Reset() {
  if (view && engine::Runtime::Exists()) engine::Destroy(view);
  view = {};
  visible = false;
  closing_ = false;
  closed_ = {};
  timesShown = 0;
  timesForced = 0;
  starsChosen = 0;
  shown.Clear();
  launch_ = 0;
  shownLaunch_ = 0;
}

// [SECTION] The drawn popup

namespace {
using engine::Color;
using engine::Object;
using engine::Vec2;
namespace ui = engine::ui;

const Color kPanel(0.118f, 0.153f, 0.2f, 0.97f);
const Color kPanelLight(0.169f, 0.216f, 0.275f, 1.0f);
const Color kAccent(0.878f, 0.647f, 0.149f, 1.0f);
const Color kGreen(0.243f, 0.478f, 0.18f, 1.0f);
const Color kRed(0.549f, 0.165f, 0.133f, 1.0f);
const Color kStarOff(0.35f, 0.38f, 0.42f, 1.0f);

Object& Widget(const std::string& name, Object* parent, Vec2 anchor, Vec2 pos, Vec2 size) {
  auto& o = engine::CreateObject(name, parent);
  o.AddComponent<ui::RectTransform>().Place(anchor, pos, size);
  return o;
}

ui::Text& Label(const std::string& name, Object& parent, const std::string& text, Vec2 pos, Vec2 size,
                float fontSize, Color color, bool bold) {
  auto& o = Widget(name, &parent, {0.5f, 0.5f}, pos, size);
  auto& t = o.AddComponent<ui::Text>();
  t.text = text;
  t.fontSize = fontSize;
  t.color = color;
  t.bold = bold;
  return t;
}

ui::Button& Button(const std::string& name, Object& parent, const std::string& text, Vec2 pos, Vec2 size,
                   Color color, std::function<void()> onClick, const std::string& sprite = "") {
  auto& o = Widget(name, &parent, {0.5f, 0.5f}, pos, size);
  auto& img = o.AddComponent<ui::Image>();
  img.color = color;
  img.cornerRadius = 14.0f;
  img.sprite = sprite;
  auto& b = o.AddComponent<ui::Button>();
  // Stars pass no handler and no text: their clicks are subscribed later in BuildView, and they
  // get no label child.
  if (onClick) b.onClick.Subscribe(std::move(onClick));
  if (!text.empty()) {
    auto& l = engine::CreateObject("Label", &o);
    l.AddComponent<ui::RectTransform>().Stretch();
    auto& t = l.AddComponent<ui::Text>();
    t.text = text;
    t.fontSize = 26.0f;
    t.bold = true;
  }
  return b;
}
}  // namespace

void RateGamePopup::BuildView() {
  auto& root = engine::CreateObject("RateGamePopup");
  root.AddComponent<ui::RectTransform>().Stretch();
  root.AddComponent<ui::Canvas>().sortOrder = 900;
  engine::KeepAcrossScenes(root);  // over whatever scene comes next, until answered
  auto& dim = engine::CreateObject("Backdrop", &root);
  dim.AddComponent<ui::RectTransform>().Stretch();
  dim.AddComponent<ui::Image>().color = Color(0, 0, 0, 0.6f);

  auto& window = Widget("Window", &root, {0.5f, 0.5f}, {0, 0}, {640, 400});
  auto& back = window.AddComponent<ui::Image>();
  back.color = kPanel;
  back.cornerRadius = 22.0f;
  auto& anim = window.AddComponent<ui::Animator>();
  anim.states["RatePopupIn"] = {0.3f, false};
  // Close plays this state by name and the handler below compares the same name; if they differ,
  // Finish is not reached.
  anim.states["RatePopupOut"] = {0.25f, false};
  anim.Play("RatePopupIn");
  anim.onAnimationEnd.Subscribe([this](const std::string& state) {
    if (state == "RatePopupOut" && closing_) Finish();
  });

  Label("Title", window, settings.title, {0, 140}, {560, 56}, 36.0f, kAccent, true);
  auto& message = Label("Message", window, settings.message, {0, 60}, {560, 90}, 24.0f, Color(0.95f), false);
  message.align = ui::TextAlign::Center;
  Button("CloseButton", window, "X", {290, 170}, {52, 52}, kRed, [this] { Choose(Answer::Close); });

  if (shownType == PopupType::YesNo) {
    Button("YesButton", window, "RATE NOW", {0, -40}, {320, 70}, kGreen, [this] { Choose(Answer::Yes); });
    Button("NoButton", window, "NO, THANKS", {-130, -135}, {230, 60}, kPanelLight,
           [this] { Choose(Answer::No); });
    Button("LaterButton", window, "LATER", {130, -135}, {230, 60}, kPanelLight,
           [this] { Choose(Answer::Later); });
  } else {
    std::vector<engine::Ref<ui::Image>> stars;
    for (int i = 1; i <= 5; ++i) {
      // Offsets run -180, -90, 0, 90, 180; at 76 wide, neighbours are 14 apart.
      auto& b = Button("Star" + std::to_string(i), window, "", {(i - 3) * 90.0f, -30}, {76, 76}, kStarOff, {},
                       "icon_star");
      stars.push_back(engine::Ref<ui::Image>(*b.object().GetComponent<ui::Image>()));
    }
    // A second loop, because each handler copies the whole list of images; subscribed in the first
    // loop, Star1 would hold only itself.
    for (int i = 1; i <= 5; ++i) {
      auto& b = *window.Find("Star" + std::to_string(i))->GetComponent<ui::Button>();
      b.onClick.Subscribe([this, i, stars] {
        if (closing_) return;
        starsChosen = i;
        // Pressing star 3 lights indexes 0 to 2 and dims 3 and 4, so a lower star also takes a
        // higher choice back.
        for (int j = 0; j < 5; ++j)
          if (stars[static_cast<size_t>(j)])
            stars[static_cast<size_t>(j)]->color = j < i ? kAccent : kStarOff;
      });
    }
    Button("SendButton", window, "SEND", {0, -135}, {260, 64}, kGreen,
           [this] { Choose(Answer::Send, starsChosen); });
  }
  // Close, Finish and Reset reach the drawn popup only through this reference.
  view = root;
}

}  // namespace rate
