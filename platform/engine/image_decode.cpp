// Native picture decoders for outside data: libspng for PNG, libjpeg-turbo for JPEG.
// Both run only after CheckEncodedPicture, and both are held to a working-memory budget
// on top of the decoded picture itself.
// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on
#include <spng.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/engine/dispatcher.h"
#include "platform/engine/image.h"

namespace engine {
namespace {

// Beyond the decoded picture, a decoder may hold at most this much: row buffers,
// the inflate window, ancillary chunks, a progressive JPEG's coefficients.
constexpr size_t kWorkingMemory = size_t{16} << 20;
// Ancillary chunks (text, colour profiles) kept while decoding.
constexpr size_t kChunkCache = size_t{1} << 20;
// A progressive JPEG may be split into many scans, each a pass over the whole picture.
constexpr int kMaxJpegScans = 200;

// [SECTION] libspng's allocations, counted against the budget
//
// libspng's allocator hooks carry no context, so the budget of the decode running on
// this thread is reached through a thread-local pointer.
struct Budget {
  size_t used = 0;
  size_t cap = 0;
};
thread_local Budget* t_budget = nullptr;
constexpr size_t kHeader = alignof(std::max_align_t);

void* CountedAlloc(size_t size) {
  Budget* b = t_budget;
  if (!b || size > b->cap - b->used || size > SIZE_MAX - kHeader) return nullptr;
  auto* p = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!p) return nullptr;
  std::memcpy(p, &size, sizeof size);
  b->used += size;
  return p + kHeader;
}
void CountedFree(void* ptr) {
  if (!ptr) return;
  auto* p = static_cast<unsigned char*>(ptr) - kHeader;
  size_t size = 0;
  std::memcpy(&size, p, sizeof size);
  if (t_budget) t_budget->used -= size;
  std::free(p);
}
void* CountedRealloc(void* ptr, size_t size) {
  if (!ptr) return CountedAlloc(size);
  auto* p = static_cast<unsigned char*>(ptr) - kHeader;
  size_t old = 0;
  std::memcpy(&old, p, sizeof old);
  Budget* b = t_budget;
  if (!b || (size > old && size - old > b->cap - b->used) || size > SIZE_MAX - kHeader) return nullptr;
  auto* q = static_cast<unsigned char*>(std::realloc(p, size + kHeader));
  if (!q) return nullptr;
  std::memcpy(q, &size, sizeof size);
  b->used = b->used - old + size;
  return q + kHeader;
}
void* CountedCalloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  void* p = CountedAlloc(count * size);
  if (p) std::memset(p, 0, count * size);
  return p;
}

// [SECTION] The image data's own length
//
// libspng stops inflating once the picture is complete, so data past it costs nothing;
// but a stream that inflates past the picture is not a well-formed PNG (it is how the
// small files that inflate to gigabytes are made), so it is refused. The check inflates
// into a small scratch buffer and stops one byte past the length the header implies.

// "" when the IDAT stream inflates to no more than the picture needs. The chunk walk has
// already checked every length and checksum.
std::string CheckImageDataLength(std::string_view b) {
  const uint64_t expected = PngFilteredLength(b);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return "the PNG decoder could not start";
  unsigned char scratch[16384];
  uint64_t produced = 0;
  int rc = Z_OK;
  for (size_t at = kPngSignature.size(); at + 12 <= b.size() && rc == Z_OK;) {
    uint32_t length = PngChunkLength(b, at);
    if (b.substr(at + 4, 4) == "IDAT") {
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(b.data() + at + 8));
      z.avail_in = length;
      while (z.avail_in > 0 && rc == Z_OK && produced <= expected) {
        z.next_out = scratch;
        z.avail_out = sizeof scratch;
        rc = inflate(&z, Z_NO_FLUSH);
        produced += sizeof scratch - z.avail_out;
        if (rc == Z_BUF_ERROR) rc = Z_OK;  // needs the next chunk
      }
      if (produced > expected) break;
    }
    at += 12 + length;
  }
  inflateEnd(&z);
  if (produced > expected) return "the PNG image data inflates past the picture's size";
  return "";
}

std::string SpngError(const char* what, int rc) {
  return std::string("the PNG picture could not be decoded (") + what + ": " + spng_strerror(rc) + ")";
}

DecodeResult DecodePng(std::string_view bytes, const ImageLimits& limits) {
  DecodeResult r;
  Budget budget{0, kWorkingMemory};
  Budget* outer = t_budget;
  t_budget = &budget;
  spng_alloc alloc{CountedAlloc, CountedRealloc, CountedCalloc, CountedFree};
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new2(&alloc, 0), spng_ctx_free);
  // Moved out, never copied: a copy would hold the picture twice.
  auto done = [&]() -> DecodeResult {
    ctx.reset();
    t_budget = outer;
    return std::move(r);
  };
  if (!ctx) {
    r.error = "the PNG decoder could not start";
    return done();
  }
  spng_set_image_limits(ctx.get(), static_cast<uint32_t>(limits.maxWidth),
                        static_cast<uint32_t>(limits.maxHeight));
  spng_set_chunk_limits(ctx.get(), bytes.size(), kChunkCache);
  // A damaged checksum is an error in every chunk, not only the critical ones.
  spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  int rc = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
  spng_ihdr ihdr{};
  if (rc == 0) rc = spng_get_ihdr(ctx.get(), &ihdr);
  if (rc != 0) {
    r.error = SpngError("header", rc);
    return done();
  }
  if (auto why = CheckPictureSize(ihdr.width, ihdr.height, limits); !why.empty()) {
    r.error = why;
    return done();
  }
  size_t size = 0;
  rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size);
  if (rc != 0 || size != static_cast<size_t>(ihdr.width) * ihdr.height * 4) {
    r.error = rc ? SpngError("size", rc) : "the PNG picture has an unexpected size";
    return done();
  }
  Picture pic;
  pic.width = static_cast<int>(ihdr.width);
  pic.height = static_cast<int>(ihdr.height);
  pic.rgba.resize(size);
  rc = spng_decode_image(ctx.get(), pic.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
  // The chunks after the image data, up to IEND: a file cut short is refused.
  if (rc == 0) rc = spng_decode_chunks(ctx.get());
  if (rc != 0) {
    r.error = SpngError("image", rc);
    return done();
  }
  r.picture = std::move(pic);
  return done();
}

// [SECTION] libjpeg-turbo

struct JpegErrors {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JpegFail(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegErrors*>(cinfo->err);
  e->mgr.format_message(cinfo, e->message);
  std::longjmp(e->jump, 1);
}

// Warnings (corrupt data, a premature end patched over) are failures here: a damaged
// picture is refused rather than shown half grey.
void JpegMessage(j_common_ptr cinfo, int level) {
  if (level < 0) JpegFail(cinfo);
}

void JpegProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxJpegScans) {
    auto* e = reinterpret_cast<JpegErrors*>(cinfo->err);
    std::snprintf(e->message, sizeof e->message, "more than %d scans", kMaxJpegScans);
    std::longjmp(e->jump, 1);
  }
}

// Only plain data lives in this frame across setjmp; the picture's buffer belongs to the caller.
bool DecodeJpegInto(std::string_view bytes, const ImageLimits& limits, Picture* pic, std::string* error) {
  jpeg_decompress_struct cinfo;
  JpegErrors errors;
  jpeg_progress_mgr progress;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = JpegFail;
  errors.mgr.emit_message = JpegMessage;
  errors.message[0] = '\0';
  if (setjmp(errors.jump)) {
    *error = std::string("the JPEG picture could not be decoded (") + errors.message + ")";
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = static_cast<long>(kWorkingMemory);
  progress.progress_monitor = JpegProgress;
  cinfo.progress = &progress;
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  if (std::string why = CheckPictureSize(cinfo.image_width, cinfo.image_height, limits); !why.empty()) {
    *error = why;
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_components != 4 || cinfo.output_width != cinfo.image_width ||
      cinfo.output_height != cinfo.image_height) {
    std::snprintf(errors.message, sizeof errors.message, "unexpected output");
    JpegFail(reinterpret_cast<j_common_ptr>(&cinfo));
  }
  pic->width = static_cast<int>(cinfo.output_width);
  pic->height = static_cast<int>(cinfo.output_height);
  pic->rgba.resize(static_cast<size_t>(pic->width) * pic->height * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pic->rgba.data() + static_cast<size_t>(cinfo.output_scanline) * pic->width * 4;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

DecodeResult DecodeJpeg(std::string_view bytes, const ImageLimits& limits) {
  DecodeResult r;
  Picture pic;
  if (DecodeJpegInto(bytes, limits, &pic, &r.error)) r.picture = std::move(pic);
  return r;
}

}  // namespace

DecodeResult DecodeImageChecked(std::string_view bytes, const ImageLimits& limits) {
  DecodeResult r;
  ImageFormat format = ImageFormat::Unknown;
  int w = 0, h = 0;
  r.error = CheckEncodedPicture(bytes, limits, &format, &w, &h);
  if (!r.error.empty()) return r;
  if (format == ImageFormat::Jpeg) return DecodeJpeg(bytes, limits);
  r.error = CheckImageDataLength(bytes);
  if (!r.error.empty()) return r;
  return DecodePng(bytes, limits);
}

void DecodeImageAsync(std::string bytes, const ImageLimits& limits, std::function<void(DecodeResult)> done) {
  Workers::Run([bytes = std::move(bytes), limits, done = std::move(done)]() mutable {
    auto result = std::make_shared<DecodeResult>(DecodeImageChecked(bytes, limits));
    MainThread::Post([done = std::move(done), result] {
      if (done) done(std::move(*result));
    });
  });
}

}  // namespace engine
