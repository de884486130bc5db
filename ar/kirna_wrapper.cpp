/*
 * Finds Android's external storage directory with two chained bridge calls; a missing bridge is
 * thrown as an exception too, so one handler logs the reason and returns an empty string.
 */
#include "ar/kirna_wrapper.h"

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/services/os_bridge.h"

std::string KirnaWrapper::getExternalStoragepath() {
  try {
    eng::OsBridge* bridge = eng::Application::services().osBridge;
    if (!bridge) throw eng::OsBridgeError("this device has no bridge to the operating system");
    return bridge->callStaticObject("android.os.Environment", "getExternalStorageDirectory")
        ->callString("getAbsolutePath");
  } catch (const std::exception& e) {
    eng::log(e.what());
    return "";
  }
}
