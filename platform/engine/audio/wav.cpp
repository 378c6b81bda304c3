// [SECTION] RIFF/WAVE reading and writing for AudioClip.
#include <cmath>
#include <cstring>
#include <iterator>

#include "platform/engine/audio/audio.h"
#include "platform/engine/file_bytes.h"
#include "platform/engine/log.h"

namespace engine {
namespace {

// Assembles the value byte by byte, lowest first, so neither the host's byte order nor the
// pointer's alignment matters. The top byte is widened to unsigned before its shift because a byte
// of 0x80 or more, promoted to int, would overflow there.
uint32_t U32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t U16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Samples end up as interleaved 16-bit values whatever width the source had. Parse fills the
// channel count and rate before it checks them, so the contents mean something only after it
// succeeds.
struct Parsed {
  int channels = 0;
  int frequency = 0;
  std::vector<int16_t> samples;
};

// Returns "" on success, else why the bytes are not a playable WAV.
std::string Parse(const std::string& bytes, Parsed& out) {
  auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  // The length test comes first and short-circuits, which keeps both comparisons inside the
  // buffer.
  if (n < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0)
    return "not a RIFF/WAVE file";
  int format = 0, bits = 0;
  bool haveFmt = false;
  const unsigned char* data = nullptr;
  size_t dataSize = 0;
  size_t pos = 12;
  // Each pass needs a whole 8-byte chunk header, so fewer trailing bytes end the walk. Chunks of
  // other kinds are skipped by their size.
  while (pos + 8 <= n) {
    const unsigned char* ck = b + pos;
    size_t size = U32(ck + 4);
    size_t body = pos + 8;
    size_t avail = n - body;
    if (std::memcmp(ck, "fmt ", 4) == 0) {
      // Sixteen bytes cover every field read below. Offsets from ck include the 8-byte chunk
      // header, so ck + 22 is byte 14 of the body.
      if (size < 16 || size > avail) return "truncated format chunk";
      format = U16(ck + 8);
      out.channels = U16(ck + 10);
      out.frequency = static_cast<int>(U32(ck + 12));
      bits = U16(ck + 22);
      if (format == 0xFFFE && size >= 40)
        format = U16(ck + 8 + 24);  // extensible: sub-format GUID's first two bytes
      haveFmt = true;
    } else if (std::memcmp(ck, "data", 4) == 0) {
      // A writer that never finished its header leaves the size unset: take what is there.
      data = ck + 8;
      // Reaching the samples ends the walk, so a format chunk has to come before them to be seen.
      dataSize = size > avail ? avail : size;
      break;
    }
    if (size > avail) return "truncated chunk";
    // RIFF pads chunks to an even length: a 5-byte body moves the position by 6.
    pos = body + size + (size & 1);
  }
  if (!haveFmt) return "no format chunk";
  if (!data) return "no data chunk";
  if (out.channels != 1 && out.channels != 2)
    return std::to_string(out.channels) + " channels (1 or 2 are supported)";
  // A rate of 2^31 or more turns negative in the cast to int and is refused here as well.
  if (out.frequency <= 0 || out.frequency > 384000) return "bad sample rate";
  bool pcm = format == 1, flt = format == 3;
  if (!(pcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) && !(flt && bits == 32))
    return "unsupported sample format (format " + std::to_string(format) + ", " + std::to_string(bits) +
           " bits)";
  size_t width = static_cast<size_t>(bits / 8);
  size_t count = dataSize / width;
  // Drops an incomplete last frame: 7 stereo samples become 6, so left and right stay paired.
  count -= count % static_cast<size_t>(out.channels);
  out.samples.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* s = data + i * width;
    int16_t v = 0;
    if (flt) {
      float f;
      std::memcpy(&f, s, 4);
      // NaN is the one value unequal to itself. It becomes silence, since the clamp below would
      // let it through to lround.
      if (!(f == f)) f = 0.0f;
      f = f < -1.0f ? -1.0f : (f > 1.0f ? 1.0f : f);
      v = static_cast<int16_t>(std::lround(f * 32767.0f));
    } else if (bits == 8) {
      // 8-bit WAV is unsigned with silence at 128, so 0 maps to -32768, 128 to 0 and 255 to 32512.
      v = static_cast<int16_t>((static_cast<int>(s[0]) - 128) << 8);
    } else {
      // Little-endian signed; keep the top 16 bits.
      v = static_cast<int16_t>(U16(s + width - 2));
    }
    out.samples[i] = v;
  }
  return "";
}

void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void Put16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}

}  // namespace

// Every failure goes through one lambda, which fills the optional error, logs the reason with the
// path and returns null. The clip is named after the file.
std::shared_ptr<AudioClip> AudioClip::LoadWav(const std::string& file, std::string* error) {
  auto fail = [&](const std::string& why) -> std::shared_ptr<AudioClip> {
    if (error) *error = why;
    Log::Write("Audio: cannot read " + file + ": " + why);
    return nullptr;
  };
  std::optional<std::string> bytes = ReadFileBytes(file);
  if (!bytes) return fail("no such file");
  Parsed p;
  std::string why = Parse(*bytes, p);
  if (!why.empty()) return fail(why);
  std::string name = file;
  // The directory goes before the extension, so a dot in a folder name cannot cut the name short:
  // "a.b/hit.wav" gives "hit".
  if (auto slash = name.find_last_of('/'); slash != std::string::npos) name = name.substr(slash + 1);
  if (auto dot = name.find_last_of('.'); dot != std::string::npos) name = name.substr(0, dot);
  return Create(name, p.channels, p.frequency, std::move(p.samples));
}

bool WriteWav(const std::string& file, const AudioClip& clip) {
  std::string out;
  uint32_t dataBytes = static_cast<uint32_t>(clip.data().size() * 2);
  auto ch = static_cast<uint16_t>(clip.channels());
  auto rate = static_cast<uint32_t>(clip.frequency());
  out += "RIFF";
  // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the format chunk and 8 for
  // the data header make 36.
  Put32(out, 36 + dataBytes);
  out += "WAVEfmt ";
  Put32(out, 16);
  Put16(out, 1);
  Put16(out, ch);
  Put32(out, rate);
  // Bytes per second, e.g. 44100 Hz stereo gives 44100 * 2 * 2 = 176400.
  Put32(out, rate * ch * 2);
  Put16(out, static_cast<uint16_t>(ch * 2));
  Put16(out, 16);
  out += "data";
  Put32(out, dataBytes);
  for (int16_t v : clip.data()) Put16(out, static_cast<uint16_t>(v));
  return WriteFileBytes(file, out);
}

}  // namespace engine
