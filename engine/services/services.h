// The device services the application may use; the platform fills in what it has.
#pragma once

namespace eng {

class PreferenceStore;
class ZipReader;

struct Services {
  PreferenceStore* preferences = nullptr;
  ZipReader* zip = nullptr;
};

}  // namespace eng
