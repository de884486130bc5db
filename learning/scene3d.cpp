/*
 * Runs a screen that shows one catalogue record at a time as a 3D model, chosen from a grid of
 * cells. awake loads the records and builds the grid; start waits for the opening transition and
 * then shows record 0. Each change of record goes through hideAlphabet, which shrinks the old
 * model, and showAlphabet, which replaces it and sets label and sounds. The flag freeze blocks
 * gestures and Back during opening and closing, while clickable blocks the cells during a change.
 * update turns pointers into turning, zooming and taps.
 */
#include "learning/scene3d.h"

#include <cmath>
#include <initializer_list>

#include "core/custom_var.h"
#include "core/screen_util.h"
#include "core/tween.h"
#include "engine/animation.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/fields.h"
#include "engine/log.h"
#include "engine/physics.h"
#include "engine/render.h"
#include "engine/resources.h"
#include "engine/scene_file.h"
#include "engine/screen.h"

namespace {
constexpr const char* SHADER_NAME = "Unlit/Transparent Cutout";
constexpr const char* CLIP_IDLE = "01_Idle";
constexpr const char* CLIP_KLIK = "02_Klik";
const eng::Vec3 MODEL_POSITION{-75, -200, 300};
const eng::Vec3 MODEL_TURN{0, -145, 0};

void setAlpha(eng::Button* btn, float a) {
  if (!btn) return;
  if (auto* img = btn->object().getComponent<eng::Image>()) img->color.a = a;
}
}  // namespace

void Scene3D::declare(eng::Fields& f) {
  f("BGScene3D", BGScene3D);
  f("buttonTemplate", buttonTemplate);
  f("audioSrc", audioSrc);
  f("ScrollContent", ScrollContent);
  f("ButtonBack", ButtonBack);
  f("TextHewan", TextHewan);
  f("duration", duration);
  f("rotSpeed", rotSpeed);
  f("zoomSpeed", zoomSpeed);
  f("MAX_ZOOM", MAX_ZOOM);
  f("MIN_ZOOM", MIN_ZOOM);
  f("tScale", tScale);
}

// ---- Item grid -------------------------------------------------------------------

void Scene3D::awake() {
  // Held until afterOpening, so neither Back nor a gesture acts during the transition. The
  // catalogue has to be loaded before the two calls at the end, which both walk it.
  freeze = true;
  nodeHewan = catalogue::load();
  if (ButtonBack) ButtonBack->onClick([this] { ButtonBackCb(); });
  reportMissing();
  generateCells();
}

void Scene3D::reportMissing() {
  // One line per record whose model, icon or sounds are not among the resources.
  for (std::size_t i = 0; i < nodeHewan.size(); ++i) {
    const JsonNode rec = nodeHewan[i];
    std::string missing;
    // Adds to the record's one list, so a record lacking two things logs a single line such as: is
    // missing model "a", sound "b".
    auto check = [&](const char* what, const std::string& path, std::initializer_list<const char*> exts) {
      if (eng::Resources::locate(path, exts)) return;
      missing += (missing.empty() ? "" : ", ") + std::string(what) + " \"" + eng::outsideText(path) + "\"";
    };
    check("model", catalogue::MODEL_PREFIX + rec["fbx"].asString(), {".prefab", ".glb", ".gltf", ".fbx"});
    check("icon", catalogue::ICON_PREFIX + rec["gfx"].asString(), {".png", ".jpg", ".jpeg"});
    check("sound", catalogue::SOUND_PREFIX + rec["sfx"].asString(), {".wav", ".ogg"});
    // The same field is a flag when read as a bool and a sound name when read as a string; a
    // record without a call is not reported.
    if (rec["suara_hewan"].asBool())
      check("call", catalogue::SOUND_PREFIX + rec["suara_hewan"].asString(), {".wav", ".ogg"});
    if (!missing.empty())
      eng::log("Scene3D: record " + std::to_string(i) + " \"" + eng::outsideText(rec["name"].asString()) +
               "\" is missing " + missing);
  }
}

void Scene3D::generateCells() {
  for (std::size_t i = 0; i < nodeHewan.size(); ++i) {
    const JsonNode rec = nodeHewan[i];
    // The id comes back through OnCellTouched as an index into nodeHewan, so ids in the catalogue
    // must equal the record positions, counted from 0.
    generateCell(rec["id"].asInt(), catalogue::ICON_PREFIX + rec["gfx"].asString());
  }
}

void Scene3D::generateCell(int id, const std::string& icon) {
  if (!buttonTemplate) return;
  eng::Object* copy = eng::instantiate(*buttonTemplate, buttonTemplate->parent());
  if (!copy) return;
  copy->setName("Cell" + std::to_string(id));
  // The copy is switched on explicitly, so the template itself may stay inactive in the scene.
  copy->setActive(true);
  eng::Button* btn = copy->getComponent<eng::Button>();
  if (btn) {
    // The callback reaches its button through a Ref and does nothing when that yields null,
    // instead of holding a bare pointer.
    eng::Ref<eng::Button> self(btn);
    btn->onClick([this, id, self] {
      if (eng::Button* b = self.get()) OnCellTouched(id, b);
    });
    // The first cell starts out marked as chosen, with its own image transparent, to match the
    // record 0 that afterOpening shows.
    if (!prevButton) {
      prevButton = btn;
      setAlpha(btn, 0);
    }
  }
  if (ScrollContent) copy->setParent(ScrollContent.get(), false);
  // Scale and depth are set after the move to ScrollContent, so they hold relative to the final
  // parent; x and y are kept.
  copy->setLocalScale(eng::Vec3(1));
  eng::Vec3 p = copy->localPosition();
  p.z = 0;
  copy->setLocalPosition(p);
  if (eng::Object* iconObj = copy->findChild("Icon"))
    if (auto* img = iconObj->getComponent<eng::Image>()) {
      img->sprite = eng::Sprite::load(icon);
      img->setNativeSize();
    }
}

void Scene3D::start() {
  eng::Screen::setSleepTimeout(eng::Screen::NeverSleep);
  playOpening();
}

void Scene3D::playOpening() {
  const float wait = CustomVar::addTransitionOut(object());
  startRoutine(playToAfterOpening(wait));
}

eng::Routine Scene3D::playToAfterOpening(float seconds) {
  co_await eng::waitSeconds(seconds);
  afterOpening();
}

void Scene3D::afterOpening() {
  CustomVar::removeTransitionOut();
  hideAlphabet(0);
  freeze = false;
}

void Scene3D::OnCellTouched(int id, eng::Button* btn) {
  if (!clickable) return;
  core::sTouch(audioSrc.get());
  // The old cell becomes visible again before the new one is hidden. Touching the chosen cell
  // again leaves the marking alone but still reloads its record.
  if (prevButton && prevButton.get() != btn) setAlpha(prevButton.get(), 1);
  setAlpha(btn, 0);
  prevButton = btn;
  hideAlphabet(id);
}

void Scene3D::ButtonBackCb() {
  // playClosing sets freeze, so a second press, or Escape after the button, cannot start another
  // closing.
  if (freeze) return;
  core::sTouch(audioSrc.get());
  indexClose = 0;
  playClosing();
}

void Scene3D::playClosing() {
  freeze = true;
  startRoutine(playToAfterClosing(0.25f));
}

eng::Routine Scene3D::playToAfterClosing(float seconds) {
  co_await eng::waitSeconds(seconds);
  afterClosing();
}

void Scene3D::afterClosing() {
  // The one destination of this screen (indexClose 0, back) is the menu.
  eng::SceneManager::loadScene(CustomVar::sceneName(CustomVar::MENU));
}

// ---- Item display ----------------------------------------------------------------

void Scene3D::hideAlphabet(int idNext) {
  // Cells stay blocked until afterShowAlphabet, or the early exit of showAlphabet, sets this back.
  // Every path added to the change must do the same or the grid stays dead.
  clickable = false;
  if (idxHuruf >= 0 && BGScene3D) {
    const std::string name = nodeHewan[std::size_t(idxHuruf)]["name"].asString();
    // The model is found by the record name that showAlphabet gave it. Its shrinking runs
    // alongside the routine started below, which waits for the same duration.
    if (eng::Object* shown = BGScene3D->findChild(name))
      startRoutine(ScaleAction::ScaleTo(duration, eng::Vec3(0), shown));
  }
  startRoutine(showAlphabet(idNext));
}

eng::Routine Scene3D::showAlphabet(int idNext) {
  // The wait lets the old model shrink to nothing before it is destroyed. With no record shown yet
  // there is nothing to wait for and the new one comes at once.
  if (idxHuruf >= 0) {
    co_await eng::waitSeconds(duration);
    if (currentAlphabet) object().world().destroy(currentAlphabet.get());
    currentAlphabet.reset();
  }
  const eng::Shader* shader = eng::Shader::find(SHADER_NAME);
  if (!shader) eng::log("SHADER NO");

  if (idNext < 0 || std::size_t(idNext) >= nodeHewan.size()) {
    eng::log("Scene3D: no record " + std::to_string(idNext) + " in the catalogue");
    // afterShowAlphabet is not reached from here, so the cells must be released before leaving.
    clickable = true;
    co_return;
  }
  const JsonNode rec = nodeHewan[std::size_t(idNext)];
  const std::string name = rec["name"].asString();
  eng::Object* model =
      BGScene3D ? eng::instantiate(catalogue::MODEL_PREFIX + rec["fbx"].asString(), BGScene3D.get()) : nullptr;
  if (model) {
    model->setLocalPosition(MODEL_POSITION);
    // Starts at 0 because the ScaleTo further down grows the model to its full size.
    model->setLocalScale(eng::Vec3(0));
    model->rotate(MODEL_TURN);
    model->setName(name);
    std::vector<eng::SkinnedMeshRenderer*> skins;
    model->getComponentsInChildren(skins, true);
    if (shader)
      for (auto* r : skins) r->material().shader = shader;
    // hitsModel finds the model by a ray against colliders, so taps and turning depend on this
    // capsule.
    auto* col = model->addComponent<eng::CapsuleCollider>();
    col->radius = 0.95f;
    col->height = 2.5f;
    col->center = eng::Vec3(0, 0.95f, 0);
  }
  // Without a model (reported when the scene woke) the 3D area stays empty; the label and
  // the sounds still follow and the grid is usable again after the usual time.
  currentAlphabet = model;
  // Must be set before vHewan, whose follow-up routine looks up the record's call through this
  // index.
  idxHuruf = idNext;
  if (model)
    if (auto* anim = model->getComponent<eng::ClipPlayer>()) {
      anim->wrapMode = eng::WrapMode::Loop;
      anim->play(CLIP_IDLE);
    }
  if (TextHewan) TextHewan->setText(name);
  vHewan(rec["sfx"].asString());
  if (model) {
    // The zoom chosen by pinching carries over to the next model. With tScale 100, a record factor
    // of 1.5 and zoom 1.2 the target is 180.
    const float s = tScale * scaleFactorOf(idNext) * zoom;
    startRoutine(ScaleAction::ScaleTo(duration, eng::Vec3(s), model));
  }
  startRoutine(afterShowAlphabet());
}

eng::Routine Scene3D::afterShowAlphabet() {
  co_await eng::waitSeconds(duration);
  clickable = true;
}

void Scene3D::vHewan(const std::string& sfx) {
  // Stays 0 when the sound cannot be loaded or there is no audio source, so the call is not held
  // back by a sound that never played.
  float delay = 0;
  if (auto clip = eng::AudioClip::load(catalogue::SOUND_PREFIX + sfx); clip && audioSrc) {
    audioSrc->playOneShot(clip);
    delay = clip->length;
  }
  startRoutine(sHewan(delay));
}

eng::Routine Scene3D::sHewan(float delay) {
  co_await eng::waitSeconds(delay);
  if (idxHuruf < 0) co_return;
  const JsonNode call = nodeHewan[std::size_t(idxHuruf)]["suara_hewan"];
  if (!call.asBool()) co_return;
  if (auto clip = eng::AudioClip::load(catalogue::SOUND_PREFIX + call.asString()); clip && audioSrc)
    audioSrc->playOneShot(clip);
}

// ---- Model gestures --------------------------------------------------------------

void Scene3D::update() {
  if (freeze) return;
  const eng::Input& in = eng::Engine::current()->input();
  if (in.getKeyDown(eng::Key::Escape)) {
    ButtonBackCb();
    return;
  }
  // The mouse is a pointer like a finger (the editor's mouse path, ten times faster, is
  // not offered).
  const int n = in.pointerCount();
  if (n == 0) return;
  if (n == 2) {
    onInputTwoTouch();
  } else if (n == 1) {
    const eng::Touch& t = in.getPointer(0);
    switch (t.phase) {
      case eng::TouchPhase::Ended: touchEnded(t.position); break;
      case eng::TouchPhase::Began: touchBegan(t.position); break;
      case eng::TouchPhase::Moved:
        // Only a sideways step above 10 counts: 12 turns the model, 10 does not. Small jitter
        // therefore leaves a tap a tap, since touchMoved cancels it.
        if (std::fabs(t.deltaPosition.x) > 10) touchMoved(t.deltaPosition);
        break;
      default: break;
    }
  } else {
    eng::log("Currently does not support Input with " + std::to_string(n) + " touches");
  }
}

bool Scene3D::hitsModel(eng::Vec2 position) const {
  eng::Object* model = currentAlphabet.get();
  eng::Camera* cam = eng::Camera::mainCamera();
  if (!model || !cam) return false;
  auto hit = eng::raycast(object().world(), cam->screenPointToRay(position));
  // The hit is matched by name, so another collider in front of the model makes the answer false.
  return hit && hit->collider && hit->collider->name() == model->name();
}

bool Scene3D::touchBegan(eng::Vec2 position) {
  if (!hitsModel(position)) return false;
  // touchName marks a possible tap and mouseClick permits turning; a touch that begins off the
  // model sets neither.
  touchName = currentAlphabet->name();
  mouseClick = true;
  return true;
}

void Scene3D::touchMoved(eng::Vec2 movement) {
  if (!mouseClick) return;
  // A real move ends the possible tap, so lifting the finger over the model afterwards plays
  // nothing. The minus sign below makes a drag towards positive x a negative turn about y.
  touchName.clear();
  if (eng::Object* model = currentAlphabet.get())
    model->rotate(eng::Vec3(0, -(movement.x * rotSpeed * 0.017453292f), 0));
}

bool Scene3D::touchEnded(eng::Vec2 position) {
  mouseClick = false;
  if (touchName.empty()) return false;
  if (hitsModel(position)) {
    // hitsModel has already proved that the model exists. While a sound is playing the tap is
    // still reported as handled, but the animation and sound are not started again.
    if (touchName == currentAlphabet->name() && !(audioSrc && audioSrc->isPlaying())) setAnimationKlik();
    return true;
  }
  touchName.clear();
  return false;
}

void Scene3D::setAnimationKlik() {
  if (idxHuruf < 0) return;
  vHewan(nodeHewan[std::size_t(idxHuruf)]["sfx"].asString());
  // Without a model, player or clip the length stays 0, and the return to idle follows without a
  // delay.
  float length = 0;
  if (eng::Object* model = currentAlphabet.get())
    if (auto* anim = model->getComponent<eng::ClipPlayer>()) {
      anim->crossFade(CLIP_KLIK);
      if (const eng::AnimationClip* c = anim->clip(CLIP_KLIK)) length = c->length;
    }
  startRoutine(resetAnimation(idxHuruf, length));
}

eng::Routine Scene3D::resetAnimation(int idx, float dt) {
  co_await eng::waitSeconds(dt);
  // Another record was shown during the wait, so its model must not be sent back to idle on behalf
  // of the old one.
  if (idx != idxHuruf) co_return;
  if (eng::Object* model = currentAlphabet.get())
    if (auto* anim = model->getComponent<eng::ClipPlayer>()) anim->crossFade(CLIP_IDLE);
}

void Scene3D::onInputTwoTouch() {
  eng::Object* model = currentAlphabet.get();
  if (freeze || !model) return;
  const eng::Input& in = eng::Engine::current()->input();
  const eng::Touch& t0 = in.getPointer(0);
  const eng::Touch& t1 = in.getPointer(1);
  // The earlier distance is rebuilt from each finger's last step. If the fingers go from 180 to
  // 200 apart, prev - cur is -20, and a zoomSpeed of 0.5 adds 10 to the scale.
  const float prev = glm::length((t0.position - t0.deltaPosition) - (t1.position - t1.deltaPosition));
  const float cur = glm::length(t0.position - t1.position);
  const float f = scaleFactorOf(idxHuruf);
  const float s = std::clamp(model->localScale().x - (prev - cur) * zoomSpeed, MIN_ZOOM * f, MAX_ZOOM * f);
  // Undoes the product used in showAlphabet: a scale of 180 with factor 1.5 and tScale 100 stores
  // 1.2. The limits above are multiplied by the factor too, so each record has the same zoom range
  // relative to its size.
  zoom = s / (f * tScale);
  model->setLocalScale(eng::Vec3(s));
}

ENG_REGISTER(Scene3D);
