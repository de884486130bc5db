// What a user or a device would notice, as events for headless runs, written to the trace
// of the engine that runs. Nothing is recorded unless that engine has a trace sink.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace eng::trace {

using Sink = std::function<void(const std::string& event, nlohmann::json fields)>;
bool enabled();
void emit(const std::string& event, nlohmann::json fields = nlohmann::json::object());

}  // namespace eng::trace
