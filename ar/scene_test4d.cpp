#include "ar/scene_test4d.h"

#include <algorithm>
#include <cmath>

#include "ar/ar_touch.h"
#include "ar/kirna_downloader.h"
#include "ar/scene4d.h"
#include "ar/simple_image_target_behaviour.h"
#include "core/screen_util.h"
#include "engine/animation.h"
#include "engine/engine.h"
#include "engine/fields.h"
#include "engine/log.h"
#include "engine/physics.h"
#include "engine/render.h"
#include "engine/scene_file.h"
#include "engine/screen.h"
#include "engine/services/camera_device.h"
#include "engine/services/gallery.h"

namespace {
constexpr const char* STATE_IDLE = "Idle";
constexpr const char* STATE_KLIK = "Klik";
constexpr const char* TEXT_NO_CAMERA = "Kamera tidak tersedia. Periksa kamera, lalu buka lagi Coba AR.";

eng::Services& services() { return eng::Engine::current()->services(); }

const CustomVar::ObjectFBX& mascot() {
  static const CustomVar::ObjectFBX record("Sorvik", "", "fbx/Sorvik/Char_Sorvik", "animations/SceneMenu/Sorvik",
                                           "sfx/sorvik_menu");
  return record;
}

bool inIdle(const eng::Object& model) {
  const auto* a = model.getComponent<eng::Animator>();
  return a && a->isInState(STATE_IDLE);
}

void setActive(eng::Object* o, bool active) {
  if (o) o->setActive(active);
}

bool shown(const eng::Object* o) { return o && o->activeSelf(); }
}  // namespace

void SceneTest4D::declare(eng::Fields& f) {
  f("audioSrc", audioSrc);
  f("ButtonBack", ButtonBack);
  f("ButtonUnduh", ButtonUnduh);
  f("PanelInfoScan", PanelInfoScan);
  f("MainCamera", MainCamera);
  f("BGDownload", BGDownload);
  f("BGDownloadFinished", BGDownloadFinished);
  f("TextInfoFinished", TextInfoFinished);
  f("ButtonOkFinished", ButtonOkFinished);
  f("PanelRequestPermission", PanelRequestPermission);
  f("ButtonOKRequestPermission", ButtonOKRequestPermission);
  f("PanelMessage", PanelMessage);
  f("TextMessage", TextMessage);
  f("maxTrackedImage", maxTrackedImage);
  f("rotSpeed", rotSpeed);
  f("zoomSpeed", zoomSpeed);
  f("MAX_ZOOM", MAX_ZOOM);
  f("MIN_ZOOM", MIN_ZOOM);
}

void SceneTest4D::awake() {
  freeze = true;
  if (ButtonBack) ButtonBack->onClick([this] { ButtonBackCb(); });
  if (ButtonUnduh) ButtonUnduh->onClick([this] { ButtonUnduhCb(); });
  if (ButtonOkFinished) ButtonOkFinished->onClick([this] { ButtonOkFinishedCb(); });
  if (ButtonOKRequestPermission) ButtonOKRequestPermission->onClick([this] { ButtonOKRequestPermissionCb(); });
  statePanelInfo = 1;
  tracker = services().tracker;
}

void SceneTest4D::start() {
  eng::Screen::setSleepTimeout(eng::Screen::NeverSleep);
  setUpTargets();
  playOpening();
}

// All within the first frame: one target, unlike the animal cards' one per frame.
void SceneTest4D::setUpTargets() {
  _arObjects.clear();
  if (!tracker) {
    eng::log("SceneTest4D: no image tracker; the test picture cannot be seen");
    return;
  }
  tracker->setMaxTracked(maxTrackedImage);
  eng::Engine& engine = *eng::Engine::current();
  const std::string dir = "data/data/" + engine.app().identifier + "/files/";
  // The tracker says why in the log when the list gives no targets.
  const eng::TargetList list = tracker->readTargetList(engine.devicePath(dir + "targets_test4d.json"));
  const eng::Shader* shader = eng::Shader::find(ar_touch::CUTOUT_SHADER);
  if (!shader) eng::log("SHADER NO");
  for (const eng::TargetListEntry& target : list.targets) {
    eng::Object* targetObject = object().world().create(target.name);
    auto* behaviour = targetObject->addComponent<SimpleImageTargetBehaviour>();
    behaviour->configure({target.name, "/" + dir + target.meta, eng::ImageTargetBehaviour::PathKind::Absolute, 1,
                          tracker, eng::ImageTargetBehaviour::TargetKind::LocalImage});
    if (eng::Object* model = placeMascot(*targetObject, mascot(), shader)) behaviour->obj = model;
  }
}

eng::Object* SceneTest4D::placeMascot(eng::Object& target, const CustomVar::ObjectFBX& record,
                                      const eng::Shader* shader) {
  eng::Object* model = eng::instantiate(record.fbx, &target);
  if (!model) {
    eng::log("SceneTest4D: model \"" + eng::outsideText(record.fbx) + "\" cannot be loaded");
    return nullptr;
  }
  model->rotate(Scene4D::MODEL_TURN);
  model->setLocalScale(Scene4D::MODEL_SCALE);
  model->setName(record.uid);
  // The companion chick is a plain mesh beside the skinned body: under the lit shader it
  // would be lit from the card's back, so it takes the cutout shader as the body does.
  std::vector<eng::MeshRenderer*> renderers;
  model->getComponentsInChildren(renderers, true);
  if (shader)
    for (auto* r : renderers) r->material().shader = shader;
  // Of the accessory sets only the default one shows.
  for (std::size_t i = 0; i < model->childCount(); ++i) {
    eng::Object* child = model->child(i);
    if (child->name().find("Set") != std::string::npos && child->name().find("SetDefault") == std::string::npos)
      child->setActive(false);
  }
  _arObjects.push_back({model, model->name(), record.sfx});
  if (auto* anim = model->getComponent<eng::Animator>())
    if (auto controller = eng::AnimatorController::load(record.controller)) anim->setController(controller);
  ar_touch::addTouchCapsule(*model);
  return model;
}

// ---- Opening and closing ------------------------------------------------------------

void SceneTest4D::playOpening() {
  const float wait = CustomVar::addTransitionOut(object());
  startRoutine(afterOpening(wait));
}

eng::Routine SceneTest4D::afterOpening(float dt) {
  co_await eng::waitSeconds(dt);
  CustomVar::removeTransitionOut();
  freeze = false;
}

void SceneTest4D::ButtonBackCb() {
  if (freeze) return;
  core::sTouch(audioSrc.get());
  indexClose = 0;
  playClosing();
}

void SceneTest4D::playClosing() {
  freeze = true;
  startRoutine(playToAfterClosing(0.25f));
}

eng::Routine SceneTest4D::playToAfterClosing(float dt) {
  co_await eng::waitSeconds(dt);
  afterClosing();
}

void SceneTest4D::afterClosing() { eng::SceneManager::loadScene(CustomVar::SCENE_MENU); }

// ---- Per frame ----------------------------------------------------------------------

void SceneTest4D::update() {
  showCameraTrouble();
  if (freeze) return;
  if (downloading) {
    reportDownload();
    return;
  }
  if (statePanelInfo == 0 && shown(PanelInfoScan.get())) PanelInfoScan->setActive(false);
  const eng::Input& in = eng::Engine::current()->input();
  if (in.getKeyDown(eng::Key::Escape)) {
    if (shown(BGDownloadFinished.get())) ButtonOkFinishedCb();
    else if (shown(PanelRequestPermission.get())) PanelRequestPermission->setActive(false);
    else if (!shown(BGDownload.get())) ButtonBackCb();
    return;
  }
  // The mouse is a pointer like a finger.
  const int n = in.pointerCount();
  if (n == 2) {
    onInputTwoTouch();
  } else if (n >= 3) {
    eng::log("Currently does not support Input with " + std::to_string(n) + " touches");
  } else if (n == 1) {
    const eng::Touch& t = in.getPointer(0);
    switch (t.phase) {
      case eng::TouchPhase::Began: touchBegan(t.position); break;
      case eng::TouchPhase::Moved: touchMoved(t.deltaPosition); break;
      case eng::TouchPhase::Ended: touchEnded(t.position); break;
      default: break;
    }
  }
}

// Shows the result once the downloader has finished.
void SceneTest4D::reportDownload() {
  KirnaDownloader* d = downloader_.get();
  if (d && !d->isFinished()) return;
  downloading = false;
  const std::string error = d ? d->getErrorMessage() : "the downloader is gone";
  std::string text = TEXT_SAVED;
  if (!error.empty()) {
    eng::log(eng::outsideText(error));
    text = TEXT_FAILED;
  } else if (d->isCancelled()) {
    text = TEXT_CANCELLED;
  }
  if (TextInfoFinished) TextInfoFinished->setText(text);
  setActive(BGDownload.get(), false);
  setActive(BGDownloadFinished.get(), true);
}

void SceneTest4D::showCameraTrouble() {
  // The camera said why in the log; the user is told to look at it (the scan hint stays).
  const eng::CameraDevice* cam = services().camera;
  if (cameraTroubleShown_ || !cam || cam->error().empty()) return;
  cameraTroubleShown_ = true;
  if (TextMessage) TextMessage->setText(TEXT_NO_CAMERA);
  setActive(PanelMessage.get(), true);
}

// ---- Touches --------------------------------------------------------------------------

std::optional<std::string> SceneTest4D::hitName(eng::Vec2 pos) const {
  return ar_touch::colliderAt(object().world(), MainCamera.get(), pos);
}

void SceneTest4D::touchBegan(eng::Vec2 pos) {
  eng::log("TOUCH BEGAN!");
  const auto hit = hitName(pos);
  if (!hit) return;
  for (const ARObject& a : _arObjects) {
    if (!a.obj) continue;
    eng::log("CHECK ON " + eng::outsideText(a.obj->name()) + " / " + eng::outsideText(*hit));
    // Only a mascot at rest can be taken; one still reacting to a tap is passed over.
    if (!inIdle(*a.obj) || a.obj->name() != *hit) continue;
    eng::log("TOUCH BEGIN ON " + eng::outsideText(a.obj->name()) + " / " + eng::outsideText(*hit));
    touchObj = a.obj;
    isRotated = false;
    return;
  }
}

void SceneTest4D::touchMoved(eng::Vec2 dp) {
  if (!touchObj || !(std::fabs(dp.x) > 10)) return;
  isRotated = true;
  eng::log("TOUCH MOVE!");
  touchObj->rotate(eng::Vec3(0, -(dp.x * rotSpeed * 0.017453292f), 0));
}

void SceneTest4D::touchEnded(eng::Vec2 pos) {
  eng::log("TOUCH ENDED!");
  if (isRotated) {
    isRotated = false;  // a turn is not a tap, and the selection stays for the next drag
    return;
  }
  const std::string selected = touchObj ? touchObj->name() : "";
  if (const auto hit = hitName(pos)) {
    for (const ARObject& a : _arObjects) {
      if (!a.obj || a.obj->name() != *hit) continue;
      eng::log("TOUCH ENDED ON " + eng::outsideText(a.obj->name()) + " / " + eng::outsideText(*hit) + " / " +
               eng::outsideText(selected));
      if (!touchObj || a.obj->name() != selected || !inIdle(*a.obj)) continue;
      tap(a);
      break;
    }
  }
  touchObj = nullptr;
}

void SceneTest4D::tap(const ARObject& entry) {
  if (auto* anim = entry.obj->getComponent<eng::Animator>()) anim->play(STATE_KLIK);
  if (eng::Object* child = entry.obj->findChild("child")) {
    if (auto* anim = child->getComponent<eng::Animator>()) anim->play(STATE_KLIK);
    eng::log("CHILD EXISTS");
  } else {
    eng::log("NO CHILD");
  }
  if (auto clip = eng::AudioClip::load(entry.sfx); clip && audioSrc) audioSrc->playOneShot(clip);
}

void SceneTest4D::onInputTwoTouch() {
  if (freeze) return;
  std::vector<eng::Object*> models;
  for (const ARObject& a : _arObjects)
    if (a.obj) models.push_back(a.obj.get());
  ar_touch::pinch(models, zoomSpeed, MIN_ZOOM, MAX_ZOOM);
}

// ---- Buttons ------------------------------------------------------------------------

void SceneTest4D::ButtonUnduhCb() {
  if (freeze) return;
  core::sTouch(audioSrc.get());
  eng::Gallery* gallery = services().gallery;
  const auto state = gallery ? gallery->permission() : eng::PermissionState::Denied;
  if (state != eng::PermissionState::Granted) {
    RequestPermission();
    return;
  }
  setActive(BGDownload.get(), true);
  downloader_ = object().getComponent<KirnaDownloader>();
  if (!downloader_) return;
  downloading = true;
  downloader_->startRoutine(downloader_->DownloadFile());
}

void SceneTest4D::RequestPermission() { setActive(PanelRequestPermission.get(), true); }

void SceneTest4D::ButtonOKRequestPermissionCb() {
  setActive(PanelRequestPermission.get(), false);
  eng::Gallery* gallery = services().gallery;
  if (!gallery) return;
  // Once refused for good, only the system's settings page can grant it.
  switch (gallery->permission()) {
    case eng::PermissionState::Denied: gallery->openSettings(); break;
    case eng::PermissionState::ShouldAsk: gallery->requestPermission(); break;
    default: break;
  }
}

void SceneTest4D::ButtonOkFinishedCb() {
  if (freeze) return;
  core::sTouch(audioSrc.get());
  setActive(BGDownloadFinished.get(), false);
}

ENG_REGISTER(SceneTest4D);
