#include "engine/log.h"

#include <cstdio>

namespace eng {
namespace {
LogSink& sink() {
  static LogSink s = [](const std::string& t) { std::fprintf(stderr, "%s\n", t.c_str()); };
  return s;
}
}  // namespace

void log(const std::string& text) {
  if (sink()) sink()(text);
}

LogSink setLogSink(LogSink s) {
  LogSink old = std::move(sink());
  sink() = std::move(s);
  return old;
}

}  // namespace eng
