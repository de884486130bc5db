// The settings panel "SceneSetting": the version, the way through the parental gate to the
// information page, and back to the menu.
#pragma once

#include "engine/component_registry.h"
#include "parent/parent_panel.h"

class SceneSetting : public ParentPanel {
 public:
  ENG_TYPE(SceneSetting)
  enum CLOSE : int { CLOSE_MENU = 0, CLOSE_INFO = 1 };

  eng::Ref<eng::Button> ButtonInfo;
  eng::Ref<eng::Text> LblVersion;

  void declare(eng::Fields& f) override;
  void start() override;
  void ButtonInfoCb();
  void afterClosing() override;
};
