// The device root in the browser's persistent storage (IndexedDB): web_storage.js mounts
// and loads it before main runs and writes it back after the frames that changed files.
// Wiring: the browser program links the library of platform/web/store_sound.cmake (which
// adds the script and IDBFS) and calls storageAfterFrame() at the end of each frame.
#pragma once

#include <string>

namespace web {

// Files written in this frame go back to the browser's storage (shortly, not at once).
void storageAfterFrame();
// Writes back now (before the page goes away).
void storageWriteBack();
// Empty while what the program writes is kept; else what the user should know.
std::string storageProblem();

}  // namespace web
