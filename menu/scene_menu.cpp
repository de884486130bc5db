/*
 * Runs the main menu from the wiring of its buttons to the loading of the next scene. A way out
 * stores a reason in indexClose and calls playClosing(), which freezes input, waits and lets
 * afterClosing() choose the scene by that reason. The augmented-reality areas first pass through
 * leaveForArea(), which asks for permissions and may get its answer on a later frame. Meanwhile
 * update() sends Escape to the exit dialog and touches to the 3D characters. The title and the
 * store icon run on timers of their own, apart from freeze.
 */
#include "menu/scene_menu.h"

#include "core/custom_var.h"
#include "core/screen_util.h"
#include "engine/engine.h"
#include "engine/fields.h"
#include "engine/log.h"
#include "engine/physics.h"
#include "engine/services/permissions.h"

namespace {
constexpr const char* CLIP_IDLE = "01_Idle";
constexpr const char* CLIP_KLIK = "02_Klik";
constexpr const char* ICON_TOKO_PREFIX = "gfx/SceneMenu/IconToko";
constexpr const char* MORE_GAMES_URI = "market://developer?id=Kirna+Studio";
constexpr float WAIT_PLAIN = 0.25f;

// Passes null through, so callers need one test for both a missing object and a missing player.
eng::ClipPlayer* clipsOf(eng::Object* o) { return o ? o->getComponent<eng::ClipPlayer>() : nullptr; }

void playKlik(eng::Image* bubble) {
  if (!bubble) return;
  if (auto* a = bubble->object().getComponent<eng::Animator>()) a->play("Klik");
}

eng::PointerHandlers& handlersOf(eng::Object& o) {
  // Reuses handlers already on the object, so that new callbacks join the existing lists instead
  // of a second component.
  auto* h = o.getComponent<eng::PointerHandlers>();
  return h ? *h : *o.addComponent<eng::PointerHandlers>();
}
}  // namespace

void SceneMenu::declare(eng::Fields& f) {
  f("TitleContainer", TitleContainer);
  f("Gelembung3D", Gelembung3D);
  f("Gelembung4D", Gelembung4D);
  f("IconToko", IconToko);
  f("PanelMoreGames", PanelMoreGames);
  f("PanelTokoSorvik", PanelTokoSorvik);
  f("ButtonSetting", ButtonSetting);
  f("ButtonTest4D", ButtonTest4D);
  f("audioSource", audioSource);
  f("MenuObjectCamera", MenuObjectCamera);
  f("MenuObjects", MenuObjects);
  f("CanvasExit", CanvasExit);
  f("ButtonCloseExit", ButtonCloseExit);
  f("ButtonReview", ButtonReview);
  f("ButtonExit", ButtonExit);
  f("BGExitAnimator", BGExitAnimator);
  f("PanelExitAnimator", PanelExitAnimator);
}

void SceneMenu::awake() {
  for (std::size_t i = 0; i < MenuObjects.size(); ++i) {
    eng::ClipPlayer* clips = clipsOf(MenuObjects[i].get());
    if (!MenuObjects[i]) eng::log("SceneMenu: character " + std::to_string(i) + " of MenuObjects is missing");
    // A character whose model did not load was already reported by the scene loader.
    if (!clips) continue;
    clips->wrapMode = eng::WrapMode::Loop;
    clips->crossFade(CLIP_IDLE);
  }
}

void SceneMenu::start() {
  // Held only while the callbacks are wired: playOpening() clears it again within this same call.
  freeze = true;
  if (PanelMoreGames) PanelMoreGames->onClick([this] { PanelMoreGamesCb(); });
  if (PanelTokoSorvik) PanelTokoSorvik->onClick([this] { PanelTokoSorvikCb(); });
  if (ButtonSetting) ButtonSetting->onClick([this] { ButtonSettingCb(); });
  if (ButtonTest4D) ButtonTest4D->onClick([this] { ButtonTest4DCb(); });
  if (TitleContainer) handlersOf(*TitleContainer).onUp.push_back([this](eng::Vec2) { onTitleReleased(); });
  // The bubbles react to the press, while the title above waits for the release.
  if (Gelembung3D) handlersOf(Gelembung3D->object()).onDown.push_back([this](eng::Vec2) { Gelembung3DCb(); });
  if (Gelembung4D) handlersOf(Gelembung4D->object()).onDown.push_back([this](eng::Vec2) { Gelembung4DCb(); });
  if (ButtonCloseExit) ButtonCloseExit->onClick([this] { ButtonCloseExitCb(); });
  if (ButtonReview) ButtonReview->onClick([this] { ButtonReviewCb(); });
  if (ButtonExit) ButtonExit->onClick([this] { ButtonExitCb(); });
  if (CanvasExit) CanvasExit->object().setActive(false);
  playOpening();
}

// ---- Life cycle ------------------------------------------------------------------

void SceneMenu::playOpening() {
  vTitleGame();
  // Call this once only. The routine starts itself again after each change, so a second call would
  // add a second chain and the icon would change twice as often.
  startRoutine(changeIconToko(1));
  freeze = false;
}

void SceneMenu::afterOpening() { freeze = false; }

void SceneMenu::playClosing() {
  freeze = true;
  // Only the 3D, 4D and 4D test screens get the transition, and its returned time sets the wait;
  // the other reasons wait 0.25 s.
  const bool fullScreenMode = indexClose == 1 || indexClose == 2 || indexClose == 5;
  const float wait = fullScreenMode ? CustomVar::addTransitionIn(object()) : WAIT_PLAIN;
  startRoutine(playToAfterClosing(wait));
}

eng::Routine SceneMenu::playToAfterClosing(float dt) {
  co_await eng::waitSeconds(dt);
  afterClosing();
}

void SceneMenu::afterClosing() {
  // Reasons 1 to 5 are set by the menu's buttons, and 6 by leaveForArea() after a fresh storage
  // grant. A new reason needs a case here, or it quits the application.
  switch (indexClose) {
    case 1: eng::SceneManager::loadScene(CustomVar::SCENE_3D); break;
    case 2: eng::SceneManager::loadScene(CustomVar::SCENE_4D); break;
    case 3: eng::SceneManager::loadScene(CustomVar::SCENE_SETTING); break;
    case 4: eng::SceneManager::loadScene(CustomVar::SCENE_STORE); break;
    case 5: eng::SceneManager::loadScene(CustomVar::SCENE_TEST_4D); break;
    case 6: eng::SceneManager::loadScene(CustomVar::SCENE_SPLASH); break;
    default: eng::Application::quit(); break;
  }
}

void SceneMenu::sTouch() { core::sTouch(audioSource.get()); }

void SceneMenu::reportMissingOnce(const std::string& what, const std::string& path) {
  // insert() reports true only for a path not seen before. Without this, a missing store picture
  // would be logged again on each round of the icon cycle.
  if (reported_.insert(path).second) eng::log("SceneMenu: " + what + " \"" + path + "\" is missing");
}

// ---- Title and store icon --------------------------------------------------------

void SceneMenu::vTitleGame() {
  // Stays 0 when the sound is missing, so the title becomes tappable without a real wait instead
  // of staying locked.
  float length = 0;
  if (auto clip = eng::AudioClip::load("sfx/title")) {
    // Read before the move below, which gives the clip away.
    length = clip->length;
    if (audioSource) audioSource->playOneShot(std::move(clip));
  } else {
    reportMissingOnce("sound", "sfx/title");
  }
  startRoutine(bTouchTitleDelay(length));
}

eng::Routine SceneMenu::bTouchTitleDelay(float dt) {
  co_await eng::waitSeconds(dt);
  bTouchTitle = true;
}

void SceneMenu::onTitleReleased() {
  // The title does not look at freeze: it is gated by its own sound alone.
  if (!bTouchTitle) return;
  // Locked until the replayed sound has run its length, so that quick taps do not stack the title
  // sound.
  bTouchTitle = false;
  sTouch();
  if (TitleContainer)
    if (auto* a = TitleContainer->getComponent<eng::Animator>()) a->crossFade("Klik", 0.25f);
  vTitleGame();
}

eng::Routine SceneMenu::changeIconToko(float dt) {
  co_await eng::waitSeconds(dt);
  // The count starts at 1, so the first change shows picture 2, then 3 and 4; the next step makes
  // 5, which wraps to 1.
  if (++idxIconToko > 4) idxIconToko = 1;
  const std::string path = ICON_TOKO_PREFIX + std::to_string(idxIconToko);
  auto sprite = eng::Sprite::load(path);
  if (!sprite) reportMissingOnce("picture", path);
  if (IconToko) IconToko->sprite = std::move(sprite);
  startRoutine(changeIconToko(1));
}

// ---- Bubbles and buttons ---------------------------------------------------------

void SceneMenu::Gelembung3DCb() {
  if (freeze) return;
  // Set before anything else happens, so that a second press cannot start another closing.
  freeze = true;
  sTouch();
  playKlik(Gelembung3D.get());
  indexClose = 1;
  playClosing();
}

bool SceneMenu::storageGranted() const {
  eng::Permissions* p = eng::Engine::current()->services().permissions;
  // A platform without runtime permissions has storage access.
  return !p || p->state(CustomVar::PERMISSION_WRITE_EXTERNAL_STORAGE) == eng::PermissionState::Granted;
}

void SceneMenu::leaveForArea(int reasonIfGrantedBefore) {
  if (checkingPermission_) return;
  // Read before the question is put, since afterwards a fresh grant would look like an old one.
  // With reason 2, storage granted earlier leads to the 4D scene, while storage granted just now
  // turns the reason into 6, the splash scene. A camera grant alone does not change the reason.
  const bool grantedBefore = storageGranted();
  eng::Ref<SceneMenu> self(this);
  // Must be set before the call, because CheckPermission() can answer at once. Set afterwards, it
  // would overwrite the callback's false and block both area buttons from then on.
  checkingPermission_ = true;
  CheckPermission([self, grantedBefore, reasonIfGrantedBefore](bool granted) {
    // The answer may come when this menu no longer exists.
    if (!self) return;
    self->checkingPermission_ = false;
    // A refusal leaves the menu open and usable.
    if (!granted) return;
    self->freeze = true;
    self->indexClose = grantedBefore ? reasonIfGrantedBefore : 6;
    self->playClosing();
  });
}

void SceneMenu::Gelembung4DCb() {
  if (freeze) return;
  sTouch();
  playKlik(Gelembung4D.get());
  leaveForArea(2);
}

void SceneMenu::ButtonTest4DCb() {
  if (freeze) return;
  sTouch();
  leaveForArea(5);
}

void SceneMenu::PanelMoreGamesCb() {
  if (freeze) return;
  sTouch();
  eng::Application::openURL(MORE_GAMES_URI);
}

void SceneMenu::PanelTokoSorvikCb() {
  if (freeze) return;
  sTouch();
  indexClose = 4;
  playClosing();
}

void SceneMenu::ButtonSettingCb() {
  if (freeze) return;
  freeze = true;
  sTouch();
  indexClose = 3;
  playClosing();
}

// ---- Characters ------------------------------------------------------------------

void SceneMenu::update() {
  if (freeze) return;
  const eng::Input& in = eng::Engine::current()->input();
  if (in.getKeyDown(eng::Key::Escape)) {
    sTouch();
    togglePanelDialogExit();
    // Touches of the same frame are dropped, so one frame cannot both toggle the dialog and tap a
    // character.
    return;
  }
  // Comes after the Escape test, so that Escape can still close the open dialog while the
  // characters ignore touches.
  if (menuState != MENU) return;
  for (int i = 0; i < in.pointerCount(); ++i) {
    const eng::Touch& t = in.getPointer(i);
    bool handled = false;
    if (t.phase == eng::TouchPhase::Ended) handled = touchEnded(t.position);
    else if (t.phase == eng::TouchPhase::Began) handled = touchBegan(t.position);
    // The first pointer that a character takes ends the frame's work; further fingers are not
    // looked at.
    if (handled) break;
  }
}

eng::Object* SceneMenu::hitCharacter(eng::Vec2 pos) const {
  if (!MenuObjectCamera) return nullptr;
  auto hit = eng::raycast(object().world(), MenuObjectCamera->screenPointToRay(pos));
  if (!hit || !hit->collider) return nullptr;
  for (const auto& o : MenuObjects)
    if (o && o->name() == hit->collider->name()) return o.get();
  return nullptr;
}

bool SceneMenu::touchBegan(eng::Vec2 pos) {
  eng::Object* o = hitCharacter(pos);
  if (!o) return false;
  // Only an idle character is remembered for the release. A busy one still uses up the touch.
  if (eng::ClipPlayer* clips = clipsOf(o); clips && clips->isPlaying(CLIP_IDLE)) objTouch = o;
  return true;
}

bool SceneMenu::touchEnded(eng::Vec2 pos) {
  eng::Object* touched = objTouch.get();
  if (!touched) return false;
  eng::Object* o = hitCharacter(pos);
  // The release must land on the character that was pressed, so sliding off it cancels the tap.
  if (!o || o->name() != touched->name()) return false;
  eng::ClipPlayer* clips = clipsOf(touched);
  if (!clips || !clips->isPlaying(CLIP_IDLE)) return true;  // still reacting
  // Once lets the reaction play a single time; resetAnimation() brings back the idle loop.
  clips->wrapMode = eng::WrapMode::Once;
  clips->crossFade(CLIP_KLIK);
  if (auto* voice = touched->getComponent<eng::AudioSource>()) voice->play();
  const eng::AnimationClip* klik = clips->clip(CLIP_KLIK);
  // Hands over the Ref instead of the raw pointer, so that the routine can notice after its wait
  // that the character is gone. A missing clip counts as length 0, which goes back to idle without
  // a real wait.
  startRoutine(resetAnimation(objTouch, klik ? klik->length : 0));
  return true;
}

eng::Routine SceneMenu::resetAnimation(eng::Ref<eng::Object> obj, float dt) {
  co_await eng::waitSeconds(dt);
  if (eng::ClipPlayer* clips = clipsOf(obj.get())) {
    clips->wrapMode = eng::WrapMode::Loop;
    clips->crossFade(CLIP_IDLE);
  }
}

ENG_REGISTER(SceneMenu);
