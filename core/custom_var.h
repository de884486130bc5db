// Process-wide application state (with the permission names and constants) and the
// content record `ObjectFBX`.
#pragma once

#include <cstdint>
#include <string>

namespace eng {
class Object;
class World;
enum class PermissionState;
}  // namespace eng

class CustomVar {
 public:
  enum SCENE : std::int32_t { SPLASH, LOADING, MENU, GAME_3D, GAME_4D, SETTING, INFO, PERSETUJUAN };
  enum OBJEK : std::int32_t { HURUF, HEWAN };

  static inline SCENE nextScene = SPLASH;
  static inline SCENE prevScene = SPLASH;
  static inline OBJEK selectedObjek4D = HEWAN;

  // Permission-state constants and permission names, and the last known state of each
  // permission in the user data store ("_perm_" + name).
  static constexpr std::int32_t DB_PERMISSION_UNSET = 0;
  static constexpr std::int32_t DB_PERMISSION_DENIED = 1;
  static constexpr std::int32_t DB_PERMISSION_GRANTED = 2;
  static constexpr std::int32_t DB_PERMISSION_SHOULD_ASK = 3;
  static inline const std::string PERMISSION_CAMERA = "android.permission.CAMERA";
  static inline const std::string PERMISSION_WRITE_EXTERNAL_STORAGE = "android.permission.WRITE_EXTERNAL_STORAGE";
  static std::int32_t getDBPermission(const std::string& name);
  static void setDBPermission(const std::string& name, std::int32_t state);
  // The stored state for a platform answer (Unknown gives DB_PERMISSION_UNSET).
  static std::int32_t dbPermissionOf(eng::PermissionState answer);

  // Scene names by screen (the exact names the scenes are loaded by).
  static constexpr const char* SCENE_SPLASH = "SceneSplashLandscape";
  static constexpr const char* SCENE_OPENING = "SceneOpening";
  static constexpr const char* SCENE_MENU = "SceneMenu";
  static constexpr const char* SCENE_3D = "Scene3D";
  static constexpr const char* SCENE_4D = "Scene4D";
  static constexpr const char* SCENE_TEST_4D = "SceneTest4D";
  static constexpr const char* SCENE_SETTING = "SceneSetting";
  static constexpr const char* SCENE_PERSETUJUAN = "ScenePersetujuan";
  static constexpr const char* SCENE_INFO = "SceneInfo";
  static constexpr const char* SCENE_STORE = "SceneStore";
  // The scene loaded for a SCENE identifier ("SceneMenu" for LOADING, which names no screen
  // of its own).
  static const char* sceneName(SCENE s);

  // Transition overlay over the prefab resource "gfx/Transition". The argument is the
  // object that carries the screen controller; the instance goes under its parent.
  static float addTransitionIn(eng::Object& controllerObject);   // covering; returns 1.25
  static float addTransitionOut(eng::Object& controllerObject);  // uncovering, named "Transition"; returns 1.0
  static void removeTransitionOut(eng::World& world);

  static constexpr const char* TRANSITION_RESOURCE = "gfx/Transition";

  // One content item that code builds directly; not changed after construction.
  class ObjectFBX {
   public:
    ObjectFBX(std::string uid, std::string icon, std::string fbx, std::string controller, std::string sfx)
        : uid(std::move(uid)), icon(std::move(icon)), fbx(std::move(fbx)), controller(std::move(controller)),
          sfx(std::move(sfx)) {}
    ObjectFBX(std::string uid, std::string icon, std::string fbx, std::string controller, std::string sfx,
              std::string fbx2)
        : uid(std::move(uid)), icon(std::move(icon)), fbx(std::move(fbx)), fbx2(std::move(fbx2)),
          controller(std::move(controller)), sfx(std::move(sfx)) {}
    const std::string uid;
    const std::string icon;
    const std::string fbx;
    const std::string fbx2;
    const std::string controller;
    const std::string sfx;
  };
};
