// Scene objects, components and behaviours, and the world that owns them.
//
// Rules the rest of the runtime relies on:
// - an object owns its children and its components;
// - creating an object (or adding a behaviour to a live, active object) runs `awake` at
//   once; objects made in a batch (a scene, a prefab) wake together after the batch, in
//   authored order, parents first; an inactive object wakes when it is first activated;
// - `start` runs before a behaviour's first update; `update` runs once per frame;
// - destroying is deferred to the end of the frame.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "engine/math.h"
#include "engine/ref.h"
#include "engine/routine.h"

namespace eng {

class Engine;
class Object;
class World;
class Fields;
class RectTransform;
class Placement;

class Component : public Tracked {
 public:
  ~Component() override = default;
  Object& object() const { return *object_; }
  // The engine this component's world belongs to.
  Engine& engine() const;
  bool enabled() const { return enabled_; }
  void setEnabled(bool e);
  // Authored fields, bound by name from scene files.
  virtual void declare(Fields&) {}
  virtual const char* typeName() const = 0;
  // Called once the component has its object (before any field binding), and when a
  // destroyed component is removed from it.
  virtual void attached() {}
  virtual void detached() {}
  // Non-null for a component that places its object (see Placement).
  virtual const Placement* placement() const { return nullptr; }
  // The system this component is a member of (World::members), if any: the type that
  // system asks for, which subclasses share.
  virtual const std::type_info* systemType() const { return nullptr; }

 private:
  friend class Object;
  friend class World;
  Object* object_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool destroyed_ = false;
  virtual bool isBehaviour() const { return false; }
};

// In a component class: makes it (and its subclasses) a member of that system.
#define ENG_SYSTEM(Type) \
  const std::type_info* systemType() const override { return &typeid(Type); }

class Behaviour : public Component {
 public:
  ~Behaviour() override;
  virtual void awake() {}
  virtual void start() {}
  virtual void update() {}
  virtual void onEnable() {}
  virtual void onDisable() {}
  virtual void onDestroy() {}
  virtual void onApplicationFocus(bool) {}
  virtual void onApplicationPause(bool) {}

  // Runs the routine at once until its first wait; it ends with this behaviour.
  void startRoutine(Routine r);
  void stopAllRoutines();

 private:
  bool isBehaviour() const override { return true; }
};

// A component that places its object other than by the plain position, rotation and
// scale; the UI provides these (a rect transform keeps the position relative to its
// anchors, a root canvas covers the screen), so that objects need not know the UI.
class Placement {
 public:
  virtual ~Placement() = default;
  // The position the object reports, from the one it keeps.
  virtual Vec3 localPosition(const Vec3& kept) const { return kept; }
  // Follows a position the object has just kept.
  virtual void setLocalPosition(const Vec3&) {}
  // A matrix that replaces position, rotation and scale, if any.
  virtual std::optional<Mat4> localMatrix() const { return std::nullopt; }
};

class Object : public Tracked {
 public:
  ~Object() override;

  World& world() const { return *world_; }
  const std::string& name() const { return name_; }
  void setName(std::string n) { name_ = std::move(n); }
  // Path from the scene root: names joined by "/".
  std::string path() const;

  bool activeSelf() const { return active_; }
  bool activeInHierarchy() const;
  void setActive(bool active);
  // For loaders: the authored state, set before the object wakes; no events.
  void setActiveAuthored(bool active) { active_ = active; }
  bool destroyed() const { return destroyed_; }

  // Hierarchy.
  Object* parent() const { return parent_; }
  void setParent(Object* parent, bool keepWorldPlacement = true);
  std::size_t childCount() const { return children_.size(); }
  Object* child(std::size_t i) const { return children_[i].get(); }
  int siblingIndex() const;
  Object* findChild(std::string_view name) const;  // direct child
  Object* find(std::string_view path) const;       // "a/b/c" below this object
  Object* findDescendant(std::string_view name) const;

  // Transform, local to the parent. An object with a positioning placement (a UI rect)
  // reports and sets its position through it, so that anchors follow the parent's size.
  Vec3 localPosition() const;
  void setLocalPosition(const Vec3& p);
  Quat localRotation() const { return rotation_; }
  void setLocalRotation(const Quat& q) { rotation_ = q; }
  Vec3 localEulerAngles() const { return quatToEuler(rotation_); }
  void setLocalEulerAngles(const Vec3& e) { rotation_ = eulerToQuat(e); }
  Vec3 localScale() const { return scale_; }
  void setLocalScale(const Vec3& s) { scale_ = s; }
  // Turns about the object's own axes.
  void rotate(const Vec3& eulerDegrees) { rotation_ = rotation_ * eulerToQuat(eulerDegrees); }
  void rotateAround(const Vec3& localAxis, float degrees);

  Mat4 localMatrix() const;
  Mat4 worldMatrix() const;
  Vec3 position() const { return Vec3(worldMatrix()[3]); }
  Quat rotation() const;
  void setRotation(const Quat& world);

  // Components.
  template <class T, class... Args>
  T* addComponent(Args&&... args) {
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T* p = c.get();
    adopt(std::move(c));
    return p;
  }
  Component* addComponentByName(std::string_view type);
  template <class T>
  T* getComponent() const {
    for (auto& c : components_)
      if (auto* p = dynamic_cast<T*>(c.get()); p && !c->destroyed_) return p;
    return nullptr;
  }
  template <class T>
  T* getComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !activeInHierarchy()) return nullptr;
    if (auto* p = getComponent<T>()) return p;
    for (auto& ch : children_)
      if (auto* p = ch->getComponentInChildren<T>(includeInactive)) return p;
    return nullptr;
  }
  template <class T>
  void getComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const {
    if (!includeInactive && !activeInHierarchy()) return;
    for (auto& c : components_)
      if (auto* p = dynamic_cast<T*>(c.get()); p && !c->destroyed_) out.push_back(p);
    for (auto& ch : children_) ch->getComponentsInChildren(out, includeInactive);
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
  RectTransform* rect() const { return rect_; }

 private:
  friend class World;
  friend class Component;
  friend class RectTransform;
  Object(World& w, std::string name) : world_(&w), name_(std::move(name)) {}
  void adopt(std::unique_ptr<Component> c);
  void wakeTree();
  void enableChanged(bool nowActive);

  World* world_;
  std::string name_;
  bool active_ = true;
  bool destroyed_ = false;
  Object* parent_ = nullptr;
  std::vector<std::unique_ptr<Object>> children_;
  std::vector<std::unique_ptr<Component>> components_;
  RectTransform* rect_ = nullptr;    // set by the rect transform itself
  Placement* positioner_ = nullptr;  // the same rect transform, as a placement
  Vec3 position_{0};
  Quat rotation_{1, 0, 0, 0};
  Vec3 scale_{1};
};

// What the world reports to the outside (the trace); all optional.
class WorldObserver {
 public:
  virtual ~WorldObserver() = default;
  virtual void activeChanged(Object&, bool) {}
  virtual void destroyed(Object&) {}
};

class World {
 public:
  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // The engine that runs this world; null for a world made on its own (tests).
  Engine* engine() const { return engine_; }
  void setEngine(Engine* e) { engine_ = e; }

  Object* create(std::string name, Object* parent = nullptr);
  // Deferred to the end of the frame.
  void destroy(Object* o);
  void destroy(Component* c);

  std::size_t rootCount() const { return roots_.size(); }
  Object* root(std::size_t i) const { return roots_[i].get(); }
  // First active object with that name, or a path from the root ("Canvas/Panel").
  Object* find(std::string_view nameOrPath, bool includeInactive = false) const;
  template <class T>
  void findComponents(std::vector<T*>& out, bool includeInactive = false) const {
    for (auto& r : roots_) r->getComponentsInChildren(out, includeInactive);
  }
  template <class T>
  T* findComponent(bool includeInactive = false) const {
    for (auto& r : roots_)
      if (auto* p = r->getComponentInChildren<T>(includeInactive)) return p;
    return nullptr;
  }

  // Systems keep their members: a component of a system's type joins its list when it is
  // added and leaves when it goes, so that no frame walks the tree to find them. They read
  // in the order a walk of the tree finds them (parents first, in authored order), the
  // active ones unless asked; a disabled one is the caller's to skip, as on a walk.
  template <class T>
  std::vector<T*> members(bool includeInactive = false) {
    std::vector<T*> out;
    for (Component* c : sortedMembers(typeid(T)))
      if (includeInactive || c->object().activeInHierarchy()) out.push_back(static_cast<T*>(c));
    return out;
  }

  // Batches: objects made inside wake together when the outermost batch ends.
  void beginBatch() { ++batch_; }
  void endBatch(const std::vector<Object*>& made);
  // Ends a batch by taking out what it made, at once and before anything of it woke.
  void discardBatch(const std::vector<Object*>& made);
  // Destroys every object now but the trees of `kept` (a scene replacing another).
  void clearExcept(const std::vector<Object*>& kept);
  bool inBatch() const { return batch_ > 0; }

  // Frame steps, called by the engine in frame order.
  void runStartAndUpdate();
  void flushDestroyed();
  void clear();  // destroys every object now (scene replacement)

  void broadcastFocus(bool focus);
  void broadcastPause(bool pause);

  Scheduler& scheduler() { return scheduler_; }
  void setObserver(WorldObserver* o) { observer_ = o; }
  WorldObserver* observer() const { return observer_; }
  std::size_t objectCount() const;

  // What a loader built an object from (scene files keep their nodes here, so that an
  // object can be copied); forgotten when the object goes.
  void setAuthored(const Object& o, std::shared_ptr<const void> node) { authored_[&o] = std::move(node); }
  std::shared_ptr<const void> authored(const Object& o) const {
    auto it = authored_.find(&o);
    return it == authored_.end() ? nullptr : it->second;
  }

 private:
  friend class Object;
  friend class Behaviour;
  void wake(Behaviour* b);
  void registerBehaviour(Behaviour* b) { behaviours_.push_back(b); }
  void unregisterTree(Object& o);
  void destroyNow(Object* o);
  void join(Component* c);
  const std::vector<Component*>& sortedMembers(const std::type_info& system);
  void treeChanged() { ++structure_; }

  struct Members {
    std::vector<Ref<Component>> list;
    std::uint64_t sortedAt = ~std::uint64_t(0);
    std::size_t liveAfterPrune = 0;
    std::vector<Component*> live;  // the last read
  };

  Engine* engine_ = nullptr;
  std::unordered_map<std::type_index, Members> members_;
  std::uint64_t structure_ = 0;  // counts the changes to what is where in the tree
  std::unordered_map<const Object*, std::shared_ptr<const void>> authored_;  // outlives the objects
  std::vector<std::unique_ptr<Object>> roots_;
  std::vector<Behaviour*> behaviours_;  // in creation order; null once gone
  std::vector<Ref<Object>> pendingObjects_;
  std::vector<Ref<Component>> pendingComponents_;
  Scheduler scheduler_;
  WorldObserver* observer_ = nullptr;
  int batch_ = 0;
  bool updating_ = false;
};

}  // namespace eng
