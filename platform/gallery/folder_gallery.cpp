/*
 * Stores pictures as files in album folders and answers permission questions through the callbacks
 * it was given. Both ways of saving check the name they got, turn it into a function from try
 * number to file name, and meet in save(), which writes the bytes once to a temporary file and
 * then tries names until one is free. Failures come back as text in the result's error.
 */
#include "platform/gallery/folder_gallery.h"

#include <fcntl.h>
#ifndef __EMSCRIPTEN__
#include <glib.h>
#endif
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/files.h"
#include "engine/trace.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// Bounds the search for a free name, so that an album where every try is taken ends in an error.
constexpr int MaxTries = 10000;

// One path segment: no folder separators, not empty, not "." or "..".
bool plainName(const std::string& s) {
  return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos && s.find('\0') == std::string::npos;
}

// The first try keeps the name as it is; later ones put the number before the extension, so
// cat.png becomes cat_3.png on try 3.
std::string numbered(const std::string& fileName, int n) {
  if (n == 1) return fileName;
  const fs::path p(fileName);
  return p.stem().string() + "_" + std::to_string(n) + p.extension().string();
}

}  // namespace

FolderGallery::FolderGallery(fs::path picturesFolder, Permission permission)
    : folder_(std::move(picturesFolder)), permission_(std::move(permission)) {}

// Without a state callback the folder counts as granted. Unknown is turned into ShouldAsk, so
// callers never see Unknown from here.
eng::PermissionState FolderGallery::permission() {
  const auto s = permission_.state ? permission_.state() : eng::PermissionState::Granted;
  return s == eng::PermissionState::Unknown ? eng::PermissionState::ShouldAsk : s;
}

void FolderGallery::requestPermission(std::function<void(eng::PermissionState)> done) {
  if (!permission_.request) {
    if (done) done(permission());
    return;
  }
  // The callback holds this, so the gallery has to live until the answer arrives. An Unknown
  // answer is replaced by a fresh look at the state.
  permission_.request([this, done](eng::PermissionState answer) {
    if (done) done(answer == eng::PermissionState::Unknown ? permission() : answer);
  });
}

void FolderGallery::openSettings() {
  if (permission_.openSettings) permission_.openSettings();
}

eng::GallerySave FolderGallery::saveFile(const std::string& source, const std::string& album,
                                         const std::string& fileName) {
  eng::GallerySave r;
  std::error_code ec;
  std::ifstream in(source, std::ios::binary);
  // Opening a folder as a stream can succeed on some systems, so the kind of file is tested as
  // well as the stream.
  if (!fs::is_regular_file(source, ec) || !in) {
    r.error = "gallery: " + source + " cannot be read";
    return r;
  }
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  if (in.bad()) {
    r.error = "gallery: " + source + " cannot be read";
    return r;
  }
  if (!plainName(fileName)) {
    r.error = "gallery: \"" + fileName + "\" is not a file name";
    return r;
  }
  return save(bytes, album, [&fileName](int n) { return numbered(fileName, n); });
}

eng::GallerySave FolderGallery::saveBytes(std::span<const std::uint8_t> bytes, const std::string& album,
                                          const std::string& pattern) {
  // The check runs on the pattern once: putting digits in place of {0} cannot add a separator.
  // IMG_{0}.png gives IMG_1.png on the first try, and a second {0} would stay as text.
  const auto at = pattern.find("{0}");
  if (at == std::string::npos || !plainName(pattern)) {
    eng::GallerySave r;
    r.error = "gallery: \"" + pattern + "\" is not a file name pattern with {0}";
    return r;
  }
  return save(bytes, album, [&pattern, at](int n) { return std::string(pattern).replace(at, 3, std::to_string(n)); });
}

std::string FolderGallery::albumAddress(const std::string& album) {
  std::error_code ec;
  if (!plainName(album) || !fs::is_directory(folder_ / album, ec)) return "";
  // g_filename_to_uri accepts absolute paths only.
  const fs::path folder = fs::absolute(folder_ / album, ec);
  if (ec) return "";
#ifdef __EMSCRIPTEN__
  return "";  // no file manager to show it in
#else
  // GLib writes the file URI with every byte that needs it escaped.
  gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
  if (!uri) return "";
  std::string address = uri;
  g_free(uri);
  return address;
#endif
}

eng::GallerySave FolderGallery::save(std::span<const std::uint8_t> bytes, const std::string& album, const Namer& name) {
  eng::GallerySave r;
  if (!plainName(album)) {
    r.error = "gallery: \"" + album + "\" is not an album name";
    return r;
  }
  const fs::path dir = folder_ / album;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir)) {
    r.error = "gallery: album " + dir.string() + " cannot be made: " + (ec ? ec.message() : "not a folder");
    return r;
  }
  // The process id keeps two running programs apart and the atomic counter keeps two saves of one
  // process apart, so their temporary files do not collide in a shared album.
  static std::atomic<unsigned> serial{0};
  const fs::path part = dir / (".saving-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".part");
  eng::AtomicFile out(part, part);
  if (!out.write(bytes)) {
    r.error = "gallery: " + out.error();
    return r;
  }
  // A picture never replaces another: the next free name takes it.
  for (int n = 1; n <= MaxTries; ++n) {
    const std::string file = name(n);
    // A try whose name is taken gives neither Done nor Failed and goes on to the next number; the
    // written bytes are reused, not written again.
    const auto moved = out.commitAs(dir / file, false);
    if (moved == eng::AtomicFile::Commit::Done) {
      r.ok = true;
      r.file = file;
      eng::trace::emit("gallery", {{"album", album}, {"file", file}});
      return r;
    }
    if (moved == eng::AtomicFile::Commit::Failed) {
      r.error = "gallery: cannot save " + (dir / file).string() + ": " + out.error();
      break;
    }
  }
  // An empty error here means that the loop ran out of numbers, as a failed move has set its own
  // text.
  if (r.error.empty()) r.error = "gallery: album " + dir.string() + " has no free name left";
  return r;
}

fs::path userPicturesFolder() {
#ifdef __EMSCRIPTEN__
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : ".") / "Pictures";
#else
  const char* home = g_get_home_dir();
  const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
  // xdg-user-dirs sets a folder the user switched off to the home folder itself
  if (pictures && *pictures && (!home || fs::path(pictures) != fs::path(home))) return pictures;
  return fs::path(home ? home : ".") / "Pictures";
#endif
}

}  // namespace platform
