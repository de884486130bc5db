/*
 * Parents own their children and the World owns the roots through unique_ptr, so moving a pointer
 * between lists moves a whole subtree. wake gives a behaviour awake and onEnable; start and update
 * come from runStartAndUpdate. destroy only marks and queues, and flushDestroyed does the removal
 * later. While a batch is open waking is held back, and endBatch does it for the finished trees.
 * World also keeps components by system type, in tree order, for sortedMembers.
 */
#include "engine/object.h"

#include <algorithm>
#include <set>

#include "engine/component_registry.h"
#include "engine/log.h"

namespace eng {

// ---- Component / Behaviour -------------------------------------------------------

void Component::setEnabled(bool e) {
  if (e == enabled_) return;
  enabled_ = e;
  // The flag is stored even when no hook runs. A behaviour not yet awake, or on an inactive
  // object, gets its onEnable later from wake or wakeTree if it is still enabled.
  if (!isBehaviour() || !awoken_ || !object_->activeInHierarchy()) return;
  auto* b = static_cast<Behaviour*>(this);
  if (e) b->onEnable();
  else b->onDisable();
}

Behaviour::~Behaviour() = default;

// The behaviour is recorded as the routine's owner, so stopOwner can end its routines when it is
// destroyed.
void Behaviour::startRoutine(Routine r) { object().world().scheduler().start(this, std::move(r)); }
void Behaviour::stopAllRoutines() { object().world().scheduler().stopOwner(this); }

// ---- Object ----------------------------------------------------------------------

Object::~Object() { world_->authored_.erase(this); }

// Needs a world that has an engine, since the pointer is dereferenced unchecked.
Engine& Component::engine() const { return *object().world().engine(); }

std::string Object::path() const {
  std::string p = name_;
  for (Object* o = parent_; o; o = o->parent_) p = o->name_ + "/" + p;
  return p;
}

bool Object::activeInHierarchy() const {
  for (const Object* o = this; o; o = o->parent_)
    if (!o->active_) return false;
  return true;
}

void Object::setActive(bool active) {
  if (active == active_) return;
  // Hooks follow the effective state, not the flag. Under an inactive parent the flag changes and
  // the observer hears of it, but `was` and `now` are both false and no behaviour is told.
  const bool was = activeInHierarchy();
  active_ = active;
  if (auto* obs = world_->observer()) obs->activeChanged(*this, active);
  const bool now = activeInHierarchy();
  if (was != now) enableChanged(now);
}

// Activation outside a batch goes through wakeTree, which also wakes behaviours for the first
// time. Inside a batch only those already awake get onEnable; the rest wait for endBatch.
void Object::enableChanged(bool nowActive) {
  if (nowActive && !world_->inBatch()) {
    wakeTree();
    return;
  }
  // Deactivation: tell awake behaviours of the subtree.
  for (auto& c : components_)
    if (c->isBehaviour() && c->awoken_ && c->enabled_ && !c->destroyed_) {
      auto* b = static_cast<Behaviour*>(c.get());
      if (nowActive) b->onEnable();
      else b->onDisable();
    }
  // A child that is switched off itself was already inactive and stays so, hence its subtree is
  // skipped.
  for (auto& ch : children_)
    if (ch->active_) ch->enableChanged(nowActive);
}

void Object::wakeTree() {
  if (!active_) return;
  // Indices are used because hooks may add components or children, and a growing vector would
  // invalidate iterators.
  for (std::size_t i = 0; i < components_.size(); ++i) {
    Component* c = components_[i].get();
    if (!c->isBehaviour() || c->destroyed_) continue;
    auto* b = static_cast<Behaviour*>(c);
    // wake calls both awake and onEnable for a newcomer; one already awake needs only onEnable.
    if (!c->awoken_) world_->wake(b);
    else if (c->enabled_) b->onEnable();
  }
  for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->wakeTree();
}

// object_ is set and the component stored before attached runs, so that hook can reach its object.
// A behaviour added to an inactive object or during a batch is registered but not woken; wakeTree
// does that later.
void Object::adopt(std::unique_ptr<Component> c) {
  Component* p = c.get();
  p->object_ = this;
  components_.push_back(std::move(c));
  p->attached();
  world_->join(p);
  if (!p->isBehaviour()) return;
  auto* b = static_cast<Behaviour*>(p);
  world_->registerBehaviour(b);
  if (!world_->inBatch() && activeInHierarchy()) world_->wake(b);
}

// An unknown type name returns null and leaves the object unchanged.
Component* Object::addComponentByName(std::string_view type) {
  auto c = ComponentRegistry::create(type);
  if (!c) return nullptr;
  Component* p = c.get();
  adopt(std::move(c));
  return p;
}

int Object::siblingIndex() const {
  if (!parent_) {
    for (std::size_t i = 0; i < world_->roots_.size(); ++i)
      if (world_->roots_[i].get() == this) return int(i);
    return -1;
  }
  for (std::size_t i = 0; i < parent_->children_.size(); ++i)
    if (parent_->children_[i].get() == this) return int(i);
  return -1;
}

// `parent` must not lie below this object, because the walks up parent_ end only at null. Without
// keepWorldPlacement the local values stay as they are, so the object moves along with its new
// parent.
void Object::setParent(Object* parent, bool keepWorldPlacement) {
  if (parent == parent_ || parent == this) return;
  // Placement and activity are read while the old parent is still in place; afterwards they would
  // describe the new one.
  const Mat4 world = worldMatrix();
  const bool wasActive = activeInHierarchy();
  auto& from = parent_ ? parent_->children_ : world_->roots_;
  auto it = std::find_if(from.begin(), from.end(), [this](auto& p) { return p.get() == this; });
  // Ownership is taken out before the erase, which would otherwise destroy the object.
  std::unique_ptr<Object> self = std::move(*it);
  from.erase(it);
  parent_ = parent;
  (parent ? parent->children_ : world_->roots_).push_back(std::move(self));
  world_->treeChanged();
  if (keepWorldPlacement) {
    // World placement is parent times local, so the inverse of the parent gives the local part:
    // world x 5 under a parent at x 2 becomes 3. Any skew in the result is dropped.
    const Mat4 local = (parent ? glm::inverse(parent->worldMatrix()) : Mat4(1)) * world;
    Vec3 scale, translation, skew;
    Vec4 persp;
    Quat rot;
    glm::decompose(local, scale, rot, translation, skew, persp);
    rotation_ = rot;
    scale_ = scale;
    // Goes through the setter so that a positioner is told as well.
    setLocalPosition(translation);
  }
  const bool nowActive = activeInHierarchy();
  if (wasActive != nowActive) enableChanged(nowActive);
}

Object* Object::findChild(std::string_view name) const {
  for (auto& c : children_)
    if (c->name_ == name && !c->destroyed_) return c.get();
  return nullptr;
}

// Each part of the path names a direct child of the one before. An empty path returns this object,
// and a missing part ends the walk with null.
Object* Object::find(std::string_view path) const {
  const Object* o = this;
  while (!path.empty() && o) {
    const auto slash = path.find('/');
    o = o->findChild(path.substr(0, slash));
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return const_cast<Object*>(o);
}

// Depth first: a match deep under the first child comes before a direct child further along.
Object* Object::findDescendant(std::string_view name) const {
  for (auto& c : children_) {
    if (c->name_ == name && !c->destroyed_) return c.get();
    if (auto* d = c->findDescendant(name)) return d;
  }
  return nullptr;
}

// A positioner may answer with something other than the stored position_, so code that needs the
// real position has to call this.
Vec3 Object::localPosition() const { return positioner_ ? positioner_->localPosition(position_) : position_; }

void Object::setLocalPosition(const Vec3& p) {
  position_ = p;
  if (positioner_) positioner_->setLocalPosition(p);
}

// Multiplying on the right turns about the object's own axis, not the parent's. The axis must not
// be zero, since it is normalized.
void Object::rotateAround(const Vec3& localAxis, float degrees) {
  rotation_ = rotation_ * glm::angleAxis(glm::radians(degrees), glm::normalize(localAxis));
}

// The first live component whose placement supplies a matrix replaces position, rotation and scale
// altogether. Otherwise points are scaled, then rotated, then moved.
Mat4 Object::localMatrix() const {
  for (auto& c : components_)
    if (const Placement* p = c->placement(); p && !c->destroyed_)
      if (auto m = p->localMatrix()) return *m;
  Mat4 m = glm::translate(Mat4(1), localPosition());
  m = m * glm::mat4_cast(rotation_);
  return glm::scale(m, scale_);
}

Mat4 Object::worldMatrix() const {
  Mat4 m = localMatrix();
  for (const Object* o = parent_; o; o = o->parent_) m = o->localMatrix() * m;
  return m;
}

// Combines only the stored rotations, so a matrix supplied by a placement component affects
// worldMatrix but not this.
Quat Object::rotation() const {
  Quat q = rotation_;
  for (const Object* o = parent_; o; o = o->parent_) q = o->rotation_ * q;
  return q;
}

// Takes the parents' turn out of the wanted one: under a parent turned 90 degrees about y, a world
// turn of 120 about y is stored as 30.
void Object::setRotation(const Quat& world) {
  Quat parentRot(1, 0, 0, 0);
  for (const Object* o = parent_; o; o = o->parent_) parentRot = o->rotation_ * parentRot;
  rotation_ = glm::inverse(parentRot) * world;
}

// ---- World -----------------------------------------------------------------------

World::World() = default;
World::~World() { clear(); }

Object* World::create(std::string name, Object* parent) {
  auto o = std::unique_ptr<Object>(new Object(*this, std::move(name)));
  Object* p = o.get();
  p->parent_ = parent;
  (parent ? parent->children_ : roots_).push_back(std::move(o));
  treeChanged();
  return p;
}

void World::wake(Behaviour* b) {
  if (b->awoken_ || b->destroyed_) return;
  // Set before awake runs, so a nested call for the same behaviour returns at once.
  b->awoken_ = true;
  b->awake();
  // Checked after awake, which may have disabled, deactivated or destroyed the behaviour.
  if (b->enabled_ && b->object().activeInHierarchy() && !b->destroyed_) b->onEnable();
}

void World::endBatch(const std::vector<Object*>& made) {
  // Batches nest: with two open, ending the inner one wakes nothing, so the outer call's list must
  // also name the inner objects.
  if (--batch_ > 0) return;
  for (Object* o : made)
    if (o && o->activeInHierarchy()) o->wakeTree();
}

void World::discardBatch(const std::vector<Object*>& made) {
  --batch_;
  // Removes the trees at once instead of queueing them. Behaviours that never woke get no
  // onDestroy.
  for (Object* o : made)
    if (o) destroyNow(o);
  std::erase(behaviours_, nullptr);
}

void World::clearExcept(const std::vector<Object*>& kept) {
  // The kept objects must be roots: inKept climbs to the top of a tree and looks only that one up.
  std::set<const Object*> keep(kept.begin(), kept.end());
  auto inKept = [&keep](const Object* o) {
    while (o->parent_) o = o->parent_;
    return keep.contains(o);
  };
  // Sorted out while all objects still exist, since finding a behaviour's root needs its object.
  std::vector<Behaviour*> staying;
  for (Behaviour* b : behaviours_) {
    if (!b) continue;
    if (inKept(&b->object())) staying.push_back(b);
    else if (b->awoken_) b->onDestroy();
  }
  scheduler_.clear();  // the kept trees have not woken: no routine is theirs
  std::vector<std::unique_ptr<Object>> roots;
  for (auto& r : roots_)
    if (keep.contains(r.get())) roots.push_back(std::move(r));
  roots_.clear();  // the old objects go here, after every onDestroy ran
  roots_ = std::move(roots);
  treeChanged();
  behaviours_ = std::move(staying);
  pendingObjects_.clear();
  pendingComponents_.clear();
}

// The mark takes effect at once for code that tests destroyed_, and a second call is ignored, so
// nothing is queued twice.
void World::destroy(Object* o) {
  if (!o || o->destroyed_) return;
  o->destroyed_ = true;
  pendingObjects_.push_back(o);
}

void World::destroy(Component* c) {
  if (!c || c->destroyed_) return;
  c->destroyed_ = true;
  pendingComponents_.push_back(c);
}

void World::runStartAndUpdate() {
  updating_ = true;
  // Behaviours made during this loop start on the next frame.
  const std::size_t n = behaviours_.size();
  for (std::size_t i = 0; i < n; ++i) {
    Behaviour* b = behaviours_[i];
    if (!b || b->started_ || !b->awoken_ || b->destroyed_ || !b->enabled_) continue;
    if (!b->object().activeInHierarchy()) continue;
    // Marked before the call, so start runs once for each behaviour.
    b->started_ = true;
    b->start();
  }
  // A second loop, so every start of this frame comes before the first update. The conditions are
  // tested again because a start or an earlier update may have disabled or destroyed a behaviour.
  for (std::size_t i = 0; i < n; ++i) {
    Behaviour* b = behaviours_[i];
    if (!b || !b->started_ || b->destroyed_ || !b->enabled_) continue;
    if (!b->object().activeInHierarchy()) continue;
    b->update();
  }
  updating_ = false;
}

void World::unregisterTree(Object& o) {
  for (auto& c : o.components_) {
    if (!c->isBehaviour()) continue;
    auto* b = static_cast<Behaviour*>(c.get());
    // Parents hear onDestroy before their children, while the whole subtree still exists.
    if (b->awoken_) b->onDestroy();
    scheduler_.stopOwner(b);
    // The entry becomes null instead of being erased, which keeps the indices of other behaviours
    // valid; the nulls are removed later.
    std::replace(behaviours_.begin(), behaviours_.end(), b, static_cast<Behaviour*>(nullptr));
  }
  for (auto& ch : o.children_) unregisterTree(*ch);
}

void World::destroyNow(Object* o) {
  unregisterTree(*o);
  auto& list = o->parent_ ? o->parent_->children_ : roots_;
  auto it = std::find_if(list.begin(), list.end(), [o](auto& p) { return p.get() == o; });
  if (it == list.end()) return;
  // The subtree is freed when `dead` goes out of scope, after it has left the list and treeChanged
  // has run. `o` is invalid from then on.
  std::unique_ptr<Object> dead = std::move(*it);
  list.erase(it);
  treeChanged();
}

void World::flushDestroyed() {
  // Repeats because an onDestroy hook may queue more.
  while (!pendingComponents_.empty() || !pendingObjects_.empty()) {
    // The queue is moved into a local, so hooks can add to the member without disturbing this
    // loop.
    auto comps = std::move(pendingComponents_);
    pendingComponents_.clear();
    for (auto& ref : comps) {
      Component* c = ref.get();
      // The reference is null when the component has already gone.
      if (!c) continue;
      Object& o = c->object();
      if (c->isBehaviour()) {
        auto* b = static_cast<Behaviour*>(c);
        if (b->awoken_) b->onDestroy();
        scheduler_.stopOwner(b);
        std::replace(behaviours_.begin(), behaviours_.end(), b, static_cast<Behaviour*>(nullptr));
      }
      // Called while the component is still in its object; the erase after it frees it.
      c->detached();
      std::erase_if(o.components_, [c](auto& p) { return p.get() == c; });
      treeChanged();
    }
    auto objs = std::move(pendingObjects_);
    pendingObjects_.clear();
    for (auto& ref : objs) {
      Object* o = ref.get();
      if (!o) continue;  // already gone with a destroyed parent
      if (observer_) observer_->destroyed(*o);
      destroyNow(o);
    }
  }
  std::erase(behaviours_, nullptr);
}

// Every onDestroy runs before the first object is freed, so hooks can still reach the rest of the
// world.
void World::clear() {
  for (Behaviour* b : behaviours_)
    if (b && b->awoken_) b->onDestroy();
  scheduler_.clear();
  roots_.clear();
  treeChanged();
  behaviours_.clear();
  pendingObjects_.clear();
  pendingComponents_.clear();
}

void World::join(Component* c) {
  const std::type_info* system = c->systemType();
  if (!system) return;
  Members& m = members_[std::type_index(*system)];
  // Members that went with their objects are let go now and then, so a list nobody reads
  // stays as long as its live members.
  if (m.list.size() >= 2 * m.liveAfterPrune + 64) {
    std::erase_if(m.list, [](const Ref<Component>& r) { return !r; });
    m.liveAfterPrune = m.list.size();
  }
  m.list.emplace_back(c);
  // The highest value stands for "not sorted", so the next sortedMembers call sorts the list
  // again.
  m.sortedAt = ~std::uint64_t(0);
}

const std::vector<Component*>& World::sortedMembers(const std::type_info& system) {
  static const std::vector<Component*> none;
  auto it = members_.find(std::type_index(system));
  if (it == members_.end()) return none;
  Members& m = it->second;
  // The sorted order is reused until the tree's structure changes or join resets it.
  if (m.sortedAt != structure_) {
    // Where a walk of the tree meets each one: the sibling indices down to its object,
    // then its place among the object's components (before any child's, hence the -1).
    std::vector<std::pair<std::vector<int>, Component*>> keyed;
    for (const Ref<Component>& r : m.list) {
      Component* c = r.get();
      if (!c) continue;
      std::vector<int> key;
      for (const Object* o = &c->object(); o; o = o->parent()) key.push_back(o->siblingIndex());
      std::reverse(key.begin(), key.end());
      // For the second child of the first root, its first component gets {0, 1, -1, 0} and one on
      // its first child {0, 1, 0, -1, 0}. At the third place -1 sorts before 0, so the parent's
      // component comes first.
      key.push_back(-1);
      const auto& comps = c->object().components();
      key.push_back(
          int(std::find_if(comps.begin(), comps.end(), [c](auto& p) { return p.get() == c; }) - comps.begin()));
      keyed.emplace_back(std::move(key), c);
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    m.list.clear();
    for (auto& [key, c] : keyed) m.list.emplace_back(c);
    m.liveAfterPrune = m.list.size();
    m.sortedAt = structure_;
  }
  // Rebuilt on every call, because destroy marks a component without changing structure_. The
  // returned list is overwritten by the next call for the same system.
  m.live.clear();
  for (const Ref<Component>& r : m.list)
    if (Component* c = r.get(); c && !c->destroyed_) m.live.push_back(c);
  return m.live;
}

Object* World::find(std::string_view nameOrPath, bool includeInactive) const {
  // With a slash the first part names a root and the rest is followed from there; roots sharing
  // that name are tried in turn.
  if (nameOrPath.find('/') != std::string_view::npos) {
    const auto slash = nameOrPath.find('/');
    for (auto& r : roots_)
      if (r->name_ == nameOrPath.substr(0, slash) && !r->destroyed_)
        if (Object* o = r->find(nameOrPath.substr(slash + 1)))
          if (includeInactive || o->activeInHierarchy()) return o;
    return nullptr;
  }
  // Depth first in authored order; the first match wins.
  std::vector<Object*> stack;
  // Pushed in reverse, since the last one pushed is taken first.
  for (auto it = roots_.rbegin(); it != roots_.rend(); ++it) stack.push_back(it->get());
  while (!stack.empty()) {
    Object* o = stack.back();
    stack.pop_back();
    // Skipping an object also skips everything below it, because its children are never pushed.
    if (o->destroyed_) continue;
    if (!includeInactive && !o->active_) continue;
    if (o->name_ == nameOrPath) return o;
    for (auto it = o->children_.rbegin(); it != o->children_.rend(); ++it) stack.push_back(it->get());
  }
  return nullptr;
}

void World::broadcastFocus(bool focus) {
  // The size is read on each pass, so a hook may add behaviours without invalidating the loop.
  for (std::size_t i = 0; i < behaviours_.size(); ++i)
    if (Behaviour* b = behaviours_[i]; b && b->awoken_ && !b->destroyed_) b->onApplicationFocus(focus);
}

void World::broadcastPause(bool pause) {
  for (std::size_t i = 0; i < behaviours_.size(); ++i)
    if (Behaviour* b = behaviours_[i]; b && b->awoken_ && !b->destroyed_) b->onApplicationPause(pause);
}

// Counts inactive objects too, and those marked for destruction but not yet flushed.
std::size_t World::objectCount() const {
  std::size_t n = 0;
  std::vector<const Object*> stack;
  for (auto& r : roots_) stack.push_back(r.get());
  while (!stack.empty()) {
    const Object* o = stack.back();
    stack.pop_back();
    ++n;
    for (auto& c : o->children_) stack.push_back(c.get());
  }
  return n;
}

}  // namespace eng
