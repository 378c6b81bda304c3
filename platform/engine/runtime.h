#pragma once
// [SECTION] The runtime: one world of objects, the frame loop, scenes and time.
//
// Frame order (Runtime::Frame):
//   1. clocks advance (game time by realDelta x timeScale; none while a cover is up,
//      see platform/engine/cover.h)
//   2. main-thread dispatcher drained (results from worker threads)
//   3. input events (pointer handlers) delivered by the front-end
//   4. pending Starts, in scene order
//   5. Updates, in scene order (authored order, depth first; long-lived objects first)
//   6. sequences resume (game/real-time waits, next frame, wait-until)
//   7. LateUpdates
//   8. drawing (front-end hook)
//   9. end-of-frame sequences
//  10. destruction of objects marked by Destroy, then a pending scene switch
//
// There is one Runtime at a time (Runtime::Current()); all of it lives on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "platform/engine/load_operation.h"
#include "platform/engine/object.h"
#include "platform/engine/sequence.h"
#include "platform/engine/template.h"

namespace engine {

struct SceneInfo {
  std::string name;
  int buildIndex = -1;
  // Creates the scene's objects through CreateObject / Instantiate.
  std::function<void()> build;
};

struct Scene {
  std::string name;
  int buildIndex = -1;
};

class Runtime {
 public:
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  static Runtime& Current();
  static bool Exists();

  // Runs one frame of `realDelta` seconds.
  void Frame(double realDelta);
  // Front-end hooks.
  std::function<void()> onInput;  // step 3
  std::function<void()> onDraw;   // step 8

  // --- objects
  Object& CreateObject(std::string name, Object* parent = nullptr);
  Object& Instantiate(const Template& tmpl, Vec3 position, Quat rotation, Object* parent = nullptr);
  void Destroy(Object* obj);
  void KeepAcrossScenes(Object& obj);
  Object* Resolve(ObjectId id) const;
  // Walks every live object (active or not) in scene order.
  void ForEachObject(const std::function<void(Object&)>& fn) const;
  // Both look-ups read a per-type list kept in scene order and rebuilt only after the
  // object tree changes shape (objects or components added, removed or moved), so
  // asking every frame costs a pass over the matching components, not the scene.
  template <class T>
  T* FindComponent() const {
    for (Component* c : ComponentsOfType<T>()) {
      Object* o = c->owner_;
      if (o->activeInTree() && !o->destroyPending()) return static_cast<T*>(c);
    }
    return nullptr;
  }
  template <class T>
  std::vector<T*> FindComponents() const {
    std::vector<T*> out;
    for (Component* c : ComponentsOfType<T>()) {
      Object* o = c->owner_;
      if (o->activeInTree() && !o->destroyPending()) out.push_back(static_cast<T*>(c));
    }
    return out;
  }
  // Changes of the tree's shape so far (objects or components added, removed or moved): a
  // list gathered from the tree is still right while this reads the same.
  uint64_t structureVersion() const { return structure_; }
  std::vector<Object*> FindObjectsWithTag(const std::string& tag) const;
  // An object by path from a scene root ("MenuCanvas/PlayButton"), inactive ones included.
  Object* FindByPath(const std::string& path) const;
  size_t objectCount() const;

  // --- scenes
  void RegisterScene(SceneInfo info);
  // Switches at the end of the frame (or at once when no frame is running).
  void LoadScene(const std::string& name);
  void LoadScene(int buildIndex);
  std::shared_ptr<LoadOperation> LoadSceneAsync(const std::string& name);
  Scene GetActiveScene() const { return active_; }
  const SceneInfo* FindScene(const std::string& name) const;
  // A held background load that has finished loading (progress 0.9) switches at the end
  // of this frame, as LoadScene does, rather than after the next frame as allowing its
  // activation would; it reads done from the next frame on. False (and nothing happens)
  // when it is not such a load or another switch is already pending.
  bool ActivateLoadedScene(const std::shared_ptr<LoadOperation>& op);
  // Frames a background load takes to reach 0.9 (scenes are built on activation).
  int asyncLoadFrames = 6;
  // Background loads started and not yet done (held ones included).
  size_t asyncLoadCount() const { return asyncLoads_.size(); }

  // --- time
  double time() const { return gameTime_; }
  double realtime() const { return realTime_; }
  float deltaTime() const { return deltaTime_; }
  float unscaledDeltaTime() const { return unscaledDelta_; }
  float smoothDeltaTime() const { return smoothDelta_; }
  // The scale game time runs at now: 0 while a cover is up (engine::Cover), else the
  // one the game set, which SetTimeScale changes even under a cover.
  float timeScale() const;
  void SetTimeScale(float s) { timeScale_ = s < 0.0f ? 0.0f : s; }
  // Real time as an outside service counts it (a full-screen ad's countdown): realtime()
  // plus the stalls the front end left out of the frame steps (AddStall). The same as
  // realtime() in a run that never stalls, such as a headless one.
  double wallTime() const { return realTime_ + stalled_; }
  // Wall seconds that passed between frames beyond what the frame step counted.
  void AddStall(double seconds) {
    if (seconds > 0) stalled_ += seconds;
  }
  uint64_t frameCount() const { return frame_; }
  bool inFrame() const { return inFrame_; }
  // True while a scene switch or the runtime's end destroys the old objects: OnDestroy
  // handlers can tell an unload from a Destroy during play.
  bool unloading() const { return unloading_; }

  // --- sequences
  uint64_t StartSequence(Component& host, Co co);
  void StopSequence(uint64_t id);
  void StopSequencesOf(const Component* host);
  size_t sequenceCount() const;
  // The earliest real time (on realtime()'s clock) at which a WaitUntilGameTime or
  // WaitUntilRealTime falls due, at the current time scale; infinity when none waits.
  double nextKeptRealtime() const;

  // --- application
  void Quit() { quitRequested_ = true; }
  bool quitRequested() const { return quitRequested_; }

 private:
  friend class Object;
  friend class Component;
  using Slot = detail::ObjectSlot;
  void PublishSlots();  // after slots_ grows: ResolveObject reads the table inline
  struct Seq {
    uint64_t id;
    Component* host;
    ObjectId hostObject;
    Co::Handle root;
    std::unique_ptr<SequenceState> state;
    bool dead = false;
    bool running = false;  // its step is executing: a stop takes effect when the step suspends
  };

  void ObjectCreated(Object* o);
  void DeliverCreate(Object* o);
  void DeliverEnable(Component* c);
  void DeliverDisable(Component* c);
  void ComponentAttached(Object* o, Component* c);
  void MarkOrderDirty() { orderDirty_ = true; }
  // The tree changed shape: the update order and the per-type lists are stale.
  void StructureChanged() {
    orderDirty_ = true;
    ++structure_;
  }
  // Every component (active or not) that is a T, in scene order.
  template <class T>
  const std::vector<Component*>& ComponentsOfType() const {
    static_assert(std::is_base_of_v<Component, T>, "FindComponents: T must be a component");
    // A number per type, handed out at its first look-up: the list is found by index.
    static const size_t slot = NextTypeSlot();
    return TypeList(slot, [](Component* c) { return dynamic_cast<T*>(c) != nullptr; });
  }
  static size_t NextTypeSlot();
  const std::vector<Component*>& TypeList(size_t slot, bool (*isA)(Component*)) const;
  void RebuildOrder();
  void RunStarts();
  void QueueStarts(size_t from);
  // Something may have become able to start (created, enabled, activated).
  void StartsMayChange() { startsChanged_ = true; }
  void RunSequences(bool endOfFrame);
  void ResumeSeq(Seq& s);
  void FlushDestroyed();
  void DestroyNow(Object* o);
  void DropDeadSequences();
  void SwitchScene(const std::string& name);
  void TickAsyncLoads();
  void BeginConstruction() { ++constructionDepth_; }
  void EndConstruction();
  bool constructing() const { return constructionDepth_ > 0; }

  std::vector<Slot> slots_;
  std::vector<uint32_t> freeSlots_;
  std::vector<Object*> persistentRoots_;
  std::vector<Object*> sceneRoots_;
  std::vector<ObjectId> destroyQueue_;
  std::vector<Object*> constructed_;
  int constructionDepth_ = 0;
  // Outside a frame, Destroy takes effect at once, but never in the middle of a
  // lifecycle callback: callers further up the stack still hold the object.
  int holdFlush_ = 0;
  struct FlushHold {
    Runtime& rt;
    explicit FlushHold(Runtime& r) : rt(r) { ++rt.holdFlush_; }
    ~FlushHold() {
      if (--rt.holdFlush_ == 0 && !rt.inFrame_ && rt.constructionDepth_ == 0 && rt.destroyDepth_ == 0)
        rt.FlushDestroyed();
    }
  };

  // The three per-frame passes' lists, each in scene order, rebuilt when the tree changes
  // shape and otherwise kept up to date in place; the passes walk them without copying.
  // startOrder_ holds every component not started yet (inactive and disabled ones too),
  // startQueue_ the places in it of those that can start now: a component joins the
  // queue when it is created, enabled or activated (StartsMayChange), so ones waiting
  // in inactive objects cost nothing per frame. The Update and LateUpdate lists hold
  // started components only; the ones a Start pass starts are merged in after it.
  std::vector<Component*> startOrder_;
  std::vector<uint32_t> startQueue_;
  std::vector<Component*> justStarted_;
  std::vector<Component*> mergeScratch_;
  std::vector<Component*> updateOrder_;  // started, types with an Update of their own
  std::vector<Component*> lateOrder_;    // started, types with a LateUpdate of their own
  bool orderDirty_ = true;
  bool startsChanged_ = true;
  uint64_t structure_ = 0;  // bumped by StructureChanged
  struct TypeEntry {
    uint64_t structure = ~uint64_t{0};
    std::vector<Component*> list;
    std::unordered_map<const std::type_info*, bool> kinds;  // concrete type: is it one?
  };
  mutable std::vector<TypeEntry> typeLists_;  // by type slot
  // Every component in scene order, gathered once after each change of shape.
  const std::vector<Component*>& AllComponents() const;
  mutable std::vector<Component*> all_;
  mutable uint64_t allStructure_ = ~uint64_t{0};

  std::vector<std::unique_ptr<Seq>> seqs_;
  std::unordered_multimap<const Component*, Seq*> seqsByHost_;  // the same sequences, by host
  uint64_t nextSeqId_ = 1;

  std::vector<SceneInfo> scenes_;
  Scene active_;
  std::string pendingScene_;
  std::vector<std::shared_ptr<LoadOperation>> asyncLoads_;

  double gameTime_ = 0.0;
  double realTime_ = 0.0;
  double stalled_ = 0.0;
  float deltaTime_ = 0.0f;
  float unscaledDelta_ = 0.0f;
  float smoothDelta_ = 0.0f;
  float timeScale_ = 1.0f;
  uint64_t frame_ = 0;
  bool inFrame_ = false;
  bool unloading_ = false;
  int destroyDepth_ = 0;  // DestroyNow calls under way
  bool quitRequested_ = false;
  uint32_t world_ = 0;
};

// [SECTION] Free functions over the current runtime, for components to call.

inline Object& CreateObject(std::string name, Object* parent = nullptr) {
  return Runtime::Current().CreateObject(std::move(name), parent);
}
inline Object& Instantiate(const Template& p, Vec3 pos = Vec3(0), Quat rot = Quat(1, 0, 0, 0),
                           Object* parent = nullptr) {
  return Runtime::Current().Instantiate(p, pos, rot, parent);
}
inline void Destroy(Object* o) {
  Runtime::Current().Destroy(o);
}
inline void Destroy(const ObjectRef& o) {
  Runtime::Current().Destroy(o.get());
}
// Destroys `o` after `delaySeconds` of game time (hosted by a runtime-owned object).
void DestroyAfter(Object* o, float delaySeconds);
inline void KeepAcrossScenes(Object& o) {
  Runtime::Current().KeepAcrossScenes(o);
}
template <class T>
T* FindComponent() {
  return Runtime::Current().FindComponent<T>();
}
inline std::vector<Object*> FindObjectsWithTag(const std::string& tag) {
  return Runtime::Current().FindObjectsWithTag(tag);
}

// Game and real time of the current runtime.
struct Time {
  static float deltaTime() { return Runtime::Current().deltaTime(); }
  static float unscaledDeltaTime() { return Runtime::Current().unscaledDeltaTime(); }
  static float smoothDeltaTime() { return Runtime::Current().smoothDeltaTime(); }
  static float time() { return static_cast<float>(Runtime::Current().time()); }
  static float realtime() { return static_cast<float>(Runtime::Current().realtime()); }
  static float timeScale() { return Runtime::Current().timeScale(); }
  static void SetTimeScale(float s) { Runtime::Current().SetTimeScale(s); }
  static uint64_t frameCount() { return Runtime::Current().frameCount(); }
};

struct Scenes {
  static void LoadScene(const std::string& name) { Runtime::Current().LoadScene(name); }
  static void LoadScene(int buildIndex) { Runtime::Current().LoadScene(buildIndex); }
  static std::shared_ptr<LoadOperation> LoadSceneAsync(const std::string& name) {
    return Runtime::Current().LoadSceneAsync(name);
  }
  static Scene GetActiveScene() { return Runtime::Current().GetActiveScene(); }
  static bool ActivateLoadedScene(const std::shared_ptr<LoadOperation>& op) {
    return Runtime::Current().ActivateLoadedScene(op);
  }
};

}  // namespace engine
