// [SECTION] Audio on OpenAL: device, clip buffers, the one-shot pool, listener, sources.
//
// Only core AL 1.1 + ALC calls, so the web build (emscripten's OpenAL) runs the same
// code. Gains are computed here rather than through the AL listener gain, because the
// music must be exempt from the global volume.
#include "platform/engine/audio/audio.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string_view>

#include "platform/engine/log.h"
#include "platform/engine/runtime.h"

namespace engine {

// [SECTION] Shared state

namespace {

// One AL source of the shared one-shot pool. The AL source lives from Init to Shutdown, while clip
// and owner change with each sound. A finished voice keeps its clip until AcquireVoice reuses it
// or its owner releases it.
struct Voice {
  ALuint src = 0;
  std::shared_ptr<AudioClip> clip;  // keeps the buffer alive while it is attached
  AudioSource* owner = nullptr;     // none for PlayClipAtPoint
  float volumeScale = 1.0f;         // owned: times the owner's gain; free: the voice's own volume
  Vec3 position{0.0f};              // free voices only
  // Start order taken from State::nextVoiceSeq; the lowest number among sounding voices is the one
  // AcquireVoice steals.
  uint64_t startedSeq = 0;
};

// Everything the device, clips, listener and sources share. The listener pose, volume and pause
// flag are kept while no device is open, so Init can apply them to a new one.
struct State {
  AudioOptions options;
  bool tried = false;  // Init ran (lazily or explicitly) since the last Shutdown
  bool open = false;
  bool loggedMissing = false;
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  uint32_t generation = 0;  // bumped at each successful open
  std::vector<Voice> voices;
  // Raw pointers to every living AudioSource: the constructor adds itself and the destructor must
  // remove itself, because Shutdown and SetVolume walk this list.
  std::vector<AudioSource*> sources;
  uint64_t nextSerial = 0;
  uint64_t nextVoiceSeq = 0;
  float listenerVolume = 1.0f;
  AudioListener* listener = nullptr;
  Vec3 listenerPos{0.0f};
  Vec3 listenerForward{0.0f, 0.0f, -1.0f};
  Vec3 listenerUp{0.0f, 1.0f, 0.0f};
  std::map<std::string, std::shared_ptr<AudioClip>> loaded;
  bool paused = false;
  // Without ALC_SOFT_pause_device: the sources this pause stopped, to play on again.
  std::vector<ALuint> pausedSources;
};

// Never destroyed: clips held in statics may be released after any other static.
State& S() {
  static State* s = new State;
  return *s;
}

void Say(const std::string& line) {
  // A switched-off game log must not swallow set-up problems.
  if (Log::Enabled()) {
    Log::Write(line);
  } else {
    LogError(line);
  }
}

// Seconds for the logical playback clock. Only differences between two readings matter, so the
// steady clock's arbitrary epoch does no harm when there is no Runtime.
double Now() {
  if (Runtime::Exists()) return Runtime::Current().realtime();
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Opens the device lazily, at most once per Shutdown. After a failed or silent Init, tried stays
// set, so later sounds do not each retry the device.
bool EnsureOpen() {
  State& s = S();
  if (!s.tried) Audio::Init(s.options);
  return s.open;
}

float Clamp01(float v) {
  return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

}  // namespace

// Private access for the helpers below.
struct AudioInternals {
  // Returns the clip's AL buffer, uploading the samples if the current device does not have them
  // yet; 0 means the clip cannot be played now. A buffer name from an earlier generation is
  // ignored and replaced, which is how clips survive a Shutdown and a new Init.
  static ALuint Buffer(AudioClip& clip) {
    State& s = S();
    if (!s.open) return 0;
    if (clip.buffer_ && clip.bufferGen_ == s.generation) return clip.buffer_;
    // Reading data() also runs a deferred clip's maker, so data_ and frequency_ below describe
    // finished samples.
    if (clip.data().empty()) return 0;
    // AL keeps an error until it is read, so an old one is cleared here to stop it being blamed on
    // the calls below.
    alGetError();
    ALuint b = 0;
    alGenBuffers(1, &b);
    if (alGetError() != AL_NO_ERROR || b == 0) {
      Say("Audio: cannot create a buffer for \"" + clip.assetName + "\"");
      return 0;
    }
    alBufferData(b, clip.channels_ == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, clip.data().data(),
                 static_cast<ALsizei>(clip.data_.size() * sizeof(int16_t)), clip.frequency_);
    if (alGetError() != AL_NO_ERROR) {
      alDeleteBuffers(1, &b);
      Say("Audio: cannot upload \"" + clip.assetName + "\"");
      return 0;
    }
    clip.buffer_ = b;
    clip.bufferGen_ = s.generation;
    if (clip.remake_) {
      // The device has its own copy: a made clip's samples go until needed again.
      clip.make_ = std::move(clip.remake_);
      clip.remake_ = nullptr;
      std::vector<int16_t>().swap(clip.data_);
    }
    return b;
  }

  // Deletes the buffer only on the device opening that made it. After a reopen the same number may
  // name another clip's buffer, so a stale name is just forgotten.
  static void DeleteBuffer(AudioClip& clip) {
    State& s = S();
    if (clip.buffer_ && s.open && clip.bufferGen_ == s.generation) alDeleteBuffers(1, &clip.buffer_);
    clip.buffer_ = 0;
  }

  static ALuint SourceId(const AudioSource& a) { return a.src_; }
  static bool HasSource(const AudioSource& a) {
    return a.src_ != 0 && a.srcGen_ == S().generation && S().open;
  }

  // Gives the source an AL source on the current device, opening the device if needed. On failure
  // the caller returns, and the source carries on with its logical state alone.
  static bool EnsureSource(AudioSource& a) {
    if (HasSource(a)) return true;
    a.src_ = 0;
    if (!EnsureOpen()) return false;
    alGetError();
    ALuint id = 0;
    alGenSources(1, &id);
    if (alGetError() != AL_NO_ERROR || id == 0) {
      static bool said = false;
      if (!said) Say("Audio: out of device sources; some sounds are not played");
      said = true;
      return false;
    }
    a.src_ = id;
    a.srcGen_ = S().generation;
    // A new AL source has default settings. These impossible values differ from any real gain,
    // mode or loop flag, so the next Apply pushes everything.
    a.pushedGain_ = a.pushedPitch_ = -1.0f;
    a.pushedPos_ = Vec3(1e30f);
    a.pushedMode_ = -1;
    a.pushedLoop_ = -1;
    return true;
  }

  // Stops, then detaches, then deletes. The buffer must be off the source before attached_ is
  // dropped, since that may destroy the clip, and AL refuses to delete a buffer still in use.
  static void ReleaseSource(AudioSource& a) {
    if (HasSource(a)) {
      alSourceStop(a.src_);
      alSourcei(a.src_, AL_BUFFER, 0);
      alDeleteSources(1, &a.src_);
    }
    a.src_ = 0;
    a.attached_.reset();
  }

  // The gain formula shared by the clip and its one-shots. With volume 0.8 and listener volume 0.5
  // it gives 0.4, or 0.8 when ignoreListenerVolume is set.
  static float Gain(const AudioSource& a) {
    if (a.mute) return 0.0f;
    return Clamp01(a.volume) * (a.ignoreListenerVolume ? 1.0f : S().listenerVolume);
  }

  // Where a source (or its one-shots) sounds: 0 = 2D at the listener, 1 = world position.
  static Vec3 Placement(const AudioSource& a, int& mode) {
    float blend = Clamp01(a.spatialBlend);
    if (blend <= 0.0f) {
      mode = 0;
      return Vec3(0.0f);
    }
    mode = 1;
    Vec3 p = a.object().transform().position();
    Vec3 l = S().listenerPos;
    // Moves the sound along the line from listener to object. With the listener at the origin, an
    // object at x = 10 and a blend of 0.5, it is heard from x = 5.
    return l + (p - l) * blend;
  }

  // Mode 0 pins the source to the listener with no roll-off. Mode 1 uses the inverse distance
  // model set in Init, so with minD 1 a sound 4 metres away plays at a quarter of its gain. The
  // floors keep the reference distance above zero and the maximum no smaller than the reference.
  static void Place(ALuint src, int mode, Vec3 pos, float minD, float maxD) {
    if (mode == 0) {
      alSourcei(src, AL_SOURCE_RELATIVE, AL_TRUE);
      alSource3f(src, AL_POSITION, 0.0f, 0.0f, 0.0f);
      alSourcef(src, AL_ROLLOFF_FACTOR, 0.0f);
    } else {
      alSourcei(src, AL_SOURCE_RELATIVE, AL_FALSE);
      alSource3f(src, AL_POSITION, pos.x, pos.y, pos.z);
      alSourcef(src, AL_ROLLOFF_FACTOR, 1.0f);
      alSourcef(src, AL_REFERENCE_DISTANCE, std::max(0.01f, minD));
      alSourcef(src, AL_MAX_DISTANCE, std::max(std::max(0.01f, minD), maxD));
    }
  }

  // Frees a voice for reuse but keeps its AL source. The buffer is detached before the clip
  // reference goes, because that may be the last one and its destructor deletes the buffer.
  static void ReleaseVoice(Voice& v) {
    alSourceStop(v.src);
    alSourcei(v.src, AL_BUFFER, 0);
    v.clip.reset();
    v.owner = nullptr;
  }

  // Paused voices count as sounding, so a pause does not make them look free to AcquireVoice.
  static bool Sounding(const Voice& v) {
    if (!v.clip) return false;
    ALint st = AL_STOPPED;
    alGetSourcei(v.src, AL_SOURCE_STATE, &st);
    return st == AL_PLAYING || st == AL_PAUSED;
  }

  // A free voice, or the oldest one stolen.
  static Voice* AcquireVoice() {
    State& s = S();
    if (s.voices.empty()) return nullptr;
    Voice* oldest = nullptr;
    for (auto& v : s.voices) {
      if (!Sounding(v)) {
        if (v.clip) ReleaseVoice(v);
        return &v;
      }
      // If all voices sound with start numbers 7, 8 and 9, number 7 is cut.
      if (!oldest || v.startedSeq < oldest->startedSeq) oldest = &v;
    }
    ReleaseVoice(*oldest);
    return oldest;
  }

  // The caller sets owner, volumeScale and placement first, so the sound starts in the right
  // place. Looping is forced off so the voice ends by itself, and the pitch floor keeps zero or
  // negative rates from reaching AL.
  static void StartVoice(Voice& v, const std::shared_ptr<AudioClip>& clip, ALuint buffer, float gain,
                         float pitch) {
    v.clip = clip;
    v.startedSeq = ++S().nextVoiceSeq;
    alSourcei(v.src, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcei(v.src, AL_LOOPING, AL_FALSE);
    alSourcef(v.src, AL_GAIN, gain);
    alSourcef(v.src, AL_PITCH, std::max(0.01f, pitch));
    alSourcePlay(v.src);
  }

  // Covers only voices without an owner; owned voices get a new listener volume through their
  // source's Apply.
  static void ApplyFreeVoiceGains() {
    State& s = S();
    if (!s.open) return;
    for (auto& v : s.voices)
      if (v.clip && !v.owner) alSourcef(v.src, AL_GAIN, v.volumeScale * s.listenerVolume);
  }

  static void PushListener() {
    State& s = S();
    if (!s.open) return;
    alListenerf(AL_GAIN, 1.0f);
    alListener3f(AL_POSITION, s.listenerPos.x, s.listenerPos.y, s.listenerPos.z);
    // AL takes the orientation as six floats, the forward vector followed by the up vector.
    ALfloat ori[6] = {s.listenerForward.x, s.listenerForward.y, s.listenerForward.z,
                      s.listenerUp.x,      s.listenerUp.y,      s.listenerUp.z};
    alListenerfv(AL_ORIENTATION, ori);
  }

  // Resets the bookkeeping without any AL call, so it also works with no device open. With a live
  // AL source, ReleaseSource has to run first, because this forgets its name.
  static void DropSourceState(AudioSource& a) {
    a.src_ = 0;
    a.attached_.reset();
    a.playing_ = false;
    a.paused_ = false;
  }
};

// [SECTION] Device

namespace {
using DevicePauseFn = void (*)(ALCdevice*);
// The device's own pause (ALC_SOFT_pause_device), or nullptr.
DevicePauseFn DevicePause(ALCdevice* device, bool pause) {
  if (!device || !alcIsExtensionPresent(device, "ALC_SOFT_pause_device")) return nullptr;
  return reinterpret_cast<DevicePauseFn>(
      alcGetProcAddress(device, pause ? "alcDevicePauseSOFT" : "alcDeviceResumeSOFT"));
}
// Holds or resumes all sound, through the device's own pause where it exists. Otherwise it pauses
// each playing AL source and records it, so resuming leaves alone those that were already paused
// before.
void ApplyPause(State& s, bool pause) {
  if (!s.open) return;
  if (DevicePauseFn fn = DevicePause(s.device, pause)) {
    fn(s.device);
    return;
  }
  if (pause) {
    s.pausedSources.clear();
    auto hold = [&](ALuint src) {
      ALint st = 0;
      alGetSourcei(src, AL_SOURCE_STATE, &st);
      if (st == AL_PLAYING) {
        alSourcePause(src);
        s.pausedSources.push_back(src);
      }
    };
    for (auto& v : s.voices) hold(v.src);
    for (auto* a : s.sources)
      if (AudioInternals::HasSource(*a)) hold(AudioInternals::SourceId(*a));
  } else {
    for (ALuint src : s.pausedSources) {
      ALint st = 0;
      alGetSourcei(src, AL_SOURCE_STATE, &st);
      // A source stopped since the pause is no longer AL_PAUSED, so it is not started again.
      if (st == AL_PAUSED) alSourcePlay(src);
    }
    s.pausedSources.clear();
  }
}
}  // namespace

void Audio::Configure(const AudioOptions& options) {
  S().options = options;
}

// Opens device and context, then builds the voice pool. When a device is already open the new
// options are ignored and true is returned. Any failure leaves device and context null and the
// game silent.
bool Audio::Init(const AudioOptions& options) {
  State& s = S();
  if (s.open) return true;
  s.options = options;
  // Set before the outcome is known, so a silent or failed opening also counts as tried.
  s.tried = true;
  if (options.silent) return false;
  s.device = alcOpenDevice(options.device.empty() ? nullptr : options.device.c_str());
  if (s.device && !options.acceptNullOutput) {
    // The device's full name (OpenAL Soft answers its library name to the short one).
    const char* name = alcGetString(s.device, ALC_ALL_DEVICES_SPECIFIER);
    if (name && std::string_view(name) == "No Output") {
      alcCloseDevice(s.device);
      s.device = nullptr;
    }
  }
  if (s.device) {
    s.context = alcCreateContext(s.device, nullptr);
    if (!s.context || !alcMakeContextCurrent(s.context)) {
      if (s.context) alcDestroyContext(s.context);
      alcCloseDevice(s.device);
      s.context = nullptr;
      s.device = nullptr;
    }
  }
  if (!s.device) {
    if (!s.loggedMissing) Say("Audio: no output device available; the game runs silent");
    s.loggedMissing = true;
    return false;
  }
  s.open = true;
  // The first opening makes this 1, so a new clip or source, whose stored generation is 0, does
  // not match it.
  ++s.generation;
  alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  // A new context starts with AL's default listener, and Push skips an unchanged pose, so the
  // stored pose is sent here.
  AudioInternals::PushListener();
  s.voices.clear();
  // Asks for at least one voice and stops at the first refusal. A device with few sources thus
  // gets a smaller pool, and an empty pool makes AcquireVoice return null.
  for (int i = 0; i < std::max(1, options.oneShotVoices); ++i) {
    alGetError();
    ALuint id = 0;
    alGenSources(1, &id);
    if (alGetError() != AL_NO_ERROR || id == 0) break;
    Voice v;
    v.src = id;
    s.voices.push_back(std::move(v));
  }
  if (s.paused) ApplyPause(s, true);
  return true;
}

void Audio::SetPaused(bool paused) {
  State& s = S();
  // Without this check, a second pause in the per-source fallback would clear the list of held
  // sources, find none playing, and leave nothing to resume.
  if (s.paused == paused) return;
  s.paused = paused;
  ApplyPause(s, paused);
}

bool Audio::paused() {
  return S().paused;
}

// Takes things down in dependency order: sources and voices let go of their buffers, then cached
// clips' buffers are deleted, then context and device close. open stays true until the end because
// the release helpers test it. Clearing tried lets the next sound open a device again.
void Audio::Shutdown() {
  State& s = S();
  if (s.open) {
    for (auto* a : s.sources) {
      AudioInternals::ReleaseSource(*a);
      AudioInternals::DropSourceState(*a);
    }
    for (auto& v : s.voices) {
      AudioInternals::ReleaseVoice(v);
      alDeleteSources(1, &v.src);
    }
    s.voices.clear();
    for (auto& [path, clip] : s.loaded) AudioInternals::DeleteBuffer(*clip);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(s.context);
    alcCloseDevice(s.device);
    s.context = nullptr;
    s.device = nullptr;
    s.open = false;
  } else {
    for (auto* a : s.sources) AudioInternals::DropSourceState(*a);
  }
  s.tried = false;
}

bool Audio::available() {
  return S().open;
}
uint32_t Audio::generation() {
  return S().generation;
}

int Audio::activeOneShots() {
  int n = 0;
  if (!S().open) return 0;
  for (auto& v : S().voices) n += AudioInternals::Sounding(v);
  return n;
}

int Audio::outputFrequency() {
  State& s = S();
  if (!s.open) return 0;
  ALCint f = 0;
  alcGetIntegerv(s.device, ALC_FREQUENCY, 1, &f);
  return f;
}

// [SECTION] Clips

AudioClip::~AudioClip() {
  // Sources and voices hold a shared reference to the clip they have attached, so by now the
  // buffer is off all of them.
  AudioInternals::DeleteBuffer(*this);
}

std::shared_ptr<AudioClip> AudioClip::Create(std::string name, int channels, int frequency,
                                             std::vector<int16_t> samples) {
  if (channels != 1 && channels != 2)
    throw std::invalid_argument("AudioClip \"" + name + "\": channels must be 1 or 2, not " +
                                std::to_string(channels));
  if (frequency <= 0) throw std::invalid_argument("AudioClip \"" + name + "\": frequency must be positive");
  if (samples.size() % static_cast<size_t>(channels) != 0)
    throw std::invalid_argument("AudioClip \"" + name + "\": sample count is not a multiple of the channels");
  // The constructor is private, which rules out make_shared here.
  std::shared_ptr<AudioClip> c(new AudioClip());
  c->assetName = std::move(name);
  c->channels_ = channels;
  c->frequency_ = frequency;
  c->frames_ = samples.size() / static_cast<size_t>(channels);
  c->data_ = std::move(samples);
  return c;
}

std::shared_ptr<AudioClip> AudioClip::CreateDeferred(std::string name, int channels, int frequency,
                                                     size_t frames,
                                                     std::function<std::vector<int16_t>()> make) {
  // Create checks channels and frequency, and an empty sample list passes its multiple-of-channels
  // test. frames_ is then set to the announced length while data_ stays empty until Make.
  auto c = Create(std::move(name), channels, frequency, {});
  c->frames_ = frames;
  c->make_ = std::move(make);
  return c;
}

// Runs the maker and fits its result to the clip. With 100 stereo frames announced, 150 samples
// are padded with zeros to 200 and 250 are cut to 200. With an unknown length, 151 stereo samples
// become 150, or 75 frames, and that count then binds any later run.
void AudioClip::Make() const {
  auto make = std::move(make_);
  // A moved-from std::function is in an unspecified state, so it is cleared explicitly; an empty
  // make_ is what marks the samples as present.
  make_ = nullptr;
  data_ = make();
  size_t want = frames_ * static_cast<size_t>(channels_);
  if (frames_ == 0) {
    data_.resize(data_.size() - data_.size() % static_cast<size_t>(channels_));
  } else if (data_.size() != want) {
    Say("Audio: \"" + assetName + "\" made " + std::to_string(data_.size()) + " samples instead of " +
        std::to_string(want));
    data_.resize(want, 0);
  }
  frames_ = data_.size() / static_cast<size_t>(channels_);
  // Keeps the maker so that Buffer can drop the samples after upload and still have them made
  // again.
  remake_ = std::move(make);
}

size_t AudioClip::frames() const {
  // Only an unknown length forces the samples to be made; an announced one is returned as it is.
  if (make_ && frames_ == 0) Make();
  return frames_;
}

// For a deferred clip the returned reference is good only until the next upload, which empties
// data_.
const std::vector<int16_t>& AudioClip::data() const {
  if (make_) Make();
  return data_;
}

std::shared_ptr<AudioClip> AudioClip::FromFloats(std::string name, int channels, int frequency,
                                                 const std::vector<float>& samples) {
  std::vector<int16_t> pcm(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    float v = samples[i];
    if (!(v == v)) v = 0.0f;  // NaN
    v = v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
    // The cast truncates, so half a step away from zero is added first to round: 0.5 gives 16383.5
    // + 0.5 = 16384, and -1 gives -32767.
    pcm[i] = static_cast<int16_t>(v * 32767.0f + (v < 0.0f ? -0.5f : 0.5f));
  }
  return Create(std::move(name), channels, frequency, std::move(pcm));
}

std::shared_ptr<AudioClip> AudioClip::Load(const std::string& resource) {
  if (resource.find("..") != std::string::npos) return nullptr;
  auto& loaded = S().loaded;
  // The cache holds a reference, so a loaded clip lives for the rest of the process. A failed load
  // is not stored and is tried again next time.
  if (auto it = loaded.find(resource); it != loaded.end()) return it->second;
  auto clip = LoadWav(Assets::PathOf(resource + ".wav"));
  if (clip) {
    auto slash = resource.find_last_of('/');
    clip->assetName = slash == std::string::npos ? resource : resource.substr(slash + 1);
    loaded[resource] = clip;
  }
  return clip;
}

// [SECTION] Listener

void AudioListener::SetVolume(float v) {
  // Owned sounds are updated through each source's Apply and free ones separately, so both change
  // at once instead of at the next frame.
  State& s = S();
  s.listenerVolume = Clamp01(v);
  for (auto* a : s.sources) a->Apply();
  AudioInternals::ApplyFreeVoiceGains();
}

float AudioListener::volume() {
  return S().listenerVolume;
}
Vec3 AudioListener::position() {
  return S().listenerPos;
}

void AudioListener::OnEnable() {
  S().listener = this;
  Push();
}

void AudioListener::OnDisable() {
  // Another listener may have taken over since, and disabling this one must not clear it.
  if (S().listener == this) S().listener = nullptr;
}

void AudioListener::LateUpdate() {
  if (S().listener == this) Push();
}

// Stores the pose even without a device, since Placement reads the listener position from the
// shared state and Init sends the pose to a device opened later.
void AudioListener::Push() {
  State& s = S();
  const Transform& t = transform();
  Vec3 p = t.position(), f = t.forward(), u = t.up();
  if (p == s.listenerPos && f == s.listenerForward && u == s.listenerUp) return;
  s.listenerPos = p;
  s.listenerForward = f;
  s.listenerUp = u;
  AudioInternals::PushListener();
}

// [SECTION] Sources

AudioSource::AudioSource() {
  serial_ = ++S().nextSerial;
  S().sources.push_back(this);
}

// Voices owned by this object are released first, so no voice is left with a dangling owner
// pointer.
AudioSource::~AudioSource() {
  State& s = S();
  s.sources.erase(std::remove(s.sources.begin(), s.sources.end(), this), s.sources.end());
  if (s.open)
    for (auto& v : s.voices)
      if (v.owner == this) AudioInternals::ReleaseVoice(v);
  AudioInternals::ReleaseSource(*this);
}

void AudioSource::OnCreate() {
  if (playOnCreate) Play();
}

void AudioSource::OnDisable() {
  Stop();
}

void AudioSource::OnDestroy() {
  Stop();
  AudioInternals::ReleaseSource(*this);
}

// Volume, pitch and the other settings are plain public fields, so changes to them are picked up
// here once a frame.
void AudioSource::LateUpdate() {
  Apply();
}

void AudioSource::Play() {
  // As with one-shots, a disabled or inactive source plays nothing.
  if (!clip || clip->frames() == 0 || !activeAndEnabled()) return;
  // The logical state is set before any device work, so isPlaying and time also answer when no AL
  // source or buffer can be had.
  playing_ = true;
  paused_ = false;
  startedAt_ = Now();
  if (!AudioInternals::EnsureSource(*this)) return;
  ALuint buffer = AudioInternals::Buffer(*clip);
  if (!buffer) return;
  // AL rejects a buffer change on a playing source, so it is stopped first. attached_ then
  // replaces the old clip only after its buffer is off the source, and Apply runs before the start
  // so the first samples already have the right gain and place.
  alSourceStop(src_);
  alSourcei(src_, AL_BUFFER, static_cast<ALint>(buffer));
  attached_ = clip;
  Apply();
  alSourcePlay(src_);
}

void AudioSource::Stop() {
  playing_ = false;
  paused_ = false;
  State& s = S();
  if (!s.open) return;
  if (AudioInternals::HasSource(*this)) alSourceStop(src_);
  for (auto& v : s.voices)
    if (v.owner == this) AudioInternals::ReleaseVoice(v);
}

// Holds the clip only; this source's one-shots play on.
void AudioSource::Pause() {
  if (!playing_ || paused_) return;
  paused_ = true;
  pausedAt_ = Now();
  if (AudioInternals::HasSource(*this)) alSourcePause(src_);
}

void AudioSource::UnPause() {
  if (!paused_) return;
  paused_ = false;
  // Shifts the start by the length of the pause. Started at 10, paused at 12 and resumed at 15,
  // the start becomes 13, so at 16 the clip is 3 seconds in.
  startedAt_ += Now() - pausedAt_;
  if (AudioInternals::HasSource(*this)) alSourcePlay(src_);
}

void AudioSource::PlayOneShot(const std::shared_ptr<AudioClip>& oneShot, float volumeScale) {
  if (!oneShot || !activeAndEnabled()) return;
  if (!EnsureOpen() || oneShot->frames() == 0) return;  // silent: a deferred clip need not be made
  ALuint buffer = AudioInternals::Buffer(*oneShot);
  if (!buffer) return;
  // Taken only once the buffer is ready, so a clip that fails to upload does not cut another
  // sound.
  Voice* v = AudioInternals::AcquireVoice();
  if (!v) return;
  v->owner = this;
  // Negative scales become 0, but values above 1 are kept. Gain and placement follow the source
  // later through Apply, while pitch stays as it was at the start.
  v->volumeScale = volumeScale < 0.0f ? 0.0f : volumeScale;
  int mode = 0;
  Vec3 pos = AudioInternals::Placement(*this, mode);
  AudioInternals::Place(v->src, mode, pos, minDistance, maxDistance);
  AudioInternals::StartVoice(*v, oneShot, buffer, AudioInternals::Gain(*this) * v->volumeScale, pitch);
}

void AudioSource::PlayClipAtPoint(const std::shared_ptr<AudioClip>& clip, Vec3 position, float volume,
                                  float pitch, float minDistance, float maxDistance) {
  if (!clip || !EnsureOpen() || clip->frames() == 0) return;
  ALuint buffer = AudioInternals::Buffer(*clip);
  if (!buffer) return;
  Voice* v = AudioInternals::AcquireVoice();
  if (!v) return;
  // With no owner, Apply and Stop pass this voice by; only the listener volume changes its gain
  // afterwards.
  v->owner = nullptr;
  v->volumeScale = Clamp01(volume);
  v->position = position;
  AudioInternals::Place(v->src, 1, position, minDistance, maxDistance);
  AudioInternals::StartVoice(*v, clip, buffer, v->volumeScale * S().listenerVolume, pitch);
}

// playing_ stays set when a clip runs out, so the end is found here, from the AL state if a clip
// is attached and from the clock otherwise. At pitch 2, a 2-second clip ends after 1 second.
bool AudioSource::isPlaying() const {
  if (!playing_ || paused_) return false;
  if (AudioInternals::HasSource(*this) && attached_) {
    ALint st = AL_STOPPED;
    alGetSourcei(src_, AL_SOURCE_STATE, &st);
    return st == AL_PLAYING;
  }
  if (!clip) return false;
  if (loop) return true;
  return (Now() - startedAt_) * std::max(0.01f, pitch) < clip->length();
}

float AudioSource::time() const {
  if (!playing_ || !clip) return 0.0f;
  if (AudioInternals::HasSource(*this) && attached_) {
    ALfloat t = 0.0f;
    alGetSourcef(src_, AL_SEC_OFFSET, &t);
    return t;
  }
  // While paused the clock is read as pausedAt_, which freezes the position.
  double elapsed = ((paused_ ? pausedAt_ : Now()) - startedAt_) * std::max(0.01f, pitch);
  double len = clip->length();
  if (len <= 0) return 0.0f;
  // With 5 seconds elapsed, a 2-second loop is at second 1. The length check above keeps fmod from
  // dividing by zero.
  if (loop) return static_cast<float>(std::fmod(elapsed, len));
  return static_cast<float>(std::min(elapsed, len));
}

float AudioSource::effectiveGain() const {
  return AudioInternals::Gain(*this);
}

float AudioSource::deviceGain() const {
  if (!AudioInternals::HasSource(*this)) return -1.0f;
  ALfloat g = 0.0f;
  alGetSourcef(src_, AL_GAIN, &g);
  return g;
}

std::vector<float> AudioSource::oneShotDeviceGains() const {
  std::vector<float> out;
  if (!S().open) return out;
  for (auto& v : S().voices) {
    // A finished voice may still name its owner until it is reused, so the AL state is checked as
    // well.
    if (v.owner != this || !AudioInternals::Sounding(v)) continue;
    ALfloat g = 0.0f;
    alGetSourcef(v.src, AL_GAIN, &g);
    out.push_back(g);
  }
  return out;
}

// Compares the current settings with those last pushed and sends only the differences, to the
// clip's AL source and to this source's one-shots. A gain of 0.4 with a one-shot scale of 0.5 puts
// that voice at 0.2.
void AudioSource::Apply() {
  State& s = S();
  if (!s.open) return;
  float gain = AudioInternals::Gain(*this);
  int mode = 0;
  Vec3 pos = AudioInternals::Placement(*this, mode);
  bool placeChanged = mode != pushedMode_ || (mode == 1 && pos != pushedPos_);
  bool gainChanged = gain != pushedGain_;
  if (AudioInternals::HasSource(*this)) {
    if (gainChanged) alSourcef(src_, AL_GAIN, gain);
    if (pitch != pushedPitch_) alSourcef(src_, AL_PITCH, std::max(0.01f, pitch));
    if (placeChanged) AudioInternals::Place(src_, mode, pos, minDistance, maxDistance);
    if (int l = loop ? 1 : 0; l != pushedLoop_) alSourcei(src_, AL_LOOPING, l ? AL_TRUE : AL_FALSE);
  }
  if (gainChanged || placeChanged) {
    for (auto& v : s.voices) {
      if (v.owner != this || !v.clip) continue;
      if (gainChanged) alSourcef(v.src, AL_GAIN, gain * v.volumeScale);
      if (placeChanged) AudioInternals::Place(v.src, mode, pos, minDistance, maxDistance);
    }
  }
  // Recorded even without an AL source, because the one-shots have received them. EnsureSource
  // resets them when it makes a source, so that source still gets the full set.
  pushedGain_ = gain;
  pushedPitch_ = pitch;
  pushedMode_ = mode;
  pushedPos_ = pos;
  if (AudioInternals::HasSource(*this)) pushedLoop_ = loop ? 1 : 0;
}

}  // namespace engine
