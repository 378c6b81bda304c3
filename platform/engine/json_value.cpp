/*
 * Defines the special members where nlohmann::json is a complete type, which unique_ptr needs to
 * create and delete the value.
 */
#include "platform/engine/json_value.h"

#include <nlohmann/json.hpp>
#include <utility>

namespace engine {

JsonValue::JsonValue() : value_(std::make_unique<nlohmann::json>(nlohmann::json::object())) {}
JsonValue::JsonValue(const nlohmann::json& value) : value_(std::make_unique<nlohmann::json>(value)) {}
JsonValue::JsonValue(nlohmann::json&& value) : value_(std::make_unique<nlohmann::json>(std::move(value))) {}
JsonValue::JsonValue(const JsonValue& other) : JsonValue(*other.value_) {}
// Moves the value, not the pointer, so `other` keeps an allocation that get() can still
// dereference.
JsonValue::JsonValue(JsonValue&& other) : JsonValue(std::move(*other.value_)) {}
JsonValue& JsonValue::operator=(const JsonValue& other) {
  *value_ = *other.value_;
  return *this;
}
JsonValue& JsonValue::operator=(JsonValue&& other) {
  *value_ = std::move(*other.value_);
  return *this;
}
JsonValue::~JsonValue() = default;

}  // namespace engine
