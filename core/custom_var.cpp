/*
 * Maps screens to scene names, creates and removes the transition overlay, and keeps permission
 * states as integers in the user data store. The uncovering overlay is named when it is created
 * and removed by looking up that same name, so the two must agree.
 */
#include "core/custom_var.h"

#include "core/kirna_user_data.h"
#include "engine/animation.h"
#include "engine/engine.h"
#include "engine/scene_file.h"
#include "engine/services/permissions.h"

const char* CustomVar::sceneName(SCENE s) {
  switch (s) {
    case SPLASH: return SCENE_SPLASH;
    case LOADING: return SCENE_MENU;
    case MENU: return SCENE_MENU;
    case GAME_3D: return SCENE_3D;
    case GAME_4D: return SCENE_4D;
    case SETTING: return SCENE_SETTING;
    case INFO: return SCENE_INFO;
    case PERSETUJUAN: return SCENE_PERSETUJUAN;
  }
  // Reached only by a value outside the enumerators, such as a cast integer.
  return SCENE_MENU;
}

float CustomVar::addTransitionIn(eng::Object& controllerObject) {
  // The instance plays its controller's default (covering) state by itself.
  eng::instantiate(controllerObject.world(), eng::Prefab::load(TRANSITION_RESOURCE), controllerObject.parent());
  return 1.25f;
}

float CustomVar::addTransitionOut(eng::Object& controllerObject) {
  if (eng::Object* o = eng::instantiate(controllerObject.world(), eng::Prefab::load(TRANSITION_RESOURCE),
                                        controllerObject.parent())) {
    o->setName("Transition");
    // Without an animator or controller the instance still exists under its name, so it can still
    // be removed.
    if (auto* a = o->getComponent<eng::Animator>(); a && a->controller()) a->play("TransitionOut");
  }
  return 1.0f;
}

void CustomVar::removeTransitionOut(eng::World& world) {
  // Does nothing when no such object is found, so no transition needs to be in place.
  if (eng::Object* o = world.find("Transition", true)) world.destroy(o);
}

std::int32_t CustomVar::getDBPermission(const std::string& name) {
  // A name never saved and a store that can't be opened both read as unset.
  return KirnaUserData::LoadIntData("_perm_" + name, DB_PERMISSION_UNSET);
}

void CustomVar::setDBPermission(const std::string& name, std::int32_t state) {
  KirnaUserData::SaveIntData("_perm_" + name, state);
}

std::int32_t CustomVar::dbPermissionOf(eng::PermissionState answer) {
  switch (answer) {
    case eng::PermissionState::Denied: return DB_PERMISSION_DENIED;
    case eng::PermissionState::Granted: return DB_PERMISSION_GRANTED;
    case eng::PermissionState::ShouldAsk: return DB_PERMISSION_SHOULD_ASK;
    // Leaves the switch so that Unknown shares the final return with any value not listed.
    case eng::PermissionState::Unknown: break;
  }
  return DB_PERMISSION_UNSET;
}
