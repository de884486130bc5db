#include "platform/libzip/libzip_reader.h"

#include <openssl/crypto.h>
#include <zip.h>

#include "platform/libzip/winzip_aes.h"

namespace platform {

namespace {

std::string messageOf(zip_error_t* error) { return zip_error_strerror(error); }

std::string messageOfCode(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string message = messageOf(&error);
  zip_error_fini(&error);
  return message;
}

class LibzipArchive final : public eng::ZipArchive {
 public:
  LibzipArchive(zip_t* archive, std::string password)
      : archive_(archive), password_(std::move(password)) {}
  ~LibzipArchive() override {
    zip_discard(archive_);
    OPENSSL_cleanse(password_.data(), password_.size());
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

  void read(std::int64_t i, std::span<std::byte> buffer,
            const std::function<void(std::span<const std::byte>)>& sink) override {
    if (buffer.empty()) throw std::invalid_argument("zip read needs a buffer");
    zip_stat_t stat;
    const zip_uint64_t index = checked(i);
    if (zip_stat_index(archive_, index, 0, &stat) != 0)
      throw eng::ZipError(messageOf(zip_get_error(archive_)));
    if (int keyBytes = aesKeyBytes(stat)) return readAes(index, stat, keyBytes, buffer, sink);
    zip_file_t* file = zip_fopen_index(archive_, index, 0);
    if (!file) throw eng::ZipError(messageOf(zip_get_error(archive_)));
    try {
      pump(file, buffer, sink);
    } catch (...) {
      zip_fclose(file);
      throw;
    }
    if (int code = zip_fclose(file); code != 0) throw eng::ZipError(messageOfCode(code));
  }

 private:
  zip_uint64_t checked(std::int64_t i) const {
    if (i < 0 || i >= entryCount()) throw eng::ZipError("entry index out of range");
    return static_cast<zip_uint64_t>(i);
  }

  static int aesKeyBytes(const zip_stat_t& stat) {
    if (!(stat.valid & ZIP_STAT_ENCRYPTION_METHOD)) return 0;
    switch (stat.encryption_method) {
      case ZIP_EM_AES_128: return 16;
      case ZIP_EM_AES_192: return 24;
      case ZIP_EM_AES_256: return 32;
      default: return 0;
    }
  }

  // libzip hands over the stored bytes (ZIP_FL_ENCRYPTED; ZIP_FL_COMPRESSED alone would
  // still decrypt) and the header fields, with the actual method from the AES extra field.
  // Its extra-field calls hide that field, so the AE-1/AE-2 version is not visible: the CRC
  // is checked whenever the entry carries one, as AE-1 and libzip's own AE-2 entries do.
  void readAes(zip_uint64_t index, const zip_stat_t& stat, int keyBytes, std::span<std::byte> buffer,
               const std::function<void(std::span<const std::byte>)>& sink) {
    constexpr zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
    if ((stat.valid & needed) != needed) throw eng::ZipError(messageOfCode(ZIP_ER_INCONS));
    AesEntry entry{keyBytes, stat.comp_method, stat.comp_size, stat.size, std::nullopt};
    if ((stat.valid & ZIP_STAT_CRC) && stat.crc != 0) entry.crc = stat.crc;
    zip_file_t* file = zip_fopen_index(archive_, index, ZIP_FL_ENCRYPTED);
    if (!file) throw eng::ZipError(messageOf(zip_get_error(archive_)));
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> open(file, zip_fclose);
    // Never asks past the stored size: for stored entries libzip would then check the
    // CRC of the encrypted bytes.
    auto storedBytes = [file](std::span<std::byte> into) {
      while (!into.empty()) {
        zip_int64_t got = zip_fread(file, into.data(), into.size());
        if (got < 0) throw eng::ZipError(messageOf(zip_file_get_error(file)));
        if (got == 0) throw eng::ZipError(messageOfCode(ZIP_ER_EOF));
        into = into.subspan(static_cast<std::size_t>(got));
      }
    };
    readAesEntry(entry, password_, storedBytes, buffer, sink);
    if (int code = zip_fclose(open.release()); code != 0) throw eng::ZipError(messageOfCode(code));
  }

  // zip_fread reports CRC and AES authentication failures at the end of the entry.
  static void pump(zip_file_t* file, std::span<std::byte> buffer,
                   const std::function<void(std::span<const std::byte>)>& sink) {
    for (;;) {
      zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
      if (got < 0) throw eng::ZipError(messageOf(zip_file_get_error(file)));
      if (got == 0) return;
      sink(buffer.first(static_cast<std::size_t>(got)));
    }
  }

  zip_t* archive_;
  std::string password_;  // for AES entries; wiped with the archive
};

}  // namespace

std::unique_ptr<eng::ZipArchive> LibzipReader::open(std::span<const std::byte> bytes,
                                                    const std::string& password) {
  // libzip reads zero bytes as an empty archive; they are no archive at all (a read that
  // failed upstream must not look like a finished unpacking).
  if (bytes.empty()) throw eng::ZipError(messageOfCode(ZIP_ER_NOZIP));
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error)
                          : nullptr;
  if (!archive) {
    if (source) zip_source_free(source);
    std::string message = messageOf(&error);
    zip_error_fini(&error);
    throw eng::ZipError(message);
  }
  zip_error_fini(&error);
  auto opened = std::make_unique<LibzipArchive>(archive, password);
  if (!password.empty() && zip_set_default_password(archive, password.c_str()) != 0)
    throw eng::ZipError(messageOf(zip_get_error(archive)));
  return opened;
}

}  // namespace platform
