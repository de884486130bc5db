#include "platform/desktop/dialogs.h"

#include <SDL.h>

#include <string_view>

#include "engine/log.h"

namespace desktop {

namespace {
// A box that keeps coming back closed without an answer is given up after this many.
constexpr int MaxShowings = 100;
// About 600 pixels of SDL's box font: narrow enough for any screen, wide enough to read.
constexpr std::size_t MessageColumns = 72;

std::size_t characters(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;  // continuation bytes are no characters
  return n;
}

// One line of the message (no line breaks in it) wrapped onto `out`.
void wrapLine(std::string_view line, std::size_t columns, std::string& out) {
  std::size_t width = 0;
  bool first = true;
  while (!line.empty()) {
    const std::size_t space = line.find(' ');
    const std::string_view word = line.substr(0, space);
    line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    if (word.empty()) continue;  // runs of spaces collapse where a line breaks anyway
    const std::size_t w = characters(word);
    if (!first && width + 1 + w > columns) {
      out += '\n';
      width = 0;
    } else if (!first) {
      out += ' ';
      ++width;
    }
    out += word;
    width += w;
    first = false;
  }
}

}  // namespace

std::string wrapLines(const std::string& text, std::size_t columns) {
  std::string out;
  std::string_view rest = text;
  for (bool first = true;; first = false) {
    const std::size_t end = rest.find('\n');
    if (!first) out += '\n';
    wrapLine(rest.substr(0, end), columns, out);
    if (end == std::string_view::npos) break;
    rest = rest.substr(end + 1);
  }
  return out;
}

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
  const std::string text = wrapLines(message, MessageColumns);
  const SDL_MessageBoxData box{SDL_MESSAGEBOX_INFORMATION, parent_,     title.c_str(), text.c_str(),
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
