/*
 * Builds object trees from JSON nodes, for scenes, prefabs and copies of objects. Builder first
 * creates the objects with their components and queues the fields; bindAll then fills them in,
 * when the objects of the batch that a reference may name exist. A .prefab file gets a Builder of
 * its own, which binds before it returns, so the outer node's values go on top. Problems are
 * gathered as text: an entry in errors makes inBatch discard the whole batch, one in missing does
 * not. The queues hold raw pointers into the JSON, so the document must live until bindAll is
 * done.
 */
#include "engine/scene_file.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <unordered_map>

#include "engine/fields.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "engine/trace.h"
#include "engine/ui.h"

namespace eng {
using nlohmann::json;

// ---- Prefabs ---------------------------------------------------------------------

namespace {
std::optional<json> readJsonFile(const std::string& file, std::string* error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    *error = "cannot be read";
    return std::nullopt;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  try {
    return json::parse(ss.str());
  } catch (const json::parse_error& e) {
    *error = e.what();
    return std::nullopt;
  }
}
}  // namespace

std::shared_ptr<Prefab> Prefab::load(const std::string& path) {
  return Resources::cached<Prefab>(path, [&]() -> std::shared_ptr<Prefab> {
    // A .prefab file wins over a model of the same path, and a broken one gives null without
    // trying the model.
    if (auto file = Resources::locate(path, {".prefab"})) {
      std::string err;
      auto j = readJsonFile(*file, &err);
      if (!j || !j->is_object()) {
        Resources::reportBroken(*file, j ? "not a prefab object" : err);
        return nullptr;
      }
      auto p = std::make_shared<Prefab>();
      p->path = path;
      p->node = std::move(*j);
      return p;
    }
    auto model = ModelAsset::load(path);
    if (!model) return nullptr;
    auto p = std::make_shared<Prefab>();
    p->path = path;
    p->model = model;
    return p;
  });
}

std::optional<json> readSceneFile(const std::string& file, std::string* error) {
  auto j = readJsonFile(file, error);
  if (!j) return std::nullopt;
  // contains comes first because operator[] on a non-const json object inserts a null for a key
  // that is absent.
  if (!j->is_object() || !j->contains("objects") || !(*j)["objects"].is_array()) {
    *error = "a scene file needs an \"objects\" array";
    return std::nullopt;
  }
  return j;
}

// ---- Building nodes --------------------------------------------------------------

namespace {

// Accepts minN to n numbers. The values are written while they are checked, so a false result can
// leave out partly filled: [1, 2, "a"] has stored 1 and 2 by then.
bool readFloats(const json& v, float* out, int n, int minN) {
  if (!v.is_array() || int(v.size()) < minN || int(v.size()) > n) return false;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (!v[i].is_number()) return false;
    out[i] = v[i].get<float>();
  }
  return true;
}

struct Builder;

// Passes one component's JSON to its declare(): each overload looks up a field by name and
// converts it. An absent field leaves the variable as it was, and a value of the wrong type
// becomes an error. It keeps references to the builder, the JSON and the object, so it must not
// outlive them.
class JsonFields : public Fields {
 public:
  JsonFields(Builder& b, const json& j, Object& o, const std::string& type, bool controller)
      : b_(b), j_(j), o_(o), type_(type), controller_(controller) {}
  void value(const char* n, bool& v) override {
    if (auto* x = get(n)) x->is_boolean() ? void(v = x->get<bool>()) : bad(n, "expects true or false");
  }
  void value(const char* n, int& v) override {
    if (auto* x = get(n)) x->is_number_integer() ? void(v = x->get<int>()) : bad(n, "expects a whole number");
  }
  void value(const char* n, float& v) override {
    if (auto* x = get(n)) x->is_number() ? void(v = x->get<float>()) : bad(n, "expects a number");
  }
  void value(const char* n, std::string& v) override {
    if (auto* x = get(n)) x->is_string() ? void(v = x->get<std::string>()) : bad(n, "expects a text");
  }
  void value(const char* n, Vec2& v) override {
    if (auto* x = get(n))
      if (!readFloats(*x, &v.x, 2, 2)) bad(n, "expects [x, y]");
  }
  void value(const char* n, Vec3& v) override {
    if (auto* x = get(n))
      if (!readFloats(*x, &v.x, 3, 3)) bad(n, "expects [x, y, z]");
  }
  void value(const char* n, Color& v) override {
    if (auto* x = get(n)) {
      // Alpha starts at 1, so [1, 0, 0] gives an opaque red, and v changes only when all the parts
      // are numbers.
      float c[4] = {1, 1, 1, 1};
      if (readFloats(*x, c, 4, 3)) v = {c[0], c[1], c[2], c[3]};
      else bad(n, "expects [r, g, b] or [r, g, b, a]");
    }
  }
  void reference(const char* n, const std::function<bool(Object*)>& accept, bool many) override;
  void resource(const char* n, const std::function<bool(const std::string&)>& load) override;
  // Must run after declare(): a key that no get() call asked for is reported, which catches
  // misspelt fields. "type" and "enabled" are read by Builder::component instead.
  void finish() {
    if (!j_.is_object()) return;
    for (auto it = j_.begin(); it != j_.end(); ++it)
      if (it.key() != "type" && it.key() != "enabled" && !used_.count(it.key()))
        bad(it.key().c_str(), "is not a field of " + type_);
  }

 private:
  const json* get(const char* n) {
    used_.insert(n);
    if (!j_.is_object()) return nullptr;
    auto it = j_.find(n);
    return it == j_.end() ? nullptr : &*it;
  }
  void bad(const char* field, const std::string& what);
  Builder& b_;
  const json& j_;
  Object& o_;
  std::string type_;
  bool controller_;
  std::set<std::string> used_;
};

struct PendingBind {
  Object* object;
  Component* component;
  const json* node;
};

struct Builder {
  Builder(World& w, std::string f) : world(w), file(std::move(f)) {}
  World& world;
  std::string file;
  int depth = 0;                       // of the node being built, prefabs included
  std::vector<std::string> including;  // the prefabs being built, outermost first
  std::vector<std::string> errors;
  std::vector<std::string> missing;  // resources that are not there: logged, the scene still runs
  std::vector<Object*> roots;
  std::vector<PendingBind> binds;  // into nodes that outlive the build
  std::vector<std::pair<Object*, Vec3>> pendingPositions;

  void error(const Object* o, const std::string& field, const std::string& what) {
    errors.push_back(file + ": " + (o ? o->path() : std::string("?")) + (field.empty() ? "" : ": " + field) + ": " +
                     what);
  }

  void noteMissing(const Object* o, const std::string& field, const std::string& path) {
    missing.push_back(file + ": " + (o ? o->path() : std::string("?")) + ": " + field + ": resource \"" + path +
                      "\" is missing or does not load");
  }

  Object* find(const std::string& ref) {
    // A path from a root of this batch, then a name inside it, then anywhere in the world.
    for (Object* r : roots) {
      if (ref == r->name()) return r;
      // For "Panel/Title" and a root called "Panel", slash is 5 and "Title" is looked up inside
      // that root.
      const auto slash = ref.find('/');
      if (slash != std::string::npos && ref.substr(0, slash) == r->name())
        if (Object* o = r->find(ref.substr(slash + 1))) return o;
    }
    for (Object* r : roots)
      if (Object* o = r->find(ref)) return o;
    // A loop of its own, so a find() match in any root wins over a findDescendant() match in an
    // earlier root.
    for (Object* r : roots)
      if (Object* o = r->findDescendant(ref)) return o;
    return world.find(ref, true);
  }

  // The node's name, or why it has none.
  std::string nameOf(const json& n, Object* parent) {
    auto it = n.find("name");
    if (it == n.end()) return "Object";
    if (it->is_string()) return it->get<std::string>();
    error(parent, "name", "expects a text");
    return "Object";
  }

  Object* node(const std::shared_ptr<const json>& holder, const json& n, Object* parent, bool isRoot) {
    if (!n.is_object()) {
      error(parent, "", "an object must be a JSON object");
      return nullptr;
    }
    // Depth is 0 for a top node and 1 for its children. A prefab starts at the depth already
    // raised for the node that names it, so its root uses up one more level than a plain object
    // would.
    if (depth >= maxNesting) {
      error(parent, "children", "objects nested deeper than " + std::to_string(maxNesting));
      return nullptr;
    }
    ++depth;
    Object* o = make(n, parent);
    if (isRoot) roots.push_back(o);
    // The aliasing pointer refers to n but shares ownership of the whole document, so instantiate
    // can build the node again later. For a .prefab file, make() has already recorded the prefab's
    // own root node on this object.
    o->world().setAuthored(*o, std::shared_ptr<const json>(holder, &n));
    fill(holder, n, o);
    --depth;
    return o;
  }

  // A prefab reference that cannot be used still yields an empty object, so that fill() can go on
  // and report further errors in the node.
  Object* make(const json& n, Object* parent) {
    const std::string name = nameOf(n, parent);
    auto p = n.find("prefab");
    if (p == n.end()) return world.create(name, parent);
    Object* o = nullptr;
    if (!p->is_string()) {
      o = world.create(name, parent);
      error(o, "prefab", "expects a resource path");
    } else if (std::find(including.begin(), including.end(), p->get<std::string>()) != including.end()) {
      // If A includes B and B names A, the builder of B holds {A, B} in including and finds A,
      // which ends the recursion.
      o = world.create(name, parent);
      error(o, "prefab", "\"" + p->get<std::string>() + "\" includes itself");
    } else if (auto prefab = Prefab::load(p->get<std::string>())) {
      o = buildPrefab(prefab, parent);
    } else {
      o = world.create(name, parent);
      missing.push_back(file + ": " + o->path() + ": prefab: resource \"" + p->get<std::string>() +
                        "\" is missing or does not load");
    }
    o->setName(name);
    return o;
  }

  // Applies the node on top of what make() returned, so for a prefab these values come after its
  // own.
  void fill(const std::shared_ptr<const json>& holder, const json& n, Object* o) {
    if (auto r = n.find("rect"); r != n.end()) {
      if (!r->is_object()) {
        error(o, "rect", "expects an object");
      } else {
        auto* rt = o->rect() ? o->rect() : o->addComponent<RectTransform>();
        binds.push_back({o, rt, &*r});
      }
    }
    float v[3];
    if (auto p = n.find("position"); p != n.end()) {
      // Held back until the rects are bound; rotation and scale do not wait.
      if (readFloats(*p, v, 3, 3)) pendingPositions.push_back({o, Vec3(v[0], v[1], v[2])});
      else error(o, "position", "expects [x, y, z]");
    }
    if (auto p = n.find("rotation"); p != n.end()) {
      if (readFloats(*p, v, 3, 3)) o->setLocalEulerAngles(Vec3(v[0], v[1], v[2]));
      else error(o, "rotation", "expects [x, y, z] in degrees");
    }
    if (auto p = n.find("scale"); p != n.end()) {
      if (readFloats(*p, v, 3, 3)) o->setLocalScale(Vec3(v[0], v[1], v[2]));
      else error(o, "scale", "expects [x, y, z]");
    }
    if (auto c = n.find("components"); c != n.end()) {
      if (!c->is_array()) error(o, "components", "expects a list");
      else
        for (const json& cj : *c) component(cj, o);
    }
    if (auto ch = n.find("children"); ch != n.end()) {
      if (!ch->is_array()) error(o, "children", "expects a list");
      else
        for (const json& cj : *ch) node(holder, cj, o, false);
    }
    // Inactive last, so the subtree is built whole first.
    if (auto a = n.find("active"); a != n.end()) {
      if (a->is_boolean()) o->setActiveAuthored(a->get<bool>());
      else error(o, "active", "expects true or false");
    }
  }

  void component(const json& cj, Object* o) {
    if (!cj.is_object()) return error(o, "components", "a component must be a JSON object");
    auto t = cj.find("type");
    if (t == cj.end()) return error(o, "components", "a component needs a \"type\"");
    if (!t->is_string()) return error(o, "components", "\"type\" expects a text");
    const std::string type = t->get<std::string>();
    // An object that already has a rect keeps it: the entry fills the existing one instead of
    // adding a second.
    if (type == "RectTransform" && o->rect()) return binds.push_back({o, o->rect(), &cj});
    Component* comp = o->addComponentByName(type);
    if (!comp) return error(o, "components", "unknown component type \"" + type + "\"");
    if (auto e = cj.find("enabled"); e != cj.end()) {
      if (e->is_boolean()) comp->setEnabled(e->get<bool>());
      else error(o, type + ".enabled", "expects true or false");
    }
    binds.push_back({o, comp, &cj});
  }

  Object* buildPrefab(const std::shared_ptr<const Prefab>& p, Object* parent) {
    if (p->model) return p->model->build(world, parent);
    // Shares ownership of the prefab, so the recorded nodes stay valid after the prefab leaves the
    // cache.
    auto holder = std::shared_ptr<const json>(p, &p->node);
    Builder inner(world, Resources::root() + "/" + p->path + ".prefab");
    inner.depth = depth;
    inner.including = including;
    inner.including.push_back(p->path);
    Object* o = inner.node(holder, *holder, parent, true);
    if (!o) o = world.create(p->path, parent);  // the reason is among the errors
    // Binds here, so names used in the prefab are looked up in its own tree first and in the world
    // last; the outer builder's roots are not consulted.
    inner.bindAll();
    // An error in a nested prefab thus discards the outermost batch as well.
    errors.insert(errors.end(), inner.errors.begin(), inner.errors.end());
    missing.insert(missing.end(), inner.missing.begin(), inner.missing.end());
    return o;
  }

  void bindAll() {
    // Rects first: positions of UI objects depend on their parents' sizes.
    for (auto& b : binds)
      if (dynamic_cast<RectTransform*>(b.component)) bind(b);
    for (auto& [o, p] : pendingPositions) o->setLocalPosition(p);
    for (auto& b : binds)
      if (!dynamic_cast<RectTransform*>(b.component)) bind(b);
    binds.clear();
    pendingPositions.clear();
  }

  void bind(PendingBind& b) {
    const bool controller = dynamic_cast<Behaviour*>(b.component) != nullptr;
    JsonFields f(*this, *b.node, *b.object, b.component->typeName(), controller);
    b.component->declare(f);
    f.finish();
  }
};

// Needs Builder complete.
void JsonFields::bad(const char* field, const std::string& what) { b_.error(&o_, type_ + "." + field, what); }

void JsonFields::resource(const char* n, const std::function<bool(const std::string&)>& load) {
  const json* x = get(n);
  if (!x) return;
  if (x->is_null()) return;
  if (!x->is_string()) return bad(n, "expects a resource path");
  // A wrong JSON type is an error and discards the build; a path that does not load is only noted.
  if (!load(x->get<std::string>())) b_.noteMissing(&o_, type_ + "." + n, x->get<std::string>());
}

void JsonFields::reference(const char* n, const std::function<bool(Object*)>& accept, bool many) {
  const json* x = get(n);
  if (!x) return;
  auto one = [&](const json& v) {
    // An explicit null is passed to accept as no object, while an absent field never calls it.
    if (v.is_null()) return void(accept(nullptr));
    if (!v.is_string()) return bad(n, "expects an object name or path");
    Object* target = b_.find(v.get<std::string>());
    if (!target) return bad(n, "no object \"" + v.get<std::string>() + "\"");
    // A controller that copies or moves an object above its own would do so without end.
    if (controller_)
      for (Object* up = o_.parent(); up; up = up->parent())
        if (up == target) return bad(n, "names \"" + v.get<std::string>() + "\", an object above its own");
    if (!accept(target)) bad(n, "object \"" + v.get<std::string>() + "\" lacks the needed component");
  };
  if (many) {
    if (!x->is_array()) return bad(n, "expects a list");
    for (const json& v : *x) one(v);
  } else {
    one(*x);
  }
}

}  // namespace

namespace {
// Builds in one batch; a build with errors is taken out again before anything wakes.
template <class Build>
BuildResult inBatch(World& w, Builder& b, Build&& build, const BeforeWake& beforeWake) {
  w.beginBatch();
  build();
  b.bindAll();
  if (!b.errors.empty()) {
    w.discardBatch(b.roots);
    return {{}, b.errors, b.missing};
  }
  if (beforeWake) beforeWake(b.roots);
  w.endBatch(b.roots);
  return {b.roots, b.errors, b.missing};
}
}  // namespace

BuildResult buildNodes(World& w, std::shared_ptr<const json> holder, Object* parent, const std::string& file,
                       const BeforeWake& beforeWake) {
  Builder b(w, file);
  return inBatch(
      w, b,
      [&] {
        // An array gives one root per element; an element that fails does not stop the rest, so
        // one run reports the errors of all of them.
        if (holder->is_array())
          for (const json& n : *holder) b.node(holder, n, parent, true);
        else b.node(holder, *holder, parent, true);
      },
      beforeWake);
}

namespace {
Object* instantiateIn(World& w, const std::shared_ptr<Prefab>& prefab, Object* parent) {
  Builder b(w, Resources::root() + "/" + prefab->path);
  // Neither a model nor the inner builder adds to b.roots, so the object is added here; otherwise
  // endBatch would get an empty list and the caller null.
  auto result = inBatch(w, b, [&] { b.roots.push_back(b.buildPrefab(prefab, parent)); }, {});
  for (auto& e : result.errors) log(e);
  for (auto& e : result.missing) log(e);
  return result.roots.empty() ? nullptr : result.roots.front();
}
}  // namespace

Object* instantiate(World& w, const std::shared_ptr<Prefab>& prefab, Object* parent) {
  if (!prefab) return nullptr;
  Object* o = instantiateIn(w, prefab, parent);
  if (o) trace::emit("instantiate", {{"resource", prefab->path}, {"object", o->path()}});
  return o;
}

Object* instantiate(const std::string& resourcePath, Object* parent) {
  return instantiate(Prefab::load(resourcePath), parent);
}

// Builds the copy anew from the recorded JSON, so changes made to the original at run time are not
// in it. The copy's nodes are recorded in turn, so a copy can itself be copied.
Object* instantiate(Object& original, Object* parent) {
  auto authored = std::static_pointer_cast<const json>(original.world().authored(original));
  if (!authored) {
    log("cannot copy " + original.path() + ": it was not built from a scene file");
    return nullptr;
  }
  auto result = buildNodes(original.world(), authored, parent, "copy of " + original.path());
  for (auto& e : result.errors) log(e);
  for (auto& e : result.missing) log(e);
  return result.roots.empty() ? nullptr : result.roots.front();
}

}  // namespace eng
