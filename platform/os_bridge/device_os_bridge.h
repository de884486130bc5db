#pragma once
// The OS bridge of a desktop (and of headless runs): it answers the calls the application
// makes as a phone would, over the device root. android.os.Environment's
// getExternalStorageDirectory is the device root's shared storage folder
// ("storage/emulated/0"), a java.io.File whose getAbsolutePath and getPath give its
// absolute path. Any other call throws OsBridgeError naming it.

#include <filesystem>

#include "engine/services/os_bridge.h"

namespace platform {

class DeviceOsBridge final : public eng::OsBridge {
 public:
  static constexpr const char* SHARED_STORAGE = "storage/emulated/0";
  explicit DeviceOsBridge(const std::filesystem::path& deviceRoot);
  std::unique_ptr<eng::OsObject> callStaticObject(const std::string& className, const std::string& method) override;

 private:
  std::filesystem::path sharedStorage_;
};

}  // namespace platform
