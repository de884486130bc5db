// Component types by name, so scene files can say which component an object carries.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/object.h"

namespace eng {

class ComponentRegistry {
 public:
  using Factory = std::function<std::unique_ptr<Component>()>;
  static bool add(std::string name, Factory f);
  static std::unique_ptr<Component> create(std::string_view name);
  static bool known(std::string_view name);
};

}  // namespace eng

// Inside a component class: its type name as scene files spell it.
#define ENG_TYPE(Type) \
  const char* typeName() const override { return #Type; }

// At namespace scope in the component's .cpp: makes the type creatable from scene files.
#define ENG_REGISTER(Type)                                   \
  static const bool eng_registered_##Type [[maybe_unused]] = \
      ::eng::ComponentRegistry::add(#Type, [] { return std::make_unique<Type>(); })
