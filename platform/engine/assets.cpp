/*
 * Turns JSON resource files into shared asset objects, one per path. LoadAny tries the cache, then
 * finds the file under the root, reads it and hands the text to Parse, which picks a loader by the
 * "$type" member. Loaders, cache and root override are process-wide, so a type has to be
 * registered before a file of that type is loaded. An absent file or unknown type gives null,
 * while an unreadable or malformed one throws ResourceError.
 */
#include "platform/engine/assets.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "platform/engine/log.h"
#include "platform/engine/outside_input.h"

namespace engine {
namespace {
// Built on first use, so registration works even from another file's static initialiser.
std::map<std::string, Assets::Loader>& Loaders() {
  static std::map<std::string, Assets::Loader> m;
  return m;
}
std::map<std::string, std::shared_ptr<Asset>>& Cache() {
  static std::map<std::string, std::shared_ptr<Asset>> m;
  return m;
}
std::string& RootOverride() {
  static std::string r;
  return r;
}
}  // namespace

void Assets::RegisterType(const std::string& type, Loader loader) {
  Loaders()[type] = std::move(loader);
}

std::string Assets::Root() {
  if (!RootOverride().empty()) return RootOverride();
  if (const char* env = std::getenv("TARVION_ASSETS"); env && *env) return env;
#ifdef TARVION_SOURCE_ASSETS
  return TARVION_SOURCE_ASSETS;
#else
  return "assets";
#endif
}

// The cache is keyed by relative path, so assets from the old root would otherwise answer for the
// new one.
void Assets::SetRoot(const std::string& root) {
  RootOverride() = root;
  ClearCache();
}

std::string Assets::PathOf(const std::string& relative) {
  return Root() + "/" + relative;
}

void Assets::ClearCache() {
  Cache().clear();
}

std::shared_ptr<Asset> Assets::Parse(std::string_view text, const std::string& file) {
  JsonInput in = ParseJsonInput(text);
  if (!in) throw ResourceError(file + ": malformed JSON: " + in.error);
  const nlohmann::json& doc = in.value;
  if (!doc.is_object() || !doc.contains("$type") || !doc["$type"].is_string())
    throw ResourceError(file + ": missing the \"$type\" member that names the asset type");
  std::string type = doc["$type"].get<std::string>();
  auto lit = Loaders().find(type);
  if (lit == Loaders().end()) {
    Log::Write("Assets: no loader for asset type \"" + type + "\" (" + file + ")");
    return nullptr;
  }
  std::shared_ptr<Asset> asset;
  try {
    asset = lit->second(doc, file);
  } catch (const ResourceError&) {
    throw;
  } catch (const std::exception& e) {
    // A loader's message may already start with the file's name: it is named once.
    const std::string what = e.what();
    if (what.rfind(file + ": ", 0) == 0) throw ResourceError(what);
    throw ResourceError(file + ": " + what);
  }
  return asset;
}

std::shared_ptr<Asset> Assets::LoadAny(const std::string& path) {
  if (path.find("..") != std::string::npos) return nullptr;
  if (auto it = Cache().find(path); it != Cache().end()) return it->second;
  std::string file = PathOf(path + ".json");
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return nullptr;
  std::string why;
  auto text = ReadRegularFile(file, kMaxResourceFileBytes, &why);
  if (!text) throw ResourceError(why);
  std::shared_ptr<Asset> asset = Parse(*text, file);
  if (asset) {
    // A name set by the loader wins; otherwise "Data/Weapons/WeaponsInfo" gives "WeaponsInfo".
    // Null results are not cached, so a later call tries the file again.
    if (asset->assetName.empty()) asset->assetName = std::filesystem::path(path).filename().string();
    Cache()[path] = asset;
  }
  return asset;
}

}  // namespace engine
