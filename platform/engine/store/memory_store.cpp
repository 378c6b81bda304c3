// [SECTION] The in-memory settings store: unit tests, and the fallback when no file
// can be opened. Same contract as the SQLite store, minus durability.
#include <map>
#include <utility>

#include "platform/engine/store.h"
#include "platform/engine/thread_check.h"

namespace engine {
namespace {

// Holds all values in one ordered map from key to a variant that remembers each value's type. The
// typed getters and setters funnel into Get and Put, so the rules on absent keys and mismatched
// types live in one place. Writes and transactions call CheckMainThread before touching the map;
// reads do not.
class MemoryStore final : public SettingsStore {
 public:
  explicit MemoryStore(std::string problem) : problem_(std::move(problem)) {}
  // The mode is MemoryOnly even with an empty problem, so CurrentStoreHealth passes this result on
  // unchanged.
  StoreHealth Health() const override { return {StoreMode::MemoryOnly, problem_}; }
  int32_t GetInt(const std::string& key, int32_t def) const override { return Get<int32_t>(key, def); }
  float GetFloat(const std::string& key, float def) const override { return Get<float>(key, def); }
  std::string GetString(const std::string& key, const std::string& def) const override {
    return Get<std::string>(key, def);
  }
  bool SetInt(const std::string& key, int32_t value) override { return Put(key, value); }
  bool SetFloat(const std::string& key, float value) override { return Put(key, value); }
  bool SetString(const std::string& key, const std::string& value) override { return Put(key, value); }
  bool HasKey(const std::string& key) const override { return values_.count(key) != 0; }
  bool DeleteKey(const std::string& key) override {
    CheckMainThread("a settings store write");
    // Erasing an absent key still counts as success.
    values_.erase(key);
    return true;
  }
  bool DeleteAll() override {
    CheckMainThread("a settings store write");
    values_.clear();
    return true;
  }
  std::vector<std::pair<std::string, StoreValue>> All() const override {
    return {values_.begin(), values_.end()};  // std::map is already sorted by key
  }
  // Each level keeps a copy to restore; nested levels undo only their own writes.
  bool Transaction(const std::function<bool()>& body) override {
    CheckMainThread("a settings store transaction");
    // If an outer body sets a=1 and a nested one sets a=2 then returns false, a is 1 again; if the
    // outer one fails too, its earlier copy also undoes nested writes that succeeded.
    auto saved = values_;
    bool ok = false;
    try {
      ok = body();
    } catch (...) {
      values_ = std::move(saved);
      throw;
    }
    if (!ok) values_ = std::move(saved);
    return ok;
  }

 private:
  template <class T>
  T Get(const std::string& key, const T& def) const {
    auto it = values_.find(key);
    if (it == values_.end()) return def;
    // The stored type must match exactly: after SetInt of 3, GetFloat with default 0.5 returns
    // 0.5, though HasKey is true.
    if (auto* v = std::get_if<T>(&it->second)) return *v;
    return def;
  }
  bool Put(const std::string& key, StoreValue v) {
    CheckMainThread("a settings store write");
    // Overwriting replaces the type along with the value.
    values_[key] = std::move(v);
    return true;
  }

  std::map<std::string, StoreValue> values_;
  std::string problem_;
};

}  // namespace

std::unique_ptr<SettingsStore> MakeMemoryStore(const std::string& problem) {
  return std::make_unique<MemoryStore>(problem);
}

}  // namespace engine
