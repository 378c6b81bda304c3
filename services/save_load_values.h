#pragma once
// The promotion picture cache: one file in the app-data folder, written after a
// successful picture download, read back as a sprite when a promotion popup is shown,
// deleted when the cross-promotion is switched off. Stateless; main thread, except
// SaveTexture, which touches only the file and may run on a worker.
//
// The file is "/PromoImage.jpg" but holds PNG: the name is what earlier versions of the
// game used, and the content is always re-encoded so a JPEG download is cached losslessly.
#include <memory>
#include <optional>
#include <string>

#include "platform/engine/image.h"
#include "platform/engine/object.h"

// A picture on the screen: its whole texture, with the pivot at its centre in pixels.
struct PromoSprite {
  std::shared_ptr<const engine::Picture> texture;
  float x = 0, y = 0, width = 0, height = 0;  // rectangle over the texture, pixels
  engine::Vec2 pivot{0.0f};                   // (width / 2, height / 2), halves rounded toward zero
  // The name a ui::Image shows it by (the renderer reads the same cache file).
  std::string spriteName;
};

class SaveLoadValues {
 public:
  static constexpr const char* kFileName = "/PromoImage.jpg";
  static constexpr const char* kPictureIdKey = "PictureID";
  // The cached file is our own PNG of a picture of at most 2048 x 2048; PNG can be
  // larger than the download it came from, so the read cap is the raw pixel size.
  static constexpr int kMaxSide = 2048;
  static constexpr size_t kMaxFileBytes = size_t{kMaxSide} * kMaxSide * 4 + (size_t{1} << 20);

  // Encodes the picture as PNG and replaces the cache file atomically (temporary file,
  // fsync, rename). False, with a log line, when it could not be encoded or written:
  // the old file, if any, is then still whole.
  static bool SaveTexture(const engine::Picture& texture);
  // Stores the name of the cached picture under "PictureID".
  static void SavePictureName(const std::string& name);
  // True exactly when the cache file exists.
  static bool IsTextureDownloaded();
  // The cached picture, or none when there is no file or it cannot be decoded. A file
  // that cannot be decoded is erased, so a damaged cache does not come back every time.
  static std::optional<PromoSprite> LoadSprite();
  // Deletes the cache file; a missing file is not an error.
  static void EraseData();
  // Full path of the cache file.
  static std::string Path();
};
