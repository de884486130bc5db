// The device services the application may use; the platform fills in what it has.
#pragma once

#include <functional>

namespace eng {

class PreferenceStore;
class ZipReader;
class Permissions;
class Dialogs;
class ImageTracker;
class CameraDevice;
class Gallery;
class WebViews;
class Http;
class OsBridge;

struct Services {
  PreferenceStore* preferences = nullptr;
  ZipReader* zip = nullptr;
  Permissions* permissions = nullptr;
  Dialogs* dialogs = nullptr;
  ImageTracker* tracker = nullptr;
  // The camera while a scene looks through one: the engine opens it when an AR camera
  // comes into the world and closes it when none is left, so the device is on only while
  // it is used. The opener keeps what it opens (null: nothing to open).
  CameraDevice* camera = nullptr;
  std::function<CameraDevice*()> openCamera;
  std::function<void()> closeCamera;
  bool trackInBackground = false;  // the tracker takes the camera's frames on a thread of its own
  Gallery* gallery = nullptr;
  WebViews* webViews = nullptr;  // null: pages open in the system browser
  Http* http = nullptr;          // null: http and https addresses cannot be loaded
  OsBridge* osBridge = nullptr;
};

}  // namespace eng
