/*
 * Keeps one picture in one data file: saving encodes it to PNG and writes it, loading reads it
 * back, decodes it under size caps and wraps it with its measures. Loading depends on the file
 * alone, not on the name stored in the settings. A file that fails to decode is deleted on the
 * spot, so the next existence check answers false.
 */
#include "services/save_load_values.h"

#include "platform/engine/app.h"
#include "platform/engine/log.h"
#include "platform/engine/store.h"

bool SaveLoadValues::SaveTexture(const engine::Picture& texture) {
  std::string png = engine::EncodePng(texture);
  if (png.empty()) {
    engine::Log::Write("[SaveLoadValues] the picture could not be encoded");
    return false;
  }
  if (!engine::DataFiles::Write(kFileName, png)) {
    engine::Log::Write("[SaveLoadValues] could not write " + Path());
    return false;
  }
  return true;
}

void SaveLoadValues::SavePictureName(const std::string& name) {
  engine::Settings::SetString(kPictureIdKey, name);
}

bool SaveLoadValues::IsTextureDownloaded() {
  return engine::DataFiles::Exists(kFileName);
}

std::optional<PromoSprite> SaveLoadValues::LoadSprite() {
  if (!IsTextureDownloaded()) return std::nullopt;
  auto bytes = engine::DataFiles::Read(kFileName);
  // Unlike a failed decode below, a failed read keeps the file, so the next showing tries it
  // again.
  if (!bytes) {
    engine::Log::Write("[SaveLoadValues] could not read " + Path());
    return std::nullopt;
  }
  auto decoded = engine::DecodeImageChecked(*bytes, {kMaxFileBytes, kMaxSide, kMaxSide});
  if (!decoded.picture) {
    engine::Log::Write("[SaveLoadValues] the cached picture is unusable (" + decoded.error + "); erased");
    EraseData();
    return std::nullopt;
  }
  PromoSprite s;
  auto pic = std::make_shared<engine::Picture>(std::move(*decoded.picture));
  s.width = static_cast<float>(pic->width);
  s.height = static_cast<float>(pic->height);
  // The integer division comes before the cast: a 301 x 200 picture gets the pivot (150, 100).
  s.pivot = engine::Vec2(static_cast<float>(pic->width / 2), static_cast<float>(pic->height / 2));
  s.texture = std::move(pic);
  s.spriteName = kFileName;
  return s;
}

void SaveLoadValues::EraseData() {
  engine::DataFiles::Delete(kFileName);
}

std::string SaveLoadValues::Path() {
  return engine::DataFiles::PathOf(kFileName);
}
