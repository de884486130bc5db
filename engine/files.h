// Whole files, read and written one way for the whole tree. A file is replaced by writing
// a temporary beside it, flushing that to the disk, renaming it over the file and making
// the rename durable in the folder: the file is always the old whole or the new whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace eng {

// The whole file; nullopt and why ("no such file", "not a file", "read error") otherwise.
std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& file, std::string* why = nullptr);

// A new file written beside its destination and put in its place once whole. A writer
// that is not committed takes its temporary file away again.
class AtomicFile {
 public:
  // `temporary` is where the bytes wait (by default "<destination>.part"); the folder is made.
  explicit AtomicFile(std::filesystem::path destination, std::filesystem::path temporary = {}, int mode = 0644);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool write(std::span<const std::uint8_t> bytes);
  bool write(std::span<const std::byte> bytes) {
    return write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  }
  enum class Commit { Done, Taken, Failed };
  // Flushes to the disk and renames over the destination (`replace`), or into `target`
  // only while no file has that name (Taken when one has; the writer can try another).
  bool commit();
  Commit commitAs(const std::filesystem::path& target, bool replace);
  // Why the last step failed ("cannot write PATH: reason"), and the system's reason alone.
  const std::string& error() const { return error_; }
  const std::string& reason() const { return reason_; }

 private:
  bool fail(const std::string& what, const std::filesystem::path& path, int error);
  std::filesystem::path destination_, temporary_;
  int fd_ = -1;
  bool synced_ = false;
  std::string error_, reason_;
};

// Replaces `file` with `bytes` as above; false and why when it could not.
bool replaceFile(const std::filesystem::path& file, std::span<const std::uint8_t> bytes, std::string* why = nullptr,
                 const std::filesystem::path& temporary = {}, int mode = 0644);
inline bool replaceFile(const std::filesystem::path& file, std::string_view text, std::string* why = nullptr) {
  return replaceFile(file, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, why);
}

}  // namespace eng
