/*
 * Runs a card screen from opening to exit around the `freeze` flag, which blocks the back button
 * and pinching until openingDone and again once closing begins. The derived scene supplies the
 * targets, the opening and the placed models, and has to call openingDone to let input through.
 * Both ways back lead through playClosing and a timed routine to the menu.
 */
#include "ar/card_scene.h"

#include <cmath>

#include "ar/ar_touch.h"
#include "core/custom_var.h"
#include "core/screen_util.h"
#include "engine/engine.h"
#include "engine/fields.h"
#include "engine/log.h"
#include "engine/scene_file.h"
#include "engine/screen.h"
#include "engine/services/camera_device.h"
#include "engine/services/gallery.h"

void CardScene::declare(eng::Fields& f) {
  f("audioSrc", audioSrc);
  f("ButtonBack", ButtonBack);
  f("PanelRequestPermission", PanelRequestPermission);
  f("ButtonOKRequestPermission", ButtonOKRequestPermission);
  f("PanelInfoScan", PanelInfoScan);
  f("MainCamera", MainCamera);
  f("PanelMessage", PanelMessage);
  f("TextMessage", TextMessage);
  f("maxTrackedImage", maxTrackedImage);
  f("rotSpeed", rotSpeed);
  f("zoomSpeed", zoomSpeed);
  f("MAX_ZOOM", MAX_ZOOM);
  f("MIN_ZOOM", MIN_ZOOM);
}

void CardScene::awake() {
  freeze = true;
  if (ButtonBack) ButtonBack->onClick([this] { ButtonBackCb(); });
  if (ButtonOKRequestPermission) ButtonOKRequestPermission->onClick([this] { ButtonOKRequestPermissionCb(); });
  // Fetched before start(), where setUpTargets may need it.
  tracker = engine().services().tracker;
}

void CardScene::start() {
  eng::Screen::setSleepTimeout(eng::Screen::NeverSleep);
  setUpTargets();
  playOpening();
}

void CardScene::openingDone() {
  CustomVar::removeTransitionOut(object().world());
  freeze = false;
}

// ---- Closing --------------------------------------------------------------------------

void CardScene::backKey() {
  // An open permission notice takes the key and closes even while `freeze` is set; the way out is
  // refused then.
  if (PanelRequestPermission && PanelRequestPermission->activeSelf()) PanelRequestPermission->setActive(false);
  else ButtonBackCb();
}

void CardScene::ButtonBackCb() {
  if (freeze) return;
  core::sTouch(audioSrc.get());
  indexClose = 0;
  playClosing();
}

void CardScene::playClosing() {
  // Keeps a second press during the wait from starting another closing routine.
  freeze = true;
  startRoutine(playToAfterClosing(0.25f));
}

eng::Routine CardScene::playToAfterClosing(float dt) {
  co_await eng::waitSeconds(dt);
  afterClosing();
}

// Back (indexClose 0) is the one way out: the menu.
void CardScene::afterClosing() { eng::SceneManager::loadScene(CustomVar::SCENE_MENU); }

// ---- Gallery permission -----------------------------------------------------------------

void CardScene::RequestPermission() {
  if (PanelRequestPermission) PanelRequestPermission->setActive(true);
}

bool CardScene::galleryGranted() const {
  eng::Gallery* gallery = engine().services().gallery;
  return gallery && gallery->permission() == eng::PermissionState::Granted;
}

// ---- Turning and pinching -------------------------------------------------------------

void CardScene::touchMoved(eng::Vec2 dp) {
  // Moves of 10 or less sideways are ignored, so a slightly unsteady finger does not turn the
  // model or set isRotated.
  if (!touchObj || !(std::fabs(dp.x) > 10)) return;
  isRotated = true;
  eng::log("TOUCH MOVE!");
  touchObj->rotate(eng::Vec3(0, -(dp.x * rotSpeed * 0.017453292f), 0));
}

void CardScene::onInputTwoTouch() {
  if (freeze) return;
  ar_touch::pinch(engine().input(), placedModels(), zoomSpeed, MIN_ZOOM, MAX_ZOOM);
}

// ---- Notices ------------------------------------------------------------------------

eng::Routine CardScene::showMessage(std::string text, float seconds) {
  // Marks this message as the latest. If message 1 is due to hide after 3 s and message 2 comes at
  // 1 s, message 1 wakes with serial 1 against 2 and leaves the panel to message 2.
  const int serial = ++messageSerial_;
  if (TextMessage) TextMessage->setText(text);
  if (PanelMessage) PanelMessage->setActive(true);
  // Zero or less leaves the panel up until a later timed message hides it.
  if (seconds <= 0) co_return;
  co_await eng::waitSeconds(seconds);
  if (serial == messageSerial_ && PanelMessage) PanelMessage->setActive(false);
}

void CardScene::showCameraTrouble(const char* text) {
  // The camera said why in the log; the user is told to look at it (the scan hint stays).
  const eng::CameraDevice* cam = engine().services().camera;
  // Does nothing while the camera has no error, so it can be called repeatedly and still show one
  // notice.
  if (cameraTroubleShown_ || !cam || cam->error().empty()) return;
  cameraTroubleShown_ = true;
  startRoutine(showMessage(text, 0));
}
