// Native modal dialogs through SDL's message boxes: a title, a message and labelled
// buttons with a callback each.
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
  // Enter; Escape presses button `escape`, or, when it is -1, does nothing. A box closed
  // by the window manager counts as Escape, and without an Escape button it comes back.
  // False (and logged) when no dialog could be shown.
  bool show(const std::string& title, const std::string& message, const std::vector<DialogButton>& buttons,
            int escape = -1);

 private:
  SDL_Window* parent_;
};

}  // namespace desktop
