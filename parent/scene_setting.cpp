/*
 * Fills in the version label, wires the two buttons and, once the panel has closed, loads either
 * the gate or the menu according to indexClose.
 */
#include "parent/scene_setting.h"

#include "core/custom_var.h"
#include "engine/engine.h"
#include "engine/fields.h"

void SceneSetting::declare(eng::Fields& f) {
  ParentPanel::declare(f);
  f("ButtonInfo", ButtonInfo);
  f("LblVersion", LblVersion);
}

void SceneSetting::start() {
  if (LblVersion) LblVersion->setText("v" + eng::Application::info().version);
  if (ButtonInfo) ButtonInfo->onClick([this] { ButtonInfoCb(); });
  if (ButtonClose) ButtonClose->onClick([this] { ButtonCloseCb(); });
  playOpening();
}

void SceneSetting::ButtonInfoCb() { close(CLOSE_INFO); }

void SceneSetting::afterClosing() {
  if (indexClose == CLOSE_INFO) {
    // Set before the load, as the gate reads prevScene to find its way back here after a cancel.
    CustomVar::prevScene = CustomVar::SETTING;
    CustomVar::nextScene = CustomVar::INFO;
    eng::SceneManager::loadScene(CustomVar::SCENE_PERSETUJUAN);
    return;
  }
  eng::SceneManager::loadScene(CustomVar::SCENE_MENU);
}

ENG_REGISTER(SceneSetting);
