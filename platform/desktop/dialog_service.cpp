/*
 * Turns a dialog of up to three answers into the button list of a blocking message box and works
 * out which button Escape presses.
 */
#include "platform/desktop/dialog_service.h"

namespace desktop {

bool DialogService::show(const eng::Dialog& dialog) {
  using Answer = eng::Dialog::Answer;
  std::vector<DialogButton> buttons{{dialog.positive, dialog.onPositive}};
  int escape = dialog.back == Answer::Positive ? 0 : -1;
  auto add = [&](const std::string& label, const std::function<void()>& onPress, Answer answer) {
    if (label.empty()) return;
    // The size before the push is the new button's index: without a neutral label, negative
    // becomes button 1.
    if (dialog.back == answer) escape = int(buttons.size());
    buttons.push_back({label, onPress});
  };
  add(dialog.neutral, dialog.onNeutral, Answer::Neutral);
  add(dialog.negative, dialog.onNegative, Answer::Negative);
  return dialogs_.show(dialog.title, dialog.message, buttons, escape);
}

}  // namespace desktop
