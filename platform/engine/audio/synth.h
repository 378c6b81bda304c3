#pragma once
// [SECTION] A small synthesiser for generated sounds: oscillators, noise, envelopes,
// filters, a delay and a room, and buffer helpers. Everything is deterministic (its own
// noise generator, never engine::Random, so making sounds never disturbs a level's seed).
//
// Buffers are mono float vectors at a given sample rate (usually 44100 Hz); the helpers
// mix, fade and normalise them, and Render() turns one or two of them into an AudioClip.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/audio/audio.h"

namespace engine::synth {

inline constexpr float kPi = 3.14159265358979f;
inline constexpr float kTwoPi = 6.28318530717959f;

using Buffer = std::vector<float>;

// Frequency of a MIDI note (69 = A4 = 440 Hz).
inline float NoteHz(float midi) {
  return 440.0f * std::exp2((midi - 69.0f) / 12.0f);
}
inline size_t Frames(float seconds, int rate) {
  return static_cast<size_t>(std::lround(seconds * static_cast<float>(rate)));
}

// [SECTION] Fast shapes (generation runs at start-up, so the hot loops avoid libm)

// sin(2 pi x) for any x, error below 0.0011 (harmonics under -60 dB).
inline float SinTurns(float x) {
  x -= std::floor(x + 0.5f);  // -0.5..0.5
  // Bhaskara-style parabola with one refinement step.
  float y = 8.0f * x - 16.0f * x * std::fabs(x);
  return 0.225f * (y * std::fabs(y) - y) + y;
}

// A soft clipper within 0.024 of tanh (saturates at +-1 beyond |x| = 3).
inline float SoftClip(float x) {
  if (x > 3.0f) return 1.0f;
  if (x < -3.0f) return -1.0f;
  float x2 = x * x;
  return x * (27.0f + x2) / (27.0f + 9.0f * x2);
}

// Exponential decay by a per-frame factor, after a linear attack: the same curve as
// Decay() below, without an exp() per frame.
struct DecayEnv {
  float level = 0.0f, factor = 1.0f, step = 1.0f;
  size_t attackFrames = 0, i = 0;
  DecayEnv(float tau, float attack, int rate)
      : factor(std::exp(-1.0f / (tau * static_cast<float>(rate)))),
        attackFrames(static_cast<size_t>(attack * static_cast<float>(rate))) {
    step = attackFrames ? 1.0f / static_cast<float>(attackFrames) : 1.0f;
    level = 1.0f;
  }
  float Next() {
    float out;
    if (i < attackFrames) {
      out = static_cast<float>(i) * step;
    } else {
      out = level;
      level *= factor;
    }
    ++i;
    return out;
  }
};

// [SECTION] Sources

// xorshift32 white noise in -1..1.
struct Noise {
  uint32_t state;
  explicit Noise(uint32_t seed = 0x9E3779B9u) : state(seed ? seed : 1u) {}
  uint32_t NextU32() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  float Next() { return static_cast<float>(static_cast<int32_t>(NextU32())) * (1.0f / 2147483648.0f); }
  float Uniform() { return static_cast<float>(NextU32() >> 8) * (1.0f / 16777216.0f); }  // 0..1
};

enum class Wave { Sine, Saw, Square, Triangle };

// Phase-accumulating oscillator; saw and square are band-limited (polyBLEP).
struct Osc {
  Wave wave = Wave::Sine;
  float phase = 0.0f;       // 0..1
  float pulseWidth = 0.5f;  // square only
  explicit Osc(Wave w = Wave::Sine, float startPhase = 0.0f) : wave(w), phase(startPhase) {}
  float Next(float hz, int rate) {
    float dt = hz / static_cast<float>(rate);
    if (dt > 0.49f) dt = 0.49f;
    float t = phase;
    float out;
    switch (wave) {
      case Wave::Sine:
        out = SinTurns(t);
        break;
      case Wave::Saw:
        out = 2.0f * t - 1.0f - Blep(t, dt);
        break;
      case Wave::Square: {
        out = (t < pulseWidth ? 1.0f : -1.0f) + Blep(t, dt);
        float t2 = t + 1.0f - pulseWidth;
        if (t2 >= 1.0f) t2 -= 1.0f;
        out -= Blep(t2, dt);
        break;
      }
      case Wave::Triangle:
      default:
        out = t < 0.5f ? 4.0f * t - 1.0f : 3.0f - 4.0f * t;
        break;
    }
    phase += dt;
    if (phase >= 1.0f) phase -= 1.0f;
    return out;
  }
  // Polynomial band-limited step: removes most of the aliasing of a naive edge.
  static float Blep(float t, float dt) {
    if (t < dt) {
      t /= dt;
      return t + t - t * t - 1.0f;
    }
    if (t > 1.0f - dt) {
      t = (t - 1.0f) / dt;
      return t * t + t + t + 1.0f;
    }
    return 0.0f;
  }
};

// [SECTION] Envelopes

// Attack, decay and release in seconds; sustain level 0..1. `held` is how long the
// note is held before its release starts.
struct Adsr {
  float attack = 0.01f, decay = 0.1f, sustain = 0.7f, release = 0.2f;
  float At(float t, float held) const;
  float Length(float held) const { return held + release; }
};

// Exponential decay to 1/e after `tau` seconds, with a linear attack of `attack` seconds.
inline float Decay(float t, float tau, float attack = 0.0f) {
  if (t < 0.0f) return 0.0f;
  if (t < attack) return t / attack;
  return std::exp(-(t - attack) / tau);
}

// [SECTION] Filters

struct OnePole {
  float a = 1.0f, z = 0.0f;
  static OnePole LowPass(float hz, int rate);
  float Low(float x) { return z += a * (x - z); }
  float High(float x) { return x - Low(x); }
  void SetCutoff(float hz, int rate);
};

// RBJ biquad (direct form I).
struct Biquad {
  float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  static Biquad LowPass(float hz, float q, int rate);
  static Biquad HighPass(float hz, float q, int rate);
  static Biquad BandPass(float hz, float q, int rate);  // 0 dB peak gain
  static Biquad Peak(float hz, float q, float gainDb, int rate);
  float Process(float x) {
    float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// Chamberlin state-variable filter, for sweeps (cutoff may change every sample).
struct Svf {
  float low = 0, band = 0;
  // Returns the low-pass output; `res` 0..1 (1 rings).
  float LowPass(float x, float hz, float res, int rate) {
    float f =
        2.0f * SinTurns(0.5f * std::fmin(hz, static_cast<float>(rate) * 0.16f) / static_cast<float>(rate));
    float q = 2.0f * (1.0f - res * 0.95f);
    low += f * band;
    float high = x - low - q * band;
    band += f * high;
    return low;
  }
};

// [SECTION] Effects

// Feedback delay line.
struct Echo {
  std::vector<float> line;
  size_t pos = 0;
  float feedback = 0.35f, mix = 0.3f;
  OnePole damp;
  Echo(float seconds, int rate, float feedback, float mix, float dampHz = 4000.0f);
  float Process(float x);
};

// A small Schroeder room: four combs and two all-passes.
struct Room {
  struct Line {
    std::vector<float> buf;
    size_t pos = 0;
    float store = 0;
  };
  Line comb[4], pass[2];
  float feedback, damp;
  Room(float size, int rate, float damping = 0.3f);  // size 0..1
  float Process(float x);                            // the wet signal only
};

// [SECTION] Buffer helpers

// Adds `src` x gain into `dst` from frame `at`; grows `dst` unless `wrap`, where the part
// past the end continues at the beginning (seamless loops).
void MixInto(Buffer& dst, const Buffer& src, size_t at, float gain = 1.0f, bool wrap = false);
float PeakOf(const Buffer& b);
// Scales so the loudest sample is `peak`.
void Normalize(Buffer& b, float peak = 0.9f);
void Normalize(Buffer& left, Buffer& right, float peak);
void FadeIn(Buffer& b, float seconds, int rate);
void FadeOut(Buffer& b, float seconds, int rate);
void Gain(Buffer& b, float g);

// Mono clip from one buffer, stereo from two of equal length.
std::shared_ptr<AudioClip> Render(std::string name, const Buffer& mono, int rate);
std::shared_ptr<AudioClip> Render(std::string name, const Buffer& left, const Buffer& right, int rate);

}  // namespace engine::synth
