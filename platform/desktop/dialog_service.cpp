#include "platform/desktop/dialog_service.h"

namespace desktop {

void DialogService::show(const eng::Dialog& dialog) {
  std::vector<DialogButton> buttons{{dialog.positive, dialog.onPositive}};
  if (!dialog.negative.empty()) buttons.push_back({dialog.negative, dialog.onNegative});
  dialogs_.show(dialog.title, dialog.message, buttons);
}

}  // namespace desktop
