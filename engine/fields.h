// Declared fields of a component. A component lists its authored fields once in
// `declare(Fields&)`; the scene loader binds them by name from the scene file.
//
//   void declare(Fields& f) override { f("duration", duration); f("ButtonBack", ButtonBack); }
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/ref.h"

namespace eng {

class Fields {
 public:
  virtual ~Fields() = default;

  // Plain values.
  virtual void value(const char* name, bool& v) = 0;
  virtual void value(const char* name, int& v) = 0;
  virtual void value(const char* name, float& v) = 0;
  virtual void value(const char* name, std::string& v) = 0;
  virtual void value(const char* name, Vec2& v) = 0;
  virtual void value(const char* name, Vec3& v) = 0;
  virtual void value(const char* name, Color& v) = 0;
  // A reference to an object; `accept` takes the object (or null) and says whether it fits.
  virtual void reference(const char* name, const std::function<bool(Object*)>& accept, bool many) = 0;
  // A resource by path; `load` returns false when it does not load as that kind.
  virtual void resource(const char* name, const std::function<bool(const std::string&)>& load) = 0;

  template <class T>
  void operator()(const char* name, T& v) {
    if constexpr (std::is_enum_v<T>) {
      int i = static_cast<int>(v);
      value(name, i);
      v = static_cast<T>(i);
    } else {
      value(name, v);
    }
  }
  template <class T>
  void operator()(const char* name, Ref<T>& r) {
    reference(
        name, [&r](Object* o) { return assign(r, o); }, false);
  }
  template <class T>
  void operator()(const char* name, std::vector<Ref<T>>& list) {
    list.clear();
    reference(
        name,
        [&list](Object* o) {
          Ref<T> r;
          const bool ok = assign(r, o);
          if (ok) list.push_back(r);
          return ok;
        },
        true);
  }
  template <class T>
  void operator()(const char* name, std::shared_ptr<T>& res) {
    resource(name, [&res](const std::string& path) {
      res = T::load(path);
      return res != nullptr;
    });
  }

 private:
  template <class T>
  static bool assign(Ref<T>& r, Object* o) {
    if (!o) {
      r = nullptr;
      return true;
    }
    if constexpr (std::is_same_v<T, Object>) {
      r = o;
      return true;
    } else {
      T* c = o->getComponent<T>();
      r = c;
      return c != nullptr;
    }
  }
};

}  // namespace eng
