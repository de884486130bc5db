// Native modal dialogs through SDL's message boxes. The shape follows what the screens
// need (a title, a message, one or two labelled buttons with a callback each); when the
// dialog service interface lands in engine/services/, this class implements it.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct SDL_Window;

namespace desktop {

struct DialogButton {
  std::string label;
  std::function<void()> onPress;
};

class Dialogs {
 public:
  explicit Dialogs(SDL_Window* parent = nullptr) : parent_(parent) {}
  // Blocks until a button is pressed, then runs its callback. The first button takes
  // Enter, the last takes Escape. False (and logged) when no dialog could be shown.
  bool show(const std::string& title, const std::string& message, const std::vector<DialogButton>& buttons);

 private:
  SDL_Window* parent_;
};

}  // namespace desktop
