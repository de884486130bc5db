#pragma once
// Native modal dialogs: a title, a message and one or two labelled buttons.

#include <functional>
#include <string>

namespace eng {

struct Dialog {
  std::string title, message;
  std::string positive = "OK";
  std::string negative;  // empty: a one-button dialog
  std::function<void()> onPositive, onNegative;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Shows the dialog; the callback of the pressed button runs once the user has chosen.
  // No callback runs while the dialog stays open.
  virtual void show(const Dialog& dialog) = 0;
};

}  // namespace eng
