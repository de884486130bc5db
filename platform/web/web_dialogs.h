// The browser's native dialogs: HTML <dialog> elements over the canvas, in the app's own
// colours and font. show() returns at once and the frame loop goes on; the pressed
// button's callback runs from pump() on a later frame, never inside a browser event. One
// dialog is up at a time, the others wait their turn in order. Escape, the browser's back
// button (through back()) and the browser's own close request give the dialog's back
// answer; with none the dialog stays.
//
// Wired in by the browser program: it calls pump() once a frame and, for the device back
// key, back() first (a dialog that is up takes the key).
#pragma once

#include <deque>

#include "engine/services/dialogs.h"

namespace web {

class Dialogs final : public eng::Dialogs {
 public:
  Dialogs() = default;
  ~Dialogs() override;  // takes down what is up, answering nothing
  Dialogs(const Dialogs&) = delete;
  Dialogs& operator=(const Dialogs&) = delete;

  // False (and logged) without a page to show it in.
  bool show(const eng::Dialog& dialog) override;
  // Runs the callback of the answer given since the last call, then shows the next dialog.
  void pump();
  bool open() const { return !queue_.empty(); }
  // The device back key: true when a dialog took it (its back answer, or none).
  bool back();

 private:
  bool present();  // puts the front of the queue on the page
  void answered(eng::Dialog::Answer answer);

  std::deque<eng::Dialog> queue_;  // the front one is on the page
};

}  // namespace web
