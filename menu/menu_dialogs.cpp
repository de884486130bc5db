// The menu's exit dialog, the permission check before the augmented-reality screens and
// the augmented-reality notice.
#include "core/custom_var.h"
#include "core/kirna_user_data.h"
#include "engine/engine.h"
#include "engine/services/dialogs.h"
#include "engine/services/permissions.h"
#include "menu/scene_menu.h"

namespace {
constexpr const char* REVIEW_URI_PREFIX = "market://details?id=";
constexpr const char* INDEX_INFO_KEY = "index_info";
constexpr const char* ADVICE_1 = "Selalu jaga dan dampingi putra-putri Anda dalam bermain ";
constexpr const char* ADVICE_2 = "Perhatikan sekeliling dan berhati-hati dalam memainkan ";

// Accepts null, so the dialog still changes state when the scene lacks one of its animators.
void play(eng::Animator* a, const char* state) {
  if (a) a->play(state);
}
}  // namespace

// ---- Exit dialog -----------------------------------------------------------------

void SceneMenu::togglePanelDialogExit() {
  // freeze spans the half second of either animation, so a second tap or Escape cannot reverse the
  // dialog halfway. In the state EXIT_ADS the call does nothing.
  if (freeze || menuState == EXIT_ADS) return;
  freeze = true;
  eng::Animator* exitButton = ButtonExit ? ButtonExit->object().getComponent<eng::Animator>() : nullptr;
  if (menuState == MENU) {
    // start() hid the canvas, so it has to be active again before its animations can be seen.
    if (CanvasExit) CanvasExit->object().setActive(true);
    play(BGExitAnimator.get(), "FadeIn");
    play(PanelExitAnimator.get(), "SlideIn");
    play(exitButton, "ScaleIn");
    // The state changes at the start of the animation, not at its end; from here update() keeps
    // touches away from the characters.
    menuState = EXIT;
    startRoutine(unfreezeDelay(0.5f));
  } else {
    play(BGExitAnimator.get(), "FadeOut");
    play(PanelExitAnimator.get(), "SlideOut");
    play(exitButton, "ScaleOut");
    menuState = MENU;
    // The canvas stays active while it fades out; the routine hides it afterwards.
    startRoutine(disableBGExit());
  }
}

void SceneMenu::ButtonCloseExitCb() {
  // Tested here as well as in the toggle, so that an ignored tap makes no sound.
  if (freeze) return;
  sTouch();
  togglePanelDialogExit();
}

void SceneMenu::ButtonReviewCb() {
  if (freeze) return;
  sTouch();
  eng::Application::openURL(REVIEW_URI_PREFIX + eng::Application::info().identifier);
}

void SceneMenu::ButtonExitCb() {
  if (freeze) return;
  // Reason 0 has no case of its own in afterClosing() and falls to the default there, which quits.
  indexClose = 0;
  sTouch();
  playClosing();
}

eng::Routine SceneMenu::unfreezeDelay(float dt) {
  co_await eng::waitSeconds(dt);
  freeze = false;
}

eng::Routine SceneMenu::disableBGExit() {
  co_await eng::waitSeconds(0.5f);
  // Hiding and unfreezing happen in one step. If input came back earlier, the dialog could be
  // reopened and then hidden by this routine.
  if (CanvasExit) CanvasExit->object().setActive(false);
  freeze = false;
}

// ---- Permission check ------------------------------------------------------------

void SceneMenu::CheckPermission(std::function<void(bool)> answered) {
  eng::Permissions* service = eng::Engine::current()->services().permissions;
  if (!service) return answered(true);  // a platform without runtime permissions
  const std::vector<std::string> all = {CustomVar::PERMISSION_CAMERA, CustomVar::PERMISSION_WRITE_EXTERNAL_STORAGE};
  std::vector<std::string> missing;
  // Any state but granted (an unknown one included) needs the user's answer.
  for (const std::string& name : all)
    if (service->state(name) != eng::PermissionState::Granted) missing.push_back(name);
  // With nothing to ask, the answer arrives before this method returns, so a caller must have its
  // own state ready before the call.
  if (missing.empty()) return answered(true);
  // The list and the callback are captured by copy, because the answer may come after this call's
  // locals are gone.
  service->request(missing, [missing, answered](const std::vector<eng::PermissionState>& answers) {
    bool granted = true;
    for (std::size_t i = 0; i < missing.size(); ++i) {
      // A short answer list counts as unanswered: two names asked and one Granted returned leaves
      // the second Unknown, and the result is false.
      const eng::PermissionState answer = i < answers.size() ? answers[i] : eng::PermissionState::Unknown;
      // Each answer is stored, refusals too, which is why the loop does not stop at the first one.
      CustomVar::setDBPermission(missing[i], CustomVar::dbPermissionOf(answer));
      // Only a grant lets the user on: an answer the platform could not give is no grant.
      if (answer != eng::PermissionState::Granted) granted = false;
    }
    answered(granted);
  });
}

// ---- Augmented-reality notice ----------------------------------------------------

std::string SceneMenu::infoARMessage(const std::string& productName, int n) {
  return productName + " menggunakan fitur Augmented Reality (AR).\n" + (n == 2 ? ADVICE_2 : ADVICE_1) + productName +
         ".";
}

void SceneMenu::showInfoAR() {
  if (infoARShown) return;
  infoARShown = true;
  int n = KirnaUserData::LoadIntData(INDEX_INFO_KEY, 0) + 1;
  // The number alternates between 1 and 2: nothing stored gives 0 + 1 = 1, a stored 1 gives 2, and
  // a stored 2 gives 3, which wraps to 1.
  if (n >= 3) n = 1;
  KirnaUserData::SaveIntData(INDEX_INFO_KEY, n);
  eng::Dialog d;
  d.title = "Informasi fitur Augmented Reality";
  d.message = infoARMessage(eng::Application::info().productName, n);
  d.positive = "Ok, saya mengerti";
  d.onPositive = [] {};
  d.back = eng::Dialog::Answer::Positive;  // the notice's one answer just closes it
  if (eng::Dialogs* dialogs = eng::Engine::current()->services().dialogs) dialogs->show(d);
}
