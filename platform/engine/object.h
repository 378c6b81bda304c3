#pragma once
// [SECTION] Objects, components, transforms and handles.
//
// A scene holds objects in a tree. Each object has a Transform and carries
// Components. Objects are owned by the Runtime; game code keeps handles
// (ObjectRef, Ref<T>) that read as none once the object has been destroyed.
//
// Coordinates: right-handed, +Y up, -Z forward, +X right. Units are metres.
#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace engine {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Color = glm::vec4;

class Object;
class Component;
class Runtime;

// Identifies an object slot; generation 0 is "none". `world` is the serial of the
// Runtime that made it, so a handle kept in a static across runtimes (tests) reads as none.
struct ObjectId {
  uint32_t index = 0;
  uint32_t generation = 0;
  uint32_t world = 0;
  bool operator==(const ObjectId&) const = default;
};

namespace detail {
// The live runtime's object slots, published by the Runtime so that resolving a
// handle (done thousands of times a frame) is a few inline loads.
struct ObjectSlot {
  Object* obj = nullptr;
  uint32_t generation = 1;
};
struct SlotTable {
  const ObjectSlot* slots = nullptr;
  size_t count = 0;
  uint32_t world = 0;  // 0 while no runtime exists, so every id reads as none
};
extern SlotTable g_slotTable;
}  // namespace detail

// Resolves an id to a live object, or nullptr once it has been destroyed.
inline Object* ResolveObject(ObjectId id) {
  const detail::SlotTable& t = detail::g_slotTable;
  if (id.generation == 0 || id.world != t.world || id.index == 0 || id.index >= t.count) return nullptr;
  const detail::ObjectSlot& s = t.slots[id.index];
  return s.generation == id.generation ? s.obj : nullptr;
}

// [SECTION] Transform

class Transform {
 public:
  Vec3 localPosition{0.0f};
  Quat localRotation{1.0f, 0.0f, 0.0f, 0.0f};
  Vec3 localScale{1.0f};

  Object& object() const { return *owner_; }
  Transform* parent() const;

  Vec3 position() const;  // world position
  void SetPosition(const Vec3& world);
  Quat rotation() const;  // world rotation
  void SetRotation(const Quat& world);
  glm::mat4 localToWorld() const;
  Vec3 TransformPoint(const Vec3& local) const;
  Vec3 forward() const { return rotation() * Vec3(0, 0, -1); }
  Vec3 right() const { return rotation() * Vec3(1, 0, 0); }
  Vec3 up() const { return rotation() * Vec3(0, 1, 0); }

 private:
  friend class Object;
  Object* owner_ = nullptr;
};

// Rotation from yaw and pitch in degrees: positive yaw turns right (clockwise seen
// from above), positive pitch looks up. Roll is zero.
Quat YawPitch(float yawDegrees, float pitchDegrees);
// Yaw and pitch (degrees) of a rotation's forward direction, inverse of YawPitch.
Vec2 YawPitchOf(const Quat& q);

// [SECTION] Component

class Component {
 public:
  virtual ~Component() = default;
  Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  // Lifecycle, in this order: OnCreate (object created or first activated), OnEnable,
  // Start (once, before the first Update), Update (every frame), LateUpdate,
  // OnDisable, OnDestroy.
  virtual void OnCreate() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  // Per-frame work is opt-in: the runtime calls Update and LateUpdate only on types
  // that override them (the base versions, run once, take the component off the list).
  virtual void Update() { noUpdate_ = true; }
  virtual void LateUpdate() { noLateUpdate_ = true; }
  virtual void OnDisable() {}
  virtual void OnDestroy() {}

  Object& object() const { return *owner_; }
  Transform& transform() const;

  // Behaviour switch: a disabled component gets no Start/Update. Raises
  // OnEnable/OnDisable when the object is active.
  bool enabled() const { return enabled_; }
  void SetEnabled(bool on);
  bool activeAndEnabled() const;
  // On an object (AddComponent puts it there); a component made on its own is not.
  bool attached() const { return owner_ != nullptr; }

  // Stops every timed sequence hosted by this component.
  void StopAllSequences();

 private:
  friend class Object;
  friend class Runtime;
  Object* owner_ = nullptr;
  bool enabled_ = true;
  bool created_ = false;
  bool started_ = false;
  bool live_ = false;          // OnEnable delivered and OnDisable not yet
  bool noUpdate_ = false;      // the base Update ran: the type has none of its own
  bool noLateUpdate_ = false;  // likewise for LateUpdate
  uint32_t orderIndex_ = 0;    // place in scene order when the runtime last worked it out
  uint64_t createdFrame_ = 0;
};

// [SECTION] Object

class Object {
 public:
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  ~Object();

  const std::string& name() const { return name_; }
  void SetName(std::string n) { name_ = std::move(n); }
  std::string tag = "Untagged";

  ObjectId id() const { return id_; }
  Transform& transform() { return transform_; }
  const Transform& transform() const { return transform_; }

  bool activeFlag() const { return activeFlag_; }
  bool activeInTree() const { return activeInTree_; }
  void SetActive(bool active);
  // Marked by Destroy; the object goes away at the end of the frame.
  bool destroyPending() const { return destroyPending_; }

  Object* parent() const { return parent_; }
  const std::vector<Object*>& children() const { return children_; }
  void SetParent(Object* parent, bool keepWorldPosition = true);
  // Child by path ("Panel/Button"), searching inactive children too.
  Object* Find(std::string_view path) const;
  // Object path from its scene root, e.g. "MenuCanvas/PlayButton".
  std::string Path() const;

  template <class T, class... Args>
  T& AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *c;
    Attach(std::move(c));
    return ref;
  }
  template <class T>
  T* GetComponent() const {
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    if (auto* t = GetComponent<T>(); t && (includeInactive || activeInTree())) return t;
    for (auto* ch : children_)
      if (includeInactive || ch->activeFlag())
        if (auto* t = ch->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  // This object's component of type T, or the nearest parent's.
  template <class T>
  T* GetComponentInParent() const {
    for (const Object* o = this; o; o = o->parent_)
      if (auto* t = o->GetComponent<T>()) return t;
    return nullptr;
  }
  template <class T>
  void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const {
    if (!includeInactive && !activeFlag_) return;
    if (auto* t = GetComponent<T>()) out.push_back(t);
    for (auto* ch : children_) ch->GetComponentsInChildren<T>(out, includeInactive);
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  bool persistent() const { return persistent_; }

 private:
  friend class Runtime;
  friend class Component;
  Object(Runtime& rt, std::string name);
  void Attach(std::unique_ptr<Component> c);
  void PropagateActive(bool becameActive);
  void RefreshActiveInTree();  // after activeFlag_ or parent_ changed

  Runtime* runtime_;
  std::string name_;
  ObjectId id_;
  Transform transform_;
  bool activeFlag_ = true;
  bool activeInTree_ = true;  // activeFlag_ of this object and of every ancestor
  bool destroyPending_ = false;
  bool persistent_ = false;
  bool created_ = false;
  bool underConstruction_ = false;
  Object* parent_ = nullptr;
  std::vector<Object*> children_;
  std::vector<std::unique_ptr<Component>> components_;
};

// [SECTION] Handles

// A reference to an object that reads as none once the object is destroyed.
class ObjectRef {
 public:
  ObjectRef() = default;
  ObjectRef(Object* o) : id_(o ? o->id() : ObjectId{}) {}  // NOLINT: implicit by design
  ObjectRef(Object& o) : id_(o.id()) {}                    // NOLINT
  Object* get() const { return ResolveObject(id_); }
  Object* operator->() const { return get(); }
  Object& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const ObjectRef& o) const { return get() == o.get(); }
  bool operator==(std::nullptr_t) const { return get() == nullptr; }
  ObjectId id() const { return id_; }

 private:
  ObjectId id_;
};

// A reference to a component; none once its object is destroyed.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(T* c) : ptr_(c), id_(c ? static_cast<const Component*>(c)->object().id() : ObjectId{}) {}  // NOLINT
  Ref(T& c) : Ref(&c) {}                                                                         // NOLINT
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& o) : Ref(static_cast<T*>(o.get())) {}  // NOLINT
  T* get() const { return ResolveObject(id_) ? ptr_ : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const Ref& o) const { return get() == o.get(); }
  bool operator==(std::nullptr_t) const { return get() == nullptr; }

 private:
  T* ptr_ = nullptr;
  ObjectId id_;
};

}  // namespace engine
