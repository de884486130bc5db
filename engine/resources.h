// Resources by path without extension under one resource root ("sfx/touch",
// "gfx/Scene3D/Ayam"). A missing resource is null; a resource that exists but does not
// decode is null too and is logged once, naming the file.
#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace eng {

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
    auto& c = cache<T>();
    if (auto it = c.find(path); it != c.end()) return it->second;
    auto r = make();
    c.emplace(path, r);
    return r;
  }

 private:
  template <class T>
  static std::map<std::string, std::shared_ptr<T>, std::less<>>& cache() {
    static std::map<std::string, std::shared_ptr<T>, std::less<>> c;
    static const bool registered [[maybe_unused]] = (registerClear([] { c.clear(); }), true);
    return c;
  }
  static void registerClear(void (*f)());
};

struct TextAsset {
  std::string text;
  static std::shared_ptr<TextAsset> load(const std::string& path);
};

}  // namespace eng
