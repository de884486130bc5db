/*
 * Writes the archive into a growable libzip source and reads the bytes back from it. Entries are
 * only registered at first; libzip reads, compresses and encrypts their content in zip_close, so
 * the caller's entries must stay unchanged until then. Failures leave as eng::ZipError, after the
 * archive and the source have been released.
 */
#include "tests/support/zip_pack.h"

#include <zip.h>

#include <memory>

#include "engine/services/zip_archive.h"

namespace test_support {

namespace {

[[noreturn]] void fail(zip_error_t* error) { throw eng::ZipError(zip_error_strerror(error)); }

void addEntry(zip_t* archive, const ZipPackEntry& entry, const std::string& password) {
  zip_int64_t index;
  if (entry.name.ends_with('/')) {
    index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
  } else {
    // The content outlives zip_close, so libzip may read it in place.
    zip_source_t* data = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
    if (!data) fail(zip_get_error(archive));
    index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    // zip_file_add takes over the source only when it succeeds.
    if (index < 0) zip_source_free(data);
  }
  if (index < 0) fail(zip_get_error(archive));
  auto i = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(archive, i, entry.compressed ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0))
    fail(zip_get_error(archive));
  // Directories stay unencrypted, as does everything when the password is empty.
  bool encrypt = entry.encrypted && !password.empty() && !entry.name.ends_with('/');
  const zip_uint16_t method = entry.aesBits == 128   ? ZIP_EM_AES_128
                              : entry.aesBits == 192 ? ZIP_EM_AES_192
                                                     : ZIP_EM_AES_256;
  if (encrypt && zip_file_set_encryption(archive, i, method, password.c_str())) fail(zip_get_error(archive));
}

std::vector<std::byte> emptyArchive() {
  // After the four signature bytes all fields are zero: no entries, no directory size or offset,
  // no comment.
  std::vector<std::byte> bytes(22, std::byte{0});
  for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<std::byte>("PK\x05\x06"[i]);
  return bytes;
}

std::vector<std::byte> contentOf(zip_source_t* source) {
  zip_stat_t stat;
  if (zip_source_stat(source, &stat) != 0) fail(zip_source_error(source));
  std::vector<std::byte> bytes(stat.size);
  if (zip_source_open(source) != 0) fail(zip_source_error(source));
  zip_int64_t got = zip_source_read(source, bytes.data(), bytes.size());
  zip_source_close(source);
  // The whole archive must arrive in one read; a short count is treated as a failure.
  if (got != static_cast<zip_int64_t>(bytes.size())) fail(zip_source_error(source));
  return bytes;
}

}  // namespace

std::vector<std::byte> packZip(const std::vector<ZipPackEntry>& entries, const std::string& password) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!source) fail(&error);
  zip_t* archive = zip_open_from_source(source, ZIP_TRUNCATE, &error);
  if (!archive) {
    // A failed open leaves the source with its creator.
    zip_source_free(source);
    fail(&error);
  }
  // Closing or discarding the archive drops its own reference; this second one keeps the buffer
  // alive and must be freed on every path below.
  zip_source_keep(source);  // read the written bytes after zip_close
  try {
    for (const auto& entry : entries) addEntry(archive, entry, password);
  } catch (...) {
    zip_discard(archive);
    zip_source_free(source);
    throw;
  }
  if (zip_close(archive) != 0) {
    // The text belongs to the archive's error, so it is copied before zip_discard destroys it.
    std::string message = zip_error_strerror(zip_get_error(archive));
    zip_discard(archive);
    zip_source_free(source);
    throw eng::ZipError(message);
  }
  // libzip writes nothing for an archive without entries; the real empty archive is the
  // 22-byte end record alone.
  std::unique_ptr<zip_source_t, decltype(&zip_source_free)> written(source, zip_source_free);
  // `written` frees the source after the copy is made, or when contentOf throws.
  return entries.empty() ? emptyArchive() : contentOf(source);
}

}  // namespace test_support
