/*
 * Maps type names to factories that make components. The table is built on first use with the
 * engine's own types already in it, and add, create and known all go through that one table.
 * Registrations from other source files can therefore run during static initialisation, in
 * whatever order those files start.
 */
#include "engine/component_registry.h"

#include <map>

#include "engine/animation.h"
#include "engine/audio.h"
#include "engine/camera.h"
#include "engine/physics.h"
#include "engine/render.h"
#include "engine/ui.h"

namespace eng {
namespace {

using Table = std::map<std::string, ComponentRegistry::Factory, std::less<>>;

template <class T>
void builtin(Table& t, const char* name) {
  t.emplace(name, [] { return std::make_unique<T>(); });
}

Table& table() {
  static Table t = [] {
    Table b;
    builtin<RectTransform>(b, "RectTransform");
    builtin<Canvas>(b, "Canvas");
    builtin<Image>(b, "Image");
    builtin<Text>(b, "Text");
    builtin<Button>(b, "Button");
    builtin<PointerHandlers>(b, "PointerHandlers");
    builtin<Toggle>(b, "Toggle");
    builtin<ScrollRect>(b, "ScrollRect");
    builtin<GridLayout>(b, "GridLayout");
    builtin<Camera>(b, "Camera");
    builtin<CapsuleCollider>(b, "CapsuleCollider");
    builtin<AudioSource>(b, "AudioSource");
    builtin<ClipPlayer>(b, "ClipPlayer");
    builtin<Animator>(b, "Animator");
    builtin<MeshRenderer>(b, "MeshRenderer");
    return b;
  }();
  return t;
}

}  // namespace

bool ComponentRegistry::add(std::string name, Factory f) {
  // A name already present gets the new factory, built-in types included.
  table()[std::move(name)] = std::move(f);
  // The result carries no news; it lets ENG_REGISTER run this call as a static's initialiser.
  return true;
}

std::unique_ptr<Component> ComponentRegistry::create(std::string_view name) {
  auto it = table().find(name);
  // An unknown name yields null, which callers must check.
  return it == table().end() ? nullptr : it->second();
}

bool ComponentRegistry::known(std::string_view name) { return table().find(name) != table().end(); }

}  // namespace eng
