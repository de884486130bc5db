#include "engine/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace eng {
namespace fs = std::filesystem;

std::optional<std::vector<std::uint8_t>> readFile(const fs::path& file, std::string* why) {
  auto fail = [why](const char* reason) {
    if (why) *why = reason;
    return std::nullopt;
  };
  std::error_code ec;
  if (!fs::exists(file, ec)) return fail("no such file");
  if (!fs::is_regular_file(file, ec)) return fail("not a file");
  const std::uintmax_t size = fs::file_size(file, ec);
  std::ifstream in(file, std::ios::binary);
  if (ec || !in) return fail("read error");
  std::vector<std::uint8_t> bytes(size);  // one read: byte by byte is far slower on big files
  if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size))) return fail("read error");
  return bytes;
}

namespace {
// Makes a rename in `folder` durable.
bool syncFolder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}
// Renames unless `to` is taken (EEXIST); EINVAL or ENOSYS where the folder cannot.
int renameNoReplace(const char* from, const char* to) {
#ifdef __EMSCRIPTEN__
  errno = ENOSYS;  // emscripten's C library has no renameat2
  return -1;
#else
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#endif
}

// Where links are missing too: the browser's file system (emscripten's memory one, kept in
// IndexedDB) has none. It is this program's alone and the program has one thread there, so
// nothing can take the name between the look and the rename. Elsewhere it fails as it did.
bool renameUntaken(const fs::path& from, const fs::path& to) {
#ifdef __EMSCRIPTEN__
  if (errno != EMLINK && errno != EPERM && errno != ENOSYS) return false;
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
#else
  (void)from;
  (void)to;
  return false;
#endif
}

}  // namespace

AtomicFile::AtomicFile(fs::path destination, fs::path temporary, int mode)
    : destination_(std::move(destination)),
      temporary_(temporary.empty() ? fs::path(destination_.string() + ".part") : std::move(temporary)) {
  std::error_code ec;
  if (destination_.has_parent_path()) fs::create_directories(destination_.parent_path(), ec);
  fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd_ < 0) fail("cannot create", temporary_, errno);
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool AtomicFile::fail(const std::string& what, const fs::path& path, int error) {
  reason_ = std::strerror(error);
  error_ = what + " " + path.string() + ": " + reason_;
  return false;
}

bool AtomicFile::write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = n < 0 ? errno : ENOSPC;
      ::close(fd_);
      fd_ = -1;
      return fail("cannot write", temporary_, e);
    }
    done += std::size_t(n);
  }
  return true;
}

AtomicFile::Commit AtomicFile::commitAs(const fs::path& target, bool replace) {
  if (!synced_) {
    if (fd_ < 0) return Commit::Failed;
    const bool synced = ::fsync(fd_) == 0;
    const int e = errno;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!synced || !closed) {
      fail("cannot write", temporary_, synced ? errno : e);
      return Commit::Failed;
    }
    synced_ = true;
  }
  if (replace) {
    if (::rename(temporary_.c_str(), target.c_str()) != 0) {
      fail("cannot write", target, errno);
      return Commit::Failed;
    }
  } else if (renameNoReplace(temporary_.c_str(), target.c_str()) != 0) {
    if (errno == EEXIST) return Commit::Taken;
    if (errno != EINVAL && errno != ENOSYS) {
      fail("cannot write", target, errno);
      return Commit::Failed;
    }
    // A folder that cannot rename without replacing: a hard link fails on a taken name too.
    if (::link(temporary_.c_str(), target.c_str()) == 0) {
      ::unlink(temporary_.c_str());
    } else if (errno == EEXIST) {
      return Commit::Taken;
    } else if (!renameUntaken(temporary_, target)) {
      if (errno == EEXIST) return Commit::Taken;
      fail("cannot write", target, errno);
      return Commit::Failed;
    }
  }
  temporary_.clear();
  if (!syncFolder(target.parent_path())) {
    fail("cannot make the folder of", target, errno);
    return Commit::Failed;
  }
  return Commit::Done;
}

bool AtomicFile::commit() { return commitAs(destination_, true) == Commit::Done; }

bool replaceFile(const fs::path& file, std::span<const std::uint8_t> bytes, std::string* why, const fs::path& temporary,
                 int mode) {
  AtomicFile out(file, temporary, mode);
  if (out.write(bytes) && out.commit()) return true;
  if (why) *why = out.error();
  return false;
}

}  // namespace eng
