// What a user or a device would notice, as events for headless runs. Nothing is recorded
// unless a sink is set.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace eng::trace {

using Sink = std::function<void(const std::string& event, nlohmann::json fields)>;
void setSink(Sink s);
bool enabled();
void emit(const std::string& event, nlohmann::json fields = nlohmann::json::object());

}  // namespace eng::trace
