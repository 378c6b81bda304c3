// The game's sound effects, built from noise bursts, swept sines, filters and a small
// room. Each recipe is a plain function of its parameters, so a sound is the same every run.
#include "game/game_sounds.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <stdexcept>

#include "platform/engine/audio/synth.h"

using namespace engine::synth;

namespace {

constexpr int R = GameSounds::kRate;

float Sec(size_t i) {
  return static_cast<float>(i) / static_cast<float>(R);
}

// [SECTION] Building blocks

// A filtered noise burst: `kind` 'l' low-pass, 'h' high-pass, 'b' band-pass.
Buffer NoiseBurst(float seconds, char kind, float hz, float q, float tau, float attack, uint32_t seed) {
  Buffer b(Frames(seconds, R));
  Noise n(seed);
  Biquad f = kind == 'l'   ? Biquad::LowPass(hz, q, R)
             : kind == 'h' ? Biquad::HighPass(hz, q, R)
                           : Biquad::BandPass(hz, q, R);
  DecayEnv env(tau, attack, R);
  for (size_t i = 0; i < b.size(); ++i) b[i] = f.Process(n.Next()) * env.Next();
  return b;
}

// A sine whose pitch falls from `from` to `to` Hz (time constant `sweep`), decaying with `tau`.
Buffer Thump(float seconds, float from, float to, float sweep, float tau) {
  Buffer b(Frames(seconds, R));
  float phase = 0.0f;
  DecayEnv env(tau, 0.0008f, R), glide(sweep, 0.0f, R);
  for (size_t i = 0; i < b.size(); ++i) {
    float hz = to + (from - to) * glide.Next();
    // The pitch changes from sample to sample, so the phase is summed in turns; sin(hz * t) with
    // the current hz would jump. At 180 Hz each step is about 0.0041 turns, so one subtraction is
    // enough to wrap it.
    phase += hz / static_cast<float>(R);
    if (phase >= 1.0f) phase -= 1.0f;
    b[i] = SinTurns(phase) * env.Next();
  }
  return b;
}

// A sine ringing at a fixed pitch.
Buffer Ring(float seconds, float hz, float tau) {
  Buffer b(Frames(seconds, R));
  DecayEnv env(tau, 0.0005f, R);
  Osc osc(Wave::Sine);
  for (size_t i = 0; i < b.size(); ++i) b[i] = osc.Next(hz, R) * env.Next();
  return b;
}

// A short metallic click: a band of noise and a ring.
Buffer Clack(float hz, float tau, float ringHz, float ringLevel, uint32_t seed) {
  Buffer b = NoiseBurst(tau * 8.0f, 'b', hz, 1.4f, tau, 0.0003f, seed);
  Gain(b, 2.2f);
  MixInto(b, Ring(tau * 12.0f, ringHz, tau * 3.0f), 0, ringLevel);
  return b;
}

// A sliding scrape (a magazine, a bolt): band noise that swells and fades.
Buffer Scrape(float seconds, float hz, uint32_t seed) {
  Buffer b(Frames(seconds, R));
  Noise n(seed);
  Biquad f = Biquad::BandPass(hz, 2.0f, R);
  for (size_t i = 0; i < b.size(); ++i) {
    float u = Sec(i) / seconds;
    // Half a turn of sine across the length gives the swell: 0 at the start, 1 in the middle, 0 at
    // the end. The last factor flutters at 37 Hz between 0.4 and 1.0.
    b[i] = f.Process(n.Next()) * SinTurns(0.5f * u) * (0.7f + 0.3f * SinTurns(37.0f * Sec(i)));
  }
  return b;
}

// A voice-like grunt: a saw through three formants, pitch gliding from `from` to `to` Hz.
Buffer Grunt(float seconds, float from, float to, float f1, float f2, float tau, uint32_t seed) {
  Buffer b(Frames(seconds, R));
  Osc saw(Wave::Saw);
  Noise n(seed);
  // The three filters run side by side on the same source and each keeps its own state, so none
  // can be shared. The third stays at 2600 Hz for each grunt.
  Biquad a = Biquad::BandPass(f1, 5.0f, R), c = Biquad::BandPass(f2, 6.0f, R),
         d = Biquad::BandPass(2600.0f, 8.0f, R);
  DecayEnv env(tau, 0.02f, R);
  for (size_t i = 0; i < b.size(); ++i) {
    float t = Sec(i);
    float hz = from + (to - from) * std::min(1.0f, t / seconds);
    float src = saw.Next(hz * (1.0f + 0.01f * SinTurns(6.0f * t)), R) + 0.15f * n.Next();
    float v = a.Process(src) + 0.6f * c.Process(src) + 0.25f * d.Process(src);
    b[i] = v * env.Next() * 2.5f;
  }
  return b;
}

// Adds reflections to the dry signal in place. The buffer doesn't grow, so the room's tail ends
// where the buffer does, and recipes set their length first. The type needs its full namespace
// because this function hides its name.
void Room(Buffer& b, float size, float mix, float damping = 0.35f) {
  engine::synth::Room room(size, R, damping);
  for (float& v : b) v += room.Process(v) * mix;
}

// Closes a recipe. The fade takes the cut end down to silence, and normalising comes after it so
// that the peak is measured on the faded samples.
void Finish(Buffer& b, float peak, float fadeSeconds = 0.02f) {
  FadeOut(b, fadeSeconds, R);
  Normalize(b, peak);
}

// [SECTION] Gunshots

struct Gun {
  // GunFor and MakeEnemyShot fill this struct by position, so a field added or moved in the middle
  // shifts each value after it. A layer has a level, a frequency and a decay time; the body adds a
  // filter Q, and the thump has a start and an end pitch.
  float crack, crackHz, crackTau;
  float body, bodyHz, bodyQ, bodyTau;
  float thump, thumpFrom, thumpTo, thumpTau;
  float tail, tailHz, tailTau;
  float room, roomMix;
  float drive;
  float seconds;
  float peak;
  float lowPass = 0.0f;  // a distant shot loses its top
  uint32_t seed = 1;
};

// Four layers start together: a high-passed crack, a band-passed body, a falling thump and a
// low-passed tail. Each one's length is a multiple of its own decay time. The noise layers get
// seeds derived from one number, so they differ: 11 gives 11, 80 and 148.
Buffer Gunshot(const Gun& g) {
  Buffer out(Frames(g.seconds, R), 0.0f);
  MixInto(out, NoiseBurst(g.crackTau * 10.0f, 'h', g.crackHz, 0.7f, g.crackTau, 0.0004f, g.seed), 0, g.crack);
  MixInto(out, NoiseBurst(g.bodyTau * 8.0f, 'b', g.bodyHz, g.bodyQ, g.bodyTau, 0.0008f, g.seed * 7 + 3), 0,
          g.body * 2.0f);
  MixInto(out, Thump(g.thumpTau * 7.0f, g.thumpFrom, g.thumpTo, 0.025f, g.thumpTau), 0, g.thump);
  MixInto(out, NoiseBurst(g.tailTau * 6.0f, 'l', g.tailHz, 0.7f, g.tailTau, 0.006f, g.seed * 13 + 5), 0,
          g.tail);
  // A layer can outlast the shot: the LMG's tail is 0.16 * 6 = 0.96 s against 0.7 s. The length is
  // set here, before the room and the fade depend on it.
  out.resize(Frames(g.seconds, R));
  // Dividing by the clipped drive keeps a sample of 1.0 at 1.0 whatever the drive is, so more
  // drive adds distortion without raising that peak.
  float norm = SoftClip(g.drive);
  for (float& v : out) v = SoftClip(v * g.drive) / norm;
  Room(out, g.room, g.roomMix);
  // Zero skips the filter, as for each gun in GunFor; the enemy shot sets 3200 Hz. It comes after
  // the room so that the reflections are dulled too.
  if (g.lowPass > 0.0f) {
    Biquad lp = Biquad::LowPass(g.lowPass, 0.7f, R);
    for (float& v : out) v = lp.Process(v);
  }
  Finish(out, g.peak, 0.05f);
  return out;
}

// In each recipe the first line holds crack, body and thump, and the second holds tail, room,
// drive, seconds, peak, low-pass and seed. A value outside the enum gets the LMG.
Gun GunFor(WeaponSound w) {
  switch (w) {
    case WeaponSound::Pistol:
      return {0.8f,  2500, 0.004f, 1.0f, 1400,  0.9f, 0.035f, 0.9f,  180,  60, 0.05f,
              0.25f, 1200, 0.12f,  0.4f, 0.18f, 1.5f, 0.6f,   0.80f, 0.0f, 11};
    case WeaponSound::SMG:
      return {0.7f,  3500, 0.003f, 0.9f, 1900, 1.1f, 0.022f, 0.6f,  220,  80, 0.03f,
              0.18f, 1800, 0.07f,  0.3f, 0.2f, 2.0f, 0.4f,   0.70f, 0.0f, 23};
    case WeaponSound::Shotgun:
      return {0.6f, 2000, 0.006f, 1.0f,  800,   0.6f, 0.09f, 1.2f, 120,  45, 0.14f,
              0.4f, 900,  0.22f,  0.55f, 0.22f, 2.5f, 1.3f,  1.0f, 0.0f, 37};
    case WeaponSound::Rifle:
      return {1.0f, 3000, 0.004f, 1.0f,  1100, 0.8f, 0.05f, 1.0f,  150,  55, 0.07f,
              0.3f, 1400, 0.15f,  0.45f, 0.2f, 2.0f, 0.8f,  0.85f, 0.0f, 41};
    case WeaponSound::Marksman:
      return {1.3f,  4500, 0.0025f, 0.9f, 1600,  1.0f, 0.06f, 1.1f, 110,  40, 0.11f,
              0.35f, 1000, 0.25f,   0.6f, 0.22f, 1.8f, 1.8f,  1.0f, 0.0f, 53};
    case WeaponSound::LMG:
    default:
      return {0.8f,  2500, 0.005f, 1.1f,  700,  0.7f, 0.06f, 1.3f,  100,  45, 0.09f,
              0.35f, 900,  0.16f,  0.45f, 0.2f, 3.0f, 0.7f,  0.90f, 0.0f, 67};
  }
}

// The pump and the bolt are mixed into a finished shot, so they miss the gun's distortion and
// room, and their levels are relative to its peak. The peak is then set again, because the mixing
// can change it.
Buffer MakeShot(WeaponSound w) {
  Buffer b = Gunshot(GunFor(w));
  if (w == WeaponSound::Shotgun) {
    // The pump: back, then forward.
    MixInto(b, Scrape(0.09f, 1600, 5), Frames(0.50f, R), 0.18f);
    MixInto(b, Clack(2600, 0.006f, 1900, 0.3f, 6), Frames(0.58f, R), 0.35f);
    MixInto(b, Scrape(0.07f, 1900, 7), Frames(0.68f, R), 0.15f);
    MixInto(b, Clack(3000, 0.006f, 2100, 0.3f, 8), Frames(0.75f, R), 0.4f);
  } else if (w == WeaponSound::Marksman) {
    // A slap-back off the far walls, then the bolt.
    Echo echo(0.19f, R, 0.25f, 0.22f, 2500.0f);
    for (float& v : b) v = echo.Process(v);
    MixInto(b, Clack(2800, 0.007f, 1700, 0.35f, 9), Frames(1.05f, R), 0.18f);
    MixInto(b, Scrape(0.08f, 1800, 10), Frames(1.12f, R), 0.1f);
    MixInto(b, Clack(3200, 0.006f, 2000, 0.35f, 11), Frames(1.25f, R), 0.2f);
  }
  b.resize(Frames(GunFor(w).seconds, R));
  Finish(b, GunFor(w).peak, 0.05f);
  return b;
}

Buffer MakeEnemyShot() {
  Gun g{0.5f, 2500, 0.004f, 1.0f,  900,   0.8f, 0.05f, 0.8f, 140,     55, 0.07f,
        0.3f, 1100, 0.18f,  0.55f, 0.28f, 2.2f, 0.9f,  0.9f, 3200.0f, 79};
  return Gunshot(g);
}

// [SECTION] Weapon handling

Buffer MakeReload() {
  Buffer b(Frames(1.0f, R), 0.0f);
  MixInto(b, Clack(3000, 0.006f, 2300, 0.3f, 21), Frames(0.05f, R), 0.6f);                   // release
  MixInto(b, Scrape(0.12f, 1500, 22), Frames(0.07f, R), 0.3f);                               // magazine out
  MixInto(b, NoiseBurst(0.1f, 'b', 600, 1.0f, 0.025f, 0.001f, 23), Frames(0.45f, R), 1.2f);  // magazine in
  MixInto(b, Thump(0.1f, 180, 120, 0.02f, 0.02f), Frames(0.45f, R), 0.4f);
  MixInto(b, Clack(4000, 0.005f, 2600, 0.4f, 24), Frames(0.47f, R), 0.7f);
  MixInto(b, Scrape(0.07f, 2000, 25), Frames(0.76f, R), 0.3f);             // charging handle back
  // The last clack rings for 0.01 * 12 = 0.12 s from 0.85 s and ends at 0.97 s, so nothing runs
  // past the 1 s buffer.
  MixInto(b, Clack(2500, 0.01f, 1800, 0.5f, 26), Frames(0.85f, R), 0.9f);  // and home
  Room(b, 0.2f, 0.12f);
  Finish(b, 0.7f);
  return b;
}

Buffer MakeShell() {
  Buffer b(Frames(0.25f, R), 0.0f);
  MixInto(b, Scrape(0.06f, 1700, 27), 0, 0.25f);
  MixInto(b, NoiseBurst(0.08f, 'b', 700, 1.0f, 0.02f, 0.001f, 28), Frames(0.05f, R), 1.0f);
  MixInto(b, Clack(3400, 0.005f, 2400, 0.4f, 29), Frames(0.055f, R), 0.6f);
  b.resize(Frames(0.25f, R));
  Room(b, 0.2f, 0.1f);
  Finish(b, 0.6f);
  return b;
}

Buffer MakeEmpty() {
  Buffer b(Frames(0.12f, R), 0.0f);
  MixInto(b, Clack(3500, 0.004f, 2200, 0.5f, 31), 0, 1.0f);
  MixInto(b, Clack(4200, 0.003f, 2500, 0.3f, 32), Frames(0.025f, R), 0.3f);
  b.resize(Frames(0.12f, R));
  Finish(b, 0.6f);
  return b;
}

// [SECTION] Hits

Buffer MakeImpactWorld(int variant) {
  uint32_t s = 41 + static_cast<uint32_t>(variant) * 10;
  // The ricochet needs the longer buffer: its whine starts at 0.01 s and lasts 0.3 s, past the
  // 0.25 s of the plain chip.
  Buffer b(Frames(variant == 1 ? 0.4f : 0.25f, R), 0.0f);
  MixInto(b, NoiseBurst(0.08f, 'b', 3000, 1.2f, 0.01f, 0.0003f, s), 0, 1.5f);
  MixInto(b, NoiseBurst(0.2f, 'l', 5000, 0.7f, 0.04f, 0.002f, s + 1), 0, 0.25f);  // grit
  MixInto(b, Thump(0.1f, 260, 160, 0.01f, 0.02f), 0, 0.35f);
  if (variant == 1) {
    // The whine of a ricochet.
    Buffer whine(Frames(0.3f, R));
    float phase = 0.0f;
    DecayEnv env(0.09f, 0.01f, R), glide(0.12f, 0.0f, R);
    for (size_t i = 0; i < whine.size(); ++i) {
      float t = Sec(i);
      float hz = 1600.0f + 1300.0f * glide.Next() + 40.0f * SinTurns(23.0f * t);
      phase += hz / static_cast<float>(R);
      if (phase >= 1.0f) phase -= 1.0f;
      whine[i] = SinTurns(phase) * env.Next();
    }
    MixInto(b, whine, Frames(0.01f, R), 0.3f);
  }
  b.resize(Frames(variant == 1 ? 0.4f : 0.25f, R));
  Room(b, 0.3f, 0.15f);
  Finish(b, 0.6f);
  return b;
}

Buffer MakeImpactFlesh() {
  Buffer b(Frames(0.25f, R), 0.0f);
  MixInto(b, NoiseBurst(0.25f, 'l', 600, 0.8f, 0.04f, 0.001f, 61), 0, 1.6f);
  MixInto(b, Thump(0.25f, 110, 70, 0.03f, 0.05f), 0, 0.8f);
  MixInto(b, NoiseBurst(0.1f, 'b', 1200, 2.0f, 0.015f, 0.001f, 62), 0, 0.5f);
  b.resize(Frames(0.25f, R));
  Finish(b, 0.7f);
  return b;
}

Buffer MakePlayerHit() {
  Buffer b(Frames(0.5f, R), 0.0f);
  MixInto(b, Thump(0.5f, 90, 50, 0.04f, 0.09f), 0, 1.0f);
  MixInto(b, NoiseBurst(0.35f, 'l', 800, 0.8f, 0.06f, 0.002f, 71), 0, 1.2f);
  MixInto(b, Grunt(0.3f, 135, 100, 700, 1150, 0.12f, 72), Frames(0.01f, R), 0.5f);
  b.resize(Frames(0.5f, R));
  for (float& v : b) v = SoftClip(v * 1.5f);
  Finish(b, 0.8f);
  return b;
}

Buffer MakeEnemyDeath() {
  Buffer b(Frames(0.95f, R), 0.0f);
  MixInto(b, Grunt(0.55f, 170, 75, 650, 1050, 0.2f, 81), 0, 0.8f);
  // The body lands at 0.45 s, while the 0.55 s grunt is still dying away, so the two overlap by
  // 0.1 s.
  MixInto(b, Thump(0.4f, 80, 45, 0.05f, 0.09f), Frames(0.45f, R), 0.9f);  // the fall
  MixInto(b, NoiseBurst(0.3f, 'l', 400, 0.8f, 0.08f, 0.003f, 82), Frames(0.45f, R), 1.0f);
  MixInto(b, Clack(2000, 0.008f, 1500, 0.4f, 83), Frames(0.48f, R), 0.3f);  // gear
  b.resize(Frames(0.95f, R));
  Room(b, 0.4f, 0.18f);
  Finish(b, 0.75f);
  return b;
}

// [SECTION] Movement

Buffer MakeFootstep(int variant) {
  uint32_t s = 91 + static_cast<uint32_t>(variant) * 3;
  // From variant 0 to 3 the heel's cutoff climbs from 700 to 880 Hz, the thump's start drops from
  // 90 to 75 Hz and the scuff comes 5 ms later each time. Past variant 6 the thump would start
  // below its 60 Hz end and rise.
  float v = static_cast<float>(variant);
  Buffer b(Frames(0.2f, R), 0.0f);
  MixInto(b, NoiseBurst(0.15f, 'l', 700 + 60 * v, 0.9f, 0.025f, 0.002f, s), 0, 1.4f);  // heel
  MixInto(b, Thump(0.12f, 90 - 5 * v, 60, 0.02f, 0.03f), 0, 0.6f);
  MixInto(b, NoiseBurst(0.1f, 'b', 2000 + 200 * v, 1.0f, 0.02f, 0.003f, s + 1), Frames(0.04f + 0.005f * v, R),
          0.5f);  // toe scuff
  b.resize(Frames(0.2f, R));
  Finish(b, 0.55f);
  return b;
}

// [SECTION] Interface

Buffer MakeClick() {
  Buffer b(Frames(0.06f, R), 0.0f);
  float phase = 0.0f;
  DecayEnv env(0.006f, 0.0003f, R), glide(0.008f, 0.0f, R);
  for (size_t i = 0; i < b.size(); ++i) {
    float hz = 1800.0f + 600.0f * glide.Next();
    phase += hz / static_cast<float>(R);
    if (phase >= 1.0f) phase -= 1.0f;
    b[i] = SinTurns(phase) * env.Next() * 0.8f;
  }
  MixInto(b, NoiseBurst(0.02f, 'h', 4000, 0.7f, 0.0015f, 0.0001f, 101), 0, 0.6f);
  MixInto(b, Ring(0.05f, 600, 0.01f), 0, 0.25f);
  b.resize(Frames(0.06f, R));
  Finish(b, 0.7f, 0.01f);
  return b;
}

// A plucked bell note: sine with a few inharmonic partials.
Buffer Bell(float hz, float seconds, float tau) {
  Buffer b(Frames(seconds, R));
  Osc p1(Wave::Sine), p2(Wave::Sine), p3(Wave::Sine);
  // e1 shapes the whole note and supplies the attack. The overtones are also multiplied by e2 and
  // e3, so they fade faster than the fundamental and the note grows purer as it rings. The third
  // partial sits at 3.01 times the pitch, slightly off the harmonic.
  DecayEnv e1(tau, 0.003f, R), e2(tau * 0.5f, 0.0f, R), e3(tau * 0.3f, 0.0f, R);
  for (size_t i = 0; i < b.size(); ++i) {
    float v =
        p1.Next(hz, R) + 0.4f * p2.Next(hz * 2.0f, R) * e2.Next() + 0.2f * p3.Next(hz * 3.01f, R) * e3.Next();
    b[i] = v * e1.Next();
  }
  return b;
}

// A soft saw chord note through a low-pass, with attack and release.
Buffer PadNote(float hz, float seconds, float held, float attack, float release, float cutoff,
               float detuneCents) {
  Buffer b(Frames(seconds, R));
  Osc a(Wave::Saw, 0.0f), c(Wave::Saw, 0.37f);
  // Cents to a frequency ratio. One saw goes up by it and the other down, so the pair stays
  // centred on hz: 8 cents at 440 Hz gives about 442 and 438 Hz, beating four times a second.
  float ratio = std::exp2(detuneCents / 1200.0f);
  OnePole lp = OnePole::LowPass(cutoff, R), lp2 = OnePole::LowPass(cutoff, R);
  Adsr env{attack, 0.2f, 0.8f, release};
  for (size_t i = 0; i < b.size(); ++i) {
    float t = Sec(i);
    float v = a.Next(hz * ratio, R) + c.Next(hz / ratio, R);
    // The release follows the held time, so callers make seconds at least held + release. The win
    // chord uses 1.5 + 0.8 = 2.3 s exactly.
    b[i] = lp2.Low(lp.Low(v)) * env.At(t, held) * 0.5f;
  }
  return b;
}

Buffer MakeWinStinger() {
  Buffer b(Frames(2.8f, R), 0.0f);
  const float arp[4] = {72, 76, 79, 84};  // C5 E5 G5 C6
  for (int i = 0; i < 4; ++i) MixInto(b, Bell(NoteHz(arp[i]), 1.4f, 0.45f), Frames(0.11f * i, R), 0.45f);
  const float chord[4] = {60, 64, 67, 72};  // C major
  for (float n : chord)
    MixInto(b, PadNote(NoteHz(n), 2.3f, 1.5f, 0.03f, 0.8f, 2800, 8), Frames(0.45f, R), 0.22f);
  MixInto(b, Bell(NoteHz(96), 1.8f, 0.7f), Frames(0.45f, R), 0.12f);  // shimmer
  MixInto(b, Bell(NoteHz(91), 1.8f, 0.7f), Frames(0.50f, R), 0.10f);
  MixInto(b, Thump(0.6f, 120, 60, 0.05f, 0.15f), Frames(0.45f, R), 0.35f);
  b.resize(Frames(2.8f, R));
  Room(b, 0.7f, 0.35f, 0.4f);
  Finish(b, 0.8f, 0.3f);
  return b;
}

Buffer MakeLossStinger() {
  Buffer b(Frames(3.0f, R), 0.0f);
  MixInto(b, Thump(1.2f, 70, 35, 0.12f, 0.45f), 0, 0.9f);  // the low boom
  MixInto(b, NoiseBurst(1.0f, 'l', 300, 0.7f, 0.3f, 0.01f, 111), 0, 0.5f);
  const float motif[3] = {64, 60, 57};  // E4 C4 A3, falling
  const float held[3] = {0.28f, 0.28f, 1.5f};
  for (int i = 0; i < 3; ++i)
    MixInto(b, PadNote(NoteHz(motif[i]), held[i] + 0.9f, held[i], 0.04f, 0.8f, 1500, 10),
            Frames(0.1f + 0.35f * i, R), 0.45f);
  const float chord[4] = {45, 52, 57, 60};  // A minor, low
  for (float n : chord) MixInto(b, PadNote(NoteHz(n), 2.9f, 1.6f, 0.8f, 1.1f, 900, 12), 0, 0.22f);
  // The last motif note starts at 0.8 s and runs for 1.5 + 0.9 = 2.4 s, to 3.2 s. The resize drops
  // the final 0.2 s, and the 0.4 s fade in Finish hides the cut.
  b.resize(Frames(3.0f, R));
  Room(b, 0.75f, 0.35f, 0.5f);
  Finish(b, 0.8f, 0.4f);
  return b;
}

// [SECTION] Catalogue

struct Entry {
  const char* name;
  std::function<Buffer()> make;
};

// The one list of effects: GenerateEffect looks names up here, EffectNames lists them and Prepare
// walks them. It is built on the first call, so it doesn't depend on the start-up order of other
// static objects. A name given to Cached must match an entry exactly, or making the sound throws.
const std::vector<Entry>& Catalogue() {
  static const std::vector<Entry> entries = {
      {"click", MakeClick},
      {"shot_pistol", [] { return MakeShot(WeaponSound::Pistol); }},
      {"shot_smg", [] { return MakeShot(WeaponSound::SMG); }},
      {"shot_shotgun", [] { return MakeShot(WeaponSound::Shotgun); }},
      {"shot_rifle", [] { return MakeShot(WeaponSound::Rifle); }},
      {"shot_marksman", [] { return MakeShot(WeaponSound::Marksman); }},
      {"shot_lmg", [] { return MakeShot(WeaponSound::LMG); }},
      {"shot_enemy", MakeEnemyShot},
      {"reload", MakeReload},
      {"reload_shell", MakeShell},
      {"empty", MakeEmpty},
      {"impact_world_0", [] { return MakeImpactWorld(0); }},
      {"impact_world_1", [] { return MakeImpactWorld(1); }},
      {"impact_flesh", MakeImpactFlesh},
      {"player_hit", MakePlayerHit},
      {"enemy_death", MakeEnemyDeath},
      {"footstep_0", [] { return MakeFootstep(0); }},
      {"footstep_1", [] { return MakeFootstep(1); }},
      {"footstep_2", [] { return MakeFootstep(2); }},
      {"footstep_3", [] { return MakeFootstep(3); }},
      {"stinger_win", MakeWinStinger},
      {"stinger_loss", MakeLossStinger},
  };
  return entries;
}

// Made the first time they are played on a device (or Prepare()d), then kept by
// the device (the clip lets its own samples go once uploaded).
std::shared_ptr<engine::AudioClip> Cached(const std::string& name) {
  static std::map<std::string, std::shared_ptr<engine::AudioClip>> cache;
  // Indexing adds an empty slot for a new name, and the reference lets the clip be stored without
  // a second lookup. The lambda holds its own copy of name because it runs later, when this call
  // has returned.
  auto& slot = cache[name];
  if (!slot)
    slot = engine::AudioClip::CreateDeferred(name, 1, R, 0,
                                             [name] { return GameSounds::GenerateEffect(name)->data(); });
  return slot;
}

// Indexed by the enum's value, so the order must follow WeaponSound. A new kind needs an entry
// here and in Catalogue, a recipe in GunFor and a higher kWeaponSoundCount.
const char* const kShotNames[kWeaponSoundCount] = {"shot_pistol", "shot_smg",      "shot_shotgun",
                                                   "shot_rifle",  "shot_marksman", "shot_lmg"};

}  // namespace

// Runs the recipe on each call and keeps nothing; Cached is what avoids repeats. The first
// matching entry wins, and an unknown name throws std::invalid_argument.
std::shared_ptr<engine::AudioClip> GameSounds::GenerateEffect(const std::string& name) {
  for (auto& e : Catalogue())
    if (name == e.name) return Render(e.name, e.make(), R);
  throw std::invalid_argument("GameSounds: no effect named \"" + name + "\"");
}

const char* const* GameSounds::EffectNames(int& count) {
  static std::vector<const char*> names;
  if (names.empty())
    for (auto& e : Catalogue()) names.push_back(e.name);
  count = static_cast<int>(names.size());
  return names.data();
}

std::shared_ptr<engine::AudioClip> GameSounds::MenuMusic() {
  static std::shared_ptr<engine::AudioClip> music;
  if (!music)
    music = engine::AudioClip::CreateDeferred("menu_music", 2, kRate, kMusicFrames,
                                              [] { return GenerateMenuMusic()->data(); });
  return music;
}

std::shared_ptr<engine::AudioClip> GameSounds::Click() {
  return Cached("click");
}
std::shared_ptr<engine::AudioClip> GameSounds::Shot(WeaponSound w) {
  // A value outside the enum is pulled to the nearest end instead of reading past the table: 9
  // becomes 5, the LMG, and -1 becomes 0, the pistol.
  int i = std::clamp(static_cast<int>(w), 0, kWeaponSoundCount - 1);
  return Cached(kShotNames[i]);
}
std::shared_ptr<engine::AudioClip> GameSounds::EnemyShot() {
  return Cached("shot_enemy");
}
std::shared_ptr<engine::AudioClip> GameSounds::Reload() {
  return Cached("reload");
}
std::shared_ptr<engine::AudioClip> GameSounds::ReloadShell() {
  return Cached("reload_shell");
}
std::shared_ptr<engine::AudioClip> GameSounds::Empty() {
  return Cached("empty");
}
std::shared_ptr<engine::AudioClip> GameSounds::ImpactWorld(int variant) {
  return Cached(variant == 1 ? "impact_world_1" : "impact_world_0");
}
std::shared_ptr<engine::AudioClip> GameSounds::ImpactFlesh() {
  return Cached("impact_flesh");
}
std::shared_ptr<engine::AudioClip> GameSounds::PlayerHit() {
  return Cached("player_hit");
}
std::shared_ptr<engine::AudioClip> GameSounds::EnemyDeath() {
  return Cached("enemy_death");
}
std::shared_ptr<engine::AudioClip> GameSounds::Footstep(int variant) {
  // C++ keeps the sign in %, so the remainder is shifted and taken again: -1 gives 3 and 6 gives
  // 2. The names built below must exist in Catalogue, so a higher kFootstepVariants needs more
  // entries there.
  int v = ((variant % kFootstepVariants) + kFootstepVariants) % kFootstepVariants;
  return Cached("footstep_" + std::to_string(v));
}
std::shared_ptr<engine::AudioClip> GameSounds::WinStinger() {
  return Cached("stinger_win");
}
std::shared_ptr<engine::AudioClip> GameSounds::LossStinger() {
  return Cached("stinger_loss");
}

void GameSounds::Prepare() {
  MenuMusic()->data();
  for (auto& e : Catalogue()) Cached(e.name)->data();
}

WeaponSound ClassifyWeapon(const std::string& name, int projectiles, float fireRate, bool automatic,
                           int bulletsPerClip) {
  std::string n;
  // tolower is undefined for most negative values, and a plain char above 127 may be one, hence
  // the cast to unsigned char first.
  for (char c : name) n.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  auto has = [&](const char* k) { return n.find(k) != std::string::npos; };
  // The keywords are tried in order and the first hit wins, whatever the handling says, so
  // "Assault Shotgun" is a shotgun and never reaches the test for "assault".
  if (has("shotgun") || has("shot gun")) return WeaponSound::Shotgun;
  if (has("lmg") || has("machine") || has("minigun")) return WeaponSound::LMG;
  if (has("smg") || has("uzi") || has("mp5") || has("sub")) return WeaponSound::SMG;
  if (has("sniper") || has("marksman") || has("dmr") || has("awp") || has("bolt"))
    return WeaponSound::Marksman;
  if (has("pistol") || has("glock") || has("deagle") || has("revolver") || has("handgun") || has("colt"))
    return WeaponSound::Pistol;
  if (has("rifle") || has("ak") || has("m4") || has("scar") || has("assault")) return WeaponSound::Rifle;
  // By handling.
  if (projectiles > 1) return WeaponSound::Shotgun;
  // No keyword matched. A larger fireRate counts as slower: a semi-automatic at 0.8 is a marksman
  // rifle and one at 0.2 a pistol.
  if (!automatic) return fireRate >= 0.5f ? WeaponSound::Marksman : WeaponSound::Pistol;
  // Magazine size is tested before rate, so an automatic with 100 rounds is an LMG even at 0.07.
  // With 30 rounds, 0.08 gives an SMG and 0.1 a rifle.
  if (bulletsPerClip >= 60) return WeaponSound::LMG;
  if (fireRate < 0.09f) return WeaponSound::SMG;
  return WeaponSound::Rifle;
}
