/*
 * Shapes and filters generated signals one sample at a time, then mixes, scales and fades whole
 * float buffers into finished clips. The filters and effects keep state between samples, so each
 * signal needs its own instance and must pass through it in order. Render hands the result to
 * AudioClip::FromFloats, which clamps to -1..1, so a mix that may exceed that range needs
 * Normalize or Gain first.
 */
#include "platform/engine/audio/synth.h"

#include <algorithm>
#include <stdexcept>

namespace engine::synth {

// [SECTION] Envelopes

float Adsr::At(float t, float held) const {
  if (t < 0.0f) return 0.0f;
  auto level = [&](float u) {
    if (u < attack) return attack > 0.0f ? u / attack : 1.0f;
    u -= attack;
    if (u < decay) return 1.0f - (1.0f - sustain) * (u / decay);
    return sustain;
  };
  if (t < held) return level(t);
  // The release starts from the level reached at `held`, not from sustain, so a note let go early
  // does not jump. With the default times and held = 0.005 the attack has reached 0.5; 0.1 s into
  // the release the result is 0.25.
  float atRelease = level(held);
  float r = t - held;
  // Also catches a release of 0, which would otherwise be a divisor below.
  if (r >= release) return 0.0f;
  return atRelease * (1.0f - r / release);
}

// [SECTION] Filters

OnePole OnePole::LowPass(float hz, int rate) {
  OnePole p;
  p.SetCutoff(hz, rate);
  return p;
}

void OnePole::SetCutoff(float hz, int rate) {
  // `a` is the share of the gap to the input closed per sample: 1000 Hz at 44100 Hz gives about
  // 0.133. `z` is left alone, so the cutoff can change in mid-signal without a jump.
  a = 1.0f - std::exp(-kTwoPi * hz / static_cast<float>(rate));
}

namespace {
// Divides everything by a0, so Process can treat it as 1 and needs no division per sample.
Biquad Make(float b0, float b1, float b2, float a0, float a1, float a2) {
  Biquad q;
  q.b0 = b0 / a0;
  q.b1 = b1 / a0;
  q.b2 = b2 / a0;
  q.a1 = a1 / a0;
  q.a2 = a2 / a0;
  return q;
}
struct Coeffs {
  float cosw, alpha;
};
Coeffs Prepare(float hz, float q, int rate) {
  // Stays just under half the rate, where sin(w) would reach 0 and the filter would lose its
  // damping; at 44100 Hz the ceiling is 21609 Hz.
  float nyq = static_cast<float>(rate) * 0.49f;
  float w = kTwoPi * std::clamp(hz, 10.0f, nyq) / static_cast<float>(rate);
  return {std::cos(w), std::sin(w) / (2.0f * std::max(q, 0.05f))};
}
}  // namespace

Biquad Biquad::LowPass(float hz, float q, int rate) {
  auto [c, al] = Prepare(hz, q, rate);
  return Make((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + al, -2 * c, 1 - al);
}
Biquad Biquad::HighPass(float hz, float q, int rate) {
  auto [c, al] = Prepare(hz, q, rate);
  return Make((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + al, -2 * c, 1 - al);
}
Biquad Biquad::BandPass(float hz, float q, int rate) {
  auto [c, al] = Prepare(hz, q, rate);
  return Make(al, 0, -al, 1 + al, -2 * c, 1 - al);
}
Biquad Biquad::Peak(float hz, float q, float gainDb, int rate) {
  auto [c, al] = Prepare(hz, q, rate);
  // Divides by 40, not 20, because A acts twice, in the numerator and in the denominator: +6 dB
  // gives A = 1.41 and a gain of about 2 at `hz`.
  float A = std::pow(10.0f, gainDb / 40.0f);
  return Make(1 + al * A, -2 * c, 1 - al * A, 1 + al / A, -2 * c, 1 - al / A);
}

// [SECTION] Effects

Echo::Echo(float seconds, int rate, float fb, float m, float dampHz)
    : line(std::max<size_t>(1, Frames(seconds, rate)), 0.0f),
      feedback(fb),
      mix(m),
      damp(OnePole::LowPass(dampHz, rate)) {}

float Echo::Process(float x) {
  // The slot holds what was written line.size() calls ago, so it is read before being overwritten.
  // Only the fed-back part is damped: the first repeat is as bright as the input and later ones
  // grow duller.
  float d = line[pos];
  line[pos] = x + damp.Low(d) * feedback;
  if (++pos == line.size()) pos = 0;
  return x + d * mix;
}

// Size maps to a comb feedback of 0.70 to 0.98; at 1 or more the tail would never die away.
Room::Room(float size, int rate, float damping)
    : feedback(0.70f + 0.28f * std::clamp(size, 0.0f, 1.0f)), damp(damping) {
  // Mutually prime lengths (in samples at 44.1 kHz), scaled to the rate.
  static const int kComb[4] = {1116, 1188, 1277, 1356};
  static const int kPass[2] = {556, 441};
  float scale = static_cast<float>(rate) / 44100.0f;
  // The extra sample keeps a line from being empty at very low rates, since Process indexes before
  // it checks for the end.
  for (int i = 0; i < 4; ++i) comb[i].buf.assign(static_cast<size_t>(kComb[i] * scale) + 1, 0.0f);
  for (int i = 0; i < 2; ++i) pass[i].buf.assign(static_cast<size_t>(kPass[i] * scale) + 1, 0.0f);
}

float Room::Process(float x) {
  float in = x * 0.25f;
  float out = 0.0f;
  for (auto& c : comb) {
    float y = c.buf[c.pos];
    // A low-pass inside the loop: the higher `damp`, the faster the treble fades from the tail.
    c.store = y * (1.0f - damp) + c.store * damp;
    c.buf[c.pos] = in + c.store * feedback;
    if (++c.pos == c.buf.size()) c.pos = 0;
    out += y;
  }
  for (auto& p : pass) {
    float b = p.buf[p.pos];
    p.buf[p.pos] = out + b * 0.5f;
    if (++p.pos == p.buf.size()) p.pos = 0;
    out = b - out;
  }
  return out;
}

// [SECTION] Buffer helpers

void MixInto(Buffer& dst, const Buffer& src, size_t at, float gain, bool wrap) {
  // Returns before the resize, so an empty source does not grow `dst` to `at`.
  if (src.empty()) return;
  if (wrap) {
    if (dst.empty()) return;
    size_t n = dst.size();
    // With 10 frames in `dst`, `at` 8 and 4 source frames, the sums land on 8, 9, 0 and 1. A
    // source longer than `dst` goes round again and adds onto itself.
    size_t i = at % n;
    for (float v : src) {
      dst[i] += v * gain;
      if (++i == n) i = 0;
    }
    return;
  }
  if (dst.size() < at + src.size()) dst.resize(at + src.size(), 0.0f);
  float* d = dst.data() + at;
  for (size_t i = 0; i < src.size(); ++i) d[i] += src[i] * gain;
}

float PeakOf(const Buffer& b) {
  float p = 0.0f;
  for (float v : b) p = std::max(p, std::fabs(v));
  return p;
}

void Gain(Buffer& b, float g) {
  for (float& v : b) v *= g;
}

void Normalize(Buffer& b, float peak) {
  float p = PeakOf(b);
  if (p > 0.0f) Gain(b, peak / p);
}

void Normalize(Buffer& l, Buffer& r, float peak) {
  // One factor for both channels keeps the stereo balance: peaks of 0.5 and 0.25 scaled to 0.9
  // become 0.9 and 0.45.
  float p = std::max(PeakOf(l), PeakOf(r));
  if (p <= 0.0f) return;
  Gain(l, peak / p);
  Gain(r, peak / p);
}

void FadeIn(Buffer& b, float seconds, int rate) {
  size_t n = std::min(b.size(), Frames(seconds, rate));
  for (size_t i = 0; i < n; ++i) b[i] *= static_cast<float>(i) / static_cast<float>(n);
}

void FadeOut(Buffer& b, float seconds, int rate) {
  size_t n = std::min(b.size(), Frames(seconds, rate));
  size_t start = b.size() - n;
  // Using i + 1 brings the very last sample to 0: four frames get 0.75, 0.5, 0.25 and 0.
  for (size_t i = 0; i < n; ++i) b[start + i] *= 1.0f - static_cast<float>(i + 1) / static_cast<float>(n);
}

std::shared_ptr<AudioClip> Render(std::string name, const Buffer& mono, int rate) {
  return AudioClip::FromFloats(std::move(name), 1, rate, mono);
}

std::shared_ptr<AudioClip> Render(std::string name, const Buffer& left, const Buffer& right, int rate) {
  // Checked first because the loop indexes `right` by the length of `left`.
  if (left.size() != right.size()) throw std::invalid_argument("synth::Render: channels differ in length");
  Buffer inter(left.size() * 2);
  for (size_t i = 0; i < left.size(); ++i) {
    inter[2 * i] = left[i];
    inter[2 * i + 1] = right[i];
  }
  return AudioClip::FromFloats(std::move(name), 2, rate, inter);
}

}  // namespace engine::synth
