#include "platform/libzip/libzip_reader.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace platform {

namespace {

using Sink = std::function<void(std::span<const std::byte>)>;

const char* const authenticationFailed = "authentication failed";

std::string messageOf(zip_error_t* error) { return zip_error_strerror(error); }

std::string messageOfCode(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string message = messageOf(&error);
  zip_error_fini(&error);
  return message;
}

[[noreturn]] void fail(int code) { throw eng::ZipError(messageOfCode(code)); }

bool isAes(const zip_stat_t& stat) {
  if (!(stat.valid & ZIP_STAT_ENCRYPTION_METHOD)) return false;
  const auto method = stat.encryption_method;
  return method == ZIP_EM_AES_128 || method == ZIP_EM_AES_192 || method == ZIP_EM_AES_256;
}

// libzip checks an AES entry's authentication code when its stored bytes end and reports
// a mismatch as a CRC error; for a stored entry it checks the CRC in the same step.
[[noreturn]] void failRead(zip_file_t* file, bool aes) {
  zip_error_t* error = zip_file_get_error(file);
  if (aes && zip_error_code_zip(error) == ZIP_ER_CRC) throw eng::ZipError(authenticationFailed);
  throw eng::ZipError(messageOf(error));
}

struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using File = std::unique_ptr<zip_file_t, FileCloser>;

void close(File file) {
  if (int code = zip_fclose(file.release()); code != 0) fail(code);
}

// zip_fread reports CRC and authentication failures at the end of the entry.
void pump(zip_file_t* file, bool aes, std::span<std::byte> buffer, const Sink& sink) {
  for (;;) {
    zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
    if (got < 0) failRead(file, aes);
    if (got == 0) return;
    sink(buffer.first(static_cast<std::size_t>(got)));
  }
}

// Hands inflated content to the sink through the caller's buffer, counting it for the
// size and CRC checks. AE-2 entries may carry no CRC; the size check still catches a
// stored/deflated mix-up in the header, which the authentication code does not cover.
class Output {
 public:
  Output(std::span<std::byte> buffer, const Sink& sink, const zip_stat_t& stat)
      : buffer_(buffer.first(std::min<std::size_t>(buffer.size(), UINT_MAX))), sink_(sink), stat_(stat) {}

  std::span<std::byte> space() const { return buffer_; }

  void emit(std::size_t n) {
    if (n > stat_.size - written_) fail(ZIP_ER_INCONS);
    written_ += n;
    if (checksCrc()) crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(buffer_.data()), n);
    sink_(buffer_.first(n));
  }

  void finish() const {
    if (written_ != stat_.size) fail(ZIP_ER_INCONS);
    if (checksCrc() && crc_ != stat_.crc) fail(ZIP_ER_CRC);
  }

 private:
  bool checksCrc() const { return (stat_.valid & ZIP_STAT_CRC) && stat_.crc != 0; }

  std::span<std::byte> buffer_;
  const Sink& sink_;
  const zip_stat_t& stat_;
  std::uint64_t written_ = 0;
  uLong crc_ = crc32_z(0, nullptr, 0);
};

class Inflater {
 public:
  Inflater() {
    if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) fail(ZIP_ER_ZLIB);
  }
  ~Inflater() { inflateEnd(&stream_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool ended() const { return ended_; }

  // `data` is at most one read of the caller's chunk, so its size fits zlib's counters.
  void feed(std::span<const std::byte> data, Output& out) {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(data.data()));
    stream_.avail_in = static_cast<uInt>(data.size());
    for (;;) {
      if (ended_) {
        if (stream_.avail_in > 0) fail(ZIP_ER_COMPRESSED_DATA);  // bytes after the stream
        return;
      }
      std::span<std::byte> space = out.space();
      stream_.next_out = reinterpret_cast<Bytef*>(space.data());
      stream_.avail_out = static_cast<uInt>(space.size());
      int code = inflate(&stream_, Z_NO_FLUSH);
      if (code == Z_STREAM_END) ended_ = true;
      else if (code != Z_OK && !(code == Z_BUF_ERROR && stream_.avail_in == 0)) fail(ZIP_ER_COMPRESSED_DATA);
      std::size_t produced = space.size() - stream_.avail_out;
      if (produced > 0) out.emit(produced);
      if (!ended_ && stream_.avail_in == 0 && produced < space.size()) return;  // wants input
    }
  }

 private:
  z_stream stream_{};
  bool ended_ = false;
};

class LibzipArchive final : public eng::ZipArchive {
 public:
  explicit LibzipArchive(zip_t* archive) : archive_(archive) {}
  ~LibzipArchive() override {
    zip_set_default_password(archive_, nullptr);  // libzip frees its copy
    zip_discard(archive_);
  }
  LibzipArchive(const LibzipArchive&) = delete;
  LibzipArchive& operator=(const LibzipArchive&) = delete;

  std::int64_t entryCount() const override { return zip_get_num_entries(archive_, 0); }

  std::string entryName(std::int64_t i) const override {
    const char* name = zip_get_name(archive_, checked(i), 0);
    if (!name) throw eng::ZipError(messageOf(zip_get_error(archive_)));
    return name;
  }

  bool isDirectory(std::int64_t i) const override { return entryName(i).ends_with('/'); }

  Stated stated(std::int64_t i) const override {
    zip_stat_t stat;
    if (zip_stat_index(archive_, checked(i), 0, &stat) != 0) throw eng::ZipError(messageOf(zip_get_error(archive_)));
    Stated s;
    if (stat.valid & ZIP_STAT_SIZE) s.size = stat.size;
    if ((stat.valid & ZIP_STAT_CRC) && stat.crc != 0) s.crc = stat.crc;
    return s;
  }

  void read(std::int64_t i, std::span<std::byte> buffer, const Sink& sink) override {
    if (buffer.empty()) throw std::invalid_argument("zip read needs a buffer");
    zip_stat_t stat;
    const zip_uint64_t index = checked(i);
    if (zip_stat_index(archive_, index, 0, &stat) != 0) throw eng::ZipError(messageOf(zip_get_error(archive_)));
    const bool aes = isAes(stat);
    if (aes && (stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method == ZIP_CM_DEFLATE)
      return readDeflatedAes(index, stat, buffer, sink);
    File file = open(index, 0);
    pump(file.get(), aes, buffer, sink);
    close(std::move(file));
  }

 private:
  zip_uint64_t checked(std::int64_t i) const {
    if (i < 0 || i >= entryCount()) throw eng::ZipError("entry index out of range");
    return static_cast<zip_uint64_t>(i);
  }

  File open(zip_uint64_t index, zip_flags_t flags) {
    zip_file_t* file = zip_fopen_index(archive_, index, flags);
    if (!file) throw eng::ZipError(messageOf(zip_get_error(archive_)));
    return File(file);
  }

  // libzip decrypts and authenticates (ZIP_FL_COMPRESSED), zlib inflates here: libzip's
  // own inflating stops at the end of the deflate stream, before the authentication code
  // is read, and it wants a CRC that AE-2 entries may leave 0.
  void readDeflatedAes(zip_uint64_t index, const zip_stat_t& stat, std::span<std::byte> buffer, const Sink& sink) {
    constexpr zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE;
    if ((stat.valid & needed) != needed) fail(ZIP_ER_INCONS);
    File file = open(index, ZIP_FL_COMPRESSED);
    Output out(buffer, sink, stat);
    Inflater inflater;
    std::vector<std::byte> compressed(std::clamp<zip_uint64_t>(stat.comp_size, 1, 64 * 1024));
    pump(file.get(), true, compressed, [&](std::span<const std::byte> part) { inflater.feed(part, out); });
    close(std::move(file));
    if (!inflater.ended()) fail(ZIP_ER_COMPRESSED_DATA);
    out.finish();
  }

  zip_t* archive_;
};

}  // namespace

std::unique_ptr<eng::ZipArchive> LibzipReader::open(std::span<const std::byte> bytes, const std::string& password) {
  // libzip reads zero bytes as an empty archive; they are no archive at all (a read that
  // failed upstream must not look like a finished unpacking).
  if (bytes.empty()) fail(ZIP_ER_NOZIP);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  if (!archive) {
    if (source) zip_source_free(source);
    std::string message = messageOf(&error);
    zip_error_fini(&error);
    throw eng::ZipError(message);
  }
  zip_error_fini(&error);
  auto opened = std::make_unique<LibzipArchive>(archive);
  if (!password.empty() && zip_set_default_password(archive, password.c_str()) != 0)
    throw eng::ZipError(messageOf(zip_get_error(archive)));
  return opened;
}

}  // namespace platform
