/*
 * Turns TrueType files into distance-field glyphs in one shared atlas, and measures, wraps and
 * draws text with them. Loading records only glyph indices and advances; the costly fields are
 * made when a glyph is first drawn, or ahead of time by baking. Layout needs just advances and
 * kerning, so measuring never touches the atlas. Drawing fits the text to its box, then walks each
 * line and sends one quad per visible glyph to the batch. Many const methods fill caches or the
 * atlas without a lock, so calls on the same fonts must stay on one thread.
 */
#include "platform/engine/render/font.h"

#include <fcntl.h>
#include <stb_truetype.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "platform/engine/dispatcher.h"

namespace engine::render {
namespace {

// Distance field parameters: 6 px of padding, the glyph edge at 180/255, so the
// field spans 6 px outside the outline and about 2.5 px inside.
constexpr int kPadding = 6;
constexpr unsigned char kOnEdge = 180;
// Thirty steps a pixel: 6 px outside the outline the value is 180 - 6 * 30 = 0, and inside it
// reaches 255 after 75 / 30 = 2.5 px.
constexpr float kDistScale = 180.0f / kPadding;

// U+FFFD has to stay in this list, because glyph lookups fall back to it for characters the font
// lacks.
std::vector<uint32_t> Codepoints() {
  std::vector<uint32_t> cps;
  for (uint32_t c = 32; c < 127; ++c) cps.push_back(c);
  for (uint32_t c = 160; c < 256; ++c) cps.push_back(c);
  for (uint32_t c : {0x2026u, 0x2022u, 0x20ACu, 0x2190u, 0x2192u, 0x2191u, 0x2193u, 0x00D7u, 0x2713u, 0x2605u,
                     0x2013u, 0x2014u, 0x2018u, 0x2019u, 0x201Cu, 0x201Du, 0xFFFDu})
    cps.push_back(c);
  return cps;
}

// The font file for the whole run, mapped read-only: only the pages that glyphs and
// kerning pairs are read from become resident, and they stay clean file pages the
// system can drop, where a copy would hold the whole file in the heap. Null if the
// file cannot be opened or is empty.
std::shared_ptr<const unsigned char> MapFontFile(const std::string& path, size_t& size) {
  size = 0;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  void* at = MAP_FAILED;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    size = static_cast<size_t>(st.st_size);
    at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  }
  ::close(fd);
  // Still MAP_FAILED if the file was not a regular one with content, so this one test covers every
  // failure after opening. Closing the descriptor first is fine: a mapping does not need it.
  if (at == MAP_FAILED) {
    size = 0;
    return nullptr;
  }
  // The deleter keeps the size because munmap needs the length. The file is unmapped when the last
  // owner lets go.
  return {static_cast<const unsigned char*>(at),
          [size](const unsigned char* p) { ::munmap(const_cast<unsigned char*>(p), size); }};
}

}  // namespace

// Decodes one UTF-8 sequence at i, which must be inside the string, and moves i on by at least one
// byte, so loops over a text end even on broken input. The bytes E2 82 AC give 2, then 0x82, then
// 0x20AC, the euro sign.
uint32_t NextCodepoint(std::string_view s, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  // A stray continuation byte, an impossible lead byte or a sequence cut off by the end of the
  // string costs one byte and gives U+FFFD.
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  uint32_t cp = c & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    unsigned char cc = byte(i + k);
    if ((cc & 0xC0) != 0x80) {
      // Skips the lead byte alone, so the byte that broke the sequence is read again as a start:
      // C3 41 gives U+FFFD and then 'A'.
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  i += len;
  return cp;
}

// Packs glyphs left to right in rows, each as high as its tallest glyph, with an empty texel
// between neighbours so filtering does not mix them. False means no room, and x and y are then
// left unset.
bool FontAtlas::Place(int w, int h, int& x, int& y) {
  if (pixels.empty()) pixels.assign(static_cast<size_t>(width) * height, 0);
  // With a width of 1024 and the pen at 1000, a glyph 30 wide would need 1031, so a new row starts
  // at x = 1 below the tallest glyph so far.
  if (shelfX_ + w + 1 > width) {
    shelfX_ = 1;
    shelfY_ += shelfH_ + 1;
    shelfH_ = 0;
  }
  if (shelfY_ + h + 1 > height) {
    // Grow downwards: the atlas keeps its width, so placed glyphs stay valid
    // apart from their v coordinates, which the caller recomputes.
    return false;
  }
  x = shelfX_;
  y = shelfY_;
  shelfX_ += w + 1;
  shelfH_ = std::max(shelfH_, h);
  dirty = true;
  return true;
}

bool Font::Load(const std::string& path, float bakePx, FontAtlas& atlas, std::string* error) {
  size_t size = 0;
  std::shared_ptr<const unsigned char> file = MapFontFile(path, size);
  if (!file) {
    if (error) *error = "cannot open font " + path;
    return false;
  }
  auto info = std::make_shared<stbtt_fontinfo>();
  // stb_truetype trusts the tables it reads; the header at least must be there.
  const int offset = size < 12 ? -1 : stbtt_GetFontOffsetForIndex(file.get(), 0);
  if (offset < 0 || !stbtt_InitFont(info.get(), file.get(), offset)) {
    if (error) *error = "not a TrueType font: " + path;
    return false;
  }
  // Members change only from here on, so a failed load leaves the font as it was. The info
  // structure points into the mapped file instead of copying it, so both are kept together.
  ttf_ = std::move(file);
  info_ = info;
  kern_.clear();
  bakePx_ = bakePx;
  // Font units to pixels: with 2048 units to the em and 40 px, an advance of 1024 units becomes 20
  // px.
  scale_ = stbtt_ScaleForMappingEmToPixels(info.get(), bakePx);
  int a, d, g;
  stbtt_GetFontVMetrics(info.get(), &a, &d, &g);
  ascent_ = static_cast<float>(a) * scale_;
  // The font gives descent as a negative number below the baseline; negated, it can be added to
  // the ascent for a line's height.
  descent_ = static_cast<float>(-d) * scale_;
  lineGap_ = static_cast<float>(g) * scale_;
  // Only the address is kept, so the atlas must outlive the font.
  atlas_ = &atlas;
  for (uint32_t cp : Codepoints()) {
    int gi = stbtt_FindGlyphIndex(info.get(), static_cast<int>(cp));
    // Index 0 means the font has no such glyph. Leaving it out of the tables sends lookups to
    // U+FFFD; the space is kept regardless.
    if (gi == 0 && cp != 32) continue;
    glyphIndex_[cp] = gi;
    GlyphInfo gl;
    int adv, lsb;
    stbtt_GetGlyphHMetrics(info.get(), gi, &adv, &lsb);
    gl.advance = static_cast<float>(adv) * scale_;
    glyphs_[cp] = gl;
  }
  return true;
}

// Finds the glyph for drawing and makes its field on first use. When the lookup fell back to
// U+FFFD, the field is made for that entry's own key, not for cp. Null is returned only if the
// font has neither.
const GlyphInfo* Font::Baked(uint32_t cp) const {
  auto it = glyphs_.find(cp);
  if (it == glyphs_.end()) it = glyphs_.find(0xFFFD);
  if (it == glyphs_.end()) return nullptr;
  GlyphInfo& gl = it->second;
  if (gl.baked || !atlas_ || !info_) return &gl;
  // Distance fields cost about a millisecond each: only the glyphs the game
  // shows are made, the first time they are drawn (or ahead, by Bake).
  Sdf sdf = MakeSdf(glyphIndex_.at(it->first));
  Place(gl, sdf);
  return &gl;
}

// Reads the font and changes no member, which lets Bake run it on several threads. The pixels
// belong to the caller until Place frees them, and are null for a glyph without an outline.
Font::Sdf Font::MakeSdf(int glyph) const {
  Sdf f;
  auto* info = static_cast<stbtt_fontinfo*>(info_.get());
  f.pixels =
      stbtt_GetGlyphSDF(info, scale_, glyph, kPadding, kOnEdge, kDistScale, &f.w, &f.h, &f.xoff, &f.yoff);
  return f;
}

void Font::Place(GlyphInfo& gl, Sdf& sdf) const {
  // Set before anything can fail, so a glyph with no outline or no room in the atlas is not
  // computed again at every draw. Its advance still counts.
  gl.baked = true;
  FontAtlas& atlas = *atlas_;
  if (sdf.pixels && sdf.w > 0 && sdf.h > 0) {
    int x = 0, y = 0;
    if (atlas.Place(sdf.w, sdf.h, x, y)) {
      for (int row = 0; row < sdf.h; ++row)
        std::copy(sdf.pixels + row * sdf.w, sdf.pixels + row * sdf.w + sdf.w,
                  atlas.pixels.begin() + (static_cast<size_t>(y + row) * atlas.width + x));
      gl.offset = Vec2(static_cast<float>(sdf.xoff), static_cast<float>(sdf.yoff));
      gl.size = Vec2(static_cast<float>(sdf.w), static_cast<float>(sdf.h));
      // Texture coordinates are fractions of the atlas: a glyph 40 wide at x = 512 of 1024 runs
      // from 0.5 to about 0.539.
      gl.uv0 = Vec2(static_cast<float>(x) / atlas.width, static_cast<float>(y) / atlas.height);
      gl.uv1 =
          Vec2(static_cast<float>(x + sdf.w) / atlas.width, static_cast<float>(y + sdf.h) / atlas.height);
    }
  }
  if (sdf.pixels) stbtt_FreeSDF(sdf.pixels, nullptr);
  sdf.pixels = nullptr;
}

// Makes the fields for all glyphs from `from` to `to`, both included, that are not baked yet. Load
// gives both glyph tables the same keys, so the lookups by code point always succeed.
void Font::Bake(uint32_t from, uint32_t to, unsigned threads) const {
  if (!atlas_ || !info_) return;
  std::vector<std::pair<uint32_t, int>> todo;
  for (const auto& [cp, gi] : glyphIndex_)
    if (cp >= from && cp <= to && !glyphs_.at(cp).baked) todo.push_back({cp, gi});
  // In code point order, so the atlas comes out the same whatever the threads did.
  std::sort(todo.begin(), todo.end());
  // Sized before the threads start: each writes only its own elements and the vector never moves
  // under them.
  std::vector<Sdf> fields(todo.size());
  // stb_truetype only reads the font: the fields are computed side by side, each
  // thread taking every n-th glyph; placing them in the atlas stays on this thread.
  unsigned n = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(todo.size())));
  if (Workers::SingleThreaded()) n = 1;  // the web build has no threads
  auto work = [&](unsigned first) {
    // With three threads and ten glyphs, the first helper takes 1, 4 and 7, and this thread takes
    // 0, 3, 6 and 9.
    for (size_t i = first; i < todo.size(); i += n) fields[i] = MakeSdf(todo[i].second);
  };
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < n; ++t) helpers.emplace_back(work, t);
  work(0);
  // Every field must be finished before the placing below reads it.
  for (auto& h : helpers) h.join();
  for (size_t i = 0; i < todo.size(); ++i) Place(glyphs_.at(todo[i].first), fields[i]);
}

void Font::BakeAll() const {
  Bake(0, UINT32_MAX, 1);
}

void Fonts::Bake(uint32_t from, uint32_t to, unsigned threads) {
  if (!loaded_) return;
  regular_.Bake(from, to, threads);
  if (boldLoaded_) bold_.Bake(from, to, threads);
}

void Fonts::BakeAll(unsigned threads) {
  Bake(0, UINT32_MAX, threads);
  // Stays false when no font is loaded, since nothing was baked then.
  allBaked_ = loaded_;
}

// Like Baked, but never makes a field, so measuring a text costs no baking. Rely on the advance
// only: the atlas position may not be set yet.
const GlyphInfo* Font::Find(uint32_t cp) const {
  auto it = glyphs_.find(cp);
  if (it != glyphs_.end()) return &it->second;
  it = glyphs_.find(0xFFFD);
  return it != glyphs_.end() ? &it->second : nullptr;
}

// The result is in pixels at the baking size, so callers scale it. The pair is packed into one
// key, the first character in the upper 32 bits. Pairs without kerning are stored as zero too,
// which saves asking the font again.
float Font::Kern(uint32_t a, uint32_t b) const {
  uint64_t key = (static_cast<uint64_t>(a) << 32) | b;
  if (auto it = kern_.find(key); it != kern_.end()) return it->second;
  float k = 0.0f;
  auto ia = glyphIndex_.find(a), ib = glyphIndex_.find(b);
  if (ia != glyphIndex_.end() && ib != glyphIndex_.end() && info_) {
    auto* info = static_cast<stbtt_fontinfo*>(info_.get());
    k = static_cast<float>(stbtt_GetGlyphKernAdvance(info, ia->second, ib->second)) * scale_;
  }
  kern_.emplace(key, k);
  return k;
}

bool Fonts::Load(const std::string& regularPath, const std::string& boldPath, std::string* error) {
  atlas_ = FontAtlas{};
  allBaked_ = false;
  // Stored fits hold line breaks and widths measured with the previous font.
  fits_.clear();
  atlas_.width = 1024;
  atlas_.height = 1024;
  loaded_ = regular_.Load(regularPath, 40.0f, atlas_, error);
  // Bold is optional: if it fails, no error is reported and the result still tells only of the
  // regular face. Both faces share one atlas.
  boldLoaded_ = loaded_ && !boldPath.empty() && bold_.Load(boldPath, 40.0f, atlas_, nullptr);
  return loaded_;
}

namespace {

struct Pen {
  const Font& font;
  float scale;
  float spaceAdvance() const {
    const GlyphInfo* g = font.Find(' ');
    return (g ? g->advance : font.bakePx() * 0.3f) * scale;
  }
};

// Moves a pen by the same tab, kerning and advance rules as Fonts::Draw. The two must change
// together, or centred and right-aligned text will be off.
float LineWidth(const Font& font, std::string_view line, float scale) {
  Pen pen{font, scale};
  float x = 0;
  uint32_t prev = 0;
  size_t i = 0;
  while (i < line.size()) {
    uint32_t cp = NextCodepoint(line, i);
    if (cp == '\t') {
      float tab = pen.spaceAdvance() * 4.0f;
      // Goes to the next stop, four spaces apart. With stops every 40, x = 45 goes to 80. The
      // small term counts a pen a hair short of a stop, such as 39.99, as standing on it, so it
      // also goes to 80.
      x = (std::floor(x / tab + 1e-3f) + 1.0f) * tab;
      prev = 0;
      continue;
    }
    const GlyphInfo* g = font.Find(cp);
    if (!g) continue;
    if (prev) x += font.Kern(prev, cp) * scale;
    x += g->advance * scale;
    prev = cp;
  }
  return x;
}

}  // namespace

float Fonts::Measure(std::string_view text, float px, bool bold) const {
  if (!loaded_) return 0.0f;
  const Font& f = face(bold);
  return LineWidth(f, text, px / f.bakePx());
}

// Gives at least one line, even for an empty text, and a newline at the end adds an empty last
// line. A maxWidth of zero or less breaks at newlines only.
std::vector<std::string> Fonts::Wrap(std::string_view text, float px, bool bold, float maxWidth) const {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view para =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (maxWidth <= 0 || Measure(para, px, bold) <= maxWidth) {
      lines.emplace_back(para);
    } else {
      // Greedy word wrap; a single word wider than the box stays on its own line.
      std::string current;
      size_t i = 0;
      while (i < para.size()) {
        size_t sp = para.find(' ', i);
        std::string_view word =
            para.substr(i, sp == std::string_view::npos ? std::string_view::npos : sp - i);
        std::string trial = current.empty() ? std::string(word) : current + " " + std::string(word);
        // Without the check for an empty line, a first word wider than the box would push a blank
        // line ahead of itself.
        if (!current.empty() && Measure(trial, px, bold) > maxWidth) {
          lines.push_back(current);
          current = std::string(word);
        } else {
          current = trial;
        }
        if (sp == std::string_view::npos) break;
        i = sp + 1;
      }
      lines.push_back(current);
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

// Returns a reference into the cache, good only until a later call, which may empty it.
const Fonts::Fit& Fonts::FitText(std::string_view text, float width, float height,
                                 const TextStyle& style) const {
  // The key: the text and every number the fit depends on, as bytes.
  std::string key(text);
  const float nums[4] = {style.px, width, height, style.lineSpacing};
  const char flags[3] = {style.bold, style.wrap, style.shrinkToFit};
  key.append(reinterpret_cast<const char*>(nums), sizeof(nums));
  key.append(flags, sizeof(flags));
  if (auto it = fits_.find(key); it != fits_.end()) return it->second;
  // Bounded: texts that change every frame (timers) must not pile up.
  if (fits_.size() >= 512) fits_.clear();
  const Font& font = face(style.bold);
  Fit fit;
  float px = style.px;
  // Each try shrinks by a tenth and stops at or below 0.56 of the wanted size: 40 px ends at about
  // 21.3 after six steps. The loop leaves before shrinking again, so the lines always belong to
  // the final px.
  for (int attempt = 0; attempt < 8; ++attempt) {
    fit.lines = Wrap(text, px, style.bold, style.wrap ? width : 0.0f);
    fit.lineH = (font.ascent() + font.descent()) * (px / font.bakePx()) * style.lineSpacing;
    float total = fit.lineH * static_cast<float>(fit.lines.size());
    float widest = 0;
    for (auto& l : fit.lines) widest = std::max(widest, Measure(l, px, style.bold));
    // Allows a little overflow, 5 percent and a pixel in height. With wrapping on, width is not
    // tested.
    bool fits = total <= height * 1.05f + 1.0f && (style.wrap || widest <= width + 1.0f);
    if (fits || !style.shrinkToFit || px <= style.px * 0.56f) break;
    px *= 0.9f;
  }
  fit.px = px;
  float scale = px / font.bakePx();
  for (auto& l : fit.lines) fit.widths.push_back(LineWidth(font, l, scale));
  return fits_.emplace(std::move(key), std::move(fit)).first->second;
}

// Draws the text in its box and returns the width of the widest line and the height of the block,
// or zero if there is nothing to draw.
Vec2 Fonts::Draw(Batch2D& batch, std::string_view text, const Rect2& box, const TextStyle& style) const {
  if (!loaded_ || text.empty() || style.color.a <= 0.0f) return Vec2(0);
  const Font& font = face(style.bold);
  const Fit& fit = FitText(text, box.size().x, box.size().y, style);
  const std::vector<std::string>& lines = fit.lines;
  float px = fit.px;
  float lineH = fit.lineH;
  float scale = px / font.bakePx();
  float ascent = font.ascent() * scale;
  float descent = font.descent() * scale;
  float total = lineH * static_cast<float>(lines.size());
  float y0;
  // Vertically the block of lines is placed by its visible height (ascent +
  // descent of each line), not counting the extra spacing after the last line.
  float block = total - lineH + (ascent + descent);
  switch (style.valign) {
    case VAlign::Top:
      y0 = box.min.y;
      break;
    case VAlign::Bottom:
      y0 = box.max.y - block;
      break;
    default:
      y0 = box.center().y - block * 0.5f;
      break;
  }
  float usedW = 0;
  Color shadowCol(0.0f, 0.0f, 0.0f, 0.55f * style.color.a);
  // Grows with the text but is at least a pixel: 40 px text gives 2.4, 10 px text gives 1.
  float shadowOff = std::max(1.0f, px * 0.06f);
  // Pass 0 draws the shadows of all lines and pass 1 the text, so no shadow lands on a
  // neighbouring glyph.
  for (int pass = style.shadow ? 0 : 1; pass < 2; ++pass) {
    float y = y0;
    for (size_t li = 0; li < lines.size(); ++li) {
      const std::string& line = lines[li];
      float w = fit.widths[li];
      usedW = std::max(usedW, w);
      float x = box.min.x;
      if (style.align == HAlign::Center) x = box.center().x - w * 0.5f;
      if (style.align == HAlign::Right) x = box.max.x - w;
      // Only the baseline is rounded to a whole pixel; y keeps its fraction, so rounding errors do
      // not add up from line to line.
      float baseline = std::round(y + ascent);
      uint32_t prev = 0;
      size_t i = 0;
      float pen = x;
      float spaceAdv = Pen{font, scale}.spaceAdvance();
      while (i < line.size()) {
        uint32_t cp = NextCodepoint(line, i);
        if (cp == '\t') {
          float tab = spaceAdv * 4.0f;
          // Stops count from the start of the line, not of the screen, to match the width measured
          // before.
          pen = x + (std::floor((pen - x) / tab + 1e-3f) + 1.0f) * tab;
          prev = 0;
          continue;
        }
        const GlyphInfo* g = font.Baked(cp);
        if (!g) continue;
        if (prev) pen += font.Kern(prev, cp) * scale;
        // A space has no picture but still moves the pen.
        if (g->size.x > 0) {
          Rect2 q{Vec2(pen, baseline) + g->offset * scale,
                  Vec2(pen, baseline) + (g->offset + g->size) * scale};
          if (pass == 0) {
            q.min += Vec2(shadowOff);
            q.max += Vec2(shadowOff);
            batch.Glyph(q, g->uv0, g->uv1, shadowCol, true);
          } else {
            batch.Glyph(q, g->uv0, g->uv1, style.color, false);
          }
        }
        pen += g->advance * scale;
        prev = cp;
      }
      y += lineH;
    }
  }
  return Vec2(usedW, block);
}

}  // namespace engine::render
