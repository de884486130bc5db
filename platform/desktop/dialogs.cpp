#include "platform/desktop/dialogs.h"

#include <SDL.h>

#include "engine/log.h"

namespace desktop {

bool Dialogs::show(const std::string& title, const std::string& message, const std::vector<DialogButton>& buttons) {
  std::vector<SDL_MessageBoxButtonData> data;
  for (std::size_t i = 0; i < buttons.size() && i < 2; ++i) {
    Uint32 flags = 0;
    if (i == 0) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (i + 1 == std::min<std::size_t>(buttons.size(), 2)) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    data.push_back({flags, int(i), buttons[i].label.c_str()});
  }
  const SDL_MessageBoxData box{SDL_MESSAGEBOX_INFORMATION, parent_,     title.c_str(), message.c_str(),
                               int(data.size()),           data.data(), nullptr};
  int pressed = -1;
  if (SDL_ShowMessageBox(&box, &pressed) != 0) {
    eng::log(std::string("dialog could not be shown: ") + SDL_GetError());
    return false;
  }
  if (pressed >= 0 && std::size_t(pressed) < buttons.size() && buttons[pressed].onPress) buttons[pressed].onPress();
  return true;
}

}  // namespace desktop
