#include "platform/desktop/dialogs.h"

#include <SDL.h>

#include "engine/log.h"

namespace desktop {

namespace {
// A box that keeps coming back closed without an answer is given up after this many.
constexpr int MaxShowings = 100;
}  // namespace

bool Dialogs::show(const std::string& title, const std::string& message, const std::vector<DialogButton>& buttons,
                   int escape) {
  std::vector<SDL_MessageBoxButtonData> data;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    Uint32 flags = 0;
    if (i == 0) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    // Without this flag on any button, SDL's box ignores Escape.
    if (int(i) == escape) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    data.push_back({flags, int(i), buttons[i].label.c_str()});
  }
  const SDL_MessageBoxData box{SDL_MESSAGEBOX_INFORMATION, parent_,     title.c_str(), message.c_str(),
                               int(data.size()),           data.data(), nullptr};
  for (int showing = 0; showing < MaxShowings; ++showing) {
    int pressed = -1;
    if (SDL_ShowMessageBox(&box, &pressed) != 0) {
      eng::log(std::string("dialog could not be shown: ") + SDL_GetError());
      return false;
    }
    if (pressed < 0) pressed = escape;
    if (pressed < 0) continue;  // closed with no answer to give: the dialog stays
    if (std::size_t(pressed) < buttons.size() && buttons[std::size_t(pressed)].onPress)
      buttons[std::size_t(pressed)].onPress();
    return true;
  }
  eng::log("dialog \"" + title + "\" closed again and again without an answer; left unanswered");
  return false;
}

}  // namespace desktop
