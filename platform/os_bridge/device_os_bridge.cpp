/*
 * Answers one static call, the shared storage folder, with an object that hands out its path as
 * text; other calls end in an OsBridgeError. The path is worked out once, in the constructor.
 */
#include "platform/os_bridge/device_os_bridge.h"

namespace platform {

namespace {

class File final : public eng::OsObject {
 public:
  explicit File(std::filesystem::path path) : path_(std::move(path)) {}
  std::string callString(const std::string& method) override {
    if (method == "getAbsolutePath" || method == "getPath") return path_.string();
    throw eng::OsBridgeError("java.io.File." + method + ": not on this device");
  }

 private:
  std::filesystem::path path_;
};

}  // namespace

DeviceOsBridge::DeviceOsBridge(const std::filesystem::path& deviceRoot) {
  std::error_code ec;
  const std::filesystem::path root = std::filesystem::absolute(deviceRoot, ec);
  // If no absolute path can be formed, the given one is used. Normalising is purely textual:
  // "/srv/./dev" gives "/srv/dev/storage/emulated/0", whether or not it exists.
  sharedStorage_ = ((ec ? deviceRoot : root) / SHARED_STORAGE).lexically_normal();
}

std::unique_ptr<eng::OsObject> DeviceOsBridge::callStaticObject(const std::string& className,
                                                                const std::string& method) {
  if (className == "android.os.Environment" && method == "getExternalStorageDirectory")
    return std::make_unique<File>(sharedStorage_);
  throw eng::OsBridgeError(className + "." + method + ": not on this device");
}

}  // namespace platform
