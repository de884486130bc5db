#include "startup/kirna_res.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include <zlib.h>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/services/zip_archive.h"
#include "engine/trace.h"

namespace {
namespace fs = std::filesystem;

// Closes the archive and marks the unpacking finished however the routine ends: done,
// failed, or destroyed with its owner while it waits for the next frame.
struct Finish {
  std::unique_ptr<eng::ZipArchive> archive;
  ~Finish() {
    archive.reset();
    KirnaRes::unzip_complete = true;
  }
};

std::string systemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

std::uint32_t crcOfFile(std::FILE* in, bool* whole) {
  std::vector<unsigned char> buffer(4096);
  uLong crc = crc32_z(0, nullptr, 0);
  std::size_t got;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) crc = crc32_z(crc, buffer.data(), got);
  *whole = !std::ferror(in);
  return std::uint32_t(crc);
}

// Reads the entry (authenticated or CRC-checked by the reader) against the file.
bool sameContent(eng::ZipArchive& archive, std::int64_t i, std::FILE* in) {
  std::vector<std::byte> buffer(4096), mine(4096);
  bool same = true;
  try {
    archive.read(i, buffer, [&](std::span<const std::byte> chunk) {
      same = same && std::fread(mine.data(), 1, chunk.size(), in) == chunk.size() &&
             std::equal(chunk.begin(), chunk.end(), mine.begin());
    });
  } catch (const eng::ZipError&) {
    return false;  // the write that follows reports it
  }
  return same && std::fgetc(in) == EOF;
}

// True when `destination` already holds the entry: its size and the CRC-32 the archive
// states, or, for an entry without one, its content. A retry on a nearly full disk then
// keeps it instead of writing it again.
bool alreadyInPlace(eng::ZipArchive& archive, std::int64_t i, const std::string& destination) {
  const eng::ZipArchive::Stated entry = archive.stated(i);
  std::error_code ec;
  if (!fs::is_regular_file(destination, ec) || fs::file_size(destination, ec) != entry.size || ec) return false;
  std::FILE* in = std::fopen(destination.c_str(), "rb");
  if (!in) return false;
  bool whole = true;
  const bool same = entry.crc ? crcOfFile(in, &whole) == *entry.crc : sameContent(archive, i, in);
  std::fclose(in);
  return whole && same;
}

// Writes the entry next to its destination and renames it into place, so a failed read
// never leaves a cut file where a whole one was.
void writeEntry(eng::ZipArchive& archive, std::int64_t i, const std::string& destination) {
  const fs::path dir = fs::path(destination).parent_path();
  std::error_code ec;
  if (!dir.empty() && !fs::is_directory(dir, ec)) {
    fs::create_directories(dir, ec);
    if (ec) throw eng::ZipError("cannot create " + dir.string() + ": " + ec.message());
  }
  const std::string part = destination + ".part";
  std::FILE* out = std::fopen(part.c_str(), "wb");
  if (!out) throw eng::ZipError(systemError("cannot create", part));
  std::vector<std::byte> buffer(4096);  // fresh per file entry
  try {
    archive.read(i, buffer, [&](std::span<const std::byte> chunk) {
      if (std::fwrite(chunk.data(), 1, chunk.size(), out) != chunk.size())
        throw eng::ZipError(systemError("cannot write", part));
    });
  } catch (...) {
    std::fclose(out);
    std::remove(part.c_str());
    throw;
  }
  if (std::fclose(out) != 0) {
    std::remove(part.c_str());
    throw eng::ZipError(systemError("cannot write", part));
  }
  if (std::rename(part.c_str(), destination.c_str()) != 0) {
    const std::string why = systemError("cannot write", destination);
    std::remove(part.c_str());
    throw eng::ZipError(why);
  }
}

}  // namespace

std::string KirnaRes::destinationRoot() { return "data/data/" + eng::Application::info().identifier + "/files/"; }

eng::Routine KirnaRes::unzipStreamingAssets(std::vector<std::byte> zipData, std::string pass) {
  unzip_complete = false;
  unzip_error.clear();
  Finish finish;
  try {
    eng::Engine& engine = *eng::Engine::current();
    eng::ZipReader* reader = engine.services().zip;
    if (!reader) throw eng::ZipError("no ZIP reader on this device");
    finish.archive = reader->open(zipData, pass);
    eng::ZipArchive& archive = *finish.archive;
    asset_process = 0;
    asset_total = archive.entryCount();
    const std::string root = destinationRoot();
    for (std::int64_t i = 0; i < asset_total; ++i) {
      co_await eng::nextFrame();
      ++asset_process;
      const std::string name = archive.entryName(i);
      if (!eng::isSafeEntryName(name)) throw eng::ZipError("entry name leaves the files folder: " + name);
      if (archive.isDirectory(i)) continue;
      const std::string relative = fs::path(root + name).lexically_normal().generic_string();
      const std::string destination = engine.devicePath(relative);
      if (destination.empty()) throw eng::ZipError("entry name leaves the files folder: " + name);
      if (alreadyInPlace(archive, i, destination)) continue;
      writeEntry(archive, i, destination);
      eng::trace::emit("file", {{"path", relative}});
    }
  } catch (const std::exception& e) {
    unzip_error = e.what();
    eng::log("ZIP ERROR: " + eng::outsideText(e.what()));
  }
}
