// Writes the fuzz seeds that no file of the build is as it stands: small pictures, lens
// files, preference store contents, script lines of every kind, and, from the build's packed
// archive, its target lists and small archives of its entries (the whole one is too big to
// mutate quickly).
// Usage: fuzz_make_seeds DIR ARCHIVE
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include <opencv2/core/persistence.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/decode/image.h"
#include "platform/libzip/libzip_reader.h"
#include "platform/sodium/sodium_preference_store.h"
#include "sorvik/settings.h"
#include "tests/support/zip_pack.h"

namespace fs = std::filesystem;

namespace {

// The stream is a temporary, so it is flushed and closed when the statement ends. It creates no
// folders: main has to make the seed folders before any of the seed functions run.
void write(const fs::path& file, const std::vector<std::byte>& bytes) {
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The real archive's entries up to `limit` bytes each, as packed by the build (AES) and plain.
void archiveSeeds(const fs::path& dir, const fs::path& archive, const std::string& password) {
  std::ifstream in(archive, std::ios::binary);
  // The iterator must read char, the stream's own character type, so the bytes are copied into a
  // std::byte vector afterwards for the reader.
  std::vector<char> raw((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::byte> bytes(raw.size());
  std::memcpy(bytes.data(), raw.data(), raw.size());
  platform::LibzipReader reader;
  auto zip = reader.open(bytes, password);
  std::vector<test_support::ZipPackEntry> small;
  for (std::int64_t i = 0; i < zip->entryCount(); ++i) {
    test_support::ZipPackEntry e{zip->entryName(i), {}};
    std::vector<std::byte> buffer(4096);
    // The callback appends, because an entry longer than the 4096-byte buffer cannot come in one
    // piece. A directory is not read and keeps empty content, which also lets it through the size
    // limit below.
    if (!zip->isDirectory(i))
      zip->read(i, buffer,
                [&](std::span<const std::byte> c) { e.content.insert(e.content.end(), c.begin(), c.end()); });
    // Written before the size check, so a target list above 2048 bytes still becomes a seed of its
    // own even though it is left out of the small archives.
    if (e.name.ends_with(".json")) write(dir / "targets" / e.name, e.content);
    if (e.content.size() <= 2048) small.push_back(e);
  }
  // A made-up entry with a picture's name and 700 equal bytes as content. It also guarantees that
  // the list is never empty, so the resize to 1 further down can only cut it.
  small.push_back({"cards/kecil.jpg", std::vector<std::byte>(700, std::byte{0xd8})});
  write(dir / "unpacker/aes.zip", test_support::packZip(small, password));
  for (auto& e : small) e.encrypted = false;
  write(dir / "unpacker/plain.zip", test_support::packZip(small, ""));
  small.resize(1);
  write(dir / "unpacker/one.zip", test_support::packZip(small, password));
}

// Small pictures of each kind the decoder meets: baseline and progressive JPEG, grey and
// colour, and PNG with alpha.
void pictureSeeds(const fs::path& dir) {
  // cv::Mat takes rows before columns, so this is 40 wide and 24 high, and the point {20, 12} is
  // its middle. The channels are in OpenCV's blue, green, red order.
  cv::Mat colour(24, 40, CV_8UC3, cv::Scalar(40, 160, 220));
  cv::circle(colour, {20, 12}, 8, cv::Scalar(250, 250, 250), -1);
  cv::Mat grey;
  cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
  const std::vector<int> baseline{cv::IMWRITE_JPEG_QUALITY, 70};
  const std::vector<int> progressive{cv::IMWRITE_JPEG_QUALITY, 70, cv::IMWRITE_JPEG_PROGRESSIVE, 1};
  cv::imwrite((dir / "picture/colour.jpg").string(), colour, baseline);
  cv::imwrite((dir / "picture/progressive.jpg").string(), colour, progressive);
  cv::imwrite((dir / "picture/grey.jpg").string(), grey, baseline);
  // 8 x 6 pixels of four bytes make 192 bytes, all 0x80, so the alpha is about half and not
  // opaque.
  eng::decode::Image png{8, 6, std::vector<std::uint8_t>(8 * 6 * 4, 0x80)};
  eng::decode::savePng((dir / "picture/alpha.png").string(), png, nullptr);
}

}  // namespace

// A calibration as OpenCV's calibration sample writes it, and the same in the formats the
// reader refuses.
void lensSeeds(const fs::path& dir) {
  const char* names[] = {"camera.yml", "camera.xml", "camera.json"};
  for (const char* name : names) {
    // With MEMORY the name is not opened as a file: its extension only selects YAML, XML or JSON,
    // and releaseAndGetString hands back the text that is then saved under the same name.
    cv::FileStorage out(name, cv::FileStorage::WRITE | cv::FileStorage::MEMORY);
    out << "calibration_time"
        << "Fri 25 Dec 2026 09:00:00";
    out << "image_width" << 640 << "image_height" << 480;
    // Row by row this gives fx 650.5, cx 319.5, fy 651.25 and cy 239.5. The centre matches the
    // image size above: (640 - 1) / 2 = 319.5 and (480 - 1) / 2 = 239.5.
    out << "camera_matrix" << cv::Mat(cv::Matx33d(650.5, 0, 319.5, 0, 651.25, 239.5, 0, 0, 1));
    out << "distortion_coefficients" << cv::Mat(cv::Matx<double, 5, 1>(0.1, -0.2, 0, 0, 0.05));
    out << "avg_reprojection_error" << 0.31;
    std::ofstream(dir / "lens" / name) << out.releaseAndGetString();
  }
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: fuzz_make_seeds DIR ARCHIVE\n";
    return 2;
  }
  const fs::path dir = argv[1];
  // All folders come first, since an output stream does not create a missing one and the writes
  // below do not check for failure.
  for (const char* d : {"preferences", "script", "targets", "unpacker", "webview", "picture", "lens"})
    fs::create_directories(dir / d);
  // The first character of each line is the event kind and the rest its text, as the web view
  // target splits them. The lines cover all four kinds, with addresses on and off the maker's
  // domain.
  std::ofstream(dir / "webview/store.txt")
      << "L" << sorvik::settings::storeUrl << "\nMua=Mozilla\nL"
      << "https://www." << sorvik::settings::makerDomain << "/x?y=1#z"
      << "\nLhttps://example.com:8080/\nMclose\nEnet::ERR_FAILED\nLfile:///a.html\nDhttps://example.com/a.desktop\n"
      << "Dhttps://www." << sorvik::settings::makerDomain << "/katalog.pdf\nLabout:blank\nM\x1b[2K[CUSTOM] ONFOUND\n";
  archiveSeeds(dir, argv[2], sorvik::settings::archivePassword);
  pictureSeeds(dir);
  lensSeeds(dir);
  // An empty store, one with integers only, and one that mixes integers, a float and a string, so
  // the encodings of these value types are all among the seeds.
  const eng::PreferenceValues stores[] = {
      {},
      {{"_perm_android.permission.CAMERA", 2}, {"_perm_android.permission.WRITE_EXTERNAL_STORAGE", 2}},
      {{"__unzip_asset_2", 1}, {"index_info", 2}, {"volume", 0.5f}, {"name", std::string("Gajah")}},
  };
  int n = 0;
  for (const auto& values : stores) {
    const auto bytes = platform::SodiumPreferenceStore::encodeValues(values);
    std::ofstream(dir / "preferences" / ("store-" + std::to_string(n++)), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  // The times rise from 0.02 to 0.22 and stay below the 0.25 seconds that the script target runs,
  // so even the closing "quit" falls inside the run. Keep new lines under that limit.
  std::ofstream(dir / "script/kinds.jsonl")
      << R"({"answer": {"dialog": "positive", "permissions": {"android.permission.CAMERA": "granted"}}}
{"answer": {"permission_state": {"android.permission.WRITE_EXTERNAL_STORAGE": "should_ask"}}}
{"at": 0.02, "tap": "Back"}
{"at": 0.03, "tap": [683, 384], "mouse": true}
{"at": 0.05, "press": "Animal"}
{"at": 0.07, "release": [10, 20]}
{"at": 0.08, "drag": {"from": "Animal", "to": [700, 300], "frames": 3}}
{"at": 0.1, "drag": {"from": [600, 300], "by": [-80, 0]}, "mouse": true}
{"at": 0.12, "pinch": {"center": [683, 384], "from": 100, "to": 220, "frames": 4}}
{"at": 0.15, "key": "Escape"}
{"at": 0.16, "focus": false}
{"at": 0.17, "pause": true}
{"at": 0.18, "dump": "Canvas/Label"}
{"at": 0.2, "answer": {"dialog": "negative"}}
{"at": 0.22, "quit": true}
)";
  return 0;
}
