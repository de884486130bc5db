#include "ar/scene4d.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "ar/ar_touch.h"
#include "ar/simple_image_target_behaviour.h"
#include "core/custom_var.h"
#include "core/screen_util.h"
#include "engine/animation.h"
#include "engine/clock.h"
#include "engine/engine.h"
#include "engine/fields.h"
#include "engine/log.h"
#include "engine/physics.h"
#include "engine/render.h"
#include "engine/scene_file.h"
#include "engine/screen.h"
#include "engine/services/camera_device.h"
#include "engine/services/gallery.h"
#include "engine/url_loader.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* CLIP_IDLE = "01_Idle";
constexpr const char* CLIP_KLIK = "02_Klik";
constexpr const char* TEXT_NO_CAMERA = "Kamera tidak tersedia. Periksa kamera, lalu buka lagi Mode AR.";
constexpr const char* TEXT_PHOTO_FAILED = "Foto tidak dapat disimpan. Periksa ruang penyimpanan, lalu coba lagi.";

eng::Services& services() { return eng::Engine::current()->services(); }

std::string withoutSpaces(std::string s) {
  std::erase(s, ' ');
  return s;
}

void playOnce(eng::AudioSource* src, const std::shared_ptr<eng::AudioClip>& clip) {
  if (src && clip) src->playOneShot(clip);
}
}  // namespace

void Scene4D::declare(eng::Fields& f) {
  f("audioSrc", audioSrc);
  f("ButtonBack", ButtonBack);
  f("ButtonCamera", ButtonCamera);
  f("BGScreenshot", BGScreenshot);
  f("PanelScreenshot", PanelScreenshot);
  f("Screenshot", Screenshot);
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

// ---- Marker catalogue and target set-up ---------------------------------------------

void Scene4D::awake() {
  freeze = true;
  if (ButtonBack) ButtonBack->onClick([this] { ButtonBackCb(); });
  if (ButtonCamera) ButtonCamera->onClick([this] { ButtonCameraCb(); });
  if (ButtonOKRequestPermission) ButtonOKRequestPermission->onClick([this] { ButtonOKRequestPermissionCb(); });
  statePanelInfo = 1;
  tracker = services().tracker;
}

void Scene4D::start() {
  eng::Screen::setSleepTimeout(eng::Screen::NeverSleep);
  startRoutine(loadMarkers());
  playOpening();
}

eng::Routine Scene4D::loadMarkers() {
  if (!tracker) {
    eng::log("Scene4D: no image tracker; no card can be seen");
    co_return;
  }
  tracker->setMaxTracked(maxTrackedImage);
  _arObjects.clear();
  eng::Engine& engine = *eng::Engine::current();
  const std::string dir = "data/data/" + engine.app().identifier + "/files/";
  const std::string markerList = dir + "marker_hewan.json";
  nodeObject = catalogue::load();
  // The tracker says why in the log when the list gives no targets.
  const eng::TargetList list = tracker->readTargetList(engine.devicePath(markerList));
  const eng::Shader* shader = eng::Shader::find(ar_touch::CUTOUT_SHADER);
  if (!shader) eng::log("SHADER NO");
  for (std::size_t i = 0; i < list.targets.size(); ++i) {
    const eng::TargetListEntry& target = list.targets[i];
    eng::Object* targetObject = object().world().create(target.name);
    auto* behaviour = targetObject->addComponent<SimpleImageTargetBehaviour>();
    behaviour->configure({target.name, "/" + dir + target.meta, eng::ImageTargetBehaviour::PathKind::Absolute, 1,
                          tracker, eng::ImageTargetBehaviour::TargetKind::LocalImage});
    const JsonNode rec = nodeObject[i];
    const std::string modelPath = catalogue::MODEL_PREFIX + rec["fbx"].asString();
    eng::Object* model = eng::instantiate(modelPath, targetObject);
    if (!model) {
      eng::log("Scene4D: marker " + std::to_string(i) + " \"" + eng::outsideText(target.name) + "\": model \"" +
               eng::outsideText(modelPath) + "\" cannot be loaded; the set-up stops here");
      co_return;
    }
    model->rotate(MODEL_TURN);
    model->setLocalScale(MODEL_SCALE);
    model->setName(target.name);
    std::vector<eng::SkinnedMeshRenderer*> skins;
    model->getComponentsInChildren(skins, true);
    if (shader)
      for (auto* r : skins) r->material().shader = shader;
    _arObjects.push_back(
        {model, target.name, rec["sfx"].asString(), rec["suara_hewan"].asBool() ? rec["suara_hewan"].asString() : ""});
    behaviour->obj = model;
    ar_touch::addTouchCapsule(*model);
    if (auto* anim = model->getComponent<eng::ClipPlayer>()) {
      anim->wrapMode = eng::WrapMode::Loop;
      anim->play(CLIP_IDLE);
    }
    co_await eng::nextFrame();
  }
}

// ---- Scene interaction ----------------------------------------------------------------

void Scene4D::playOpening() {
  const float wait = CustomVar::addTransitionOut(object());
  startRoutine(playToAfterOpening(wait));
}

eng::Routine Scene4D::playToAfterOpening(float seconds) {
  co_await eng::waitSeconds(seconds);
  afterOpening();
}

void Scene4D::afterOpening() {
  CustomVar::removeTransitionOut();
  freeze = false;
}

void Scene4D::update() {
  showCameraTrouble();
  if (freeze) return;
  if (statePanelInfo == 0 && PanelInfoScan && PanelInfoScan->activeSelf()) PanelInfoScan->setActive(false);
  const eng::Input& in = eng::Engine::current()->input();
  if (in.getKeyDown(eng::Key::Escape)) {
    if (PanelRequestPermission && PanelRequestPermission->activeSelf()) PanelRequestPermission->setActive(false);
    else ButtonBackCb();
    return;
  }
  // The mouse is a pointer like a finger.
  const int n = in.pointerCount();
  if (n == 2) {
    onInputTwoTouch();
  } else if (n == 1) {
    const eng::Touch& t = in.getPointer(0);
    switch (t.phase) {
      case eng::TouchPhase::Began: touchBegan(t.position); break;
      case eng::TouchPhase::Moved:
        if (std::fabs(t.deltaPosition.x) > 10) touchMoved(t.deltaPosition);
        break;
      case eng::TouchPhase::Ended: touchEnded(t.position); break;
      default: break;
    }
  } else if (n >= 3) {
    eng::log("Currently does not support Input with " + std::to_string(n) + " touches");
  }
}

std::optional<std::string> Scene4D::hitName(eng::Vec2 pos) const {
  return ar_touch::colliderAt(object().world(), MainCamera.get(), pos);
}

const Scene4D::ARObject* Scene4D::entryNamed(const std::string& colliderName, const std::string& alsoName) const {
  for (const ARObject& a : _arObjects)
    if (a.obj && a.obj->name() == colliderName && a.obj->name() == alsoName) return &a;
  return nullptr;
}

bool Scene4D::touchBegan(eng::Vec2 pos) {
  eng::log("TOUCH BEGAN!");
  const auto hit = hitName(pos);
  if (!hit) return false;
  const ARObject* a = entryNamed(*hit, *hit);
  if (!a) return false;
  touchObj = a->obj;
  isRotated = false;
  return true;
}

void Scene4D::touchMoved(eng::Vec2 dp) {
  if (!touchObj || !(std::fabs(dp.x) > 10)) return;
  isRotated = true;
  eng::log("TOUCH MOVE!");
  touchObj->rotate(eng::Vec3(0, -(dp.x * rotSpeed * 0.017453292f), 0));
}

bool Scene4D::touchEnded(eng::Vec2 pos) {
  eng::log("TOUCH ENDED!");
  if (isRotated) {
    isRotated = false;
    return true;
  }
  const auto hit = hitName(pos);
  if (!hit || !touchObj) return false;
  const ARObject* a = entryNamed(*hit, touchObj->name());
  if (!a) return false;
  eng::log("TOUCH ENDED ON " + eng::outsideText(a->obj->name()) + " / " + eng::outsideText(*hit) + " / " +
           eng::outsideText(touchObj->name()));
  if (!(audioSrc && audioSrc->isPlaying())) setAnimationKlik(*a);
  return true;
}

void Scene4D::setAnimationKlik(const ARObject& arObject) {
  if (!touchObj) return;
  auto clip = eng::AudioClip::load(catalogue::SOUND_PREFIX + arObject.sfx);
  playOnce(audioSrc.get(), clip);
  startRoutine(sHewan(clip && audioSrc ? clip->length : 0, arObject));
  auto* anim = touchObj->getComponent<eng::ClipPlayer>();
  if (!anim || !anim->isPlaying(CLIP_IDLE)) return;  // a click still running keeps its clip
  anim->crossFade(CLIP_KLIK);
  const eng::AnimationClip* klik = anim->clip(CLIP_KLIK);
  startRoutine(resetAnimation(klik ? klik->length : 0, touchObj->name()));
}

eng::Routine Scene4D::sHewan(float delay, ARObject arObject) {
  co_await eng::waitSeconds(delay);
  if (arObject.suara_hewan.empty()) co_return;
  playOnce(audioSrc.get(), eng::AudioClip::load(catalogue::SOUND_PREFIX + arObject.suara_hewan));
}

eng::Routine Scene4D::resetAnimation(float dt, std::string currentName) {
  if (!touchObj || touchObj->name() != currentName) co_return;
  co_await eng::waitSeconds(dt);
  if (!touchObj || touchObj->name() != currentName) co_return;
  if (auto* anim = touchObj->getComponent<eng::ClipPlayer>()) anim->crossFade(CLIP_IDLE);
}

void Scene4D::onInputTwoTouch() {
  if (freeze) return;
  std::vector<eng::Object*> models;
  for (const ARObject& a : _arObjects)
    if (a.obj) models.push_back(a.obj.get());
  ar_touch::pinch(models, zoomSpeed, MIN_ZOOM, MAX_ZOOM);
}

void Scene4D::ButtonBackCb() {
  if (freeze) return;
  core::sTouch(audioSrc.get());
  indexClose = 0;
  playClosing();
}

void Scene4D::playClosing() {
  freeze = true;
  startRoutine(playToAfterClosing(0.25f));
}

eng::Routine Scene4D::playToAfterClosing(float seconds) {
  co_await eng::waitSeconds(seconds);
  afterClosing();
}

void Scene4D::afterClosing() {
  // Back (indexClose 0) is this screen's one way out: the menu.
  eng::SceneManager::loadScene(CustomVar::SCENE_MENU);
}

// ---- Photo capture --------------------------------------------------------------------

void Scene4D::ButtonCameraCb() {
  if (freeze) return;
  eng::Gallery* gallery = services().gallery;
  const auto state = gallery ? gallery->permission() : eng::PermissionState::Denied;
  if (state == eng::PermissionState::Granted) {
    playOnce(audioSrc.get(), eng::AudioClip::load("sfx/photo"));
    startRoutine(ss());
    return;
  }
  core::sTouch(audioSrc.get());
  RequestPermission();
}

void Scene4D::RequestPermission() {
  if (PanelRequestPermission) PanelRequestPermission->setActive(true);
}

void Scene4D::ButtonOKRequestPermissionCb() {
  if (freeze) return;
  if (PanelRequestPermission) PanelRequestPermission->setActive(false);
  // Not awaited: the user presses the camera button again once it is granted.
  if (eng::Gallery* gallery = services().gallery) gallery->requestPermission();
}

std::string Scene4D::photoName() {
  const eng::LocalTime t = eng::LocalClock::now();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  std::string name = eng::Application::info().productName + "_" + stamp;
  std::replace(name.begin(), name.end(), ' ', '_');
  // A photo of the same second still being saved keeps its own capture file.
  std::string file = name + ".png";
  for (int n = 2; capturing_.count(file); ++n) file = name + "_" + std::to_string(n) + ".png";
  return file;
}

eng::Routine Scene4D::ss() {
  co_await eng::endOfFrame();
  const std::string filename = photoName();
  capturing_.insert(filename);
  const fs::path fullPath = fs::path(eng::Application::info().persistentDataPath) / filename;
  // An earlier photo's capture of the same name would pass for this one's.
  std::error_code ec;
  fs::remove(fullPath, ec);
  eng::ScreenCapture::captureScreenshot(filename);
  eng::log("SS: " + filename);
  const std::string album = withoutSpaces(eng::Application::info().productName);
  bool finish = false;
  int counter = 0;
  const int maxCounter = 100;
  while (!finish && counter < maxCounter) {
    finish = fs::exists(fullPath, ec);
    if (!finish) ++counter;
    co_await eng::nextFrame();
  }
  const std::shared_ptr<eng::UrlRequest> www = eng::UrlRequest::get("file:///" + fullPath.string());
  std::function<bool()> loaded = [www] { return www->isDone(); };
  co_await eng::waitUntil(loaded);
  eng::log(www->url());
  eng::log("ERROR: " + eng::outsideText(www->error()));
  eng::GallerySave saved;
  if (!www->error().empty() || !www->texture()) saved.error = "Scene4D: the photo " + filename + " was not captured";
  else if (eng::Gallery* gallery = services().gallery) saved = gallery->saveFile(fullPath.string(), album, filename);
  else saved.error = "Scene4D: no gallery to save the photo in";
  capturing_.erase(filename);
  if (!saved.ok) {
    eng::log(saved.error);
    startRoutine(showMessage(TEXT_PHOTO_FAILED, 3));
    co_return;
  }
  const auto texture = www->texture();
  if (Screenshot)
    Screenshot->sprite =
        eng::Sprite::create(texture, 0, 0, float(texture->width), float(texture->height), eng::Vec2(0, 0));
  if (BGScreenshot) {
    BGScreenshot->setActive(true);
    if (auto* img = BGScreenshot->getComponent<eng::Image>()) img->color.a = 1;
    if (auto* anim = BGScreenshot->getComponent<eng::Animator>()) anim->play("FadeOut");
  }
  if (PanelScreenshot) {
    PanelScreenshot->setActive(true);
    if (auto* anim = PanelScreenshot->getComponent<eng::Animator>()) anim->play("SlideIn");
  }
  ++previewSerial_;
  startRoutine(hideSS(2));
}

eng::Routine Scene4D::hideSS(float dt) {
  // Only the newest photo's timer takes the preview away: an older one would cut it short.
  const int serial = previewSerial_;
  co_await eng::waitSeconds(dt);
  if (serial != previewSerial_) co_return;
  if (BGScreenshot) BGScreenshot->setActive(false);
  if (PanelScreenshot) {
    eng::Vec3 p = PanelScreenshot->localPosition();
    p.y = 768;
    PanelScreenshot->setLocalPosition(p);
    // y = 768 is off screen only while the canvas is 768 high; a narrow window shows more of it.
    PanelScreenshot->setActive(false);
  }
}

// ---- Notices ------------------------------------------------------------------------

eng::Routine Scene4D::showMessage(std::string text, float seconds) {
  const int serial = ++messageSerial_;
  if (TextMessage) TextMessage->setText(text);
  if (PanelMessage) PanelMessage->setActive(true);
  if (seconds <= 0) co_return;
  co_await eng::waitSeconds(seconds);
  if (serial == messageSerial_ && PanelMessage) PanelMessage->setActive(false);
}

void Scene4D::showCameraTrouble() {
  // The camera said why in the log; the user is told to look at it (the scan hint stays).
  const eng::CameraDevice* cam = services().camera;
  if (cameraTroubleShown_ || !cam || cam->error().empty()) return;
  cameraTroubleShown_ = true;
  startRoutine(showMessage(TEXT_NO_CAMERA, 0));
}

ENG_REGISTER(Scene4D);
