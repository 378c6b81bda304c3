// The music and sound players, the two settings switches, the click forwarder and the
// button shine, on the OpenAL null device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "common/music_controller.h"
#include "common/sound_controller.h"
#include "menus/btn_shine.h"
#include "menus/sound_helper.h"
#include "menus/toggle_music.h"
#include "menus/toggle_volume.h"
#include "platform/engine/audio/audio.h"
#include "platform/engine/backend/headless/headless.h"
#include "platform/engine/random.h"
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "platform/engine/ui/ui.h"
#include "support/fresh_process.h"

using namespace engine;

namespace {

// Tests hear nothing: the null device, unless the caller chose another.
[[maybe_unused]] const bool kNullDevice = [] { return ::setenv("ALSOFT_DRIVERS", "null", 0) == 0; }();

// Dividing by 255 maps a channel byte to 0..1: 0x26 is 38, or about 0.149. The tests compare these
// with the colours the switches parse for themselves.
const Color kGreen(0x26 / 255.0f, 0x3C / 255.0f, 0x16 / 255.0f, 1.0f);
const Color kRed(0x64 / 255.0f, 0.0f, 0.0f, 1.0f);

// A sine at 6000 of a possible 32767. A step of 0.07 rad per sample at 22050 Hz gives about 246
// Hz, and 3 seconds take 66150 samples.
std::shared_ptr<AudioClip> Tone(float seconds) {
  std::vector<int16_t> s(static_cast<size_t>(seconds * 22050));
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(6000 * std::sin(i * 0.07));
  return AudioClip::Create("tone", 1, 22050, std::move(s));
}

// Absent, 0 or 1 under a key.
enum class Stored { Absent, Zero, One };
void Put(const char* key, Stored s) {
  if (s == Stored::Absent) {
    // A real deletion is needed, because the previous case of the same loop has left a value under
    // the key.
    Settings::DeleteKey(key);
  } else {
    Settings::SetInt(key, s == Stored::One ? 1 : 0);
  }
}

class AudioSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Audio::Init());
    test::ResetProcessState();
    AudioListener::SetVolume(1.0f);  // the process's global volume, as at launch
  }
  // The listener volume is shared by the whole process, and a test can end with it at 0, as the
  // restart with sound off does.
  void TearDown() override { AudioListener::SetVolume(1.0f); }

  // The start-up scene's two players, as authored: their own sources and clips.
  void CreatePlayers() {
    auto& m = rt.CreateObject("MusicController");
    auto& ms = m.AddComponent<AudioSource>();
    ms.loop = true;
    auto& mc = m.AddComponent<MusicController>();
    // A controller has a source as soon as it is added, even if none was authored, so this
    // assignment makes sure the authored one is used.
    mc.audiosource = &ms;
    mc.MusicClips = {Tone(3.0f)};
    auto& s = rt.CreateObject("SoundController");
    auto& ss = s.AddComponent<AudioSource>();
    auto& sc = s.AddComponent<SoundController>();
    sc.audiosource = &ss;
    sc.SoundClips = {Tone(1.0f)};
  }
  // Dereferences the singleton, so CreatePlayers() has to come first. After a second pair has been
  // built it still names the first player.
  MusicController& music() { return *MusicController::Music; }
  SoundController& sound() { return *SoundController::Sound; }
  AudioSource& musicSource() { return *music().audiosource; }

  // A settings switch: a button with a label and an image.
  template <class T>
  T& MakeSwitch(const char* name) {
    auto& b = rt.CreateObject(name);
    b.SetActive(false);  // wired before it is first shown
    b.AddComponent<ui::Image>();
    b.AddComponent<ui::Button>();
    auto& label = rt.CreateObject("Text", &b).AddComponent<ui::Text>();
    auto& t = b.AddComponent<T>();
    // The two classes name their fields differently, so the branch must be chosen at compile time;
    // with an ordinary if, neither type would compile. Anything but ToggleMusic is treated as a
    // ToggleVolume.
    if constexpr (std::is_same_v<T, ToggleMusic>) {
      t.musicTxt = &label;
      t.MusicImg = b.GetComponent<ui::Image>();
    } else {
      t.SoundTxt = &label;
      t.SoundImg = b.GetComponent<ui::Image>();
    }
    // Comes last because a switch writes to its label and image when shown, and both pointers have
    // to be set by then.
    b.SetActive(true);
    return t;
  }

  void Frames(int n) {
    for (int i = 0; i < n; ++i) rt.Frame(1.0 / 60);
  }

  Runtime rt;
};

}  // namespace

// [SECTION] The two switches

TEST_F(AudioSettingsTest, MusicSwitchShowsAndFlipsTheStoredValueAndMutesOnlyTheMusic) {
  // The key stores "off", so an absent key and 0 both mean that music is on. From absent, the
  // switch shows ON, and one toggle stores 1, shows OFF and mutes the source.
  struct Case {
    Stored before;
    const char* shownLabel;
    Color shownTint;
    int32_t after;
    const char* label;
    Color tint;
    bool muted;
  } cases[] = {
      {Stored::Absent, "ON", kGreen, 1, "OFF", kRed, true},
      {Stored::Zero, "ON", kGreen, 1, "OFF", kRed, true},
      {Stored::One, "OFF", kRed, 0, "ON", kGreen, false},
  };
  CreatePlayers();
  Frames(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.before));
    // The store changes without the player being told, so the source keeps the mute state of the
    // previous case. In the second case the key is 0 while the source is still muted, and the
    // toggle has to go by the key.
    Put("isMusicOff", c.before);
    auto& sw = MakeSwitch<ToggleMusic>("MusicButton");
    auto& label = *sw.musicTxt;
    auto& image = *sw.MusicImg;
    Frames(1);  // Start: colours parsed, then the stored value shown
    EXPECT_EQ(label.text, c.shownLabel);
    EXPECT_EQ(image.color, c.shownTint);
    EXPECT_EQ(sw.myGreenColor, kGreen);
    EXPECT_EQ(sw.myRedColor, kRed);

    sw.toggleMusicCmd();
    // The default of -1 tells a key that was never written from a stored 0.
    EXPECT_EQ(Settings::GetInt("isMusicOff", -1), c.after);
    EXPECT_EQ(label.text, c.label);
    EXPECT_EQ(image.color, c.tint);
    EXPECT_EQ(musicSource().mute, c.muted);
    EXPECT_EQ(sound().audiosource->mute, false) << "the effects are not the music switch's";
    EXPECT_EQ(AudioListener::volume(), 1.0f);
    EXPECT_EQ(sound().clicks, 0) << "the switch plays no click";
    Destroy(&sw.object());
  }
}

TEST_F(AudioSettingsTest, SoundSwitchShowsAndFlipsTheStoredValueAndTheListenerVolume) {
  // Unlike the music switch, this one acts as soon as it is shown, so a volume is expected both
  // before and after the toggle. A stored 1 shows OFF at volume 0; toggling stores 0 and brings
  // the volume back to 1.
  struct Case {
    Stored before;
    const char* shownLabel;
    float shownVolume;
    int32_t after;
    const char* label;
    Color tint;
    float volume;
  } cases[] = {
      {Stored::Absent, "ON", 1.0f, 1, "OFF", kRed, 0.0f},
      {Stored::Zero, "ON", 1.0f, 1, "OFF", kRed, 0.0f},
      {Stored::One, "OFF", 0.0f, 0, "ON", kGreen, 1.0f},
  };
  CreatePlayers();
  Frames(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.before));
    Put("isVolumeOff", c.before);
    AudioListener::SetVolume(c.shownVolume == 0.0f ? 1.0f : 0.0f);  // opposite of what the switch will apply
    auto& sw = MakeSwitch<ToggleVolume>("SoundButton");
    Frames(1);
    EXPECT_EQ(sw.SoundTxt->text, c.shownLabel);
    EXPECT_EQ(AudioListener::volume(), c.shownVolume) << "showing the switch applies it";

    sw.toggleVolume();
    EXPECT_EQ(Settings::GetInt("isVolumeOff", -1), c.after);
    EXPECT_EQ(sw.SoundTxt->text, c.label);
    EXPECT_EQ(sw.SoundImg->color, c.tint);
    EXPECT_EQ(AudioListener::volume(), c.volume);
    Destroy(&sw.object());
  }
}

TEST_F(AudioSettingsTest, ReshowingASwitchRefreshesItFromTheStore) {
  CreatePlayers();
  auto& panel = rt.CreateObject("Settings");
  auto& sw = MakeSwitch<ToggleMusic>("MusicButton");
  // Put under the panel so that hiding the panel hides the switch, as closing a settings screen
  // would.
  sw.object().SetParent(&panel);
  Frames(1);
  EXPECT_EQ(sw.musicTxt->text, "ON");
  panel.SetActive(false);
  music().MusicOFF();  // e.g. the main menu's own music action
  panel.SetActive(true);
  // No frame has run since the panel came back, so the refresh is part of being shown and does not
  // wait for an update.
  EXPECT_EQ(sw.musicTxt->text, "OFF");
  EXPECT_EQ(sw.MusicImg->color, kRed);
}

// [SECTION] The two players

TEST_F(AudioSettingsTest, SoundOffSilencesClicksButTheMusicStaysAudible) {
  CreatePlayers();
  Frames(1);
  music().BG_menu();
  auto& sw = MakeSwitch<ToggleVolume>("SoundButton");
  Frames(1);
  sw.toggleVolume();
  ASSERT_EQ(AudioListener::volume(), 0.0f);

  sound().Click();
  EXPECT_EQ(sound().clicks, 1);
  // With sound off a click is still counted and still starts a voice; only its gain at the device
  // is 0.
  EXPECT_EQ(sound().audiosource->oneShotDeviceGains(), (std::vector<float>{0.0f}));
  // The music opts out of the listener volume. That is why its gain stays at 1 while the same
  // setting brings the click to 0.
  EXPECT_TRUE(musicSource().ignoreListenerVolume);
  EXPECT_EQ(musicSource().deviceGain(), 1.0f);

  sw.toggleVolume();  // back on: the click still sounding becomes audible too
  EXPECT_EQ(sound().audiosource->oneShotDeviceGains(), (std::vector<float>{1.0f}));
}

TEST_F(AudioSettingsTest, ClicksOverlapAndTheHelperForwardsThem) {
  CreatePlayers();
  auto& helper = rt.CreateObject("Button").AddComponent<SoundHelper>();
  Frames(1);
  helper.PlayClickSound();
  helper.PlayClickSound();
  sound().Click();
  EXPECT_EQ(sound().clicks, 3);
  // Each click gets a voice of its own instead of cutting off the one before. The clip lasts a
  // second and no frame runs in between, so all three are still sounding.
  EXPECT_EQ(sound().audiosource->oneShotDeviceGains().size(), 3u);
}

TEST_F(AudioSettingsTest, RestartWithSoundOffIsSilentBeforeAnySettingsScreen) {
  Settings::SetInt("isVolumeOff", 1);
  CreatePlayers();  // a fresh launch: no ToggleVolume anywhere
  // SetUp left the volume at 1 and no frame has run, so the stored switch must be applied while
  // the players are being created.
  EXPECT_EQ(AudioListener::volume(), 0.0f);
  Frames(1);
  sound().Click();
  EXPECT_EQ(sound().audiosource->oneShotDeviceGains(), (std::vector<float>{0.0f}));
}

TEST_F(AudioSettingsTest, RestartWithMusicOffStartsTheTrackSilentlyAndMusicOnMakesItAudibleAtOnce) {
  Settings::SetInt("isMusicOff", 1);
  CreatePlayers();
  Frames(1);  // first frame: muted
  EXPECT_TRUE(musicSource().mute);
  // The first frame writes 0 for a missing key, but it must leave a stored 1 as it is.
  EXPECT_EQ(Settings::GetInt("isMusicOff"), 1);
  music().BG_menu();
  // Sets the volume, not the mute, so the gain below stays at 0 even with the music at full.
  music().fullVolume();
  EXPECT_TRUE(musicSource().isPlaying()) << "muted, the track still plays";
  EXPECT_EQ(musicSource().deviceGain(), 0.0f);

  // Flips the stored value and the mute together, here from 1 to 0 and then back to 1. The source
  // is never stopped, so the gain changes at once and the track goes on.
  music().changeState();
  EXPECT_EQ(Settings::GetInt("isMusicOff"), 0);
  EXPECT_EQ(musicSource().deviceGain(), 1.0f);
  music().changeState();
  EXPECT_EQ(Settings::GetInt("isMusicOff"), 1);
  EXPECT_TRUE(musicSource().isPlaying());
}

TEST_F(AudioSettingsTest, FirstFrameWithMusicOnStoresZero) {
  CreatePlayers();
  Frames(1);
  // A missing key counts as music on, and the first frame writes that choice down.
  EXPECT_TRUE(Settings::HasKey("isMusicOff"));
  EXPECT_EQ(Settings::GetInt("isMusicOff", -1), 0);
  EXPECT_FALSE(musicSource().mute);
}

TEST_F(AudioSettingsTest, LevelLowersTheMusicAndTheMenuRestoresIt) {
  // The level volume is held between 0.1 and 0.5: 0.15 and 0.3 pass unchanged, 0.9 comes down to
  // 0.5, and 0.0 is raised to 0.1, so the music does not vanish in a level.
  struct Case {
    float lowVolumeValue, inLevel;
  } cases[] = {{0.15f, 0.15f}, {0.3f, 0.3f}, {0.9f, 0.5f}, {0.0f, 0.1f}};
  CreatePlayers();
  Frames(1);
  music().BG_menu();
  for (const auto& c : cases) {
    music().lowVolumeValue = c.lowVolumeValue;
    music().lowVolume();
    EXPECT_FLOAT_EQ(musicSource().volume, c.inLevel) << c.lowVolumeValue;
    EXPECT_FLOAT_EQ(musicSource().deviceGain(), c.inLevel);
    EXPECT_FLOAT_EQ(music().volume, c.inLevel);
    // Back to 1 whatever the low value was, which also gives the next case a full volume to lower.
    music().fullVolume();
    EXPECT_FLOAT_EQ(musicSource().volume, 1.0f);
  }
}

TEST_F(AudioSettingsTest, LaterCopiesDestroyThemselvesAndTheFirstSurvivesSceneLoads) {
  // Every load of Startup builds another pair of players, so coming back to it puts the singletons
  // to the test.
  rt.RegisterScene({"Startup", 0, [this] { CreatePlayers(); }});
  rt.RegisterScene({"Menu", 1, [] {}});
  rt.LoadScene("Startup");
  Ref<MusicController> firstMusic = MusicController::Music;
  Ref<SoundController> firstSound = SoundController::Sound;
  ASSERT_TRUE(firstMusic && firstSound);
  Frames(1);
  // Scene switches requested during a frame, as the game makes them.
  struct Loader : Component {
    std::string next;
    void Update() override {
      if (!next.empty()) Scenes::LoadScene(next);
      // Cleared in the same Update that asks for the load; otherwise every later frame would load
      // the scene again.
      next.clear();
    }
  };
  auto& loader = rt.CreateObject("Loader").AddComponent<Loader>();
  // The loader must survive the load it asks for, or it could not request the second one.
  rt.KeepAcrossScenes(loader.object());
  loader.next = "Menu";
  Frames(2);
  loader.next = "Startup";
  Frames(3);
  EXPECT_EQ(MusicController::Music, firstMusic);
  EXPECT_EQ(SoundController::Sound, firstSound);
  int musics = 0, sounds = 0;
  rt.ForEachObject([&](Object& o) {
    // Adds 1 for each object that has the component. Counting objects shows that the later copies
    // are really gone, which the singleton pointers alone would not.
    musics += o.GetComponent<MusicController>() != nullptr;
    sounds += o.GetComponent<SoundController>() != nullptr;
  });
  EXPECT_EQ(musics, 1);
  EXPECT_EQ(sounds, 1);
  EXPECT_TRUE(firstMusic->object().persistent());

  // Loads made between frames (tools, tests): the copy goes while it is being woken.
  rt.LoadScene("Menu");
  rt.LoadScene("Startup");
  Frames(1);
  EXPECT_EQ(MusicController::Music, firstMusic);
  EXPECT_EQ(SoundController::Sound, firstSound);
  // The lambda below adds to the same counters, so they have to start again from zero.
  musics = sounds = 0;
  rt.ForEachObject([&](Object& o) {
    musics += o.GetComponent<MusicController>() != nullptr;
    sounds += o.GetComponent<SoundController>() != nullptr;
  });
  EXPECT_EQ(musics, 1);
  EXPECT_EQ(sounds, 1);
}

TEST_F(AudioSettingsTest, PlayersWithoutAuthoredSourcesMakeTheirOwn) {
  auto& mc = rt.CreateObject("Music").AddComponent<MusicController>();
  auto& sc = rt.CreateObject("Sound").AddComponent<SoundController>();
  // No frame has run, so the sources must be made while the components are being added.
  ASSERT_TRUE(mc.audiosource && sc.audiosource);
  EXPECT_TRUE(mc.audiosource->loop);
  // Without this on the source it makes for itself, switching the sound off would silence the
  // music too.
  EXPECT_TRUE(mc.audiosource->ignoreListenerVolume);
  mc.BG_menu();  // no clip: logged, nothing plays
  sc.Click();    // likewise
  // The click is counted even though there is no clip to play.
  EXPECT_EQ(sc.clicks, 1);
  EXPECT_FALSE(mc.audiosource->isPlaying());
}

// [SECTION] The button shine

namespace {
// Steps BtnShine in fixed frames and reads the highlight's local y. At speed 1 a sweep to +100
// takes one second whatever its starting point; on arrival y jumps to -100 and the next pause
// begins.
class BtnShineTest : public ::testing::Test {
 protected:
  // A power of two is exact in binary, so the summed steps land on times such as 0.25 or 0.5
  // without rounding.
  static constexpr double kStep = 1.0 / 64.0;
  void SetUp() override {
    auto& button = rt.CreateObject("Button");
    auto& highlight = rt.CreateObject("Shine", &button);
    shine = &button.AddComponent<BtnShine>();
    shine->shine = &highlight;
    shine->offset = 100.0f;
    shine->speed = 1.0f;
    // Equal bounds leave the random draw no room, which makes every pause exactly half a second.
    shine->minDelay = shine->maxDelay = 0.5f;
    // Points into the highlight's transform, so it is valid only while that object lives.
    y = &highlight.transform().localPosition.y;
  }
  // Runs whole steps until the clock reaches t. The small margin keeps a rounding shortfall from
  // costing one step too many.
  void RunUntil(double t) {
    while (rt.time() < t - 1e-9) rt.Frame(kStep);
  }
  Runtime rt;
  BtnShine* shine = nullptr;
  float* y = nullptr;
};
}  // namespace

TEST_F(BtnShineTest, EqualDelaysPauseExactlyThatLongBeforeEachSweep) {
  // First frame at t = 1/64 starts the sweep; the shine was placed at 0.
  const double t0 = kStep;
  // The first pause ends at t0 + 0.5 and the sweep from 0 to 100 is at 50 by t0 + 1.0. At t0 + 1.5
  // it arrives and y jumps to -100. After the pause the full 200 units again take one second: a
  // quarter of the way is -50 at t0 + 2.25, and halfway is 0 at t0 + 2.5. From there the cycle
  // repeats every 1.5 s.
  struct Sample {
    double t;
    float y;
  } samples[] = {
      {t0 + 0.25, 0.0f},    {t0 + 0.5, 0.0f},    {t0 + 1.0, 50.0f},
      {t0 + 1.5, -100.0f},  // first sweep, from 0
      {t0 + 1.75, -100.0f}, {t0 + 2.0, -100.0f}, {t0 + 2.25, -50.0f},
      {t0 + 2.5, 0.0f},  // pause, then from -offset
      {t0 + 3.0, -100.0f},  {t0 + 3.5, -100.0f}, {t0 + 4.0, 0.0f},
  };
  for (const auto& s : samples) {
    RunUntil(s.t);
    EXPECT_FLOAT_EQ(*y, s.y) << "at " << s.t - t0 << " s after start";
  }
}

TEST_F(BtnShineTest, SweepsAgainAfterItsButtonIsHiddenAndShown) {
  RunUntil(kStep + 1.0);  // mid-sweep
  EXPECT_FLOAT_EQ(*y, 50.0f);
  shine->object().SetActive(false);
  RunUntil(5.0);
  EXPECT_FLOAT_EQ(*y, 50.0f) << "hidden, it stands still";
  shine->object().SetActive(true);  // at t = 5: pause 0.5, then from 50 to 100 in 1 s
  // Showing the button starts a new pause and a new sweep from where y stood, not the rest of the
  // old one. The 50 units left take a full second, so halfway is 75.
  RunUntil(5.0 + 0.5 + 0.5);
  EXPECT_FLOAT_EQ(*y, 75.0f);
  RunUntil(5.0 + 1.5);
  EXPECT_FLOAT_EQ(*y, -100.0f);
  RunUntil(5.0 + 2.5);
  EXPECT_FLOAT_EQ(*y, 0.0f) << "and it keeps sweeping";
}

TEST_F(BtnShineTest, PausesAreDrawnWithinTheirBounds) {
  // A fixed seed makes the drawn pauses the same on every run.
  Random::InitState(3);
  shine->minDelay = 0.2f;
  shine->maxDelay = 0.6f;
  // Record when each sweep starts moving off -offset (or off the placed 0 at first).
  std::vector<double> starts;
  float last = *y;
  // Holds the moment the current pause began; each measured pause is counted from here.
  double completed = kStep;  // the first pause starts with the first frame
  bool moving = false;
  while (rt.time() < 12.0) {
    rt.Frame(kStep);
    // The first change of y ends a pause. The moving flag keeps the later frames of the same sweep
    // from being recorded as further starts.
    if (!moving && *y != last) {
      starts.push_back(rt.time() - completed);
      moving = true;
    }
    // The jump to -offset marks the end of a sweep. The value is reached only by that jump once y
    // has moved off it, so an exact comparison is enough.
    if (moving && *y == -100.0f) {
      moving = false;
      completed = rt.time();
    }
    // Updated after both checks, so the jump back to -offset is taken in here and the next frame
    // does not mistake it for a new start.
    last = *y;
  }
  // The longest cycle is about 0.6 s of pause and 1 s of sweep plus frame rounding, so 12 s hold
  // at least seven starts.
  ASSERT_GE(starts.size(), 5u);
  for (double pause : starts) {
    EXPECT_GE(pause, 0.2 - 1e-9);
    // A start is seen only on a frame, up to one step after the pause has run out, so the upper
    // bound is 0.6 + 1/64, about 0.616 s. Rounding to frames cannot shorten a pause, so the lower
    // bound needs no such allowance.
    EXPECT_LE(pause, 0.6 + kStep + 1e-9);
  }
}
