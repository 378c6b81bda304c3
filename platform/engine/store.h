#pragma once
// [SECTION] Settings store: a flat, durable map from text keys to int32, float or text.
//
// Reads of an absent key, or of a key that holds another type, return the caller's
// default. Every write is durable before it returns. A write that cannot complete
// logs "Could not store preference value", returns false and leaves the old value.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace engine {

using StoreValue = std::variant<int32_t, float, std::string>;

// Whether what the game writes is kept.
enum class StoreMode {
  Saved,       // on disk: every write is durable before it returns
  ReadOnly,    // a real file that can be read but not written: progress shows, nothing is kept
  MemoryOnly,  // no file could be used: values last for this run only
};

struct StoreHealth {
  StoreMode mode = StoreMode::Saved;
  // What the player (or the person running a tool) should be told: why the store is
  // read-only or in memory, or why the latest write failed. "" when all is well, and
  // for an in-memory store that was asked for (tests).
  std::string problem;
  bool saved() const { return mode == StoreMode::Saved; }
};

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  virtual int32_t GetInt(const std::string& key, int32_t def = 0) const = 0;
  virtual float GetFloat(const std::string& key, float def = 0.0f) const = 0;
  virtual std::string GetString(const std::string& key, const std::string& def = "") const = 0;
  virtual bool SetInt(const std::string& key, int32_t value) = 0;
  virtual bool SetFloat(const std::string& key, float value) = 0;
  virtual bool SetString(const std::string& key, const std::string& value) = 0;
  virtual bool HasKey(const std::string& key) const = 0;
  virtual bool DeleteKey(const std::string& key) = 0;
  virtual bool DeleteAll() = 0;
  // Every key with its value, sorted by key.
  virtual std::vector<std::pair<std::string, StoreValue>> All() const = 0;
  // Runs `body`; its writes land together or not at all. Returns false (and keeps
  // every old value) when `body` returns false or a write fails.
  virtual bool Transaction(const std::function<bool()>& body) = 0;
  // How the store keeps its values, and what went wrong if anything did.
  virtual StoreHealth Health() const { return {}; }
};

// In-memory store. `problem` says why no file is used ("" when memory was asked for,
// as in unit tests); it is reported by Health().
std::unique_ptr<SettingsStore> MakeMemoryStore(const std::string& problem = "");
// SQLite (WAL) store at `path`.
// - A file whose content is damaged is moved aside (path + ".corrupt-<time>", never
//   over an earlier one) with a log line, and a fresh store is created.
// - A file that can be read but not written (read-only file or folder) is opened
//   read-only: reads show what it holds, writes fail, Health() says ReadOnly.
// - A file this user may not read, or a folder where no file can be made, is left as
//   it is; the store lives in memory for the run and Health() says why.
std::unique_ptr<SettingsStore> MakeSqliteStore(const std::string& path);

// The process's store, used by Settings. Installed by the front-end (or a test).
void SetCurrentStore(std::unique_ptr<SettingsStore> store);
SettingsStore& CurrentStore();
bool HasCurrentStore();
// Where the front end keeps the store's folder somewhere else too (the web page copies
// it into the browser's IndexedDB), why that copy is not being kept: "" while it is.
void SetFolderCopyProblem(const std::string& problem);
// The current store's health, or, while it is well but its folder's copy is not kept,
// MemoryOnly with that problem: what the player is told (StoreNotice).
StoreHealth CurrentStoreHealth();

// Static access to the current store: every call reads and writes CurrentStore().
struct Settings {
  static int32_t GetInt(const std::string& k, int32_t d = 0) { return CurrentStore().GetInt(k, d); }
  static float GetFloat(const std::string& k, float d = 0.0f) { return CurrentStore().GetFloat(k, d); }
  static std::string GetString(const std::string& k, const std::string& d = "") {
    return CurrentStore().GetString(k, d);
  }
  static bool SetInt(const std::string& k, int32_t v) { return CurrentStore().SetInt(k, v); }
  static bool SetFloat(const std::string& k, float v) { return CurrentStore().SetFloat(k, v); }
  static bool SetString(const std::string& k, const std::string& v) { return CurrentStore().SetString(k, v); }
  static bool HasKey(const std::string& k) { return CurrentStore().HasKey(k); }
  static bool DeleteKey(const std::string& k) { return CurrentStore().DeleteKey(k); }
  static bool DeleteAll() { return CurrentStore().DeleteAll(); }
};

}  // namespace engine
