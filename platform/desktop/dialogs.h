// Native modal dialogs through SDL's message boxes: a title, a message and labelled
// buttons with a callback each.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct SDL_Window;

namespace desktop {

struct DialogButton {
  std::string label;
  std::function<void()> onPress;
};

// The text broken at spaces into lines of at most `columns` characters (UTF-8 aware); a
// word longer than that (an address) keeps a line of its own. SDL's box does not wrap, so
// a long notice would run off both sides of the screen.
std::string wrapLines(const std::string& text, std::size_t columns);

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
