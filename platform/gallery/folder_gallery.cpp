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

#include "engine/trace.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr int MaxTries = 10000;

// One path segment: no folder separators, not empty, not "." or "..".
bool plainName(const std::string& s) {
  return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos && s.find('\0') == std::string::npos;
}

std::string reason(int error) { return std::strerror(error); }

// Writes all of `bytes` to a new file and flushes it to the disk; errno is kept on failure.
bool writeAll(const fs::path& file, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = n < 0 ? errno : ENOSPC;
      ::close(fd);
      errno = e;
      return false;
    }
    done += std::size_t(n);
  }
  if (::fsync(fd) != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return false;
  }
  return ::close(fd) == 0;
}

// Moves `from` to `to` unless `to` exists; EEXIST when it does.
bool moveInIfFree(const fs::path& from, const fs::path& to) {
#ifndef __EMSCRIPTEN__  // emscripten's C library has no renameat2
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  // Folders that cannot rename without replacing: a hard link fails on a taken name too.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

void syncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::string numbered(const std::string& fileName, int n) {
  if (n == 1) return fileName;
  const fs::path p(fileName);
  return p.stem().string() + "_" + std::to_string(n) + p.extension().string();
}

}  // namespace

FolderGallery::FolderGallery(fs::path picturesFolder, Permission permission)
    : folder_(std::move(picturesFolder)), permission_(std::move(permission)) {}

eng::PermissionState FolderGallery::permission() {
  const auto s = permission_.state ? permission_.state() : eng::PermissionState::Granted;
  return s == eng::PermissionState::Unknown ? eng::PermissionState::ShouldAsk : s;
}

void FolderGallery::requestPermission(std::function<void(eng::PermissionState)> done) {
  if (!permission_.request) {
    if (done) done(permission());
    return;
  }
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
  static std::atomic<unsigned> serial{0};
  const fs::path part = dir / (".saving-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".part");
  if (!writeAll(part, bytes)) {
    r.error = "gallery: cannot write into " + dir.string() + ": " + reason(errno);
    ::unlink(part.c_str());
    return r;
  }
  for (int n = 1; n <= MaxTries; ++n) {
    const std::string file = name(n);
    if (moveInIfFree(part, dir / file)) {
      syncFolder(dir);
      r.ok = true;
      r.file = file;
      eng::trace::emit("gallery", {{"album", album}, {"file", file}});
      return r;
    }
    if (errno != EEXIST) {
      r.error = "gallery: cannot save " + (dir / file).string() + ": " + reason(errno);
      break;
    }
  }
  if (r.error.empty()) r.error = "gallery: album " + dir.string() + " has no free name left";
  ::unlink(part.c_str());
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
