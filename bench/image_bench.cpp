// What decoding an outside picture costs in memory and time, for the pictures that once
// crashed or bloated the game and for the largest one it takes.
//
//   BM_DecodeOutsidePicture/<case>   one DecodeImageChecked of the case's bytes with the
//                                    promotion's limits (4 MiB, 2048 x 2048). Counters:
//                                    accepted (1 or 0), encoded_kb, peak_rss_growth_mb: the
//                                    process's resident high-water mark (VmHWM, reset through
//                                    /proc/self/clear_refs before the run) minus the resident
//                                    size before it (large blocks are mapped apart, as
//                                    in the game, so each run starts from the same size).
// Cases: a valid 2048 x 2048 picture (16 MiB decoded: the most that is taken); a 1 x 1 PNG
// whose image data inflates to 1 GiB (the found one inflated to 2 GiB from 2 MB); a
// 2048 x 2048 header over image data that inflates to 670 MB; an IDAT whose length field
// reads 1.77 GB; a 16-bit PGM of 846 x 844.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/engine/image.h"

namespace {

// As in the game: blocks from 128 KiB up are mapped on their own and given back when
// freed, so each run starts from the same resident size.
const bool kMapped = [] { return mallopt(M_MMAP_THRESHOLD, 128 * 1024) == 1; }();

std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

std::string Chunk(const std::string& type, const std::string& data) {
  std::string body = type + data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return Be32(static_cast<uint32_t>(data.size())) + body + Be32(static_cast<uint32_t>(crc));
}

// zlib of `raw` rows (filter byte 0) followed by `extra` zero bytes, streamed so that
// gigabytes need no buffer.
std::string Deflated(const std::string& raw, uint64_t extra) {
  z_stream z{};
  deflateInit(&z, 9);
  std::string out;
  std::string zeros(1 << 20, '\0');
  char buf[1 << 16];
  auto feed = [&](const std::string& in, size_t n, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, flush);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
  };
  feed(raw, raw.size(), Z_NO_FLUSH);
  while (extra > 0) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(extra, zeros.size()));
    feed(zeros, n, Z_NO_FLUSH);
    extra -= n;
  }
  feed(zeros, 0, Z_FINISH);
  deflateEnd(&z);
  return out;
}

std::string Png(uint32_t w, uint32_t h, const std::string& idat) {
  std::string ihdr = Be32(w) + Be32(h) + std::string("\x08\x06\x00\x00\x00", 5);
  return std::string(engine::kPngSignature) + Chunk("IHDR", ihdr) + Chunk("IDAT", idat) + Chunk("IEND", "");
}

long StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return -1;
}

void Run(benchmark::State& state, const std::string& bytes) {
  const engine::ImageLimits limits{size_t{4} << 20, 2048, 2048};
  bool accepted = false;
  long growthKb = 0;
  for (auto _ : state) {
    std::ofstream("/proc/self/clear_refs") << "5";  // resets VmHWM to the current size
    long before = StatusKb("VmRSS:");
    auto r = engine::DecodeImageChecked(bytes, limits);
    growthKb = std::max(growthKb, StatusKb("VmHWM:") - before);
    accepted = r.picture.has_value();
    benchmark::DoNotOptimize(r);
  }
  state.counters["accepted"] = accepted ? 1 : 0;
  state.counters["encoded_kb"] = static_cast<double>(bytes.size()) / 1024.0;
  state.counters["peak_rss_growth_mb"] = static_cast<double>(growthKb) / 1024.0;
}

std::string Rows(uint32_t w, uint32_t h) {
  std::string raw;
  for (uint32_t y = 0; y < h; ++y) {
    raw += '\0';
    for (uint32_t x = 0; x < w * 4; ++x) raw += static_cast<char>((x * 7 + y * 13) & 0xff);
  }
  return raw;
}

void BM_DecodeOutsidePicture_Valid2048(benchmark::State& state) {
  static const std::string png = Png(2048, 2048, Deflated(Rows(2048, 2048), 0));
  Run(state, png);
}
void BM_DecodeOutsidePicture_OnePixelInflatingTo1GiB(benchmark::State& state) {
  static const std::string png = Png(1, 1, Deflated(Rows(1, 1), uint64_t{1} << 30));
  Run(state, png);
}
void BM_DecodeOutsidePicture_Header2048Inflating670MB(benchmark::State& state) {
  static const std::string png = Png(2048, 2048, Deflated(std::string(), 670'000'000));
  Run(state, png);
}
void BM_DecodeOutsidePicture_IdatLength1_77GB(benchmark::State& state) {
  static const std::string png = [] {
    std::string p = Png(2, 2, Deflated(Rows(2, 2), 0));
    p.replace(p.find("IDAT") - 4, 4, Be32(0x69800000));
    return p;
  }();
  Run(state, png);
}
void BM_DecodeOutsidePicture_Pgm16(benchmark::State& state) {
  Run(state, std::string("P5\n846 844\n65535\n") + std::string(9, '\xff'));
}

BENCHMARK(BM_DecodeOutsidePicture_Valid2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOutsidePicture_OnePixelInflatingTo1GiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOutsidePicture_Header2048Inflating670MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOutsidePicture_IdatLength1_77GB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOutsidePicture_Pgm16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
