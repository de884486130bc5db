// A picture gallery of folders: each album is a folder under one pictures folder (the
// user's own on the desktop, a folder of the device root in headless runs). Pictures are
// written to a hidden temporary file beside their place, flushed, and moved in under a
// name no picture holds yet, so a failure leaves nothing half-written and nothing is ever
// replaced. The permission comes from the platform's permission service.
#pragma once

#include <filesystem>
#include <functional>

#include "engine/services/gallery.h"

namespace platform {

class FolderGallery final : public eng::Gallery {
 public:
  struct Permission {
    std::function<eng::PermissionState()> state;
    std::function<void(std::function<void(eng::PermissionState)>)> request;
    std::function<void()> openSettings;
  };
  FolderGallery(std::filesystem::path picturesFolder, Permission permission);

  eng::PermissionState permission() override;
  void requestPermission(std::function<void(eng::PermissionState)> done) override;
  void openSettings() override;
  eng::GallerySave saveFile(const std::string& source, const std::string& album, const std::string& fileName) override;
  eng::GallerySave saveBytes(std::span<const std::uint8_t> bytes, const std::string& album,
                             const std::string& pattern) override;
  std::string albumAddress(const std::string& album) override;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  using Namer = std::function<std::string(int)>;  // the name for the n-th try, from 1
  eng::GallerySave save(std::span<const std::uint8_t> bytes, const std::string& album, const Namer& name);

  std::filesystem::path folder_;
  Permission permission_;
};

// The user's pictures folder from the XDG user directories, else ~/Pictures.
std::filesystem::path userPicturesFolder();

}  // namespace platform
