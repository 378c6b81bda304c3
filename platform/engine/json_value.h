#pragma once
// [SECTION] engine::JsonValue: one JSON value kept behind a pointer, so that a header
// holding one needs only nlohmann/json_fwd.hpp; code that reads it includes
// nlohmann/json.hpp.
//
//   engine::JsonValue defaults;                 // an empty object
//   defaults.get()["jsonCrossURL"] = "...";
//   Use(*defaults);                             // const nlohmann::json&
//
// Copies copy the value; a moved-from JsonValue holds null.
#include <memory>
#include <nlohmann/json_fwd.hpp>

namespace engine {

class JsonValue {
 public:
  JsonValue();                             // an empty object
  JsonValue(const nlohmann::json& value);  // NOLINT: implicit, stands for the value
  JsonValue(nlohmann::json&& value);       // NOLINT
  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&& other);
  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&& other);
  ~JsonValue();

  nlohmann::json& get() { return *value_; }
  const nlohmann::json& get() const { return *value_; }
  nlohmann::json& operator*() { return *value_; }
  const nlohmann::json& operator*() const { return *value_; }
  nlohmann::json* operator->() { return value_.get(); }
  const nlohmann::json* operator->() const { return value_.get(); }

 private:
  std::unique_ptr<nlohmann::json> value_;  // never null
};

}  // namespace engine
