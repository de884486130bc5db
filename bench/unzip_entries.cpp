// Unpacking an AES-256 archive held in memory, entry by entry, to files: our libzip reader,
// with the 7z command on the same archive for information. The counter "ours_per_7z" is our
// time over 7z's; 7z's figure includes starting its process. The unpacker takes one entry
// per frame, so "slowest_entry_ms" is what matters for a smooth preparation screen.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "engine/engine.h"
#include "platform/libzip/libzip_reader.h"
#include "startup/kirna_res.h"
#include "tests/support/zip_pack.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::byte>;
using Clock = std::chrono::steady_clock;

const std::string password = "Bench7Pass0word";

Bytes compressible(std::size_t size, std::mt19937& random) {
  static const std::string words[] = {"gajah ", "harimau ", "kucing ",  "burung ",
                                      "ikan ",  "jerapah ", "kelinci ", "zebra "};
  Bytes out;
  out.reserve(size + 16);
  while (out.size() < size) {
    const std::string& word = words[random() % 8];
    for (char c : word) out.push_back(static_cast<std::byte>(c));
    if (random() % 8 == 0) out.push_back(static_cast<std::byte>(random()));
  }
  out.resize(size);
  return out;
}

struct Workload {
  fs::path root;
  fs::path zipFile;
  Bytes zip;
  std::size_t unpackedBytes = 0;
};

// 30 files of 50 to 300 KB in three folders, every file AES-256 and deflated.
const Workload& workload() {
  static const Workload built = [] {
    Workload w;
    std::string pattern = (fs::temp_directory_path() / "sorvik-bench-XXXXXX").string();
    w.root = mkdtemp(pattern.data());
    std::mt19937 random(42);
    std::vector<test_support::ZipPackEntry> entries;
    for (int i = 0; i < 30; ++i) {
      std::size_t size = 50 * 1024 + random() % (250 * 1024);
      std::string name = "set" + std::to_string(i % 3) + "/item" + std::to_string(i) + ".bin";
      entries.push_back({name, compressible(size, random)});
      w.unpackedBytes += size;
    }
    w.zip = test_support::packZip(entries, password);
    w.zipFile = w.root / "assets.zip";
    std::ofstream(w.zipFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(w.zip.data()), static_cast<std::streamsize>(w.zip.size()));
    return w;
  }();
  return built;
}

void writeEntry(eng::ZipArchive& archive, std::int64_t i, const fs::path& destination) {
  fs::create_directories(destination.parent_path());
  std::ofstream out(destination, std::ios::binary | std::ios::trunc);
  Bytes buffer(4096);  // a fresh copy buffer per entry, as the unpacker does
  archive.read(i, buffer, [&](std::span<const std::byte> chunk) {
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
  });
}

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Adds the slowest entry's time to `slowest` when it is slower.
double unpackOurs(const Bytes& zip, const fs::path& out, double& slowest) {
  auto start = Clock::now();
  platform::LibzipReader reader;
  auto archive = reader.open(zip, password);
  for (std::int64_t i = 0; i < archive->entryCount(); ++i) {
    auto entryStart = Clock::now();
    if (archive->isDirectory(i)) fs::create_directories(out / archive->entryName(i));
    else writeEntry(*archive, i, out / archive->entryName(i));
    slowest = std::max(slowest, seconds(entryStart));
  }
  return seconds(start);
}

struct Host : eng::Behaviour {
  ENG_TYPE(Host)
};

// The application's own unpacker, driven one frame per entry on an engine whose device
// root is `out`; the frame loop's own cost is part of the figure.
double unpackFrameByFrame(const Bytes& zip, const fs::path& out) {
  eng::Engine::Config config;
  config.deviceRoot = out.string();
  config.app.identifier = "bench";
  eng::Engine engine(config);
  platform::LibzipReader reader;
  engine.services().zip = &reader;
  Host* host = engine.world().create("Host")->addComponent<Host>();
  auto start = Clock::now();
  host->startRoutine(KirnaRes::unzipStreamingAssets(engine, zip, password));
  while (!KirnaRes::unzip_complete) engine.frame(1.0 / 60);
  return seconds(start);
}

// Negative when 7z failed.
double unpackWith7z(const fs::path& zipFile, const fs::path& out) {
  std::string command =
      "7z x -p'" + password + "' -o'" + out.string() + "' -y '" + zipFile.string() + "' >/dev/null 2>&1";
  auto start = Clock::now();
  int status = std::system(command.c_str());
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return status == 0 ? seconds : -1;
}

bool have7z() { return std::system("command -v 7z >/dev/null 2>&1") == 0; }

// Times `ours` (seconds, or < 0 on failure) and, when asked, the 7z command on the same
// archive in the same iterations, and reports both and their ratio.
template <class F>
void timeAgainst7z(benchmark::State& state, const Workload& w, bool compare, F ours) {
  double oursTotal = 0, theirs = 0;
  for (auto _ : state) {
    const double oursOnce = ours();
    if (oursOnce < 0) return state.SkipWithError("our unpacking failed");
    oursTotal += oursOnce;
    state.SetIterationTime(oursOnce);
    if (!compare) continue;
    fs::remove_all(w.root / "7z");
    const double theirsOnce = unpackWith7z(w.zipFile, w.root / "7z");
    if (theirsOnce < 0) return state.SkipWithError("7z could not unpack the archive");
    theirs += theirsOnce;
  }
  const auto runs = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(w.unpackedBytes) * state.iterations());
  state.counters["ours_ms"] = oursTotal / runs * 1e3;
  if (compare) {
    state.counters["7z_ms"] = theirs / runs * 1e3;
    state.counters["ours_per_7z"] = oursTotal / theirs;
  }
}

void BM_UnzipEntries(benchmark::State& state) {
  const Workload& w = workload();
  static const bool compare = [] {
    bool found = have7z();
    if (!found) std::fprintf(stderr, "7z not found (package p7zip-full): comparison skipped\n");
    return found;
  }();
  double slowest = 0;
  timeAgainst7z(state, w, compare, [&w, &slowest] {
    fs::remove_all(w.root / "ours");
    return unpackOurs(w.zip, w.root / "ours", slowest);
  });
  state.counters["slowest_entry_ms"] = slowest * 1e3;
}
BENCHMARK(BM_UnzipEntries)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_UnpackerFrames(benchmark::State& state) {
  const Workload& w = workload();
  timeAgainst7z(state, w, have7z(), [&w]() -> double {
    fs::remove_all(w.root / "frames");
    const double t = unpackFrameByFrame(w.zip, w.root / "frames");
    if (KirnaRes::unzip_error.empty()) return t;
    std::fprintf(stderr, "%s\n", KirnaRes::unzip_error.c_str());
    return -1.0;
  });
}
BENCHMARK(BM_UnpackerFrames)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(workload().root);
}
