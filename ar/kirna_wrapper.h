// Asks the platform, through its bridge to the operating system, where the device's
// shared external storage is.
#pragma once

#include <string>

class KirnaWrapper {
 public:
  // The folder's absolute path; "" after a log line with the reason when it is unknown.
  static std::string getExternalStoragepath();
};
