/*
 * Plays a text script against the running game, one command per line, and reports failures both as
 * JSON lines and as readable text. ParseScript checks the whole script first, so a mistyped
 * command stops it before a scene loads and Runner can convert arguments without checking them
 * again. RunScript then opens a Session, which sets up the data folder, the process-wide services
 * and a manual wall clock, launches a Runtime on scene 0 and hands the commands to Runner in
 * order. Simulated time moves only in Runner::Step, one frame at a time. The Session has to
 * outlive the Runtime, because its destructor takes the services down.
 */
#include "scenes/script_runner.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <thread>

#include "platform/ads/sandbox.h"
#include "platform/engine/app.h"
#include "platform/engine/dispatcher.h"
#include "platform/engine/http.h"
#include "platform/engine/log.h"
#include "platform/engine/random.h"
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "platform/engine/store/default_store.h"
#include "platform/engine/ui/ui.h"
#include "platform/engine/wall_clock.h"
#include "platform/kit/kit.h"
#include "platform/remote/analytics.h"
#include "platform/remote/remote_config.h"
#include "platform/share/share.h"
#include "scenes/bootstrap.h"
#include "scenes/scenes.h"

namespace scenes {
namespace fs = std::filesystem;
using nlohmann::json;

// [SECTION] Parsing

namespace {

// Splits a line into words; "quoted words" may hold spaces, \" and \\.
bool Tokenize(std::string_view line, std::vector<std::string>& words, std::string& why) {
  // The words are appended to `words`, and `why` is set only on failure. For example, press
  // "Menu/Play Button" gives two words, press and Menu/Play Button. A quote that is not the first
  // character of a word is an ordinary character.
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string word;
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i];
        if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
          word += line[i + 1];
          i += 2;
          continue;
        }
        if (c == '"') {
          closed = true;
          ++i;
          break;
        }
        word += c;
        ++i;
      }
      if (!closed) {
        why = "unterminated quoted text";
        return false;
      }
      // Without this check "a"b would quietly become two words.
      if (i < line.size() && line[i] != ' ' && line[i] != '\t') {
        why = "a quoted text must be followed by a space";
        return false;
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
    }
    // An empty quoted text "" is pushed as an empty word, so a command can expect or store an
    // empty string.
    words.push_back(std::move(word));
  }
  return true;
}

// Accepts the text only if strtod uses all of it, so "5s" is refused. The isfinite test turns away
// inf, nan and values that overflow, such as 1e999. `v` may be overwritten even when the result is
// false.
bool ParseDouble(const std::string& s, double& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size() && std::isfinite(v);
}

bool ParseInt64(const std::string& s, long long& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  // strtoll clamps a number that is too large and tells so only through errno, which it never
  // clears itself. It has to be zeroed here, or an older error would make a good number fail.
  errno = 0;
  v = std::strtoll(s.c_str(), &end, 10);
  return errno == 0 && end == s.c_str() + s.size();
}

// A day of game time: a script that waits longer is a mistake, not a test.
constexpr double kMaxScriptSeconds = 86400.0;
// The same day counted at 60 frames a second: 5,184,000 frames.
constexpr long long kMaxScriptFrames = 86400LL * 60;

// One command of the script language. The argument counts leave out the verb itself, and `usage`
// is quoted in the message when the count is wrong.
struct Verb {
  const char* name;
  size_t minArgs, maxArgs;
  const char* usage;
};
// CheckArgs accepts only the verbs in this table. Each one also needs a branch in Runner::Run,
// except relaunch, which RunScript handles itself because it replaces the runtime. Argument rules
// beyond the count belong in CheckArgs.
constexpr Verb kVerbs[] = {
    {"wait", 1, 1, "wait SECONDS"},
    {"frames", 1, 1, "frames N"},
    {"wait-scene", 1, 2, "wait-scene NAME [MAX_SECONDS]"},
    {"press", 1, 1, "press PATH"},
    {"expect-text", 2, 2, "expect-text PATH \"TEXT\""},
    {"expect-active", 2, 2, "expect-active PATH true|false"},
    {"expect-scene", 1, 1, "expect-scene NAME"},
    {"store-set", 3, 3, "store-set KEY int|float|string VALUE"},
    {"expect-store", 2, 2, "expect-store KEY VALUE"},
    {"expect-event", 1, 1, "expect-event NAME"},
    {"expect-url", 1, 1, "expect-url TEXT"},
    {"expect-share", 1, 1, "expect-share TEXT"},
    {"kill-enemies", 0, 0, "kill-enemies"},
    {"screenshot", 1, 1, "screenshot FILE"},
    {"clock", 1, 1, "clock +SECONDS|-SECONDS|+DAYSd|-DAYSd"},
    {"relaunch", 0, 0, "relaunch"},
    {"ads", 2, 4,
     "ads NETWORK FORMAT fill|nofill|error, ads NETWORK FORMAT show normal|twice|skipped|unknown|fail, or "
     "ads NETWORK init-fail"},
    {"consent", 1, 1, "consent ok|error|required-ask|required-accept|required-decline|form-error"},
    {"expect-ad", 1, 2, "expect-ad NETWORK FORMAT, or expect-ad none"},
    {"watch-ad", 0, 0, "watch-ad"},
    {"skip-ad", 0, 0, "skip-ad"},
    {"close-ad", 0, 0, "close-ad"},
};

// "+90", "-30.5", "+2d", "-1d": a signed move of the wall clock, in seconds.
bool ParseClockMove(const std::string& s, double& seconds) {
  // The sign is required, so a bare "90" is refused instead of being taken for a time to set.
  // "-2d" becomes the number 2 with a scale of 86400, which gives -172800 seconds.
  if (s.size() < 2 || (s[0] != '+' && s[0] != '-')) return false;
  std::string number = s.substr(1);
  double scale = 1.0;
  if (number.back() == 'd') {
    number.pop_back();
    scale = 86400.0;
  }
  // strtod takes a sign of its own, so without the test for a second one "+-5" would pass and move
  // the clock back. "+d" is refused because nothing is left once the d is removed.
  if (number.empty() || number[0] == '+' || number[0] == '-' || !ParseDouble(number, seconds)) return false;
  seconds *= s[0] == '-' ? -scale : scale;
  return std::fabs(seconds) <= 1.0e11;  // a few thousand years at most
}

// Finds the verb, checks the number of arguments, then checks their values. The order matters: the
// tests below index `args` directly and rely on the count being within the verb's limits. `why`
// gets the reason when the result is false.
bool CheckArgs(const ScriptCommand& c, std::string& why) {
  const Verb* verb = nullptr;
  for (auto& v : kVerbs)
    if (c.verb == v.name) verb = &v;
  if (!verb) {
    why = "unknown command \"" + c.verb + "\"";
    return false;
  }
  if (c.args.size() < verb->minArgs || c.args.size() > verb->maxArgs) {
    why = "wrong number of arguments; usage: " + std::string(verb->usage);
    return false;
  }
  double d = 0;
  long long n = 0;
  if (c.verb == "wait" && (!ParseDouble(c.args[0], d) || d < 0 || d > kMaxScriptSeconds)) {
    why = "SECONDS must be a number of seconds, 0 or more (at most 86400)";
    return false;
  }
  if (c.verb == "wait-scene" && c.args.size() == 2 &&
      (!ParseDouble(c.args[1], d) || d <= 0 || d > kMaxScriptSeconds)) {
    why = "MAX_SECONDS must be a number of seconds above 0 (at most 86400)";
    return false;
  }
  if (c.verb == "frames" && (!ParseInt64(c.args[0], n) || n < 0 || n > kMaxScriptFrames)) {
    why = "N must be a whole number of frames, 0 or more (at most " + std::to_string(kMaxScriptFrames) + ")";
    return false;
  }
  if (c.verb == "clock" && !ParseClockMove(c.args[0], d)) {
    why = "the move must be signed seconds or days: +90, -30, +2d, -1d";
    return false;
  }
  if (c.verb == "ads") {
    namespace sb = ads::sandbox;
    if (!sb::NetworkNamed(c.args[0])) {
      why = "NETWORK must be admob, applovin or unity";
      return false;
    }
    // With two arguments the second is not a format but the word init-fail, which applies to the
    // network as a whole.
    if (c.args.size() == 2 && c.args[1] != "init-fail") {
      why =
          "usage: ads NETWORK FORMAT fill|nofill|error, ads NETWORK FORMAT show "
          "normal|twice|skipped|unknown|fail, or ads NETWORK init-fail";
      return false;
    }
    if (c.args.size() >= 3 && !sb::FormatNamed(c.args[1])) {
      why = "FORMAT must be interstitial, rewarded or banner";
      return false;
    }
    if (c.args.size() == 3 && !sb::OutcomeNamed(c.args[2])) {
      why = "the outcome must be fill, nofill or error";
      return false;
    }
    if (c.args.size() == 4) {
      // `end` is empty both when the third word is not show and when the ending is unknown, so one
      // message covers both mistakes. The format and network looked up below were already found
      // valid above, which is why their results are dereferenced without a test.
      auto end = c.args[2] == "show" ? sb::ShowEndNamed(c.args[3]) : std::nullopt;
      if (!end) {
        why = "usage: ads NETWORK FORMAT show normal|twice|skipped|unknown|fail";
        return false;
      }
      if (*sb::FormatNamed(c.args[1]) == sb::Format::Banner) {
        why = "a banner has no show to end: FORMAT must be interstitial or rewarded";
        return false;
      }
      if (!sb::Raises(*sb::NetworkNamed(c.args[0]), *end)) {
        why = "only unity reports a show as skipped or unknown";
        return false;
      }
      if (*sb::NetworkNamed(c.args[0]) == sb::Network::AppLovin &&
          *sb::FormatNamed(c.args[1]) != sb::Format::Interstitial) {
        why = "applovin shows interstitials only";
        return false;
      }
    }
  }
  if (c.verb == "consent" && !ads::sandbox::ConsentNamed(c.args[0])) {
    why = "the consent step must be ok, error, required-ask, required-accept, required-decline or form-error";
    return false;
  }
  if (c.verb == "expect-ad") {
    // The word none is accepted only on its own; two arguments must be a known network and a known
    // format.
    bool none = c.args.size() == 1 && c.args[0] == "none";
    bool named =
        c.args.size() == 2 && ads::sandbox::NetworkNamed(c.args[0]) && ads::sandbox::FormatNamed(c.args[1]);
    if (!none && !named) {
      why =
          "usage: expect-ad NETWORK FORMAT (admob|applovin|unity, interstitial|rewarded), or expect-ad none";
      return false;
    }
  }
  if (c.verb == "expect-active" && c.args[1] != "true" && c.args[1] != "false") {
    why = "the second argument must be true or false";
    return false;
  }
  if (c.verb == "store-set") {
    const std::string& type = c.args[1];
    if (type == "int") {
      // The parse is 64-bit, so the range is tested here, before Run narrows the value to int32_t.
      // 2147483647 passes and 2147483648 is refused.
      if (!ParseInt64(c.args[2], n) || n < INT32_MIN || n > INT32_MAX) {
        why = "VALUE must be a 32-bit whole number";
        return false;
      }
    } else if (type == "float") {
      // The store keeps 32-bit floats: 1e39 would become infinity.
      if (!ParseDouble(c.args[2], d) || std::fabs(d) > std::numeric_limits<float>::max()) {
        why = "VALUE must be a finite 32-bit float";
        return false;
      }
    } else if (type != "string") {
      why = "TYPE must be int, float or string";
      return false;
    }
  }
  return true;
}

}  // namespace

// Stops at the first bad line with an error of the form file:line: reason: command. `out` then
// still holds the commands before that line, so a caller must look at the result before using it.
bool ParseScript(std::string_view source, const std::string& fileName, std::vector<ScriptCommand>& out,
                 std::string& error) {
  out.clear();
  int lineNo = 0;
  size_t pos = 0;
  // The test is <= so that a last line without a line break is still read. When no more breaks are
  // found, `pos` is set one past the size, which ends the loop. An empty source counts as one
  // blank line and gives no commands.
  while (pos <= source.size()) {
    size_t nl = source.find('\n', pos);
    std::string_view line =
        source.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? source.size() + 1 : nl + 1;
    ++lineNo;
    // Files with Windows line endings would otherwise carry a \r into the last word of each line.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t first = line.find_first_not_of(" \t");
    // A # starts a comment only as the first character after the indentation. Later in a line it
    // is part of a word.
    if (first == std::string_view::npos || line[first] == '#') continue;
    ScriptCommand c;
    c.line = lineNo;
    c.text = std::string(line.substr(first));
    std::vector<std::string> words;
    std::string why;
    if (!Tokenize(line, words, why) || words.empty()) {
      error = fileName + ":" + std::to_string(lineNo) + ": " + (why.empty() ? "empty command" : why) + ": " +
              c.text;
      return false;
    }
    c.verb = words[0];
    c.args.assign(words.begin() + 1, words.end());
    if (!CheckArgs(c, why)) {
      error = fileName + ":" + std::to_string(lineNo) + ": " + why + ": " + c.text;
      return false;
    }
    out.push_back(std::move(c));
  }
  return true;
}

// [SECTION] Running

namespace {

// Gives a stored value as text whatever its type, so expect-store can compare without naming one:
// an int 5, a float 5 and the string "5" all read as 5. The type is not known from the key, so the
// entry is looked up in the full list and its variant examined.
std::string StoredText(const std::string& key) {
  auto& store = engine::CurrentStore();
  if (!store.HasKey(key)) return "<absent>";
  for (auto& [k, v] : store.All()) {
    if (k != key) continue;
    if (auto* i = std::get_if<int32_t>(&v)) return std::to_string(*i);
    if (auto* f = std::get_if<float>(&v)) {
      // Stream output uses six significant digits and drops trailing zeros, so a float 0.5 has to
      // be expected as 0.5, not 0.50, and 1234567 reads as 1.23457e+06.
      std::ostringstream s;
      s << *f;
      return s.str();
    }
    return std::get<std::string>(v);
  }
  return "<absent>";
}

// Puts the process-wide state a real launch starts with back in place, and restores
// what it changed when the run ends (tests run many scripts in one process).
class Session {
 public:
  explicit Session(const ScriptOptions& o) {
    logWasOn_ = engine::Log::Enabled();
    dataDir_ = o.dataDir;
    if (dataDir_.empty()) {
      // mkdtemp replaces the six X characters in place, so `templ` holds the real folder name
      // afterwards. Only a folder made here is removed at the end; one given in the options is
      // kept.
      std::string templ = (fs::temp_directory_path() / "tarvion-script-XXXXXX").string();
      if (!mkdtemp(templ.data())) throw std::runtime_error("cannot create a temporary data folder");
      dataDir_ = templ;
      removeDir_ = true;
    }
    // The data folder has to be set before StartServices, which opens the settings store there.
    engine::Application::SetDataDir(dataDir_);
    engine::Application::SetThrowAwayData(removeDir_);
    engine::Application::SetLaunchUrls(false);
    engine::Random::InitState(o.seed);
    // The wall clock starts at the real date and time and then passes with the frames,
    // so "wait 45" is 45 s of wall time too however fast the frames run.
    double now = engine::WallClock::Now();
    engine::WallClock::Reset();
    engine::WallClock::SetManual(now, engine::WallClock::ZoneOffsetAt(now));
    try {
      StartServices();
    } catch (...) {
      // The destructor does not run for a session that never started.
      engine::WallClock::Reset();
      engine::SetCurrentStore(engine::MakeMemoryStore());
      engine::Application::SetDataDir("");
      engine::Application::SetThrowAwayData(false);
      std::error_code ec;
      if (removeDir_) fs::remove_all(dataDir_, ec);
      throw;
    }
  }
  // Process-wide services start over as in a fresh launch, in the run's data folder.
  // A relaunch keeps the data folder and the wall clock, and ends what the last
  // launch left running.
  void StartServices() {
    // The log setting is applied again after the reset, so the run logs just as the caller had it.
    ResetProcessState();
    engine::Log::SetEnabled(logWasOn_);
    // A run in a folder whose store cannot be saved would check made-up values.
    if (engine::StoreHealth h = engine::OpenDefaultStore().Health(); !h.saved())
      throw std::runtime_error("the settings store in " + dataDir_ + " cannot be saved: " + h.problem);
  }
  ~Session() {
    // A run that ends does not wait for a transfer a silent server keeps open.
    engine::Http::AbortTransfers();
    // Background jobs must be finished before the store is replaced and the folder removed below,
    // or they could still be using them.
    engine::Workers::WaitIdle();
    engine::WallClock::Reset();
    engine::Log::SetEnabled(logWasOn_);
    remote::Analytics::Close();
    remote::RemoteConfig::ResetDefaultInstance();
    engine::SetCurrentStore(engine::MakeMemoryStore());
    engine::Application::SetThrowAwayData(false);
    if (removeDir_) {
      // The error_code form reports a failed removal in `ec` instead of throwing, since an
      // exception leaving a destructor ends the process.
      std::error_code ec;
      fs::remove_all(dataDir_, ec);
    }
  }

 private:
  bool logWasOn_ = true;
  bool removeDir_ = false;
  std::string dataDir_;
};

// Carries out the commands on whichever runtime it is given. The runtime is passed to each call
// instead of being kept, because a relaunch replaces it while the simulated time goes on counting
// here.
class Runner {
 public:
  Runner(const ScriptOptions& o, std::ostream& out, std::ostream& err) : o_(o), out_(out), err_(err) {}

  void Frames(engine::Runtime& rt, long long n) {
    for (long long i = 0; i < n && !rt.quitRequested(); ++i) Step(rt);
  }
  void Seconds(engine::Runtime& rt, double s) {
    // Steps whole frames until the target is reached, so the wait can run over by part of a frame:
    // 1.2 s at 0.5 s a frame takes three frames and ends at 1.5. The slack of 1e-9 absorbs
    // rounding: ten steps of 0.1 add up to just under 1.0 and would otherwise cost an eleventh
    // frame.
    double target = simulated_ + s;
    while (simulated_ < target - 1e-9 && !rt.quitRequested()) Step(rt);
  }
  double simulated() const { return simulated_; }

  // Runs one command; returns false (after reporting) when it failed.
  bool Run(engine::Runtime& rt, const ScriptCommand& c) {
    // The arguments passed CheckArgs when the script was parsed, so the conversions below do not
    // test for errors.
    const auto& a = c.args;
    if (c.verb == "wait") {
      Seconds(rt, std::strtod(a[0].c_str(), nullptr));
      return true;
    }
    if (c.verb == "frames") {
      Frames(rt, std::strtoll(a[0].c_str(), nullptr, 10));
      return true;
    }
    if (c.verb == "wait-scene") {
      // Without a second argument the limit is 30 s of simulated time.
      double max = a.size() > 1 ? std::strtod(a[1].c_str(), nullptr) : 30.0;
      double until = simulated_ + max;
      while (rt.GetActiveScene().name != a[0] && simulated_ < until - 1e-9 && !rt.quitRequested()) Step(rt);
      if (rt.GetActiveScene().name == a[0]) {
        // The switch happens at the end of a frame; the scene's first frame (its
        // Starts) makes it what the player sees.
        Step(rt);
        return true;
      }
      return Fail(c, "scene " + a[0] + " within " + a[a.size() > 1 ? 1 : 0] + " s", rt.GetActiveScene().name);
    }
    if (c.verb == "press") {
      // The obstacles are tested one at a time so that the failure names the first one met. No
      // frame is stepped here, so a script needs a wait or frames command before checking what
      // later frames do with the press.
      engine::Object* o = rt.FindByPath(a[0]);
      if (!o) return Fail(c, "a button at " + a[0], "no object");
      auto* b = o->GetComponent<engine::ui::Button>();
      if (!b) return Fail(c, "a button at " + a[0], "an object with no button");
      if (!o->activeInTree()) return Fail(c, "an active button", "the button is inactive");
      if (!b->interactable) return Fail(c, "an interactable button", "the button is not interactable");
      if (!b->Press()) return Fail(c, "a button that takes the press", "the press was refused");
      return true;
    }
    if (c.verb == "expect-text") {
      engine::Object* o = rt.FindByPath(a[0]);
      if (!o) return Fail(c, "\"" + a[1] + "\"", "no object at " + a[0]);
      auto* t = o->GetComponent<engine::ui::Text>();
      // A path may name the object that holds the text or one above it. The path of a button built
      // with MakeButton therefore finds the text of its Label child.
      if (!t) t = o->GetComponentInChildren<engine::ui::Text>(true);
      if (!t) return Fail(c, "\"" + a[1] + "\"", "an object with no text");
      if (t->text == a[1]) return true;
      return Fail(c, "\"" + a[1] + "\"", "\"" + t->text + "\"");
    }
    if (c.verb == "expect-active") {
      engine::Object* o = rt.FindByPath(a[0]);
      if (!o) return Fail(c, a[1], "no object at " + a[0]);
      bool want = a[1] == "true";
      bool got = o->activeInTree();
      if (want == got) return true;
      // The active state includes the parents, so an object whose own flag is on can still count
      // as inactive. The message tells the two cases apart.
      return Fail(c, a[1], got ? "true" : (o->activeFlag() ? "false (a parent is inactive)" : "false"));
    }
    if (c.verb == "expect-scene") {
      if (rt.GetActiveScene().name == a[0]) return true;
      return Fail(c, a[0], rt.GetActiveScene().name);
    }
    if (c.verb == "store-set") {
      auto& store = engine::CurrentStore();
      bool ok = a[1] == "int"
                    ? store.SetInt(a[0], static_cast<int32_t>(std::strtoll(a[2].c_str(), nullptr, 10)))
                : a[1] == "float" ? store.SetFloat(a[0], std::strtof(a[2].c_str(), nullptr))
                                  : store.SetString(a[0], a[2]);
      if (!ok) return Fail(c, "the value stored", "the store refused the write");
      return true;
    }
    if (c.verb == "expect-store") {
      std::string got = StoredText(a[0]);
      if (got == a[1]) return true;
      return Fail(c, a[1], got);
    }
    if (c.verb == "expect-event") {
      auto events = remote::Analytics::SessionEvents();
      // The event may have come at any point in the session's list; neither its position nor how
      // often it occurs is checked. On failure the whole list is shown, separated by commas.
      for (auto& e : events)
        if (e == a[0]) return true;
      std::string found = events.empty() ? "no event" : "";
      for (size_t i = 0; i < events.size(); ++i) found += (i ? ", " : "") + events[i];
      return Fail(c, "the event " + a[0], found);
    }
    if (c.verb == "expect-url") {
      // The last URL this run opened (or refused to open: the refusal is then the failure).
      const auto& urls = engine::Application::openedUrls();
      // The list belongs to the process, so URLs counted before this runner was made must not
      // satisfy the check.
      if (urls.size() <= urlsBefore_) return Fail(c, a[0], "no URL opened");
      if (urls.back() == a[0]) return true;
      return Fail(c, a[0], urls.back());
    }
    if (c.verb == "expect-share") {
      // "\n" in TEXT stands for a line break, since a script line cannot hold one.
      std::string want;
      for (size_t i = 0; i < a[0].size(); ++i) {
        // The backslash and the n are both consumed: Score\n10 becomes two lines, Score and 10.
        if (a[0][i] == '\\' && i + 1 < a[0].size() && a[0][i + 1] == 'n') {
          want += '\n';
          ++i;
        } else {
          want += a[0][i];
        }
      }
      if (share::SharedCount() == 0) return Fail(c, Escaped(want), "nothing shared");
      if (share::LastShared() == want) return true;
      return Fail(c, Escaped(want), Escaped(share::LastShared()));
    }
    if (c.verb == "kill-enemies") {
      // Enemies already dead are skipped and not counted, so a second kill-enemies with no new
      // enemy fails. The damage is the enemy's own hit points plus a million, well above what it
      // has left.
      int killed = 0;
      for (auto* e : rt.FindComponents<kit::EnemyDamage>()) {
        if (e->dead) continue;
        e->ApplyDamage(e->hitPoints + 1.0e6f, e->transform().position());
        ++killed;
      }
      if (killed == 0) return Fail(c, "at least one live enemy", "none");
      return true;
    }
    if (c.verb == "clock") {
      double seconds = 0;
      // Moves the wall clock only. The simulated time stays as it was and no frame is run, so the
      // game meets the new date in the next frame.
      ParseClockMove(a[0], seconds);
      engine::WallClock::Move(seconds);
      return true;
    }
    if (c.verb == "ads" || c.verb == "consent" || c.verb == "expect-ad" || c.verb == "watch-ad" ||
        c.verb == "skip-ad" || c.verb == "close-ad")
      return RunAds(rt, c);
    if (c.verb == "screenshot") {
      // This reason stands when the run was given no screenshot callback; a callback receives
      // `why` to put its own reason there.
      std::string why = "this run has no offscreen GL";
      if (o_.screenshot && o_.screenshot(a[0], why)) return true;
      return Fail(c, "a picture written to " + a[0], why);
    }
    return Fail(c, "a known command", c.verb);
  }

 private:
  static std::string Describe(const std::optional<ads::sandbox::Showing>& s) {
    if (!s) return "none";
    return std::string(ads::sandbox::Name(s->network)) + " " + ads::sandbox::Name(s->format) + " (" +
           s->unit + ")";
  }

  bool RunAds(engine::Runtime& rt, const ScriptCommand& c) {
    namespace sb = ads::sandbox;
    // Handles the commands that go through the ad sandbox. ads and consent only script it and need
    // no ad on the screen, expect-ad compares, and the remaining three act on the ad being shown.
    auto& box = sb::Sandbox::Get();
    const auto& a = c.args;
    if (c.verb == "ads") {
      // CheckArgs has matched these names already, so each lookup gives a value. The number of
      // arguments picks the form: two for a failed start, three for a load outcome, four for the
      // end of a show, where a[2] is the word show and a[3] the ending.
      auto n = *sb::NetworkNamed(a[0]);
      if (a.size() == 2)
        box.ScriptInitFail(n);
      else if (a.size() == 3)
        box.Script(n, *sb::FormatNamed(a[1]), *sb::OutcomeNamed(a[2]));
      else
        box.ScriptShow(n, *sb::FormatNamed(a[1]), *sb::ShowEndNamed(a[3]));
      return true;
    }
    if (c.verb == "consent") {
      box.ScriptConsent(*sb::ConsentNamed(a[0]));
      return true;
    }
    if (c.verb == "expect-ad") {
      const auto& s = box.showing();
      std::string want = a.size() == 1 ? "none" : a[0] + " " + a[1];
      // Only the network and format are compared. The ad unit appears just in the failure text,
      // through Describe.
      std::string got = s ? std::string(sb::Name(s->network)) + " " + sb::Name(s->format) : "none";
      if (want == got) return true;
      return Fail(c, want, Describe(s));
    }
    // The verbs left are watch-ad, skip-ad and close-ad, and they all need an ad on the screen.
    if (!box.showing()) return Fail(c, "a full-screen ad on the screen", "none");
    // The wait is limited to the ad's length plus 5 s of simulated time, so a 30 s ad is given up
    // after 35 s. The showing is read again on each pass, since it may be gone after a frame.
    if (c.verb == "watch-ad") {
      // Plays the ad to its end, then closes it as the player would.
      double until = simulated_ + box.showing()->length + 5.0;
      while (box.showing() && !box.showing()->ended && simulated_ < until && !rt.quitRequested()) Step(rt);
      if (!box.Close()) return Fail(c, "an ad that ends and closes", Describe(box.showing()));
      return true;
    }
    if (c.verb == "skip-ad") {
      // Described before the call, so a failure tells which ad was up when the skip was tried.
      std::string what = Describe(box.showing());
      if (!box.Skip()) return Fail(c, "a rewarded video before its end", what);
      return true;
    }
    std::string what = Describe(box.showing());
    if (!box.Close()) return Fail(c, "an ad whose close control is up", what + ", still counting down");
    return true;
  }

  void Step(engine::Runtime& rt) {
    // The wall clock moves before the frame, so code running in the frame reads the time that
    // frame ends at.
    engine::WallClock::Advance(o_.frameStep);
    rt.Frame(o_.frameStep);
    simulated_ += o_.frameStep;
    if (o_.paced) {
      // Sleeps until a moment counted from the runner's start, not for one frame's length. Time
      // lost in a slow frame is made up in the next ones instead of adding up over the run.
      std::this_thread::sleep_until(start_ + std::chrono::duration<double>(simulated_));
    } else {
      // With the clock running as fast as the CPU allows, background work (the remote
      // fetch, downloads, uploads, the ad networks' callbacks) would finish seconds of
      // game time late, so the clock waits for them to finish in the frame they started
      // in, and an answering server gives the same order of events every run. A transfer
      // gets kBackgroundSlice of wall time for that; one still running after it (a server
      // that does not answer) is no longer waited for: the clock goes on, and the game's
      // own time-outs and fallbacks (the start-up's 6 s) come at their game time.
      engine::Workers::WaitForRecent(kBackgroundSlice);
    }
  }
  // Wall seconds a transfer may hold the clock.
  static constexpr double kBackgroundSlice = 1.0;

  // Line breaks shown as \n, so a failure stays on one line.
  static std::string Escaped(const std::string& text) {
    std::string out;
    for (char ch : text) out += ch == '\n' ? std::string("\\n") : std::string(1, ch);
    return out;
  }

  // Writes one JSON line to `out` for tools and a few readable lines to `err`. The result is false
  // in every case, so a command can report and fail in a single return statement.
  bool Fail(const ScriptCommand& c, const std::string& expected, const std::string& found) {
    json j = {{"event", "fail"},   {"file", o_.fileName},  {"line", c.line},
              {"command", c.text}, {"expected", expected}, {"found", found}};
    out_ << j.dump() << "\n";
    err_ << o_.fileName << ":" << c.line << ": " << c.text << "\n    expected: " << expected
         << "\n    found:    " << found << "\n";
    return false;
  }

  // Held by reference, so the options and both streams must outlive the runner.
  const ScriptOptions& o_;
  std::ostream& out_;
  std::ostream& err_;
  double simulated_ = 0.0;
  // The number of URLs already opened in this process when the runner is made; expect-url counts
  // from here.
  size_t urlsBefore_ = engine::Application::openedUrls().size();
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace

// The exit code is 0 when every command run has passed, 1 when at least one failed, and 2 when the
// script does not parse or an exception stops the run.
ScriptResult RunScript(std::string_view source, const ScriptOptions& options, std::ostream& out,
                       std::ostream& err) {
  ScriptResult result;
  std::vector<ScriptCommand> commands;
  std::string error;
  if (!ParseScript(source, options.fileName, commands, error)) {
    err << error << "\n";
    result.exitCode = 2;
    return result;
  }
  try {
    // Declared before the runtime so that it is destroyed after it: the game's objects go while
    // their services and data folder are still there.
    Session session(options);
    // The order counts: scenes and asset types are registered first, then the caller's hook runs,
    // and only then is scene 0, the start-up scene, loaded.
    auto launch = [&] {
      auto rt = std::make_unique<engine::Runtime>();
      RegisterAll(*rt);
      if (options.onRuntimeReady) options.onRuntimeReady();
      rt->LoadScene(0);
      return rt;
    };
    std::unique_ptr<engine::Runtime> rt = launch();
    Runner runner(options, out, err);
    for (auto& c : commands) {
      ++result.commands;
      if (c.verb == "relaunch") {
        // The app ends and starts again on the same data folder and wall clock.
        rt.reset();
        // The old runtime is already destroyed at this point, so its objects end with the services
        // they were using. The runner stays, and with it the simulated time so far.
        session.StartServices();
        rt = launch();
        continue;
      }
      // A failed command is counted and the script goes on, so one run can report several
      // failures. If the game asks to quit, the remaining commands are neither run nor counted.
      if (!runner.Run(*rt, c)) ++result.failures;
      if (rt->quitRequested()) break;
    }
    // Read before the session ends, since its destructor closes the analytics.
    result.simSeconds = runner.simulated();
    result.finalScene = rt->GetActiveScene().name;
    result.events = remote::Analytics::SessionEvents();
  } catch (const std::exception& e) {
    // Also reached when the session itself cannot start, for example because its store cannot be
    // saved. No summary line is written in that case.
    err << options.fileName << ": the run stopped: " << e.what() << "\n";
    result.exitCode = 2;
    return result;
  }
  result.exitCode = result.failures ? 1 : 0;
  // The summary is the last line of output. Its time is rounded to milliseconds, so 1.23456 s is
  // written as 1.235.
  json summary = {
      {"event", "script"},           {"file", options.fileName},
      {"commands", result.commands}, {"failures", result.failures},
      {"scene", result.finalScene},  {"simSeconds", std::round(result.simSeconds * 1000.0) / 1000.0},
      {"events", result.events}};
  out << summary.dump() << "\n";
  return result;
}

}  // namespace scenes
