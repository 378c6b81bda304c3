#include "platform/engine/runtime.h"

#include <algorithm>
#include <atomic>
#include <glm/gtc/matrix_transform.hpp>
#include <limits>
#include <stdexcept>
#include <typeinfo>

#include "platform/engine/cover.h"
#include "platform/engine/dispatcher.h"
#include "platform/engine/log.h"
#include "platform/engine/thread_check.h"

namespace engine {
namespace detail {
SlotTable g_slotTable;
}  // namespace detail
namespace {
Runtime* g_current = nullptr;
uint32_t g_worldSerial = 0;
}  // namespace

// [SECTION] Runtime basics

Runtime::Runtime() {
  if (g_current) throw std::logic_error("only one engine::Runtime may exist at a time");
  g_current = this;
  world_ = ++g_worldSerial;
  slots_.push_back({});  // index 0 is never used
  PublishSlots();
  MainThread::Reset();
  Cover::Reset();
}

Runtime::~Runtime() {
  // Tear down every object: sequences first (their frames freed, so their locals are
  // released), then OnDisable/OnDestroy in order.
  for (auto& s : seqs_) {
    s->dead = true;
    if (s->root && !s->running) s->root.destroy();
    s->root = {};
  }
  unloading_ = true;
  std::vector<Object*> all;
  for (auto* r : persistentRoots_) all.push_back(r);
  for (auto* r : sceneRoots_) all.push_back(r);
  std::reverse(persistentRoots_.begin(), persistentRoots_.end());
  std::reverse(sceneRoots_.begin(), sceneRoots_.end());
  for (auto* r : all) DestroyNow(r);
  seqsByHost_.clear();
  seqs_.clear();
  MainThread::Reset();
  detail::g_slotTable = {};
  g_current = nullptr;
}

float Runtime::timeScale() const {
  return Cover::Up() ? 0.0f : timeScale_;
}

Runtime& Runtime::Current() {
  if (!g_current) throw std::logic_error("no engine::Runtime exists");
  return *g_current;
}
bool Runtime::Exists() {
  return g_current != nullptr;
}

void Runtime::PublishSlots() {
  detail::g_slotTable = {slots_.data(), slots_.size(), world_};
}

Object* Runtime::Resolve(ObjectId id) const {
  if (id.world != world_ || id.index == 0 || id.index >= slots_.size()) return nullptr;
  const Slot& s = slots_[id.index];
  return s.generation == id.generation ? s.obj : nullptr;
}

size_t Runtime::objectCount() const {
  size_t n = 0;
  for (auto& s : slots_) n += s.obj != nullptr;
  return n;
}

// [SECTION] Object creation and the lifecycle

Object& Runtime::CreateObject(std::string name, Object* parent) {
  CheckMainThread("CreateObject");
  auto* o = new Object(*this, std::move(name));
  uint32_t index;
  if (!freeSlots_.empty()) {
    index = freeSlots_.back();
    freeSlots_.pop_back();
  } else {
    index = static_cast<uint32_t>(slots_.size());
    slots_.push_back({});
    PublishSlots();
  }
  slots_[index].obj = o;
  o->id_ = {index, slots_[index].generation, world_};
  if (parent) {
    o->parent_ = parent;
    o->activeInTree_ = parent->activeInTree_;
    parent->children_.push_back(o);
    o->persistent_ = parent->persistent_;
  } else {
    sceneRoots_.push_back(o);
  }
  StructureChanged();
  ObjectCreated(o);
  return *o;
}

void Runtime::ObjectCreated(Object* o) {
  if (constructing()) {
    o->underConstruction_ = true;
    constructed_.push_back(o);
  }
  // Outside construction, an empty object needs no OnCreate yet; components added
  // later are created as they attach (ComponentAttached).
}

void Runtime::EndConstruction() {
  if (--constructionDepth_ > 0) return;
  FlushHold hold(*this);
  auto batch = std::move(constructed_);
  constructed_.clear();
  std::vector<ObjectId> ids;
  ids.reserve(batch.size());
  for (auto* o : batch) {
    o->underConstruction_ = false;
    ids.push_back(o->id());
  }
  for (ObjectId id : ids) {
    Object* o = Resolve(id);
    if (o && !o->destroyPending_ && !o->created_ && o->activeInTree()) DeliverCreate(o);
  }
}

void Runtime::DeliverCreate(Object* o) {
  o->created_ = true;
  StartsMayChange();
  // Index loop: OnCreate may add components to its own object.
  for (size_t i = 0; i < o->components_.size(); ++i) {
    Component* c = o->components_[i].get();
    if (!c->created_) {
      c->created_ = true;
      c->OnCreate();
    }
    if (o->destroyPending_ || !o->activeInTree()) return;
    if (c->enabled_ && !c->live_) DeliverEnable(c);
  }
}

void Runtime::ComponentAttached(Object* o, Component* c) {
  c->createdFrame_ = frame_;
  StructureChanged();
  if (o->underConstruction_ || !o->activeInTree()) return;
  FlushHold hold(*this);
  o->created_ = true;
  c->created_ = true;
  StartsMayChange();
  c->OnCreate();
  if (c->enabled_ && !c->live_ && !o->destroyPending_ && o->activeInTree()) DeliverEnable(c);
}

void Runtime::DeliverEnable(Component* c) {
  c->live_ = true;
  c->OnEnable();
}

void Runtime::DeliverDisable(Component* c) {
  c->live_ = false;
  StopSequencesOf(c);
  c->OnDisable();
}

Object& Runtime::Instantiate(const Template& tmpl, Vec3 position, Quat rotation, Object* parent) {
  CheckMainThread("Instantiate");
  if (!tmpl.build) throw std::invalid_argument("Instantiate: empty template");
  BeginConstruction();
  Object* root = nullptr;
  try {
    root = &tmpl.build();
    if (parent) root->SetParent(parent, false);
    root->transform().SetPosition(position);
    root->transform().SetRotation(rotation);
  } catch (...) {
    EndConstruction();
    throw;
  }
  EndConstruction();
  return *root;
}

void Runtime::KeepAcrossScenes(Object& obj) {
  Object* root = &obj;
  while (root->parent_) root = root->parent_;
  if (root->persistent_) return;
  std::function<void(Object*)> mark = [&](Object* g) {
    g->persistent_ = true;
    for (auto* ch : g->children_) mark(ch);
  };
  mark(root);
  auto it = std::find(sceneRoots_.begin(), sceneRoots_.end(), root);
  if (it != sceneRoots_.end()) sceneRoots_.erase(it);
  persistentRoots_.push_back(root);
  StructureChanged();
}

void Runtime::Destroy(Object* obj) {
  CheckMainThread("Destroy");
  if (!obj || obj->destroyPending_) return;
  std::function<void(Object*)> mark = [&](Object* g) {
    g->destroyPending_ = true;
    for (auto* ch : g->children_) mark(ch);
  };
  mark(obj);
  destroyQueue_.push_back(obj->id());
  // Outside a frame it goes at once, unless this call comes from a lifecycle callback
  // (OnCreate, OnEnable, OnDestroy...): callers up the stack still hold the object, so
  // the outermost callback flushes when it returns (no nested teardown).
  if (!inFrame_ && destroyDepth_ == 0 && holdFlush_ == 0 && constructionDepth_ == 0) FlushDestroyed();
}

void Runtime::FlushDestroyed() {
  while (!destroyQueue_.empty()) {
    auto queue = std::move(destroyQueue_);
    destroyQueue_.clear();
    for (ObjectId id : queue) {
      // A queued child may already be gone with its parent.
      if (Object* o = Resolve(id)) DestroyNow(o);
    }
  }
}

namespace {
// Lists never hold an object twice; the one being destroyed is usually the last.
void EraseFromBack(std::vector<Object*>& list, Object* o) {
  auto it = std::find(list.rbegin(), list.rend(), o);
  if (it != list.rend()) list.erase(std::next(it).base());
}
}  // namespace

void Runtime::DestroyNow(Object* o) {
  ++destroyDepth_;
  o->destroyPending_ = true;
  // Children go first so that a parent's OnDestroy sees a consistent tree below it.
  // Each child takes itself out of the list as it goes; with the list reversed, the
  // next child to go is always at its end, so a wide tree goes in linear time.
  auto kids = o->children_;
  std::reverse(o->children_.begin(), o->children_.end());
  for (auto* ch : kids) DestroyNow(ch);
  for (auto& c : o->components_) {
    if (c->live_) DeliverDisable(c.get());
    StopSequencesOf(c.get());
  }
  for (auto& c : o->components_)
    if (c->created_) c->OnDestroy();
  if (o->parent_) {
    EraseFromBack(o->parent_->children_, o);
  } else {
    EraseFromBack(sceneRoots_, o);
    EraseFromBack(persistentRoots_, o);
  }
  Slot& s = slots_[o->id_.index];
  s.obj = nullptr;
  if (++s.generation == 0) s.generation = 1;
  freeSlots_.push_back(o->id_.index);
  StructureChanged();
  delete o;
  --destroyDepth_;
}

void Runtime::ForEachObject(const std::function<void(Object&)>& fn) const {
  std::function<void(Object*)> walk = [&](Object* g) {
    fn(*g);
    for (size_t i = 0; i < g->children_.size(); ++i) walk(g->children_[i]);
  };
  auto roots = persistentRoots_;
  roots.insert(roots.end(), sceneRoots_.begin(), sceneRoots_.end());
  for (auto* r : roots) walk(r);
}

size_t Runtime::NextTypeSlot() {
  static std::atomic<size_t> next{0};
  return next.fetch_add(1, std::memory_order_relaxed);
}

namespace {
void CollectComponents(const Object* g, std::vector<Component*>& out) {
  for (auto& c : g->components()) out.push_back(c.get());
  for (const Object* ch : g->children()) CollectComponents(ch, out);
}
}  // namespace

const std::vector<Component*>& Runtime::AllComponents() const {
  if (allStructure_ != structure_) {
    all_.clear();
    for (auto* r : persistentRoots_) CollectComponents(r, all_);
    for (auto* r : sceneRoots_) CollectComponents(r, all_);
    allStructure_ = structure_;
  }
  return all_;
}

const std::vector<Component*>& Runtime::TypeList(size_t slot, bool (*isA)(Component*)) const {
  if (slot >= typeLists_.size()) typeLists_.resize(slot + 1);
  TypeEntry* entry = &typeLists_[slot];
  if (entry->structure != structure_) {
    entry->list.clear();
    for (Component* c : AllComponents()) {
      // Whether a component is a T follows from its concrete type: asked once per type.
      auto [it, fresh] = entry->kinds.try_emplace(&typeid(*c), false);
      if (fresh) it->second = isA(c);
      if (it->second) entry->list.push_back(c);
    }
    entry->structure = structure_;
  }
  return entry->list;
}

std::vector<Object*> Runtime::FindObjectsWithTag(const std::string& tag) const {
  std::vector<Object*> out;
  ForEachObject([&](Object& o) {
    if (o.tag == tag && o.activeInTree() && !o.destroyPending()) out.push_back(&o);
  });
  return out;
}

Object* Runtime::FindByPath(const std::string& path) const {
  auto slash = path.find('/');
  std::string head = path.substr(0, slash);
  auto roots = sceneRoots_;
  roots.insert(roots.end(), persistentRoots_.begin(), persistentRoots_.end());
  for (auto* r : roots) {
    if (r->name() != head || r->destroyPending()) continue;
    if (slash == std::string::npos) return r;
    if (auto* f = r->Find(path.substr(slash + 1))) return f;
  }
  return nullptr;
}

// [SECTION] The frame

void Runtime::RebuildOrder() {
  startOrder_.clear();
  updateOrder_.clear();
  lateOrder_.clear();
  uint32_t index = 0;
  for (Component* c : AllComponents()) {
    c->orderIndex_ = index++;
    if (!c->started_) {
      startOrder_.push_back(c);
      continue;
    }
    if (!c->noUpdate_) updateOrder_.push_back(c);
    if (!c->noLateUpdate_) lateOrder_.push_back(c);
  }
  orderDirty_ = false;
  startsChanged_ = true;
}

void Runtime::QueueStarts(size_t from) {
  // Those that could start as things stand (one made this frame is queued and waits a frame).
  for (size_t i = from; i < startOrder_.size(); ++i) {
    const Component* c = startOrder_[i];
    const Object* o = c->owner_;
    if (!c->started_ && c->created_ && c->enabled_ && !o->destroyPending_ && o->activeInTree())
      startQueue_.push_back(static_cast<uint32_t>(i));
  }
}

void Runtime::RunStarts() {
  if (startsChanged_) {
    startQueue_.clear();
    QueueStarts(0);
    startsChanged_ = false;
  }
  justStarted_.clear();
  // What a Start does to a component later in scene order shows in this pass (as if every
  // waiting component were visited in turn); one earlier in the order waits for the next.
  bool requeueNextFrame = false;
  for (size_t k = 0; k < startQueue_.size(); ++k) {
    uint32_t at = startQueue_[k];
    Component* c = startOrder_[at];
    Object* o = c->owner_;
    if (c->started_ || !c->created_ || !c->enabled_ || o->destroyPending_ || c->createdFrame_ == frame_)
      continue;
    if (!o->activeInTree()) continue;
    c->started_ = true;
    justStarted_.push_back(c);
    c->Start();
    if (startsChanged_) {
      startsChanged_ = false;
      requeueNextFrame = true;
      startQueue_.resize(k + 1);
      QueueStarts(at + 1);
    }
  }
  if (orderDirty_) return;  // rebuilt before the Updates
  if (!justStarted_.empty()) {
    std::erase_if(startOrder_, [](Component* c) { return c->started_; });
    requeueNextFrame = true;
    // Started components join the Update and LateUpdate lists in scene order.
    auto merge = [this](std::vector<Component*>& list, bool Component::*none) {
      mergeScratch_.clear();
      mergeScratch_.reserve(list.size() + justStarted_.size());
      auto a = list.begin();
      for (Component* c : justStarted_) {
        if (c->*none) continue;
        while (a != list.end() && (*a)->orderIndex_ < c->orderIndex_) mergeScratch_.push_back(*a++);
        mergeScratch_.push_back(c);
      }
      mergeScratch_.insert(mergeScratch_.end(), a, list.end());
      list.swap(mergeScratch_);
    };
    merge(updateOrder_, &Component::noUpdate_);
    merge(lateOrder_, &Component::noLateUpdate_);
  }
  if (requeueNextFrame) startsChanged_ = true;
}

void Runtime::Frame(double realDelta) {
  if (realDelta < 0) realDelta = 0;
  inFrame_ = true;
  ++frame_;
  unscaledDelta_ = static_cast<float>(realDelta);
  deltaTime_ = static_cast<float>(realDelta * timeScale());
  realTime_ += realDelta;
  gameTime_ += static_cast<double>(deltaTime_);
  smoothDelta_ = frame_ == 1 ? deltaTime_ : smoothDelta_ + (deltaTime_ - smoothDelta_) * 0.2f;

  MainThread::Drain();
  TickAsyncLoads();
  if (onInput) onInput();

  if (orderDirty_) RebuildOrder();
  // Starts: every live component that has not started and was not created this frame.
  RunStarts();
  if (orderDirty_) RebuildOrder();
  // The passes walk their lists in place: nothing changes a list while its pass runs (a
  // structural change only marks the order for rebuilding, and objects are deleted at
  // the end of the frame), so what a pass visits is the list as it began.
  {
    bool pruned = false;
    for (size_t i = 0; i < updateOrder_.size(); ++i) {
      Component* c = updateOrder_[i];
      Object* o = c->owner_;
      if (!c->started_ || !c->enabled_ || o->destroyPending_ || !o->activeInTree()) continue;
      c->Update();
      pruned |= c->noUpdate_;
    }
    if (pruned && !orderDirty_) std::erase_if(updateOrder_, [](Component* c) { return c->noUpdate_; });
  }
  RunSequences(false);
  if (orderDirty_) RebuildOrder();
  {
    bool pruned = false;
    for (size_t i = 0; i < lateOrder_.size(); ++i) {
      Component* c = lateOrder_[i];
      Object* o = c->owner_;
      if (!c->started_ || !c->enabled_ || o->destroyPending_ || !o->activeInTree()) continue;
      c->LateUpdate();
      pruned |= c->noLateUpdate_;
    }
    if (pruned && !orderDirty_) std::erase_if(lateOrder_, [](Component* c) { return c->noLateUpdate_; });
  }
  if (onDraw) onDraw();
  RunSequences(true);
  FlushDestroyed();
  DropDeadSequences();
  if (!pendingScene_.empty()) {
    std::string next = std::move(pendingScene_);
    pendingScene_.clear();
    SwitchScene(next);
  }
  inFrame_ = false;
}

// [SECTION] Scenes

void Runtime::RegisterScene(SceneInfo info) {
  for (auto& s : scenes_)
    if (s.name == info.name) {
      s = std::move(info);
      return;
    }
  scenes_.push_back(std::move(info));
}

const SceneInfo* Runtime::FindScene(const std::string& name) const {
  for (auto& s : scenes_)
    if (s.name == name) return &s;
  return nullptr;
}

void Runtime::LoadScene(const std::string& name) {
  if (!FindScene(name)) throw std::invalid_argument("LoadScene: no scene named \"" + name + "\"");
  if (inFrame_) {
    pendingScene_ = name;
  } else {
    SwitchScene(name);
  }
}

void Runtime::LoadScene(int buildIndex) {
  for (auto& s : scenes_)
    if (s.buildIndex == buildIndex) return LoadScene(s.name);
  throw std::invalid_argument("LoadScene: no scene with build index " + std::to_string(buildIndex));
}

std::shared_ptr<LoadOperation> Runtime::LoadSceneAsync(const std::string& name) {
  if (!FindScene(name)) throw std::invalid_argument("LoadSceneAsync: no scene named \"" + name + "\"");
  auto op = std::make_shared<LoadOperation>();
  op->scene = name;
  asyncLoads_.push_back(op);
  return op;
}

void Runtime::TickAsyncLoads() {
  for (auto& op : asyncLoads_) {
    if (op->activated_) {
      // The switch happened at the end of the previous frame.
      op->progress_ = 1.0f;
      op->isDone_ = true;
      continue;
    }
    int frames = std::max(1, asyncLoadFrames);
    if (op->framesLoading_ < frames) ++op->framesLoading_;
    if (op->framesLoading_ >= frames) {
      op->progress_ = 0.9f;  // loaded, waiting for activation
    } else {
      op->progress_ = 0.9f * static_cast<float>(op->framesLoading_) / static_cast<float>(frames);
      if (op->progress_ >= 0.9f) op->progress_ = 0.89f;
    }
    // A plain LoadScene already pending goes first; this load activates after it.
    if (op->progress_ == 0.9f && op->activationAllowed && pendingScene_.empty()) {
      op->activated_ = true;
      pendingScene_ = op->scene;
    }
  }
  asyncLoads_.erase(
      std::remove_if(asyncLoads_.begin(), asyncLoads_.end(), [](auto& op) { return op->isDone_; }),
      asyncLoads_.end());
}

bool Runtime::ActivateLoadedScene(const std::shared_ptr<LoadOperation>& op) {
  if (!op || op->activated_ || op->progress_ != 0.9f || !pendingScene_.empty()) return false;
  if (std::find(asyncLoads_.begin(), asyncLoads_.end(), op) == asyncLoads_.end()) return false;
  op->activationAllowed = true;
  op->activated_ = true;
  LoadScene(op->scene);
  return true;
}

void Runtime::SwitchScene(const std::string& name) {
  const SceneInfo* info = FindScene(name);
  if (!info) throw std::invalid_argument("no scene named \"" + name + "\"");
  auto old = sceneRoots_;
  std::reverse(sceneRoots_.begin(), sceneRoots_.end());  // each root goes from the end (DestroyNow)
  unloading_ = true;
  for (auto* r : old) {
    if (Resolve(r->id()) == r) DestroyNow(r);
  }
  FlushDestroyed();
  unloading_ = false;
  active_ = {info->name, info->buildIndex};
  auto build = info->build;  // the registry may change while building
  BeginConstruction();
  try {
    if (build) build();
  } catch (...) {
    EndConstruction();
    throw;
  }
  EndConstruction();
}

// [SECTION] Sequences

namespace detail {
SequenceState& StateOf(Co::Handle h) {
  return *h.promise().state;
}
double GameNow() {
  return Runtime::Current().time();
}
double RealNow() {
  return Runtime::Current().realtime();
}
uint64_t FrameNow() {
  return Runtime::Current().frameCount();
}
}  // namespace detail

uint64_t Runtime::StartSequence(Component& host, Co co) {
  auto h = co.release();
  if (!h) return 0;
  if (!host.owner_ || host.owner_->destroyPending_ || !host.owner_->activeInTree()) {
    // A sequence starts only on an active host: an inactive object runs none.
    h.destroy();
    Log::Write("A sequence could not start: its host object is inactive");
    return 0;
  }
  auto s = std::make_unique<Seq>();
  s->id = nextSeqId_++;
  s->host = &host;
  s->hostObject = host.owner_->id();
  s->root = h;
  s->state = std::make_unique<SequenceState>();
  h.promise().state = s->state.get();
  s->state->leaf = h;
  Seq& ref = *s;
  seqsByHost_.emplace(&host, &ref);
  seqs_.push_back(std::move(s));
  ResumeSeq(ref);
  return ref.id;
}

void Runtime::ResumeSeq(Seq& s) {
  s.state->kind = WaitKind::None;
  s.running = true;
  // One step: resume the waiting frame, then whichever frame it handed over to (a
  // sub-sequence starting or finishing), until a wait, the end, a stop or an error.
  do {
    s.state->stepOn = false;
    s.state->leaf.resume();
  } while (s.state->stepOn && !s.dead && !s.state->error);
  s.running = false;
  if (s.state->error) {
    auto err = s.state->error;
    s.dead = true;
    if (s.root) s.root.destroy();
    s.root = {};
    std::rethrow_exception(err);
  }
  // Stopped by its own step (it deactivated or destroyed its host, or stopped itself):
  // the step has reached its next wait, so the frame can go now.
  if (s.dead || s.state->finished || s.root.done()) {
    s.dead = true;
    if (s.root) s.root.destroy();
    s.root = {};
  }
}

namespace {
template <class S>
void Kill(S& s) {
  s.dead = true;
  // A running step must not have its own frame destroyed under it; ResumeSeq frees
  // it when the step suspends.
  if (s.running) return;
  if (s.root) s.root.destroy();
  s.root = {};
}
}  // namespace

void Runtime::StopSequence(uint64_t id) {
  for (auto& s : seqs_)
    if (s->id == id && !s->dead) Kill(*s);
}

void Runtime::StopSequencesOf(const Component* host) {
  // By host, not over every sequence: tearing down many components stays linear.
  auto [from, to] = seqsByHost_.equal_range(host);
  for (auto it = from; it != to; ++it)
    if (!it->second->dead) Kill(*it->second);
}

void Runtime::DropDeadSequences() {
  for (auto it = seqsByHost_.begin(); it != seqsByHost_.end();)
    it = it->second->dead ? seqsByHost_.erase(it) : std::next(it);
  seqs_.erase(std::remove_if(seqs_.begin(), seqs_.end(), [](auto& s) { return s->dead; }), seqs_.end());
}

double Runtime::nextKeptRealtime() const {
  double next = std::numeric_limits<double>::infinity();
  for (auto& s : seqs_) {
    if (s->dead) continue;
    const SequenceState& st = *s->state;
    if (st.kind == WaitKind::RealTime) {
      next = std::min(next, st.until);
    } else if (st.kind == WaitKind::GameTime && timeScale() > 0.0f) {
      next = std::min(next, realTime_ + std::max(st.until - gameTime_, 0.0) / timeScale());
    }
  }
  return next;
}

size_t Runtime::sequenceCount() const {
  size_t n = 0;
  for (auto& s : seqs_) n += !s->dead;
  return n;
}

void Runtime::RunSequences(bool endOfFrame) {
  // Only sequences that exist now; ones started while resuming wait for their turn.
  size_t count = seqs_.size();
  for (size_t i = 0; i < count; ++i) {
    Seq& s = *seqs_[i];
    if (s.dead) continue;
    Object* host = Resolve(s.hostObject);
    if (!host || host->destroyPending_ || !host->activeInTree()) {
      StopSequence(s.id);
      continue;
    }
    const SequenceState& st = *s.state;
    bool ready = false;
    switch (st.kind) {
      case WaitKind::EndOfFrame:
        ready = endOfFrame;
        break;
      case WaitKind::None:
        ready = !endOfFrame;
        break;
      case WaitKind::NextFrame:
        ready = !endOfFrame && frame_ > st.setFrame;
        break;
      case WaitKind::GameSeconds:
      case WaitKind::GameTime:
        ready = !endOfFrame && frame_ > st.setFrame && gameTime_ >= st.until;
        break;
      case WaitKind::RealSeconds:
      case WaitKind::RealTime:
        ready = !endOfFrame && frame_ > st.setFrame && realTime_ >= st.until;
        break;
      case WaitKind::Until:
        ready = !endOfFrame && frame_ > st.setFrame && st.predicate();
        break;
    }
    if (ready) ResumeSeq(*seqs_[i]);
  }
}

uint64_t StartSequence(Component& host, Co co) {
  return Runtime::Current().StartSequence(host, std::move(co));
}
void StopSequence(uint64_t id) {
  Runtime::Current().StopSequence(id);
}

namespace {
Co InvokeCo(std::function<void()> action, float delay) {
  co_await WaitGameTime(delay);
  action();
}
class DelayedDestroyer : public Component {};
}  // namespace

void Invoke(Component& host, std::function<void()> action, float delaySeconds) {
  StartSequence(host, InvokeCo(std::move(action), delaySeconds));
}

void DestroyAfter(Object* o, float delaySeconds) {
  if (!o) return;
  auto& rt = Runtime::Current();
  auto& holder = rt.CreateObject("~DestroyAfter");
  rt.KeepAcrossScenes(holder);
  auto& d = holder.AddComponent<DelayedDestroyer>();
  ObjectRef target(o), self(holder);
  Invoke(
      d,
      [target, self] {
        if (target) Destroy(target.get());
        Destroy(self.get());
      },
      delaySeconds);
}

// [SECTION] Object and Component

Object::Object(Runtime& rt, std::string name) : runtime_(&rt), name_(std::move(name)) {
  transform_.owner_ = this;
}
Object::~Object() = default;

void Object::RefreshActiveInTree() {
  bool now = activeFlag_ && (!parent_ || parent_->activeInTree_);
  if (now == activeInTree_) return;  // the subtree below already agrees
  activeInTree_ = now;
  if (now) runtime_->StartsMayChange();
  for (auto* ch : children_) ch->RefreshActiveInTree();
}

void Object::Attach(std::unique_ptr<Component> c) {
  c->owner_ = this;
  Component* raw = c.get();
  components_.push_back(std::move(c));
  runtime_->ComponentAttached(this, raw);
}

void Object::SetActive(bool active) {
  CheckMainThread("SetActive");
  if (activeFlag_ == active) return;
  bool wasActive = activeInTree();
  activeFlag_ = active;
  RefreshActiveInTree();
  bool nowActive = activeInTree();
  if (wasActive != nowActive && !underConstruction_) {
    Runtime::FlushHold hold(*runtime_);
    PropagateActive(nowActive);
  }
}

void Object::PropagateActive(bool becameActive) {
  // Children that are inactive themselves see no change.
  if (destroyPending_) return;
  if (becameActive) {
    if (!underConstruction_) runtime_->DeliverCreate(this);
  } else {
    for (size_t i = 0; i < components_.size(); ++i) {
      Component* c = components_[i].get();
      if (c->live_) runtime_->DeliverDisable(c);
    }
  }
  auto kids = children_;
  for (auto* ch : kids) {
    if (becameActive && !activeInTree()) break;  // a handler deactivated us again
    if (ch->activeFlag_) ch->PropagateActive(becameActive);
  }
}

void Object::SetParent(Object* parent, bool keepWorldPosition) {
  if (parent == parent_) return;
  for (Object* p = parent; p; p = p->parent_)
    if (p == this) throw std::invalid_argument("SetParent: would create a cycle");
  Vec3 world = transform_.position();
  Quat worldRot = transform_.rotation();
  if (parent_) {
    auto& sib = parent_->children_;
    sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
  } else {
    auto& r = persistent_ ? runtime_->persistentRoots_ : runtime_->sceneRoots_;
    r.erase(std::remove(r.begin(), r.end(), this), r.end());
  }
  parent_ = parent;
  RefreshActiveInTree();
  if (parent) {
    parent->children_.push_back(this);
  } else {
    (persistent_ ? runtime_->persistentRoots_ : runtime_->sceneRoots_).push_back(this);
  }
  if (keepWorldPosition) {
    transform_.SetPosition(world);
    transform_.SetRotation(worldRot);
  }
  runtime_->StructureChanged();
}

Object* Object::Find(std::string_view path) const {
  auto slash = path.find('/');
  std::string_view head = path.substr(0, slash);
  for (auto* ch : children_) {
    if (ch->name_ != head || ch->destroyPending_) continue;
    if (slash == std::string_view::npos) return ch;
    if (auto* f = ch->Find(path.substr(slash + 1))) return f;
  }
  return nullptr;
}

std::string Object::Path() const {
  std::string p = name_;
  for (const Object* g = parent_; g; g = g->parent_) p = g->name_ + "/" + p;
  return p;
}

Transform& Component::transform() const {
  return owner_->transform();
}

void Component::SetEnabled(bool on) {
  CheckMainThread("SetEnabled");
  if (enabled_ == on) return;
  enabled_ = on;
  if (on && owner_) owner_->runtime_->StartsMayChange();
  if (!owner_ || !owner_->activeInTree() || !created_) return;
  if (on && !live_) {
    owner_->runtime_->DeliverEnable(this);
  } else if (!on && live_) {
    // Disabling a component leaves its sequences running; only deactivating its object stops them.
    live_ = false;
    OnDisable();
  }
}

bool Component::activeAndEnabled() const {
  return enabled_ && owner_ && owner_->activeInTree();
}

void Component::StopAllSequences() {
  owner_->runtime_->StopSequencesOf(this);
}

// [SECTION] Transform

Transform* Transform::parent() const {
  return owner_->parent() ? &owner_->parent()->transform() : nullptr;
}

glm::mat4 Transform::localToWorld() const {
  glm::mat4 m = glm::translate(glm::mat4(1.0f), localPosition) * glm::mat4_cast(localRotation) *
                glm::scale(glm::mat4(1.0f), localScale);
  if (auto* p = parent()) return p->localToWorld() * m;
  return m;
}

Vec3 Transform::position() const {
  if (auto* p = parent()) return p->TransformPoint(localPosition);
  return localPosition;
}

void Transform::SetPosition(const Vec3& world) {
  if (auto* p = parent()) {
    localPosition = Vec3(glm::inverse(p->localToWorld()) * Vec4(world, 1.0f));
  } else {
    localPosition = world;
  }
}

Quat Transform::rotation() const {
  if (auto* p = parent()) return p->rotation() * localRotation;
  return localRotation;
}

void Transform::SetRotation(const Quat& world) {
  if (auto* p = parent()) {
    localRotation = glm::inverse(p->rotation()) * world;
  } else {
    localRotation = world;
  }
}

Vec3 Transform::TransformPoint(const Vec3& local) const {
  return Vec3(localToWorld() * Vec4(local, 1.0f));
}

Quat YawPitch(float yawDegrees, float pitchDegrees) {
  // Positive yaw turns right: a negative rotation about +Y in a right-handed frame.
  Quat yaw = glm::angleAxis(glm::radians(-yawDegrees), Vec3(0, 1, 0));
  Quat pitch = glm::angleAxis(glm::radians(pitchDegrees), Vec3(1, 0, 0));
  return yaw * pitch;
}

Vec2 YawPitchOf(const Quat& q) {
  Vec3 f = q * Vec3(0, 0, -1);
  float yaw = glm::degrees(std::atan2(f.x, -f.z));
  float pitch = glm::degrees(std::asin(glm::clamp(f.y, -1.0f, 1.0f)));
  return {yaw, pitch};
}

}  // namespace engine
