// The one diagnostic log. Screens write short fixed texts; every line also reaches the trace.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace eng {

void log(const std::string& text);

// The platform decides where lines go (stderr, a file, the trace). Returns the previous sink.
using LogSink = std::function<void(const std::string&)>;
LogSink setLogSink(LogSink sink);

// Text from outside the app (a page's message, an HTTP error, a file or card name) made
// fit for a log line: control characters, line separators, backslashes and bytes that are
// no UTF-8 are escaped (\n, \x1b, \u2028, \\), and what is longer than `limit` bytes is
// cut there, with how much was left out. Such text can then never read as lines of the
// app's own.
std::string outsideText(std::string_view text, std::size_t limit = 500);

}  // namespace eng
