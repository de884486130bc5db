// The screen the application draws to, and the display settings it may ask for; `Screen`
// reads the one of the engine that runs.
#pragma once

namespace eng {

struct ScreenState {
  int width = 1366, height = 768;
  int sleepTimeout = -2;  // the system's own setting
  struct Request {
    int width = 0, height = 0, refreshRate = 0;
    bool fullscreen = false;
  } request;
};

class Screen {
 public:
  static constexpr int NeverSleep = -1;
  static int width() { return s().width; }
  static int height() { return s().height; }
  static int sleepTimeout() { return s().sleepTimeout; }
  static void setSleepTimeout(int t);
  // Asks the platform for a full-screen resolution; the platform may grant it at once.
  static void setResolution(int width, int height, bool fullscreen, int refreshRate);

  // Platform use.
  static void setSize(int width, int height) {
    s().width = width;
    s().height = height;
  }
  using Request = ScreenState::Request;
  static const Request& lastRequest() { return s().request; }

 private:
  static ScreenState& s();  // the running engine's (engine.cpp)
};

}  // namespace eng
