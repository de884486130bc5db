/*
 * Keeps a single sink, created on first use, and hands it events for as long as one is set.
 */
#include "engine/trace.h"

namespace eng::trace {
namespace {
Sink& sink() {
  static Sink s;
  return s;
}
}  // namespace

void setSink(Sink s) { sink() = std::move(s); }
bool enabled() { return bool(sink()); }
void emit(const std::string& event, nlohmann::json fields) {
  if (sink()) sink()(event, std::move(fields));
}

}  // namespace eng::trace
