#include "platform/web/web_gallery.h"

#include "engine/log.h"

// The page's side, in platform/web/web_gallery.js: shares or downloads the file at `path`
// as `name`; asynchronous, it logs what became of it.
extern "C" void sorvik_gallery_offer(const char* path, const char* name);

namespace platform {

eng::GallerySave WebGallery::offer(eng::GallerySave saved, const std::string& album) const {
  if (saved.ok) sorvik_gallery_offer((kept_.folder() / album / saved.file).string().c_str(), saved.file.c_str());
  return saved;
}

eng::GallerySave WebGallery::saveFile(const std::string& source, const std::string& album,
                                      const std::string& fileName) {
  return offer(kept_.saveFile(source, album, fileName), album);
}

eng::GallerySave WebGallery::saveBytes(std::span<const std::uint8_t> bytes, const std::string& album,
                                       const std::string& pattern) {
  return offer(kept_.saveBytes(bytes, album, pattern), album);
}

}  // namespace platform
