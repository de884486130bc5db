// The device services the application may use; the platform fills in what it has.
#pragma once

namespace eng {

class PreferenceStore;
class ZipReader;
class Permissions;
class Dialogs;
class ImageTracker;
class CameraDevice;

struct Services {
  PreferenceStore* preferences = nullptr;
  ZipReader* zip = nullptr;
  Permissions* permissions = nullptr;
  Dialogs* dialogs = nullptr;
  ImageTracker* tracker = nullptr;
  CameraDevice* camera = nullptr;
};

}  // namespace eng
