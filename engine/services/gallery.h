#pragma once
// The device's picture gallery: albums of pictures the user keeps, and the permission to
// add to them.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "engine/services/permissions.h"

namespace eng {

struct GallerySave {
  bool ok = false;
  std::string file;   // the name the picture got in its album (it may carry a number)
  std::string error;  // why it was not saved, for the log
};

class Gallery {
 public:
  virtual ~Gallery() = default;

  // Denied, Granted or ShouldAsk (never Unknown).
  virtual PermissionState permission() = 0;
  // Asks the user; `done` gets the answer when there is one (a dismissed request answers
  // with the state that holds then).
  virtual void requestPermission(std::function<void(PermissionState)> done = {}) = 0;
  // Opens the system's settings page of this application, where a refusal can be undone.
  virtual void openSettings() = 0;

  // Copies the picture file at `source` into `album` as `fileName`. A picture never
  // replaces one already there: a taken name gets "_2", "_3", ... before its extension.
  // Nothing is left half-written in the album on failure.
  virtual GallerySave saveFile(const std::string& source, const std::string& album, const std::string& fileName) = 0;
  // Saves `bytes` into `album` under `pattern`, whose "{0}" becomes the lowest number from 1
  // up that names no picture there yet.
  virtual GallerySave saveBytes(std::span<const std::uint8_t> bytes, const std::string& album,
                                const std::string& pattern) = 0;
  // The address ("file://...") under which the system's file manager shows `album`; empty
  // when there is no such folder (yet).
  virtual std::string albumAddress(const std::string& /*album*/) { return ""; }
};

}  // namespace eng
