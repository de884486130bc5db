// The one diagnostic log. Screens write short fixed texts; every line also reaches the trace.
#pragma once

#include <functional>
#include <string>

namespace eng {

void log(const std::string& text);

// The platform decides where lines go (stderr, a file, the trace). Returns the previous sink.
using LogSink = std::function<void(const std::string&)>;
LogSink setLogSink(LogSink sink);

}  // namespace eng
