// The dialog service of the desktop: SDL message boxes through desktop::Dialogs.
#pragma once

#include "engine/services/dialogs.h"
#include "platform/desktop/dialogs.h"

namespace desktop {

class DialogService final : public eng::Dialogs {
 public:
  explicit DialogService(desktop::Dialogs& dialogs) : dialogs_(dialogs) {}
  void show(const eng::Dialog& dialog) override;

 private:
  desktop::Dialogs& dialogs_;
};

}  // namespace desktop
