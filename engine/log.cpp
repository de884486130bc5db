#include "engine/log.h"

#include <cstdio>

namespace eng {

// The engine's own sink comes first (engine.cpp); this is the process's.
LogSink& processLogSink() {
  static LogSink s = [](const std::string& t) { std::fprintf(stderr, "%s\n", t.c_str()); };
  return s;
}

LogSink setLogSink(LogSink s) {
  LogSink old = std::move(processLogSink());
  processLogSink() = std::move(s);
  return old;
}

}  // namespace eng
