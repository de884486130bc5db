/*
 * Runs the trial scene: a mascot stands on each listed target and reacts to taps, and a button
 * fetches the test picture to print or scan. setUpTargets() places the models through
 * placeMascot(), which records them in _arObjects; touchBegan() selects one as touchObj and
 * touchEnded() passes a valid tap to tap(). For the download, ButtonUnduhCb() starts the
 * KirnaDownloader component and sets downloading. While that flag is set, update() does nothing
 * but poll through reportDownload(), which clears it and shows the result.
 */
#include "ar/scene_test4d.h"

#include <algorithm>
#include <cmath>

#include "ar/ar_touch.h"
#include "ar/kirna_downloader.h"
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
#include "engine/services/gallery.h"

namespace {
constexpr const char* STATE_IDLE = "Idle";
constexpr const char* STATE_KLIK = "Klik";
constexpr const char* TEXT_NO_CAMERA = "Kamera tidak tersedia. Periksa kamera, lalu buka lagi Coba AR.";

const CustomVar::ObjectFBX& mascot() {
  // A function-local static is built on the first call, so the record does not depend on the order
  // in which globals are initialised.
  static const CustomVar::ObjectFBX record("Sorvik", "", "fbx/Sorvik/Char_Sorvik", "animations/SceneMenu/Sorvik",
                                           "sfx/sorvik_menu");
  return record;
}

// A model without an Animator counts as not idle, so it can be neither selected nor tapped.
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
  CardScene::declare(f);
  f("ButtonUnduh", ButtonUnduh);
  f("BGDownload", BGDownload);
  f("BGDownloadFinished", BGDownloadFinished);
  f("TextInfoFinished", TextInfoFinished);
  f("ButtonOkFinished", ButtonOkFinished);
}

void SceneTest4D::awake() {
  CardScene::awake();
  if (ButtonUnduh) ButtonUnduh->onClick([this] { ButtonUnduhCb(); });
  if (ButtonOkFinished) ButtonOkFinished->onClick([this] { ButtonOkFinishedCb(); });
  // Makes the scan panel eligible to show again: update() hides it only when this is 0.
  statePanelInfo = 1;
}

void SceneTest4D::setUpTargets() {
  // Cleared ahead of the tracker test, so that a set-up without a tracker leaves no stale models
  // to tap.
  _arObjects.clear();
  if (!tracker) {
    eng::log("SceneTest4D: no image tracker; the test picture cannot be seen");
    return;
  }
  tracker->setMaxTracked(maxTrackedImage);
  eng::Engine& engine = this->engine();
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
    // A model that fails to load costs only its own target: obj stays unset and the loop goes on
    // with the next one.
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
  model->rotate(ar_touch::MODEL_TURN);
  model->setLocalScale(ar_touch::MODEL_SCALE);
  // The name must be set before the entry is recorded below, because the entry copies it, and
  // touches compare it with the name of the collider that was hit.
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
    // Only direct children are looked at, and the match is case-sensitive: "SetDefault" stays, a
    // child called "SetA" is switched off, and one without "Set" in its name is left alone.
    if (child->name().find("Set") != std::string::npos && child->name().find("SetDefault") == std::string::npos)
      child->setActive(false);
  }
  _arObjects.push_back({model, model->name(), record.sfx});
  // The controller has to offer the states named by STATE_IDLE and STATE_KLIK, since selection and
  // taps depend on them. If it cannot be loaded, the animator is left as it is.
  if (auto* anim = model->getComponent<eng::Animator>())
    if (auto controller = eng::AnimatorController::load(record.controller)) anim->setController(controller);
  ar_touch::addTouchCapsule(*model);
  return model;
}

// ---- Opening ------------------------------------------------------------

void SceneTest4D::playOpening() {
  // The value returned for the transition is the wait in seconds before openingDone() is called.
  const float wait = CustomVar::addTransitionOut(object());
  startRoutine(afterOpening(wait));
}

eng::Routine SceneTest4D::afterOpening(float dt) {
  co_await eng::waitSeconds(dt);
  openingDone();
}

// ---- Per frame ----------------------------------------------------------------------

void SceneTest4D::update() {
  showCameraTrouble(TEXT_NO_CAMERA);
  if (freeze) return;
  // This comes after the freeze test, so a result that arrives while the scene is frozen is shown
  // later; the downloader keeps its finished flag until a new download starts.
  if (downloading) {
    reportDownload();
    return;
  }
  if (statePanelInfo == 0 && shown(PanelInfoScan.get())) PanelInfoScan->setActive(false);
  const eng::Input& in = engine().input();
  if (in.getKeyDown(eng::Key::Escape)) {
    // The result first; while the download runs, only the permission notice closes.
    if (shown(BGDownloadFinished.get())) ButtonOkFinishedCb();
    else if (shown(PanelRequestPermission.get()) || !shown(BGDownload.get())) backKey();
    return;
  }
  // The mouse is a pointer like a finger.
  eng::dispatchPointers(in, {[this](eng::Vec2 p) { touchBegan(p); }, [this](eng::Vec2 p) { touchEnded(p); },
                             [this](eng::Vec2 d) { touchMoved(d); }, [this] { onInputTwoTouch(); }});
}

// Shows the result once the downloader has finished.
void SceneTest4D::reportDownload() {
  KirnaDownloader* d = downloader_.get();
  // A downloader that has disappeared does not return here; it is reported as a failure below, as
  // otherwise the scene would keep polling forever.
  if (d && !d->isFinished()) return;
  downloading = false;
  const std::string error = d ? d->getErrorMessage() : "the downloader is gone";
  std::string text = TEXT_SAVED;
  // The error is tested first, which also protects the next branch: a null d has already produced
  // a non-empty text, so isCancelled() is called only on a living downloader. After a cancel the
  // error is empty, and the flag tells it from a saved picture.
  if (!error.empty()) {
    eng::log(eng::outsideText(error));
    text = TEXT_FAILED;
  } else if (d->isCancelled()) {
    text = TEXT_CANCELLED;
  }
  if (TextInfoFinished) TextInfoFinished->setText(text);
  // The two panels are swapped in the same frame, the progress one off and the result on.
  setActive(BGDownload.get(), false);
  setActive(BGDownloadFinished.get(), true);
}

// ---- Touches --------------------------------------------------------------------------

std::optional<std::string> SceneTest4D::hitName(eng::Vec2 pos) const {
  return ar_touch::colliderAt(object().world(), MainCamera.get(), pos);
}

void SceneTest4D::touchBegan(eng::Vec2 pos) {
  eng::log("TOUCH BEGAN!");
  const auto hit = hitName(pos);
  // A press that misses keeps the present selection, which may remain from an earlier turn.
  if (!hit) return;
  for (const ARObject& a : _arObjects) {
    if (!a.obj) continue;
    eng::log("CHECK ON " + eng::outsideText(a.obj->name()) + " / " + eng::outsideText(*hit));
    // Only a mascot at rest can be taken; one still reacting to a tap is passed over.
    if (!inIdle(*a.obj) || a.obj->name() != *hit) continue;
    eng::log("TOUCH BEGIN ON " + eng::outsideText(a.obj->name()) + " / " + eng::outsideText(*hit));
    touchObj = a.obj;
    isRotated = false;
    // The first idle mascot with the hit name is taken, and the search ends.
    return;
  }
}

void SceneTest4D::touchEnded(eng::Vec2 pos) {
  eng::log("TOUCH ENDED!");
  if (isRotated) {
    isRotated = false;  // a turn is not a tap, and the selection stays for the next drag
    return;
  }
  // With nothing selected this is an empty string, which also appears in the log line below.
  const std::string selected = touchObj ? touchObj->name() : "";
  if (const auto hit = hitName(pos)) {
    for (const ARObject& a : _arObjects) {
      if (!a.obj || a.obj->name() != *hit) continue;
      eng::log("TOUCH ENDED ON " + eng::outsideText(a.obj->name()) + " / " + eng::outsideText(*hit) + " / " +
               eng::outsideText(selected));
      // The idle test is repeated because the mascot may have left that state since the press. The
      // name must match the selection too, so sliding from one mascot to another of a different
      // name is no tap.
      if (!touchObj || a.obj->name() != selected || !inIdle(*a.obj)) continue;
      tap(a);
      // One release triggers at most one reaction.
      break;
    }
  }
  // Any release that did not end a turn drops the selection, whether or not it hit a mascot.
  touchObj = nullptr;
}

// Needs an entry whose obj is set, as touchEnded() has checked. Playing the click state takes the
// body out of idle, and further taps are refused until its animator is idle again.
void SceneTest4D::tap(const ARObject& entry) {
  if (auto* anim = entry.obj->getComponent<eng::Animator>()) anim->play(STATE_KLIK);
  // The child has an animator of its own, so it must be started separately to move together with
  // the body.
  if (eng::Object* child = entry.obj->findChild("child")) {
    if (auto* anim = child->getComponent<eng::Animator>()) anim->play(STATE_KLIK);
    eng::log("CHILD EXISTS");
  } else {
    eng::log("NO CHILD");
  }
  // The animation does not depend on the sound: a missing clip or audio source only makes the tap
  // silent.
  if (auto clip = eng::AudioClip::load(entry.sfx); clip && audioSrc) audioSrc->playOneShot(clip);
}

std::vector<eng::Object*> SceneTest4D::placedModels() const {
  std::vector<eng::Object*> models;
  // Entries whose model no longer exists are skipped, so the caller gets no null pointers.
  for (const ARObject& a : _arObjects)
    if (a.obj) models.push_back(a.obj.get());
  return models;
}

// ---- Buttons ------------------------------------------------------------------------

void SceneTest4D::ButtonUnduhCb() {
  if (freeze) return;
  core::sTouch(audioSrc.get());
  if (!galleryGranted()) {
    RequestPermission();
    // This press only asks for the permission; no download starts and the progress panel stays
    // closed.
    return;
  }
  setActive(BGDownload.get(), true);
  downloader_ = object().getComponent<KirnaDownloader>();
  if (!downloader_) return;
  // From the next update on, touches and the back key wait until reportDownload() clears this
  // flag.
  downloading = true;
  downloader_->startRoutine(downloader_->DownloadFile());
}

void SceneTest4D::ButtonOKRequestPermissionCb() {
  setActive(PanelRequestPermission.get(), false);
  eng::Gallery* gallery = engine().services().gallery;
  if (!gallery) return;
  // Once refused for good, only the system's settings page can grant it.
  switch (gallery->permission()) {
    case eng::PermissionState::Denied: gallery->openSettings(); break;
    case eng::PermissionState::ShouldAsk: gallery->requestPermission(); break;
    // With the permission in another state, such as already granted, closing the notice is all
    // there is to do.
    default: break;
  }
}

// Serves both the OK button and the back key, and only closes the result panel; the download's
// outcome is not touched.
void SceneTest4D::ButtonOkFinishedCb() {
  if (freeze) return;
  core::sTouch(audioSrc.get());
  setActive(BGDownloadFinished.get(), false);
}

ENG_REGISTER(SceneTest4D);
