// The dialog service of the desktop where GTK's dialogs cannot be shown: SDL message boxes
// through desktop::Dialogs, answered before show() returns.
#pragma once

#include "engine/services/dialogs.h"
#include "platform/desktop/dialogs.h"

namespace desktop {

class DialogService final : public eng::Dialogs {
 public:
  explicit DialogService(desktop::Dialogs& dialogs) : dialogs_(dialogs) {}
  bool show(const eng::Dialog& dialog) override;

 private:
  desktop::Dialogs& dialogs_;
};

}  // namespace desktop
