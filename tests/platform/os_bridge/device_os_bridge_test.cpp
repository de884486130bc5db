// The desktop's OS bridge: the external storage folder is the device root's shared
// storage, as an absolute path; calls a phone would have but this device has not fail
// with their names.
#include "platform/os_bridge/device_os_bridge.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

TEST(DeviceOsBridge, ExternalStorageIsTheDeviceRootsSharedFolder) {
  platform::DeviceOsBridge bridge("some/device");
  auto dir = bridge.callStaticObject("android.os.Environment", "getExternalStorageDirectory");
  const std::string path = dir->callString("getAbsolutePath");
  EXPECT_EQ(path, (fs::absolute("some/device") / "storage/emulated/0").lexically_normal().string());
  EXPECT_TRUE(fs::path(path).is_absolute());
  EXPECT_THROW(dir->callString("delete"), eng::OsBridgeError);
  try {
    bridge.callStaticObject("android.os.Environment", "getDataDirectory");
    ADD_FAILURE() << "no such call here";
  } catch (const eng::OsBridgeError& e) {
    EXPECT_STREQ(e.what(), "android.os.Environment.getDataDirectory: not on this device");
  }
}
