// The diagnostic log. Screens write short fixed texts; a line goes to the log of the engine
// that runs (which also feeds its trace), or, outside any engine, to the process's own.
#pragma once

#include <functional>
#include <string>

namespace eng {

void log(const std::string& text);

using LogSink = std::function<void(const std::string&)>;
// Where lines go outside any engine, and in an engine that has no sink of its own
// (stderr at first). Returns the previous sink.
LogSink setLogSink(LogSink sink);

}  // namespace eng
