// The device services the application runs with, for both entry paths (and the tests'
// headless runs): the sealed preference store in the app's private folder, the ZIP reader,
// the OS bridge over the device root, and, headless, the scripted dialogs, permissions (over the device root's stored
// answers), web view and HTTP with the store's saves in the trace.
#pragma once

#include <filesystem>
#include <string>

#include "app/ar_device.h"
#include "core/kirna_user_data.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "platform/headless/runner.h"
#include "platform/headless/scripted_http.h"
#include "platform/headless/scripted_services.h"
#include "platform/headless/scripted_web_view.h"
#include "platform/libzip/libzip_reader.h"
#include "platform/os_bridge/device_os_bridge.h"
#include "platform/permissions/permission_store.h"
#include "platform/sodium/sodium_preference_store.h"

namespace app {

// "storage/emulated/0/Pictures/", where a phone keeps its gallery's albums.
inline std::filesystem::path devicePictures(const std::string& deviceRoot) {
  return std::filesystem::path(deviceRoot) / "storage/emulated/0/Pictures";
}

// "data/data/<identifier>/shared_prefs/", where a phone keeps an app's preferences.
inline std::string preferencesFolder(const std::string& identifier) {
  return "data/data/" + identifier + "/shared_prefs";
}

struct DeviceServices {
  DeviceServices(const std::string& deviceRoot, const std::string& identifier)
      : preferences(std::filesystem::path(deviceRoot) / preferencesFolder(identifier),
                    [](const std::string& line) { eng::log(line); }),
        osBridge(deviceRoot) {}
  platform::SodiumPreferenceStore preferences;
  platform::LibzipReader zip;
  platform::DeviceOsBridge osBridge;
};

struct HeadlessServices {
  HeadlessServices(headless::Runner& runner, const platform::RunOptions& options)
      : device(options.engine.deviceRoot, options.engine.app.identifier),
        traced(device.preferences,
               preferencesFolder(options.engine.app.identifier) + "/" + platform::SodiumPreferenceStore::fileName),
        stored(std::filesystem::path(options.engine.deviceRoot) / platform::PermissionStore::devicePath),
        dialogs(runner.answers()), permissions(runner.answers(), &stored), webViews(runner.answers()),
        galleryPermission(runner.answers()), http(runner.answers()),
        ar(options, &runner, scripted(galleryPermission, permissions), devicePictures(options.engine.deviceRoot)) {
    runner.onWebView = [this](const nlohmann::json& event, int line) { webViews.pageEvent(event, line); };
  }
  void install(eng::Services& s) {
    KirnaUserData::reset();
    s.preferences = &traced;
    s.zip = &device.zip;
    s.dialogs = &dialogs;
    s.permissions = &permissions;
    s.webViews = &webViews;
    s.http = &http;
    s.osBridge = &device.osBridge;
    ar.install(s);
  }
  static platform::FolderGallery::Permission scripted(headless::ScriptedGalleryPermission& p,
                                                      headless::ScriptedPermissions& system) {
    return {[&p] { return p.state(); }, [&p](auto done) { done(p.request()); }, [&system] { system.openSettings(); }};
  }
  DeviceServices device;
  headless::TracedPreferenceStore traced;
  platform::PermissionStore stored;  // the device root's answers, as set with --permissions
  headless::ScriptedDialogs dialogs;
  headless::ScriptedPermissions permissions;
  headless::ScriptedWebViews webViews;
  headless::ScriptedGalleryPermission galleryPermission;
  headless::ScriptedHttp http;
  ARDevice ar;
};

}  // namespace app
