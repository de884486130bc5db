#include "engine/services/web_view.h"

#include <nlohmann/json.hpp>

#include "sorvik/settings.h"

namespace eng {

std::string postMessageScript(const std::string& text) {
  // A JSON string is a valid JavaScript string literal, whatever the text holds.
  return std::string(sorvik::settings::pageBridge) + ".postMessage(" +
         nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");";
}

}  // namespace eng
