#pragma once
// [SECTION] Text: TrueType fonts baked into one signed-distance-field atlas
// (stb_truetype), laid out in lines with wrapping, tabs and alignment.
//
// One atlas holds the regular and the bold face; glyphs stay sharp at any size
// because the atlas stores distances, not coverage.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/engine/render/renderer.h"

namespace engine::render {

struct GlyphInfo {
  float advance = 0;  // pixels at the bake size
  Vec2 offset{0};     // quad top-left from the pen position on the baseline
  Vec2 size{0};       // quad size
  Vec2 uv0{0}, uv1{0};
  bool baked = false;  // the distance field is in the atlas (made the first time it is drawn)
};

class FontAtlas {
 public:
  int width = 1024;
  int height = 1024;
  std::vector<uint8_t> pixels;
  // Reserves a w x h cell; returns false when the atlas is full.
  bool Place(int w, int h, int& x, int& y);
  bool dirty = true;

 private:
  int shelfX_ = 1, shelfY_ = 1, shelfH_ = 0;
};

class Font {
 public:
  // Loads a .ttf with the metrics of its glyphs (Basic Latin, Latin-1 and a few
  // symbols). Their distance fields go into `atlas` the first time each is drawn.
  bool Load(const std::string& path, float bakePx, FontAtlas& atlas, std::string* error = nullptr);
  // Metrics only (measuring, layout).
  const GlyphInfo* Find(uint32_t codepoint) const;
  // Metrics and atlas cell, baking the glyph now if it has not been drawn before.
  const GlyphInfo* Baked(uint32_t codepoint) const;
  // Bakes the glyphs from `from` to `to` (code points) not drawn yet, computing
  // their distance fields on up to `threads` threads.
  void Bake(uint32_t from, uint32_t to, unsigned threads) const;
  void BakeAll() const;
  float Kern(uint32_t a, uint32_t b) const;  // bake pixels
  float bakePx() const { return bakePx_; }
  float ascent() const { return ascent_; }    // bake pixels above the baseline
  float descent() const { return descent_; }  // below (positive)
  float lineGap() const { return lineGap_; }

 private:
  struct Sdf {
    unsigned char* pixels = nullptr;  // stb_truetype's, freed by Place
    int w = 0, h = 0, xoff = 0, yoff = 0;
  };
  Sdf MakeSdf(int glyph) const;
  void Place(GlyphInfo& glyph, Sdf& sdf) const;
  std::shared_ptr<const unsigned char> ttf_;  // the mapped file stb_truetype reads
  std::shared_ptr<void> info_;
  float bakePx_ = 40.0f;
  float scale_ = 1.0f;
  float ascent_ = 0, descent_ = 0, lineGap_ = 0;
  FontAtlas* atlas_ = nullptr;
  mutable std::unordered_map<uint32_t, GlyphInfo> glyphs_;
  std::unordered_map<uint32_t, int> glyphIndex_;
  // Kerning by code point pair, looked up in the font once (text is laid out
  // every frame, and the font's own tables are slow to search).
  mutable std::unordered_map<uint64_t, float> kern_;
};

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Middle, Bottom };

struct TextStyle {
  float px = 28.0f;  // font size in screen pixels (em height)
  Color color{1, 1, 1, 1};
  HAlign align = HAlign::Center;
  VAlign valign = VAlign::Middle;
  bool bold = false;
  bool shadow = true;       // soft drop shadow under the glyphs
  bool wrap = true;         // break lines at spaces to fit the box width
  bool shrinkToFit = true;  // scale down (to 55%) when the text overflows the box
  float lineSpacing = 1.15f;
};

// The regular and bold faces sharing one atlas.
class Fonts {
 public:
  // Loads assets/Fonts/DejaVuSans.ttf and DejaVuSans-Bold.ttf (or the given files).
  bool Load(const std::string& regularPath, const std::string& boldPath, std::string* error = nullptr);
  bool loaded() const { return loaded_; }
  // True once BakeAll has run: no glyph is added to the atlas after that, so its
  // pixels are not needed once they are on the GPU.
  bool allBaked() const { return allBaked_; }
  const Font& face(bool bold) const { return bold && boldLoaded_ ? bold_ : regular_; }
  FontAtlas& atlas() { return atlas_; }
  // Bakes the glyphs of both faces from `from` to `to` not drawn yet, on up to
  // `threads` threads (ahead of the screens that show them).
  void Bake(uint32_t from, uint32_t to, unsigned threads);
  // Bakes every glyph not drawn yet (idle time, so later screens find them ready).
  void BakeAll(unsigned threads = 1);

  // Width of one line of text in pixels.
  float Measure(std::string_view text, float px, bool bold) const;
  // Lays out and draws `text` into `box`. Returns the used size in pixels.
  Vec2 Draw(Batch2D& batch, std::string_view text, const Rect2& box, const TextStyle& style) const;
  // The lines `text` breaks into for a box width, at `px`.
  std::vector<std::string> Wrap(std::string_view text, float px, bool bold, float maxWidth) const;

 private:
  // How a text fits its box (size after shrinking, lines and their widths),
  // kept per text and box: the canvases lay out the same texts every frame.
  struct Fit {
    float px = 0, lineH = 0;
    std::vector<std::string> lines;
    std::vector<float> widths;
  };
  const Fit& FitText(std::string_view text, float width, float height, const TextStyle& style) const;
  mutable std::unordered_map<std::string, Fit> fits_;

  Font regular_, bold_;
  FontAtlas atlas_;
  bool loaded_ = false;
  bool allBaked_ = false;
  bool boldLoaded_ = false;
};

// Decodes one UTF-8 code point from `s` at `i` (advancing i); bad bytes give U+FFFD.
uint32_t NextCodepoint(std::string_view s, size_t& i);

}  // namespace engine::render
