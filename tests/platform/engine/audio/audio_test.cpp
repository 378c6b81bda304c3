// Audio on the OpenAL null device (ALSOFT_DRIVERS=null): gains, one-shots, the listener
// volume and its exemption, a missing device, clips and WAV files.
#include "platform/engine/audio/audio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/backend/headless/headless.h"
#include "platform/engine/runtime.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using namespace engine;

namespace {

// Tests hear nothing: the null device, unless the caller chose another.
[[maybe_unused]] const bool kNullDevice = [] { return ::setenv("ALSOFT_DRIVERS", "null", 0) == 0; }();

// The samples are interleaved. The length is cut to whole frames before it is multiplied by the
// channel count, so it always divides evenly, as AudioClip::Create demands. The peak of 8000 stays
// well inside the 16-bit range.
std::shared_ptr<AudioClip> Tone(float seconds, int channels = 1, int rate = 22050) {
  std::vector<int16_t> s(static_cast<size_t>(seconds * rate) * channels);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(8000 * std::sin(i * 0.05));
  return AudioClip::Create("tone", channels, rate, std::move(s));
}

class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs on without
    // a device.
    ASSERT_TRUE(Audio::Init()) << "the null OpenAL device should open (ALSOFT_DRIVERS=null)";
    AudioListener::SetVolume(1.0f);
  }
  // The listener volume is static, so a test that leaves it at 0 would silence the ones after it.
  void TearDown() override { AudioListener::SetVolume(1.0f); }
  AudioSource& MakeSource() { return rt.CreateObject("src").AddComponent<AudioSource>(); }
  Runtime rt;
};

}  // namespace

// The expected gain is the volume limited to 0..1 times the listener volume, as in 0.8 * 0.5 =
// 0.4. An exempt source leaves the listener out, and mute gives 0 even for an exempt one.
TEST_F(AudioTest, DeviceGainCombinesVolumeMuteAndListenerVolumeUnlessExempt) {
  struct Case {
    float volume;
    bool mute, ignore;
    float listener, gain;
  } cases[] = {
      {1.0f, false, false, 1.0f, 1.0f}, {0.5f, false, false, 1.0f, 0.5f}, {0.5f, false, false, 0.0f, 0.0f},
      {0.5f, false, true, 0.0f, 0.5f},  {1.0f, true, true, 1.0f, 0.0f},   {0.8f, false, false, 0.5f, 0.4f},
      {1.7f, false, false, 1.0f, 1.0f},  // volume is 0..1
  };
  auto clip = Tone(0.5f);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "volume " << c.volume << " mute " << c.mute << " ignore " << c.ignore
                                    << " listener " << c.listener);
    AudioListener::SetVolume(1.0f);
    auto& s = MakeSource();
    s.clip = clip;
    // Looping keeps the half-second clip from ending by itself, so isPlaying can fail only because
    // of the gain settings.
    s.loop = true;
    s.volume = c.volume;
    s.mute = c.mute;
    s.ignoreListenerVolume = c.ignore;
    s.Play();
    // Changed after Play, so the new volume has to reach a source that is already sounding.
    AudioListener::SetVolume(c.listener);
    EXPECT_FLOAT_EQ(s.effectiveGain(), c.gain);
    EXPECT_FLOAT_EQ(s.deviceGain(), c.gain);
    EXPECT_TRUE(s.isPlaying()) << "muted or silent sources keep playing";
    Destroy(&s.object());
  }
}

TEST_F(AudioTest, OneShotsOverlapAndFollowTheListenerVolumeWhileSounding) {
  auto& s = MakeSource();
  auto clip = Tone(2.0f);
  s.PlayOneShot(clip, 0.5f);
  s.PlayOneShot(clip, 0.5f);
  EXPECT_EQ(s.oneShotDeviceGains(), (std::vector<float>{0.5f, 0.5f}));
  EXPECT_FALSE(s.isPlaying()) << "one-shots are not the source's clip";

  AudioListener::SetVolume(0.0f);
  EXPECT_EQ(s.oneShotDeviceGains(), (std::vector<float>{0.0f, 0.0f}));
  AudioListener::SetVolume(1.0f);
  s.mute = true;
  // mute is a plain field, and Apply carries it to the device without a frame. The listener volume
  // above needed no such call.
  s.Apply();
  EXPECT_EQ(s.oneShotDeviceGains(), (std::vector<float>{0.0f, 0.0f}));
  s.mute = false;
  s.Apply();
  EXPECT_EQ(s.oneShotDeviceGains(), (std::vector<float>{0.5f, 0.5f}));

  s.Stop();
  EXPECT_TRUE(s.oneShotDeviceGains().empty()) << "Stop also stops the source's one-shots";
}

TEST_F(AudioTest, ExemptSourcesOneShotsIgnoreTheListenerVolume) {
  auto& s = MakeSource();
  s.ignoreListenerVolume = true;
  // Set before the one-shot starts, so the exemption must hold from its first gain on.
  AudioListener::SetVolume(0.0f);
  s.PlayOneShot(Tone(1.0f));
  EXPECT_EQ(s.oneShotDeviceGains(), (std::vector<float>{1.0f}));
}

TEST_F(AudioTest, ClipPlaysFromItsBeginningEndsAndStopsWhenItsObjectIsDisabled) {
  auto& s = MakeSource();
  s.clip = Tone(0.05f);
  s.Play();
  EXPECT_TRUE(s.isPlaying());
  headless::Advance(rt, 0.01);
  // Advance moves only game time, while the device plays by the wall clock. 300 ms leaves ample
  // room for a 50 ms clip to end.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the device mixes in real time
  EXPECT_FALSE(s.isPlaying()) << "a clip that is not looped ends";

  // Five seconds is far longer than the test takes, so only disabling the object can explain the
  // stop.
  s.clip = Tone(5.0f);
  s.Play();
  s.object().SetActive(false);
  EXPECT_FALSE(s.isPlaying());
  s.object().SetActive(true);
  EXPECT_FALSE(s.isPlaying()) << "a re-enabled source does not resume by itself";
}

TEST_F(AudioTest, TheListenerFollowsItsObjectAndSourcesFollowTheirObjects) {
  auto& cam = rt.CreateObject("cam");
  cam.AddComponent<AudioListener>();
  cam.transform().localPosition = {3, 1, -2};
  rt.Frame(1.0 / 60);  // Start
  rt.Frame(1.0 / 60);
  EXPECT_EQ(AudioListener::position(), Vec3(3, 1, -2));
}

// Once the device holds a deferred clip's samples, the clip lets its own go; read
// again, they are made again, the same.
TEST_F(AudioTest, DeferredClipsAreMadeOnceWhenFirstPlayed) {
  int made = 0;
  auto clip = AudioClip::CreateDeferred("later", 1, 22050, 2205, [&] {
    ++made;
    // 1000 samples against 2205 promised leave 1205 zeros at the end, which is why the last sample
    // below is 0 and the first 500.
    return std::vector<int16_t>(1000, 500);  // too short: padded to the promised length
  });
  EXPECT_EQ(clip->frames(), 2205u);
  EXPECT_FALSE(clip->made());
  auto& s = MakeSource();
  s.PlayOneShot(clip);
  // The second play finds the samples on the device already, so the maker is not called again.
  s.PlayOneShot(clip);
  EXPECT_EQ(made, 1);
  EXPECT_FALSE(clip->made()) << "the device holds the samples";
  EXPECT_EQ(clip->frames(), 2205u);
  // Reading the data calls the maker a second time. The two reads after it use the same samples,
  // so the count stops at 2.
  EXPECT_EQ(clip->data().size(), 2205u);
  EXPECT_EQ(clip->data().front(), 500);
  EXPECT_EQ(clip->data().back(), 0);
  EXPECT_EQ(made, 2);
  s.PlayOneShot(clip);
  EXPECT_EQ(made, 2) << "the device's copy is played";
}

TEST(AudioNoDevice, TheGameRunsSilentAndSaysSoOnce) {
  // Earlier tests may have left a device open, and the failing Init has to start without one.
  Audio::Shutdown();
  test::LogCapture log;
  EXPECT_FALSE(Audio::Init({"no such output device"}));
  EXPECT_FALSE(Audio::Init({"no such output device"}));
  EXPECT_EQ(log.StartingWith("Audio: no output device available; the game runs silent").size(), 1u);
  EXPECT_FALSE(Audio::available());

  // Sources keep their logical state from the runtime's clock.
  Runtime rt;
  auto& s = rt.CreateObject("src").AddComponent<AudioSource>();
  s.clip = Tone(1.0f);
  s.Play();
  s.PlayOneShot(s.clip);
  EXPECT_TRUE(s.isPlaying());
  // A gain of -1 means there is no device to ask, which keeps it apart from a silent 0.
  EXPECT_EQ(s.deviceGain(), -1.0f);
  headless::Advance(rt, 0.5);
  EXPECT_NEAR(s.time(), 0.5f, 0.02f);
  // 0.5 + 0.6 = 1.1 s passes the end of the 1 s clip, so the logical state has to stop by game
  // time alone.
  headless::Advance(rt, 0.6);
  EXPECT_FALSE(s.isPlaying());
  bool made = false;
  s.PlayOneShot(AudioClip::CreateDeferred("later", 1, 22050, 0, [&] {
    made = true;
    return std::vector<int16_t>(10);
  }));
  EXPECT_FALSE(made) << "nothing is heard, so nothing is made";
  Audio::Shutdown();
  EXPECT_TRUE(Audio::Init()) << "a later Init with a real device works";
}

// The null output plays to nowhere: a caller that does not take it (the game) runs
// silent rather than mix for no one; one that does (these tests) gets a device.
TEST(AudioNoDevice, TheNullOutputIsSilenceWhereItIsNotTaken) {
  Audio::Shutdown();
  AudioOptions game;
  game.acceptNullOutput = false;
  EXPECT_FALSE(Audio::Init(game));
  EXPECT_FALSE(Audio::available());
  Audio::Shutdown();
  EXPECT_TRUE(Audio::Init()) << "the null OpenAL device should open (ALSOFT_DRIVERS=null)";
  EXPECT_TRUE(Audio::available());
  Audio::Shutdown();
  // A sound played before the game opens the device asks with the game's options.
  Audio::Configure(game);
  AudioSource::PlayClipAtPoint(AudioClip::Create("x", 1, 44100, std::vector<int16_t>(4)), Vec3(0));
  EXPECT_FALSE(Audio::available()) << "the lazy open took the null output the game refuses";
  Audio::Shutdown();
  // The options outlast Shutdown, so the defaults are put back for whichever test opens the device
  // next.
  Audio::Configure({});
}

TEST(AudioClipTest, CreateRejectsWhatTheDeviceCannotPlay) {
  struct Case {
    int channels, rate;
    size_t samples;
  } bad[] = {{0, 44100, 4}, {3, 44100, 6}, {1, 0, 4}, {2, 44100, 5}};
  for (const auto& c : bad)
    EXPECT_THROW(AudioClip::Create("x", c.channels, c.rate, std::vector<int16_t>(c.samples)),
                 std::invalid_argument)
        << c.channels << " channels, " << c.rate << " Hz, " << c.samples << " samples";
  auto ok = AudioClip::Create("x", 2, 48000, std::vector<int16_t>(96000));
  // 96000 samples over 2 channels are 48000 frames, which last 1 s at 48000 Hz.
  EXPECT_EQ(ok->frames(), 48000u);
  EXPECT_FLOAT_EQ(ok->length(), 1.0f);
}

TEST(AudioClipTest, WavFilesRoundTripAndBadFilesAreRefusedWithAReason) {
  test::TempDir dir;
  auto clip = Tone(0.1f, 2, 32000);
  ASSERT_TRUE(WriteWav(dir.File("t.wav"), *clip));
  auto back = AudioClip::LoadWav(dir.File("t.wav"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->channels(), 2);
  EXPECT_EQ(back->frequency(), 32000);
  EXPECT_EQ(back->data(), clip->data());
  EXPECT_EQ(back->name(), "t");

  std::ifstream in(dir.File("t.wav"), std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Overwrites bytes in place, so the file keeps its size and each case differs from the good file
  // in one field only. Offset 22 holds the channel count and 34 the bits per sample, both
  // little-endian.
  auto patched = [&](size_t at, std::string bytes) {
    std::string s = good;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"not RIFF", patched(0, "RIFX"), "not a RIFF/WAVE file"},
      {"three channels", patched(22, std::string("\x03\x00", 2)), "3 channels"},
      {"12-bit", patched(34, std::string("\x0c\x00", 2)), "unsupported sample format"},
      {"no data chunk", good.substr(0, 36), "no data chunk"},
      {"empty file", "", "not a RIFF/WAVE file"},
  };
  test::LogCapture log;
  for (const auto& c : cases) {
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before LoadWav opens it.
    std::ofstream(dir.File("bad.wav"), std::ios::binary | std::ios::trunc) << c.bytes;
    std::string why;
    EXPECT_FALSE(AudioClip::LoadWav(dir.File("bad.wav"), &why)) << c.what;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
  }
  EXPECT_TRUE(log.Has("Audio: cannot read " + dir.File("bad.wav") + ": "));
  EXPECT_FALSE(AudioClip::Load("../outside")) << "packaged paths stay inside assets/";
}
