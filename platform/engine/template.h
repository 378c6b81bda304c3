#pragma once
// [SECTION] Object templates: a named recipe that builds an object tree.
//
//   engine::Template enemy{"Enemy", []() -> engine::Object& { ... return root; }};
//   engine::Instantiate(enemy, position);   // platform/engine/runtime.h
//
// A component that only holds a template (a field set by its scene) includes this
// header, not the runtime's.
#include <functional>
#include <string>

#include "platform/engine/object.h"

namespace engine {

// Builds an object tree (through CreateObject) and returns its root.
struct Template {
  std::string name;
  std::function<Object&()> build;
  explicit operator bool() const { return static_cast<bool>(build); }
};

}  // namespace engine
