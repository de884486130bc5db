#pragma once
// Photos in the browser: each picture is kept in the device root's gallery as on the
// desktop (the same names, a second photo of the same second kept beside the first), then
// handed to the page, which offers it to the phone's gallery through the Web Share API
// where the browser can share files, else downloads it under the same name
// (platform/web/web_gallery.js, a --js-library of sorvik_web).
//
// Wiring: the browser program's AR device takes one over its folder gallery (useGallery).

#include "engine/services/gallery.h"
#include "platform/gallery/folder_gallery.h"

namespace platform {

class WebGallery final : public eng::Gallery {
 public:
  // `kept` holds the pictures; it outlives this.
  explicit WebGallery(FolderGallery& kept) : kept_(kept) {}

  eng::PermissionState permission() override { return kept_.permission(); }
  void requestPermission(std::function<void(eng::PermissionState)> done) override {
    kept_.requestPermission(std::move(done));
  }
  void openSettings() override { kept_.openSettings(); }
  eng::GallerySave saveFile(const std::string& source, const std::string& album, const std::string& fileName) override;
  eng::GallerySave saveBytes(std::span<const std::uint8_t> bytes, const std::string& album,
                             const std::string& pattern) override;
  std::string albumAddress(const std::string& album) override { return kept_.albumAddress(album); }

 private:
  eng::GallerySave offer(eng::GallerySave saved, const std::string& album) const;

  FolderGallery& kept_;
};

}  // namespace platform
