#pragma once
// [SECTION] Audio: clips, sources, the listener and the output device (OpenAL).
//
//   auto click = engine::AudioClip::Create("click", 1, 44100, samples);
//   auto& src = obj.AddComponent<engine::AudioSource>();
//   src.PlayOneShot(click);                   // overlapping one-shot, 2D
//   engine::AudioListener::SetVolume(0.0f);   // the game's "sound off"
//
// Index:
//   [SECTION] Device      Audio::Init / Shutdown; a missing device is never fatal
//   [SECTION] Clips       16-bit PCM, mono or stereo, from samples or a WAV file
//   [SECTION] Listener    the global volume and the ear (a component on the camera)
//   [SECTION] Sources     AudioSource: clip, Play/Stop, one-shots, mute, volume, 3D
//
// Contract:
// - Every call is made on the main thread. OpenAL mixes on its own thread.
// - Gains are computed here: a source's AL gain is volume x (mute ? 0 : 1) x the
//   global listener volume, unless the source sets ignoreListenerVolume. The AL
//   listener gain itself stays at 1, so exempt sources (the music) stay audible
//   when the sound switch is off.
// - With no device (none present, or AudioOptions::silent), everything still works
//   and keeps its logical state (isPlaying, time) from the runtime's real-time clock;
//   nothing is heard. The log says so once.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/assets.h"
#include "platform/engine/object.h"

namespace engine {

class AudioSource;
struct AudioInternals;

// [SECTION] Device

struct AudioOptions {
  // OpenAL device name; "" opens the default device (ALSOFT_DRIVERS picks the backend).
  std::string device;
  // No device at all: the game runs silent without touching OpenAL (tools, bots).
  bool silent = false;
  // One-shot voices shared by every source; when all sound, the oldest is cut. Usually 48.
  int oneShotVoices = 48;
  // Whether OpenAL's null output ("No Output": it plays to nowhere) counts as a
  // device. The game says no and runs silent rather than mix for no one, which
  // holds several megabytes of mixing state and buffers; tests say yes.
  bool acceptNullOutput = true;
};

class Audio {
 public:
  // Opens the output device. Called lazily by the first playback with default options,
  // so front-ends only call it to pass options. Returns whether a device is open.
  // Without one it logs "Audio: no output device available; the game runs silent"
  // once per process and the game runs silent.
  static bool Init(const AudioOptions& options = {});
  // The options the lazy open uses, without opening anything: a front end that opens
  // the device later sets them first, so a sound played before then asks the same.
  static void Configure(const AudioOptions& options);
  // Closes the device. Sources stop; clips upload again after the next Init.
  static void Shutdown();
  static bool available();
  // Counts device openings; AL objects from an older generation are dead.
  static uint32_t generation();
  // One-shot voices sounding now (inspection, benchmarks).
  static int activeOneShots();
  // Frames mixed per second by the open device (0 without one).
  static int outputFrequency();
  // Holds every sound where it is (the device stops mixing) until unpaused; sounds
  // started meanwhile wait too. Kept across a device opened later. engine::Cover
  // pauses while anything covers the game.
  static void SetPaused(bool paused);
  static bool paused();
};

// [SECTION] Clips

class AudioClip : public Asset {
 public:
  ~AudioClip() override;
  // Interleaved 16-bit samples; `channels` 1 or 2; `frequency` in Hz (usually 44100).
  // Throws std::invalid_argument for anything else, or a sample count that is not a
  // multiple of `channels`.
  static std::shared_ptr<AudioClip> Create(std::string name, int channels, int frequency,
                                           std::vector<int16_t> samples);
  // Float samples (-1..1, clamped), converted to 16-bit with rounding.
  static std::shared_ptr<AudioClip> FromFloats(std::string name, int channels, int frequency,
                                               const std::vector<float>& samples);
  // A clip whose samples are made the first time they are needed: when it is first
  // played on an open device, or data() is read. `frames` is the length when known in
  // advance (0 = unknown until made). `make` returns interleaved samples; a count other
  // than frames x channels is padded with silence or cut, with a log line.
  static std::shared_ptr<AudioClip> CreateDeferred(std::string name, int channels, int frequency,
                                                   size_t frames, std::function<std::vector<int16_t>()> make);
  // Reads a RIFF/WAVE file: PCM 8/16/24/32-bit or 32-bit float, 1 or 2 channels.
  // Returns nullptr and sets `error` (and logs "Audio: cannot read <file>: <why>") otherwise.
  static std::shared_ptr<AudioClip> LoadWav(const std::string& file, std::string* error = nullptr);
  // A packaged sound: "Audio/click" reads assets/Audio/click.wav. Cached by path.
  static std::shared_ptr<AudioClip> Load(const std::string& resource);

  const std::string& name() const { return assetName; }
  int channels() const { return channels_; }
  int frequency() const { return frequency_; }
  // Sample frames (one sample per channel each).
  size_t frames() const;
  // Seconds.
  float length() const { return static_cast<float>(frames()) / static_cast<float>(frequency_); }
  // Interleaved samples (made now if the clip is deferred).
  const std::vector<int16_t>& data() const;
  // The samples are held here: always, except for a deferred clip not yet needed,
  // or one the device holds (its samples are let go once uploaded, and made again
  // if they are read or the device is opened anew).
  bool made() const { return !make_; }

 private:
  friend struct AudioInternals;
  AudioClip() = default;
  void Make() const;
  int channels_ = 1;
  int frequency_ = 44100;
  mutable size_t frames_ = 0;
  mutable std::vector<int16_t> data_;
  mutable std::function<std::vector<int16_t>()> make_;
  mutable std::function<std::vector<int16_t>()> remake_;  // a deferred clip's maker, once made
  unsigned buffer_ = 0;                                   // AL buffer name, valid in generation bufferGen_
  uint32_t bufferGen_ = 0;
};

// Writes a clip as a 16-bit PCM WAV file. Returns false when the file cannot be written.
bool WriteWav(const std::string& file, const AudioClip& clip);

// [SECTION] Listener

// The ear of the scene: put it on the camera object. The last enabled listener hears.
class AudioListener : public Component {
 public:
  // The global volume, 0..1: every source's gain is multiplied by it, except sources
  // with ignoreListenerVolume. Takes effect at once, also on one-shots already sounding.
  static void SetVolume(float volume);
  static float volume();
  // World position of the active listener (last pushed), origin when there is none.
  static Vec3 position();

  void OnEnable() override;
  void OnDisable() override;
  void LateUpdate() override;  // pushes position and orientation to the device
  void Push();
};

// [SECTION] Sources

class AudioSource : public Component {
 public:
  AudioSource();
  ~AudioSource() override;

  std::shared_ptr<AudioClip> clip;
  float volume = 1.0f;  // 0..1
  float pitch = 1.0f;   // playback rate; 1 = as recorded
  bool mute = false;    // silent, but keeps playing (and keeps its position in the clip)
  bool loop = false;
  bool playOnCreate = false;
  bool ignoreListenerVolume = false;
  // 0 = 2D (heard at the listener, no attenuation), 1 = fully 3D at this object's world
  // position; values between pull the sound towards the listener.
  float spatialBlend = 0.0f;
  float minDistance = 1.0f;    // metres: full volume within
  float maxDistance = 500.0f;  // metres: no further attenuation beyond

  // Plays `clip` from its beginning (restarts it when already playing). A disabled or
  // inactive source plays nothing, and disabling a source stops it.
  void Play();
  // Stops the clip and this source's one-shots.
  void Stop();
  void Pause();
  void UnPause();
  // Plays `oneShot` once over whatever this source is playing; one-shots overlap each
  // other and follow this source's volume, mute, position and listener exemption.
  void PlayOneShot(const std::shared_ptr<AudioClip>& oneShot, float volumeScale = 1.0f);
  // A 3D one-shot at a world position, owned by no source (subject to the listener volume).
  static void PlayClipAtPoint(const std::shared_ptr<AudioClip>& clip, Vec3 position, float volume = 1.0f,
                              float pitch = 1.0f, float minDistance = 4.0f, float maxDistance = 200.0f);

  // The clip (not the one-shots) is playing; false while paused.
  bool isPlaying() const;
  // Seconds into the clip.
  float time() const;
  // The gain this source's clip gets: volume, mute and listener volume combined.
  float effectiveGain() const;
  // The gain the device actually has for the clip, or -1 when it holds no AL source.
  float deviceGain() const;
  // The device gains of this source's one-shots that are sounding now.
  std::vector<float> oneShotDeviceGains() const;

  // Pushes volume, pitch, position and flags to the device now (also done every frame).
  void Apply();

  void OnCreate() override;   // playOnCreate
  void OnDisable() override;  // a disabled source stops
  void LateUpdate() override;
  void OnDestroy() override;

 private:
  friend struct AudioInternals;
  unsigned src_ = 0;
  uint32_t srcGen_ = 0;
  std::shared_ptr<AudioClip> attached_;  // the clip whose buffer src_ holds
  uint64_t serial_ = 0;
  // Logical state, kept with or without a device.
  bool playing_ = false;
  bool paused_ = false;
  double startedAt_ = 0.0;  // real time the clip (re)started, shifted by pauses
  double pausedAt_ = 0.0;
  // Last values pushed to the device, to skip redundant calls.
  float pushedGain_ = -1.0f;
  float pushedPitch_ = -1.0f;
  Vec3 pushedPos_{1e30f};
  int pushedMode_ = -1;
  int pushedLoop_ = -1;
};

}  // namespace engine
