/*
 * Runs the card scene in which printed markers carry animated animals that can be tapped and
 * photographed. loadMarkers() creates a target per list entry, hangs a model under it and records
 * the model with its sounds in _arObjects. update() feeds pointer events to touchBegan(), which
 * selects touchObj, and touchEnded(), which starts the sounds and the click clip; timed routines
 * then play the second sound and return the model to idle. The photo path is separate: ss()
 * captures the screen, saves the file, shows a preview and leaves hideSS() to remove it.
 */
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
#include "engine/services/gallery.h"
#include "engine/url_loader.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* CLIP_IDLE = "01_Idle";
constexpr const char* CLIP_KLIK = "02_Klik";
constexpr const char* TEXT_NO_CAMERA = "Kamera tidak tersedia. Periksa kamera, lalu buka lagi Mode AR.";
constexpr const char* TEXT_PHOTO_FAILED = "Foto tidak dapat disimpan. Periksa ruang penyimpanan, lalu coba lagi.";

std::string withoutSpaces(std::string s) {
  std::erase(s, ' ');
  return s;
}

// A missing audio source or clip means silence, not an error, so callers can pass the result of a
// load directly.
void playOnce(eng::AudioSource* src, const std::shared_ptr<eng::AudioClip>& clip) {
  if (src && clip) src->playOneShot(clip);
}
}  // namespace

void Scene4D::declare(eng::Fields& f) {
  CardScene::declare(f);
  f("ButtonCamera", ButtonCamera);
  f("BGScreenshot", BGScreenshot);
  f("PanelScreenshot", PanelScreenshot);
  f("Screenshot", Screenshot);
}

// ---- Marker catalogue and target set-up ---------------------------------------------

void Scene4D::awake() {
  CardScene::awake();
  if (ButtonCamera) ButtonCamera->onClick([this] { ButtonCameraCb(); });
  // The field is static and outlives the scene object. Without this reset, a 0 left by an earlier
  // visit would make update() hide the scan panel at once.
  statePanelInfo = 1;
}

// One target per frame.
void Scene4D::setUpTargets() { startRoutine(loadMarkers()); }

eng::Routine Scene4D::loadMarkers() {
  if (!tracker) {
    eng::log("Scene4D: no image tracker; no card can be seen");
    co_return;
  }
  tracker->setMaxTracked(maxTrackedImage);
  // Entries of an earlier set-up must go first, because taps and placedModels() work from this
  // list.
  _arObjects.clear();
  eng::Engine& engine = this->engine();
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
    // dir has no leading slash, which is the form devicePath() gets above; the target's own file
    // is given as an absolute path, so the slash is added here.
    behaviour->configure({target.name, "/" + dir + target.meta, eng::ImageTargetBehaviour::PathKind::Absolute, 1,
                          tracker, eng::ImageTargetBehaviour::TargetKind::LocalImage});
    // Cards and animals are paired by position alone: target 3 of the list takes record 3 of the
    // catalogue. The names are not compared, so both files must keep the same order.
    const JsonNode rec = nodeObject[i];
    const std::string modelPath = catalogue::MODEL_PREFIX + rec["fbx"].asString();
    eng::Object* model = eng::instantiate(modelPath, targetObject);
    // One missing model ends the whole routine: earlier cards keep their models, and later entries
    // get no target at all.
    if (!model) {
      eng::log("Scene4D: marker " + std::to_string(i) + " \"" + eng::outsideText(target.name) + "\": model \"" +
               eng::outsideText(modelPath) + "\" cannot be loaded; the set-up stops here");
      co_return;
    }
    model->rotate(MODEL_TURN);
    model->setLocalScale(MODEL_SCALE);
    // Taps are resolved by this name, as entryNamed() compares it with the name of the collider
    // that was hit. If two cards shared a name, the first entry would be found for both.
    model->setName(target.name);
    std::vector<eng::SkinnedMeshRenderer*> skins;
    model->getComponentsInChildren(skins, true);
    if (shader)
      for (auto* r : skins) r->material().shader = shader;
    // A record whose suara_hewan does not read as true gets an empty string, which sHewan() takes
    // as "no second sound".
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

void Scene4D::afterOpening() { openingDone(); }

void Scene4D::update() {
  showCameraTrouble(TEXT_NO_CAMERA);
  // The camera notice above is still updated while the scene is frozen; the back key and touches
  // are not handled.
  if (freeze) return;
  if (statePanelInfo == 0 && PanelInfoScan && PanelInfoScan->activeSelf()) PanelInfoScan->setActive(false);
  const eng::Input& in = engine().input();
  if (in.getKeyDown(eng::Key::Escape)) {
    backKey();
    // The back key uses up the frame: touches of the same frame are not dispatched.
    return;
  }
  // The mouse is a pointer like a finger.
  eng::dispatchPointers(in, {[this](eng::Vec2 p) { touchBegan(p); }, [this](eng::Vec2 p) { touchEnded(p); },
                             [this](eng::Vec2 d) { touchMoved(d); }, [this] { onInputTwoTouch(); }, 10});
}

std::optional<std::string> Scene4D::hitName(eng::Vec2 pos) const {
  return ar_touch::colliderAt(object().world(), MainCamera.get(), pos);
}

// Both names must fit the same model. touchBegan() passes the hit name twice, while touchEnded()
// passes the hit and the selected name, so a tap counts only where the finger lifts from the model
// it selected. The pointer leads into _arObjects and is invalid once that vector grows, which can
// happen on later frames while cards are being set up; use it at once and do not keep it.
const Scene4D::ARObject* Scene4D::entryNamed(const std::string& colliderName, const std::string& alsoName) const {
  for (const ARObject& a : _arObjects)
    if (a.obj && a.obj->name() == colliderName && a.obj->name() == alsoName) return &a;
  return nullptr;
}

bool Scene4D::touchBegan(eng::Vec2 pos) {
  eng::log("TOUCH BEGAN!");
  const auto hit = hitName(pos);
  // A press that misses leaves touchObj as it was, so the earlier selection remains.
  if (!hit) return false;
  const ARObject* a = entryNamed(*hit, *hit);
  if (!a) return false;
  touchObj = a->obj;
  isRotated = false;
  return true;
}

bool Scene4D::touchEnded(eng::Vec2 pos) {
  eng::log("TOUCH ENDED!");
  // The release that ends a turn is not a tap; the flag is cleared here so that the next release
  // can be one.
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
  // While the scene's audio source is playing, a tap starts nothing, so sounds do not pile up; the
  // touch still counts as handled.
  if (!(audioSrc && audioSrc->isPlaying())) setAnimationKlik(*a);
  return true;
}

void Scene4D::setAnimationKlik(const ARObject& arObject) {
  if (!touchObj) return;
  auto clip = eng::AudioClip::load(catalogue::SOUND_PREFIX + arObject.sfx);
  playOnce(audioSrc.get(), clip);
  // The animal's voice follows the first sound: with a clip of 1.2 s it starts 1.2 s later, and
  // with no clip or no audio source the delay is 0.
  startRoutine(sHewan(clip && audioSrc ? clip->length : 0, arObject));
  auto* anim = touchObj->getComponent<eng::ClipPlayer>();
  if (!anim || !anim->isPlaying(CLIP_IDLE)) return;  // a click still running keeps its clip
  anim->crossFade(CLIP_KLIK);
  // The way back to idle is timed by the length of the click clip; a missing clip counts as 0
  // seconds.
  const eng::AnimationClip* klik = anim->clip(CLIP_KLIK);
  startRoutine(resetAnimation(klik ? klik->length : 0, touchObj->name()));
}

// The entry is taken by value because the routine outlives the call that started it, and a
// reference into _arObjects could dangle after the wait.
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

std::vector<eng::Object*> Scene4D::placedModels() const {
  std::vector<eng::Object*> models;
  for (const ARObject& a : _arObjects)
    if (a.obj) models.push_back(a.obj.get());
  return models;
}

// ---- Photo capture --------------------------------------------------------------------

void Scene4D::ButtonCameraCb() {
  if (freeze) return;
  if (galleryGranted()) {
    playOnce(audioSrc.get(), eng::AudioClip::load("sfx/photo"));
    startRoutine(ss());
    return;
  }
  core::sTouch(audioSrc.get());
  RequestPermission();
}

void Scene4D::ButtonOKRequestPermissionCb() {
  if (freeze) return;
  if (PanelRequestPermission) PanelRequestPermission->setActive(false);
  // Not awaited: the user presses the camera button again once it is granted.
  if (eng::Gallery* gallery = engine().services().gallery) gallery->requestPermission();
}

std::string Scene4D::photoName() {
  const eng::LocalTime t = eng::LocalClock::now();
  char stamp[32];
  // Padding keeps the width fixed, so 9:07:02 becomes 090702. With a four-digit year the stamp has
  // 15 characters and fits the buffer with room to spare.
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  std::string name = eng::Application::info().productName + "_" + stamp;
  std::replace(name.begin(), name.end(), ' ', '_');
  // A photo of the same second still being saved keeps its own capture file.
  std::string file = name + ".png";
  // Counting starts at 2: a second photo in the same second ends in "_2.png", a third in "_3.png".
  // The loop ends because capturing_ holds finitely many names.
  for (int n = 2; capturing_.count(file); ++n) file = name + "_" + std::to_string(n) + ".png";
  return file;
}

eng::Routine Scene4D::ss() {
  co_await eng::endOfFrame();
  const std::string filename = photoName();
  // Nothing is awaited between choosing the name and reserving it, so another photo routine cannot
  // pick the same one in between.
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
  // The screenshot file appears some time after the request, so its existence is polled once per
  // frame, with at most 100 misses. Running out of tries is not handled here: the load below then
  // fails and leads to the common error branch.
  while (!finish && counter < maxCounter) {
    // The error_code overload does not throw; a file system error just reads as "not there yet".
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
  // Only a file that loads and yields a texture goes to the gallery, so an unreadable capture is
  // reported instead of saved.
  if (!www->error().empty() || !www->texture()) saved.error = "Scene4D: the photo " + filename + " was not captured";
  else if (eng::Gallery* gallery = engine().services().gallery)
    saved = gallery->saveFile(fullPath.string(), album, filename);
  else saved.error = "Scene4D: no gallery to save the photo in";
  // Released before the result is examined, so that success and failure both free the name.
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
  // Raised before hideSS() starts, since that routine remembers the value it finds. With photos
  // shown at 0 s and 1.5 s, the first timer wakes at 2 s, sees 2 instead of 1 and leaves; the
  // second hides the preview at 3.5 s.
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

ENG_REGISTER(Scene4D);
