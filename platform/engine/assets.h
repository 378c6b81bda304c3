#pragma once
// [SECTION] Packaged resources under assets/.
//
// A data resource is a JSON file whose top-level "$type" names its asset type:
//   Assets::Load<WeaponsInfo>("Data/Weapons/WeaponsInfo")  -> assets/Data/Weapons/WeaponsInfo.json
// Load returns nullptr when the file is absent or holds another type. A file that
// exists but cannot be parsed throws ResourceError naming the file and the problem.
// Loaded assets are cached by path, so two loads give the same object.
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace engine {

class Asset {
 public:
  virtual ~Asset() = default;
  std::string assetName;  // the file name without extension
};

class ResourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Assets {
 public:
  using Loader = std::function<std::shared_ptr<Asset>(const nlohmann::json& doc, const std::string& file)>;
  // Registers how to build assets of `type` from their JSON document.
  static void RegisterType(const std::string& type, Loader loader);
  template <class T>
  static std::shared_ptr<T> Load(const std::string& path) {
    return std::dynamic_pointer_cast<T>(LoadAny(path));
  }
  static std::shared_ptr<Asset> LoadAny(const std::string& path);
  // Builds an asset from a document's text as Load does, without the cache; `file`
  // names it in errors. nullptr when no loader knows its type.
  static std::shared_ptr<Asset> Parse(std::string_view text, const std::string& file);
  static void ClearCache();
  // The assets folder: $TARVION_ASSETS, else the source tree's assets/.
  static std::string Root();
  static void SetRoot(const std::string& root);
  // Full path of a packaged file (e.g. "Fonts/Tarvion.ttf").
  static std::string PathOf(const std::string& relative);
};

}  // namespace engine
