// The device root in the browser's persistent storage (IndexedDB): web_storage.js mounts
// and loads it before main runs and writes it back after the frames that changed files.
// Wiring: the browser program links the library of platform/web/store_sound.cmake (which
// adds the script and IDBFS) and calls storageAfterFrame() at the end of each frame.
#pragma once

#include <string>

#include "engine/services/dialogs.h"

namespace web {

// Files written in this frame go back to the browser's storage (shortly, not at once).
void storageAfterFrame();
// Writes back now (before the page goes away).
void storageWriteBack();
// Empty while what the program writes is kept; else what the user should know.
std::string storageProblem();

// A storage problem told to the user once a visit, in the app's own dialog with one OK
// button: progress saved from then on may be gone at the next visit, while the app goes
// on. check() after each frame, inside the engine's frame.
class StorageNotice {
 public:
  // True when it showed the notice now.
  bool check(eng::Dialogs& dialogs);

 private:
  bool told_ = false;
};

}  // namespace web
