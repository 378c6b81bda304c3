/*
 * Wraps an in-memory store that it owns and passes calls through, except that a setter given the
 * refused key returns false before reaching the inner store. Callers can thus see one write fail
 * while its neighbours succeed.
 */
#pragma once
// A memory store that refuses every write to one key, as a store that fills up between
// two writes would. Transactions nest as the real store's do.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/store.h"

namespace test {

class RefusingStore final : public engine::SettingsStore {
 public:
  explicit RefusingStore(std::string refused) : refused_(std::move(refused)) {}
  int32_t GetInt(const std::string& k, int32_t d) const override { return inner_->GetInt(k, d); }
  float GetFloat(const std::string& k, float d) const override { return inner_->GetFloat(k, d); }
  std::string GetString(const std::string& k, const std::string& d) const override {
    return inner_->GetString(k, d);
  }
  bool SetInt(const std::string& k, int32_t v) override { return k != refused_ && inner_->SetInt(k, v); }
  bool SetFloat(const std::string& k, float v) override { return k != refused_ && inner_->SetFloat(k, v); }
  bool SetString(const std::string& k, const std::string& v) override {
    return k != refused_ && inner_->SetString(k, v);
  }
  bool HasKey(const std::string& k) const override { return inner_->HasKey(k); }
  // Only setters refuse: deleting the chosen key still goes through.
  bool DeleteKey(const std::string& k) override { return inner_->DeleteKey(k); }
  bool DeleteAll() override { return inner_->DeleteAll(); }
  std::vector<std::pair<std::string, engine::StoreValue>> All() const override { return inner_->All(); }
  // The inner store runs the body, but writes the body makes through this object still meet the
  // refusal, so it can return false and fail the transaction.
  bool Transaction(const std::function<bool()>& body) override { return inner_->Transaction(body); }

 private:
  std::string refused_;
  std::unique_ptr<engine::SettingsStore> inner_ = engine::MakeMemoryStore();
};

}  // namespace test
