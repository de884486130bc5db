// The diagnostic log. Screens write short fixed texts; a line goes to the log of the engine
// that runs (which also feeds its trace), or, outside any engine, to the process's own.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace eng {

void log(const std::string& text);

using LogSink = std::function<void(const std::string&)>;
// Where lines go outside any engine, and in an engine that has no sink of its own
// (stderr at first). Returns the previous sink.
LogSink setLogSink(LogSink sink);

// Text from outside the app (a page's message, an HTTP error, a file or card name) made
// fit for a log line: control characters, line separators, backslashes and bytes that are
// no UTF-8 are escaped (\n, \x1b, \u2028, \\), and what is longer than `limit` bytes is
// cut there, with how much was left out. Such text can then never read as lines of the
// app's own.
std::string outsideText(std::string_view text, std::size_t limit = 500);

}  // namespace eng
