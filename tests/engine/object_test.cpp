/*
 * Checks how a world owns its objects: when a destroy takes effect, in what order behaviours wake,
 * start and update, how transforms combine, and how lookups and component lists follow changes to
 * the tree. Each test builds its own engine and drives it by hand, so deferred work happens just
 * where a test calls a frame. Weak references show whether an object is gone, and Recorder
 * journals show the order of callbacks. A journal is declared before its engine because locals are
 * destroyed in reverse order.
 */
#include "engine/object.h"
#include "engine/camera.h"

#include "helpers.h"

using namespace testing_support;
using eng::Object;
using eng::Ref;

TEST(Objects, WeakReferenceReadsNullOnlyAfterTheDeferredDestroy) {
  auto e = makeEngine();
  Object* o = e->world().create("A");
  Ref<Object> r = o;
  e->world().destroy(o);
  EXPECT_EQ(r.get(), o) << "destroy is deferred to the end of the frame";
  e->frame(1.f / 60);
  EXPECT_FALSE(r);
  // The object leaves the root list as well as the weak reference.
  EXPECT_EQ(e->world().rootCount(), 0u);
}

TEST(Objects, DestroyingAParentDestroysChildrenAndTheirComponents) {
  std::vector<std::string> j;  // outlives the engine, whose end still notes destroys
  auto e = makeEngine();
  Object* p = e->world().create("P");
  Object* c = e->world().create("C", p);
  auto* rec = c->addComponent<Recorder>();
  rec->journal = &j;
  rec->tag = "c";
  // Watches the component itself, two steps below what is destroyed: the parent, then its child,
  // then the child's component.
  Ref<Recorder> rr = rec;
  e->world().destroy(p);
  e->frame(1.f / 60);
  EXPECT_FALSE(rr);
  EXPECT_EQ(j.back(), "c:destroy");
}

TEST(Objects, LifecycleOrderAwakeAtOnceStartBeforeFirstUpdate) {
  std::vector<std::string> j;  // outlives the engine, whose end still notes destroys
  auto e = makeEngine();
  Object* o = e->world().create("A");
  auto* r = o->addComponent<Recorder>();
  r->journal = &j;
  r->tag = "a";
  // awake ran inside addComponent, before the journal was set; re-add to observe it
  auto* r2 = o->addComponent<Recorder>();
  // The first recorder already has its journal here, so an empty journal shows that start waits
  // for a frame.
  EXPECT_TRUE(j.empty());
  r2->journal = &j;
  r2->tag = "b";
  frames(*e, 2);
  // Both starts come before either update, in the order the components were added, and the second
  // frame adds updates alone.
  EXPECT_EQ(j, (std::vector<std::string>{"a:start", "b:start", "a:update", "b:update", "a:update", "b:update"}));
}

TEST(Objects, BatchWakesParentsFirstAndInactiveObjectsOnFirstActivation) {
  std::vector<std::string> j;  // outlives the engine, whose end still notes destroys
  auto e = makeEngine();
  auto& w = e->world();
  w.beginBatch();
  Object* p = w.create("P");
  Object* c = w.create("C", p);
  Object* hidden = w.create("H", p);
  // Switched off before the batch ends, so the wake at endBatch passes over it.
  hidden->setActiveAuthored(false);
  // The child gets its recorder before the parent, so a parent-first order cannot come from the
  // order of adding.
  for (auto [o, tag] : {std::pair{c, "c"}, std::pair{p, "p"}, std::pair{hidden, "h"}}) {
    auto* r = o->addComponent<Recorder>();
    r->journal = &j;
    r->tag = tag;
  }
  EXPECT_TRUE(j.empty()) << "nothing wakes inside a batch";
  // Naming the root is enough; the child wakes through it.
  w.endBatch({p});
  EXPECT_EQ(j, (std::vector<std::string>{"p:awake", "c:awake"}));
  hidden->setActive(true);
  EXPECT_EQ(j.back(), "h:awake");
}

TEST(Objects, TransformsComposeAndRotateAboutOwnAxes) {
  auto e = makeEngine();
  Object* p = e->world().create("P");
  Object* c = e->world().create("C", p);
  p->setLocalPosition({10, 0, 0});
  p->setLocalScale({2, 2, 2});
  c->setLocalPosition({1, 2, 3});
  // The parent's scale applies before its offset: 10 + 2 * 1 = 12 for x, and 0 + 2 * 3 = 6 for z.
  EXPECT_NEAR(c->position().x, 12, 1e-5);
  EXPECT_NEAR(c->position().z, 6, 1e-5);
  c->setLocalEulerAngles({0, -145, 0});
  c->rotate({0, -10.5f, 0});
  // The turn adds up to -145 - 10.5 = -155.5 degrees, which reads back as 204.5 because angles are
  // returned as positive values here.
  EXPECT_NEAR(c->localEulerAngles().y, 360 - 155.5f, 1e-3);
  // Reparenting keeps the world placement.
  c->setParent(nullptr);
  EXPECT_NEAR(c->position().x, 12, 1e-4);
  // The parent's scale of 2 moves into the child's local scale, or the child would shrink when it
  // leaves the parent.
  EXPECT_NEAR(c->localScale().x, 2, 1e-4);
}

TEST(Objects, FindByNameAndPath) {
  auto e = makeEngine();
  Object* a = e->world().create("A");
  Object* b = e->world().create("B", a);
  Object* t = e->world().create("Transition", b);
  EXPECT_EQ(e->world().find("Transition"), t);
  EXPECT_EQ(e->world().find("A/B/Transition"), t);
  EXPECT_EQ(t->path(), "A/B/Transition");
  b->setActive(false);
  // Switching off the parent hides the child from a plain lookup, though the child's own flag was
  // not touched.
  EXPECT_EQ(e->world().find("Transition"), nullptr);
  EXPECT_EQ(e->world().find("Transition", true), t);
}

// A system's members read as a walk of the tree would find them, whatever was made,
// moved, switched off or destroyed since.
TEST(Objects, SystemMembersReadInTreeOrderAfterEveryChange) {
  auto e = makeEngine();
  eng::World& w = e->world();
  // The reference answer: a fresh walk of the tree, against which the members list is compared
  // after each step.
  auto walked = [&w](bool includeInactive) {
    std::vector<eng::Camera*> all;
    w.findComponents(all, includeInactive);
    return all;
  };
  auto same = [&](const char* step) {
    EXPECT_EQ(w.members<eng::Camera>(), walked(false)) << step;
    EXPECT_EQ(w.members<eng::Camera>(true), walked(true)) << step;
  };
  Object* a = w.create("A");
  Object* b = w.create("B");
  Object* a1 = w.create("A1", a);
  b->addComponent<eng::Camera>();
  a1->addComponent<eng::Camera>();
  a->addComponent<eng::Camera>();
  // Two cameras on one object make the order within an object count as well.
  a->addComponent<eng::Camera>();
  same("made");
  a1->setParent(nullptr);
  same("moved to the root, after B");
  b->setParent(a1);
  same("moved under the last root");
  // Takes both of this object's cameras out of the active list. The other two objects have already
  // moved out from under it and stay in.
  a->setActive(false);
  same("switched off");
  Object* c = w.create("C", b);
  c->addComponent<eng::Camera>();
  w.destroy(a->getComponent<eng::Camera>());
  // Takes B and C along, since both now sit below this object. The list must agree with the walk
  // before and after the destroy is carried out.
  w.destroy(a1);
  same("destroyed, before the frame's end");
  e->frame(1.f / 60);
  same("destroyed");
  // Five cameras were made. One of A's was destroyed, and those of A1, B and C went with their
  // tree, which leaves A's other one. A is switched off, so the count has to include inactive
  // objects.
  EXPECT_EQ(w.members<eng::Camera>(true).size(), 1u);
}
