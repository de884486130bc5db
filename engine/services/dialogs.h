#pragma once
// Native modal dialogs: a title, a message and up to three labelled buttons.

#include <functional>
#include <string>

namespace eng {

struct Dialog {
  std::string title, message;
  std::string positive = "OK";
  std::string negative;  // empty: no such button
  std::string neutral;   // empty: no such button
  std::function<void()> onPositive, onNegative, onNeutral;
  // What the back key (Escape) answers: the answer that leaves things as they are, never
  // one that leaves the app. None: the key does nothing and the dialog stays.
  enum class Answer { None, Positive, Negative, Neutral };
  Answer back = Answer::None;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Shows the dialog; the callback of the pressed button runs once the user has chosen
  // (at once or on a later frame). No callback runs while the dialog stays open. False
  // when no dialog could be shown: then no callback ever runs.
  virtual bool show(const Dialog& dialog) = 0;
};

}  // namespace eng
