// What the player actually hears, captured through OpenAL Soft's wave writer: each
// scenario opens the device (which starts a fresh WAV file), plays in real time, closes
// the device and reads the file back.
//
// This binary picks the wave driver itself, before anything touches OpenAL: a config
// file with a [wave] section, named by ALSOFT_CONF.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "common/music_controller.h"
#include "common/sound_controller.h"
#include "game/game_sounds.h"
#include "menus/toggle_volume.h"
#include "platform/engine/audio/audio.h"
#include "platform/engine/backend/headless/headless.h"
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "platform/engine/ui/ui.h"

using namespace engine;

namespace {

std::string CaptureDir() {
  static const std::string dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("tarvion-wave-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d.string();
  }();
  return dir;
}
std::string CaptureFile() {
  return CaptureDir() + "/capture.wav";
}

// Runs before main(), so before the first OpenAL call of the process.
const bool kWaveDriver = [] {
  std::string conf = CaptureDir() + "/alsoft.conf";
  std::ofstream(conf) << "[general]\n"
                         "drivers = wave\n"
                         "sample-type = int16\n"
                         "channels = stereo\n"
                         "frequency = 44100\n"
                         "dither = false\n"
                         "output-limiter = false\n"
                         "[wave]\n"
                         "file = "
                      << CaptureFile() << "\n";
  ::setenv("ALSOFT_CONF", conf.c_str(), 1);
  ::setenv("ALSOFT_DRIVERS", "wave", 1);  // ctest sets null for every other binary
  return true;
}();

// Defined after the driver set-up, so it goes before the folder's name does at exit.
struct RemoveCaptureDir {
  ~RemoveCaptureDir() {
    std::error_code ec;
    std::filesystem::remove_all(CaptureDir(), ec);
  }
} removeCaptureDir;

struct Capture {
  size_t frames = 0;
  double rms = 0;  // 0..1
  int peak = 0;
  std::vector<int16_t> data;
  // Peak of a window, in seconds from the start of the file.
  int PeakIn(double from, double to) const {
    int p = 0;
    for (size_t i = static_cast<size_t>(from * 44100) * 2; i < std::min(data.size(), size_t(to * 44100) * 2);
         ++i)
      p = std::max(p, std::abs(static_cast<int>(data[i])));
    return p;
  }
};

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kWaveDriver);
    SetCurrentStore(MakeMemoryStore());
    AudioListener::SetVolume(1.0f);
    Audio::Shutdown();
    ASSERT_TRUE(Audio::Init()) << "the wave writer did not open " << CaptureFile();
    rt = std::make_unique<Runtime>();
    auto& m = rt->CreateObject("MusicController");
    auto& mc = m.AddComponent<MusicController>();
    mc.MusicClips = {GameSounds::MenuMusic()};
    auto& s = rt->CreateObject("SoundController");
    auto& sc = s.AddComponent<SoundController>();
    sc.SoundClips = {GameSounds::Click()};
  }
  void TearDown() override {
    rt.reset();
    Audio::Shutdown();
    AudioListener::SetVolume(1.0f);
  }
  // Frames paced to the wall clock, as the device plays in real time.
  void Play(double seconds) { headless::Advance(*rt, seconds, {1.0 / 60, true}); }
  Capture Stop() {
    rt.reset();
    Audio::Shutdown();  // the writer finishes the file when the device closes
    Capture c;
    auto clip = AudioClip::LoadWav(CaptureFile());
    EXPECT_TRUE(clip) << "no capture";
    if (!clip) return c;
    EXPECT_EQ(clip->channels(), 2);
    c.data = clip->data();
    c.frames = clip->frames();
    double sum = 0;
    for (int16_t v : c.data) {
      sum += double(v) * v;
      c.peak = std::max(c.peak, std::abs(static_cast<int>(v)));
    }
    c.rms = c.data.empty() ? 0 : std::sqrt(sum / c.data.size()) / 32768.0;
    return c;
  }
  MusicController& music() { return *MusicController::Music; }
  SoundController& sound() { return *SoundController::Sound; }
  ToggleVolume& SoundSwitch() {
    auto& b = rt->CreateObject("SoundButton");
    b.SetActive(false);  // wired before it is first shown
    auto& t = b.AddComponent<ToggleVolume>();
    t.SoundTxt = &b.AddComponent<ui::Text>();
    t.SoundImg = &b.AddComponent<ui::Image>();
    b.SetActive(true);
    return t;
  }
  void Clicks(int n, double gap) {
    for (int i = 0; i < n; ++i) {
      sound().Click();
      Play(gap);
    }
  }
  std::unique_ptr<Runtime> rt;
};

}  // namespace

TEST_F(CaptureTest, MusicOnIsHeard) {
  Play(0.05);  // first frame: the stored switch (music on)
  music().BG_menu();
  Play(0.6);
  Capture c = Stop();
  EXPECT_GT(c.frames, 44100u / 4) << "the writer ran in real time";
  EXPECT_GT(c.rms, 0.05);
}

TEST_F(CaptureTest, MusicOffIsSilentButTheTrackKeepsPlayingAndIsHeardAgainWhereItGotTo) {
  Play(0.05);
  music().MusicOFF();
  music().BG_menu();
  Play(0.5);
  float muted = music().audiosource->time();
  EXPECT_TRUE(music().audiosource->isPlaying());
  EXPECT_GT(muted, 0.2f) << "the muted track advanced";
  Capture silent = Stop();
  EXPECT_GT(silent.frames, 44100u / 4);
  EXPECT_LE(silent.peak, 2) << "muted music is silent";

  // Muted for a while, then on again in the same run.
  ASSERT_TRUE(Audio::Init());
  rt = std::make_unique<Runtime>();
  auto& mc = rt->CreateObject("MusicController").AddComponent<MusicController>();
  mc.MusicClips = {GameSounds::MenuMusic()};
  Play(0.05);
  music().MusicOFF();
  music().BG_menu();
  Play(0.4);
  music().MusicON();
  float resumedAt = music().audiosource->time();
  EXPECT_GT(resumedAt, 0.15f) << "unmuting does not restart the track";
  Play(0.5);
  EXPECT_GT(music().audiosource->time(), resumedAt + 0.2f);
  Capture c = Stop();
  // (The file is written as the device mixes; a writer that fell behind catches up with
  // the gains of the moment, so only the end of a run is tied to what was last set.)
  double secs = c.frames / 44100.0;
  EXPECT_GT(c.PeakIn(secs - 0.3, secs), 3000) << "audible once music is on";
}

TEST_F(CaptureTest, SoundOffSilencesClicksWhileTheMusicStaysAudible) {
  Play(0.05);
  music().MusicOFF();
  auto& sw = SoundSwitch();
  Play(0.05);
  sw.toggleVolume();  // sound off
  ASSERT_EQ(Settings::GetInt("isVolumeOff"), 1);
  Clicks(5, 0.1);
  Capture clicksOff = Stop();
  EXPECT_GT(clicksOff.frames, 44100u / 4);
  EXPECT_LE(clicksOff.peak, 2) << "clicks with sound off";

  // The same clicks with sound on are heard (so the silence above means something).
  SetUp();
  Play(0.05);
  music().MusicOFF();
  Clicks(5, 0.1);
  Capture clicksOn = Stop();
  EXPECT_GT(clicksOn.peak, 3000);

  // Sound off, music on: the music is still there.
  SetUp();
  Settings::SetInt("isVolumeOff", 1);
  SoundSwitch();  // shows the switch: volume 0
  Play(0.05);
  ASSERT_EQ(AudioListener::volume(), 0.0f);
  music().BG_menu();
  Play(0.6);
  Capture music = Stop();
  EXPECT_GT(music.rms, 0.05);
}
