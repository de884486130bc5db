// Resources by path without extension under one resource root ("sfx/touch",
// "gfx/Scene3D/Ayam"). A missing resource is null; a resource that exists but does not
// decode is null too and is logged once, naming the file.
#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

namespace eng {

// One engine's resources: its root, the loaded resources by type and path (failures as
// null too), and the broken files it has logged.
class ResourceStore {
 public:
  std::string root = "resources";
  std::set<std::string> reported;

  template <class T>
  std::map<std::string, std::shared_ptr<T>, std::less<>>& cache() {
    auto& slot = caches_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<std::map<std::string, std::shared_ptr<T>, std::less<>>>();
    return *static_cast<std::map<std::string, std::shared_ptr<T>, std::less<>>*>(slot.get());
  }
  void clear() {
    caches_.clear();
    reported.clear();
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> caches_;
};

// Loads from the resources of the engine that runs.
class Resources {
 public:
  static void setRoot(std::string root);
  static const std::string& root();
  // "<root>/<path><ext>" for the first extension whose file exists.
  static std::optional<std::string> locate(std::string_view path, std::initializer_list<const char*> exts);
  template <class T>
  static std::shared_ptr<T> load(const std::string& path) {
    return T::load(path);
  }
  static void reportBroken(const std::string& file, const std::string& why);
  static void clearCache();

  // One cache per resource type; failures are cached as null too.
  template <class T, class F>
  static std::shared_ptr<T> cached(const std::string& path, F&& make) {
    auto& c = store().cache<T>();
    if (auto it = c.find(path); it != c.end()) return it->second;
    auto r = make();
    c.emplace(path, r);
    return r;
  }

 private:
  static ResourceStore& store();  // the running engine's (engine.cpp)
};

struct TextAsset {
  std::string text;
  static std::shared_ptr<TextAsset> load(const std::string& path);
};

}  // namespace eng
