// The menu music: A minor, 100 beats a minute, Am | F | C | G over two bars each, with a
// pad, a pulsing bass, drums and a plucked arpeggio. 26460 frames a beat at 44.1 kHz, so
// the 8 bars are exactly 846720 frames. Every tail that runs past the end (pad release,
// cymbals, echoes) is folded back onto the beginning, so the loop has no seam.
#include <algorithm>
#include <cmath>

#include "game/game_sounds.h"
#include "platform/engine/audio/synth.h"

using namespace engine::synth;

namespace {

constexpr int R = GameSounds::kRate;
constexpr size_t kBeat = GameSounds::kMusicBeatFrames;
constexpr size_t kSixteenth = kBeat / 4;
constexpr size_t kBar = kBeat * 4;
constexpr size_t kLoop = GameSounds::kMusicFrames;

float Sec(size_t i) {
  return static_cast<float>(i) / static_cast<float>(R);
}

struct Chord {
  float pad[4];  // MIDI notes
  float root;    // bass, low octave
  float arp[4];
};
// Am, F, C, G.
const Chord kChords[4] = {
    {{57, 60, 64, 69}, 33, {69, 72, 76, 81}},
    {{53, 57, 60, 65}, 29, {65, 69, 72, 77}},
    {{55, 60, 64, 67}, 36, {67, 72, 76, 79}},
    {{55, 59, 62, 67}, 31, {67, 71, 74, 79}},
};

// [SECTION] Drums, rendered once and placed many times

Buffer Kick() {
  Buffer b(Frames(0.4f, R));
  Noise n(5);
  float phase = 0.0f;
  DecayEnv glide(0.035f, 0.0f, R), body(0.16f, 0.001f, R), click(0.002f, 0.0f, R);
  for (size_t i = 0; i < b.size(); ++i) {
    float hz = 45.0f + 110.0f * glide.Next();
    phase += hz / static_cast<float>(R);
    if (phase >= 1.0f) phase -= 1.0f;
    float v = SinTurns(phase) * body.Next() + n.Next() * click.Next() * 0.3f;
    b[i] = SoftClip(v * 1.6f);
  }
  return b;
}

Buffer Snare() {
  Buffer b(Frames(0.7f, R), 0.0f);
  Noise n(6);
  Biquad bp = Biquad::BandPass(1800.0f, 0.8f, R);
  DecayEnv noise(0.1f, 0.001f, R), tone(0.05f, 0.0f, R);
  Osc osc(Wave::Sine);
  for (size_t i = 0; i < Frames(0.3f, R); ++i)
    b[i] = bp.Process(n.Next()) * noise.Next() * 1.6f + osc.Next(190.0f, R) * tone.Next() * 0.4f;
  Room room(0.5f, R, 0.4f);
  for (float& v : b) v += room.Process(v) * 0.35f;
  return b;
}

Buffer Hat(float tau, float hz, uint32_t seed) {
  Buffer b(Frames(tau * 6.0f, R));
  Noise n(seed);
  Biquad hp = Biquad::HighPass(hz, 0.7f, R);
  DecayEnv env(tau, 0.0005f, R);
  for (size_t i = 0; i < b.size(); ++i) b[i] = hp.Process(n.Next()) * env.Next();
  return b;
}

// A rising noise swell into the top of the loop.
Buffer Riser(size_t frames) {
  Buffer b(frames);
  Noise n(7);
  Biquad hp = Biquad::HighPass(2500.0f, 0.7f, R);
  for (size_t i = 0; i < frames; ++i) {
    float u = static_cast<float>(i) / static_cast<float>(frames);
    b[i] = hp.Process(n.Next()) * u * u * 0.35f;
  }
  return b;
}

// [SECTION] Tonal parts

// One bass note: saw plus a square an octave down, low-passed with a falling cutoff.
Buffer BassNote(float midi, size_t gate) {
  Buffer b(gate + Frames(0.03f, R));
  Osc saw(Wave::Saw), sub(Wave::Square);
  Svf f;
  float hz = NoteHz(midi);
  DecayEnv sweep(0.07f, 0.0f, R), tail(0.008f, 0.0f, R);
  for (size_t i = 0; i < b.size(); ++i) {
    float t = Sec(i);
    float amp = i < gate ? std::min(1.0f, t / 0.003f) : tail.Next();
    float cut = 180.0f + 900.0f * sweep.Next();
    float v = saw.Next(hz, R) * 0.7f + sub.Next(hz * 0.5f, R) * 0.4f;
    b[i] = f.LowPass(v, cut, 0.3f, R) * amp;
  }
  return b;
}

// One arpeggio pluck.
Buffer Pluck(float midi) {
  Buffer b(Frames(0.3f, R));
  Osc saw(Wave::Saw), tri(Wave::Triangle);
  Svf f;
  float hz = NoteHz(midi);
  DecayEnv sweep(0.05f, 0.0f, R), env(0.11f, 0.002f, R);
  for (size_t i = 0; i < b.size(); ++i) {
    float cut = 400.0f + 3200.0f * sweep.Next();
    float v = saw.Next(hz, R) * 0.6f + tri.Next(hz * 2.0f, R) * 0.2f;
    b[i] = f.LowPass(v, cut, 0.2f, R) * env.Next();
  }
  return b;
}

// The pad of one chord into both channels (each channel gets its own detune), folded
// around the loop.
void Pad(Buffer& left, Buffer& right, const Chord& c, size_t start, size_t held) {
  const float attack = 0.3f, release = 0.6f;
  size_t len = held + Frames(release, R);
  Buffer l(len, 0.0f), r(len, 0.0f);
  for (int k = 0; k < 4; ++k) {
    float hz = NoteHz(c.pad[k]);
    Osc ol(Wave::Saw, 0.1f * static_cast<float>(k)), orr(Wave::Saw, 0.5f + 0.1f * static_cast<float>(k));
    float dl = hz * 0.9965f, dr = hz * 1.0035f;  // about 6 cents either way
    for (size_t i = 0; i < len; ++i) {
      l[i] += ol.Next(dl, R);
      r[i] += orr.Next(dr, R);
    }
  }
  Adsr env{attack, 0.5f, 0.85f, release};
  float heldSec = Sec(held);
  OnePole l1 = OnePole::LowPass(1500.0f, R), l2 = OnePole::LowPass(1500.0f, R);
  OnePole r1 = OnePole::LowPass(1500.0f, R), r2 = OnePole::LowPass(1500.0f, R);
  for (size_t i = 0; i < len; ++i) {
    float e = env.At(Sec(i), heldSec) * 0.09f;
    l[i] = l2.Low(l1.Low(l[i])) * e;
    r[i] = r2.Low(r1.Low(r[i])) * e;
  }
  MixInto(left, l, start, 1.0f, true);
  MixInto(right, r, start, 1.0f, true);
}

// Runs a feedback echo over a looped buffer after priming it with the end of the loop,
// so the echoes of the last bars sound at the beginning. Eight repeats at this feedback
// are below -36 dB, so priming with that much of the end is enough.
void LoopedEcho(Buffer& b, float seconds, float feedback, float mix) {
  Echo echo(seconds, R, feedback, mix, 3000.0f);
  size_t prime = std::min(b.size(), Frames(seconds * 8.0f, R));
  for (size_t i = b.size() - prime; i < b.size(); ++i) echo.Process(b[i]);
  for (float& v : b) v = echo.Process(v);
}

}  // namespace

std::shared_ptr<engine::AudioClip> GameSounds::GenerateMenuMusic() {
  Buffer left(kLoop, 0.0f), right(kLoop, 0.0f);

  // Drums.
  Buffer kick = Kick(), snare = Snare(), hat = Hat(0.018f, 7000.0f, 8), open = Hat(0.15f, 6500.0f, 9);
  Buffer duck(kLoop, 0.0f);  // how much the kick pushes the pad and bass down
  for (int bar = 0; bar < GameSounds::kMusicBars; ++bar) {
    size_t b0 = static_cast<size_t>(bar) * kBar;
    bool fill = bar == GameSounds::kMusicBars - 1;
    for (int s = 0; s < 16; ++s) {
      size_t at = b0 + static_cast<size_t>(s) * kSixteenth;
      bool kickHere = s == 0 || s == 8 || (s == 10 && bar % 2 == 1) || (s == 7 && bar % 4 == 2);
      if (kickHere) {
        MixInto(left, kick, at, 0.55f, true);
        MixInto(right, kick, at, 0.55f, true);
        DecayEnv env(0.09f, 0.0f, R);
        for (size_t i = 0; i < Frames(0.25f, R); ++i) {
          float& d = duck[(at + i) % kLoop];
          d = std::max(d, env.Next());
        }
      }
      if (s == 4 || s == 12 || (fill && s >= 13)) {
        float g = fill && s >= 13 ? 0.18f + 0.06f * static_cast<float>(s - 13) : 0.32f;
        MixInto(left, snare, at, g, true);
        MixInto(right, snare, at, g, true);
      }
      bool openHere = s == 14 && bar % 2 == 1;
      if (openHere) {
        MixInto(left, open, at, 0.12f, true);
        MixInto(right, open, at, 0.16f, true);
      } else if (s % 2 == 0) {
        float g = s % 4 == 2 ? 0.16f : 0.09f;  // off-beats lead
        MixInto(left, hat, at, g * 0.75f, true);
        MixInto(right, hat, at, g, true);
      }
    }
  }
  Buffer riser = Riser(kBeat * 2);
  MixInto(left, riser, kLoop - riser.size(), 0.8f, true);
  MixInto(right, riser, kLoop - riser.size(), 1.0f, true);

  // Pad and bass, ducked by the kick.
  Buffer padL(kLoop, 0.0f), padR(kLoop, 0.0f), bass(kLoop, 0.0f);
  for (int c = 0; c < 4; ++c) Pad(padL, padR, kChords[c], static_cast<size_t>(c) * 2 * kBar, 2 * kBar);
  {
    const int octave[8] = {0, 0, 12, 0, 0, 12, 0, 12};
    Buffer notes[4][2];
    size_t gate = kSixteenth * 2 * 3 / 4;
    for (int c = 0; c < 4; ++c)
      for (int o = 0; o < 2; ++o)
        notes[c][o] = BassNote(kChords[c].root + 12.0f * static_cast<float>(o), gate);
    for (int bar = 0; bar < GameSounds::kMusicBars; ++bar)
      for (int e = 0; e < 8; ++e) {
        size_t at = static_cast<size_t>(bar) * kBar + static_cast<size_t>(e) * 2 * kSixteenth;
        MixInto(bass, notes[bar / 2][octave[e] ? 1 : 0], at, 0.32f, true);
      }
  }
  for (size_t i = 0; i < kLoop; ++i) {
    float g = 1.0f - 0.45f * duck[i];
    left[i] += (padL[i] + bass[i]) * g;
    right[i] += (padR[i] + bass[i]) * g;
  }

  // Arpeggio, with echoes that bounce between the channels.
  {
    Buffer arpL(kLoop, 0.0f), arpR(kLoop, 0.0f);
    const int pattern[16] = {0, 1, 2, 3, 2, 1, 0, 2, 1, 3, 2, 0, 3, 2, 1, 2};
    Buffer plucks[4][4];
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) plucks[c][k] = Pluck(kChords[c].arp[k]);
    for (int bar = 0; bar < GameSounds::kMusicBars; ++bar)
      for (int s = 0; s < 16; ++s) {
        size_t at = static_cast<size_t>(bar) * kBar + static_cast<size_t>(s) * kSixteenth;
        float vel = s % 4 == 0 ? 0.2f : 0.13f;
        const Buffer& p = plucks[bar / 2][pattern[s]];
        MixInto(arpL, p, at, vel * (s % 2 ? 0.7f : 1.0f), true);
        MixInto(arpR, p, at, vel * (s % 2 ? 1.0f : 0.7f), true);
      }
    LoopedEcho(arpL, Sec(kSixteenth * 3), 0.35f, 0.4f);
    LoopedEcho(arpR, Sec(kSixteenth * 3 + kSixteenth / 2), 0.35f, 0.4f);
    for (size_t i = 0; i < kLoop; ++i) {
      left[i] += arpL[i];
      right[i] += arpR[i];
    }
  }

  for (size_t i = 0; i < kLoop; ++i) {
    left[i] = SoftClip(left[i] * 1.1f);
    right[i] = SoftClip(right[i] * 1.1f);
  }
  Normalize(left, right, 0.85f);
  return Render("menu_music", left, right, R);
}
