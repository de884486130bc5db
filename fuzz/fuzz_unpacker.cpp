// The packed-asset unpacker on any bytes as the archive: it must end, mark itself
// finished, and write nothing outside the files folder of its device root.
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "engine/object.h"
#include "fuzz/fuzz.h"
#include "platform/libzip/libzip_reader.h"
#include "sorvik/settings.h"
#include "startup/kirna_res.h"

namespace {

namespace fs = std::filesystem;

struct Host : eng::Behaviour {
  const char* typeName() const override { return "Host"; }
};

struct Device {
  Device() : root(makeRoot()), engine(config(root)) {
    engine.services().zip = &reader;
    host = engine.world().create("Host")->addComponent<Host>();
  }
  static fs::path makeRoot() {
    std::string pattern = (fs::temp_directory_path() / "sorvik-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
  }
  static eng::Engine::Config config(const fs::path& root) {
    eng::Engine::Config c;
    c.deviceRoot = (root / "device").string();
    c.app.identifier = "com.example.fuzz";
    return c;
  }
  fs::path root;
  platform::LibzipReader reader;
  eng::Engine engine;
  Host* host = nullptr;
};

}  // namespace

// libzip leaks a little when it refuses to open an entry whose flags it cannot honour
// (tests/platform/libzip has the case); that is theirs, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libzip.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Device* device = (fuzz::quiet(), new Device);
  std::vector<std::byte> zip(size);
  if (size > 0) std::memcpy(zip.data(), data, size);
  device->host->startRoutine(
      KirnaRes::unzipStreamingAssets(device->engine, std::move(zip), sorvik::settings::archivePassword));
  for (int frames = 0; !KirnaRes::unzip_complete && frames < 100000; ++frames) device->engine.frame(1.0 / 60);
  if (!KirnaRes::unzip_complete) std::abort();  // an unpacking that never ends
  const fs::path files = device->root / "device/data/data/com.example.fuzz/files";
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(device->root, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const auto rel = it->path().lexically_relative(files);
    const bool above = it->path() == files || files.string().starts_with(it->path().string() + "/");
    if (!above && (rel.empty() || *rel.begin() == "..")) std::abort();  // written outside the folder
  }
  fs::remove_all(device->root / "device", ec);
  return 0;
}
