// The desktop window's native dialogs on GTK: message dialogs in the desktop's theme,
// transient for the app's X11 window and centred over it. show() returns at once: the
// frame loop goes on drawing (the camera, the sound, every animation) while a dialog is
// up, and the pressed button's callback runs later from pump(), on the frame loop, never
// inside GTK. Enter presses the positive button; Escape, and closing the dialog by the
// window manager, give the dialog's back answer, and with none the dialog stays.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/services/dialogs.h"

namespace gtk {

class Dialogs final : public eng::Dialogs {
 public:
  // `host` is the app's X11 window.
  explicit Dialogs(unsigned long host);
  ~Dialogs() override;  // closes what is still up, answering nothing
  Dialogs(const Dialogs&) = delete;
  Dialogs& operator=(const Dialogs&) = delete;

  // Starts GTK on the display; false with the reason when dialogs cannot be shown here.
  bool start(std::string* why);
  bool show(const eng::Dialog& dialog) override;
  // Runs GTK's pending work and then the callbacks of the buttons pressed meanwhile.
  void pump();
  // A dialog is up: the app's window is behind a modal dialog.
  bool open() const;
  // Brings the newest dialog to the front (the user clicked the app's window).
  void raise();

  struct Shown;

 private:
  unsigned long host_;
  void* hostWindow_ = nullptr;  // GdkWindow of the host
  bool started_ = false;
  std::vector<std::unique_ptr<Shown>> shown_;
  std::vector<std::function<void()>> answers_;  // run at the next pump
};

}  // namespace gtk
