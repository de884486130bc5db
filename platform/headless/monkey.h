// Random input for robustness runs. Before each frame it may send one event: a tap on an
// active button or 3D object, or on a random point; a drag, a pinch, the back key, a
// focus or pause change, what a page in the web view does, a card the scripted tracker
// finds or loses; or a random answer of one of the script's answer kinds (with a picture,
// half of its HTTP answers succeed). Every event is a checked script line, written out as
// it is sent, so that the run replays with --script (and the same --seed).
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/headless/runner.h"

namespace headless {

class Monkey {
 public:
  // `out` (may be null) receives the script lines; `sent` is told after each event.
  Monkey(std::uint64_t seed, std::int64_t events, std::ostream* out, std::function<void()> sent = {});
  // Drives the runner's frames; a second after the last event a quit line ends the run.
  void install(Runner& runner);
  // Half of the HTTP answers it gives then succeed with the bytes of this picture file.
  void answerHttpWith(std::string picture) { picture_ = std::move(picture); }
  // What the run reached, from its trace.
  struct Reached {
    std::function<void()> cardFound, pictureSaved;
  };
  void count(Reached reached) { reached_ = std::move(reached); }
  std::int64_t sent() const { return sent_; }

 private:
  void beforeFrame(Runner& runner, double t);
  nlohmann::json event(Runner& runner);
  nlohmann::json tapSomething(Runner& runner);
  nlohmann::json point();
  nlohmann::json webViewEvent();
  nlohmann::json answer();
  void send(Runner& runner, nlohmann::json line, bool counted = true);

  std::mt19937_64 random_;
  std::int64_t events_;
  std::ostream* out_;
  std::function<void()> onSent_;
  std::string picture_;
  Reached reached_;
  std::int64_t sent_ = 0;
  int wait_ = 0;  // frames before the next event
  int quietFrames_ = 0;
  bool focused_ = true, paused_ = false;
  int lineNumber_ = 0;
};

}  // namespace headless
