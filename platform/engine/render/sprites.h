#pragma once
// [SECTION] Pictures for ui::Image.sprite, looked up by name:
//   1. built-in icons drawn in code, white on transparent so Image.color tints
//      them: "icon_pause", "icon_play", "icon_restart", "icon_home", "icon_next",
//      "icon_weapons", "icon_health", "icon_ammo", "icon_enemy", "icon_coin",
//      "icon_close", "icon_star", "icon_lock", "icon_check", "icon_video",
//      "icon_sound", "icon_music", "icon_share", "icon_quit", "icon_target",
//      "icon_shield", "icon_settings" (also without the "icon_" prefix);
//   2. pictures registered at run time (RegisterPixels), or made in code the
//      first time they are looked up (RegisterGenerator);
//   3. a name starting with "/" : a picture in the app-data folder
//      ("/PromoImage.jpg"), re-read when the file changes;
//   4. assets/Sprites/<name>.png (or the name itself when it ends in .png/.jpg);
//   5. for a bare name, <name>.jpg or <name>.png in the app-data folder, so
//      "PromoImage" shows the cached promotion picture once it is downloaded.
// Unknown names draw as the Image's flat colour.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/engine/render/renderer.h"

namespace engine::render {

struct SpriteRef {
  TextureId texture = 0;
  Vec2 uv0{0}, uv1{1};
  Vec2 size{0};  // pixels of the source picture
  explicit operator bool() const { return texture != 0; }
};

class Sprites {
 public:
  explicit Sprites(Renderer& r) : renderer_(r) {}
  ~Sprites();
  SpriteRef Find(const std::string& name);
  // Draws the built-in icons into their atlas now; otherwise the first look-up does,
  // whichever picture it asks for.
  void PrepareIcons() {
    if (icons_.empty()) BuildIcons();
  }
  // Makes `rgba` (w x h, top row first) available under `name`, replacing any earlier one.
  void RegisterPixels(const std::string& name, int w, int h, const std::vector<uint8_t>& rgba);
  // Makes the picture under `name` with `make` when it is first looked up (pictures
  // drawn in code cost start-up time only if something shows them). `make` fills
  // w, h and rgba, or returns false to leave the name unknown.
  using Generator = std::function<bool(int& w, int& h, std::vector<uint8_t>& rgba)>;
  void RegisterGenerator(const std::string& name, Generator make);
  // Gives back the texture of a registered picture (pictures only one scene shows,
  // while another runs); the name is unknown until it is registered again.
  void Release(const std::string& name);
  // True while `name` has a registered picture.
  bool Has(const std::string& name) const;
  // Draws a built-in icon into rgba (size x size); false for an unknown icon name.
  static bool RasterIcon(const std::string& name, int size, std::vector<uint8_t>& rgba);

 private:
  struct Entry {
    SpriteRef ref;
    bool owned = false;
    int64_t stamp = 0;  // file modification time, for app-data pictures
    uint64_t checkedFrame = 0;
    bool fromData = false;
    std::string path;
  };
  Renderer& renderer_;
  std::map<std::string, Entry> cache_;
  std::map<std::string, SpriteRef> icons_;
  std::map<std::string, Generator> generators_;
  TextureId iconAtlas_ = 0;
  uint64_t frame_ = 0;
  void BuildIcons();

 public:
  void NextFrame() { ++frame_; }
};

}  // namespace engine::render
