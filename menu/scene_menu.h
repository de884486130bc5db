// The main menu "SceneMenu": the hub with the title, the two mode bubbles, the tappable 3D
// characters, the store icon, the exit dialog, the permission check before the
// augmented-reality screens and the augmented-reality notice.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/animation.h"
#include "engine/audio.h"
#include "engine/camera.h"
#include "engine/component_registry.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/routine.h"
#include "engine/ui.h"

class SceneMenu : public eng::Behaviour {
 public:
  ENG_TYPE(SceneMenu)
  enum MENU_STATE : int { MENU = 0, EXIT = 1, EXIT_ADS = 2 };

  eng::Ref<eng::Object> TitleContainer;
  eng::Ref<eng::Image> Gelembung3D;
  eng::Ref<eng::Image> Gelembung4D;
  eng::Ref<eng::Image> IconToko;
  eng::Ref<eng::Button> PanelMoreGames;
  eng::Ref<eng::Button> PanelTokoSorvik;
  eng::Ref<eng::Button> ButtonSetting;
  eng::Ref<eng::Button> ButtonTest4D;
  eng::Ref<eng::AudioSource> audioSource;
  eng::Ref<eng::Camera> MenuObjectCamera;
  std::vector<eng::Ref<eng::Object>> MenuObjects;
  eng::Ref<eng::Object> objTouch;
  eng::Ref<eng::Canvas> CanvasExit;
  eng::Ref<eng::Button> ButtonCloseExit;
  eng::Ref<eng::Button> ButtonReview;
  eng::Ref<eng::Button> ButtonExit;
  eng::Ref<eng::Animator> BGExitAnimator;
  eng::Ref<eng::Animator> PanelExitAnimator;

  // One for the whole process: the notice is shown at most once per run.
  static inline bool infoARShown = false;

  void declare(eng::Fields& f) override;
  void awake() override;
  void start() override;
  void update() override;

  // Life cycle.
  void playOpening();
  void afterOpening();
  void playClosing();
  eng::Routine playToAfterClosing(float dt);
  void afterClosing();
  void sTouch();

  // Menu content.
  void vTitleGame();
  eng::Routine bTouchTitleDelay(float dt);
  void onTitleReleased();
  eng::Routine changeIconToko(float dt);
  void Gelembung3DCb();
  void Gelembung4DCb();
  void ButtonTest4DCb();
  void PanelMoreGamesCb();
  void PanelTokoSorvikCb();
  void ButtonSettingCb();
  bool touchBegan(eng::Vec2 pos);
  bool touchEnded(eng::Vec2 pos);
  eng::Routine resetAnimation(eng::Ref<eng::Object> obj, float dt);

  // Exit dialog, permission check and notice.
  void togglePanelDialogExit();
  void ButtonCloseExitCb();
  void ButtonReviewCb();
  void ButtonExitCb();
  eng::Routine unfreezeDelay(float dt);
  eng::Routine disableBGExit();
  // Calls `answered` with true when both permissions are granted, asking the user for the
  // missing ones first; the answer may come on a later frame, while the question is up.
  void CheckPermission(std::function<void(bool)> answered);
  void showInfoAR();

  // The notice's message for a product name and the stored notice number.
  static std::string infoARMessage(const std::string& productName, int n);

  // Read-only views for tests and tools.
  bool isFrozen() const { return freeze; }
  bool titleTappable() const { return bTouchTitle; }
  int iconTokoIndex() const { return idxIconToko; }
  int closeReason() const { return indexClose; }
  MENU_STATE state() const { return menuState; }

 private:
  void leaveForArea(int reasonIfGrantedBefore);
  bool storageGranted() const;
  bool checkingPermission_ = false;  // a question is up: the areas' buttons wait for it
  eng::Object* hitCharacter(eng::Vec2 pos) const;
  void reportMissingOnce(const std::string& what, const std::string& path);

  bool freeze = false;
  bool bTouchTitle = false;
  int indexClose = 0;
  int idxIconToko = 1;
  MENU_STATE menuState = MENU;
  std::set<std::string> reported_;
};
