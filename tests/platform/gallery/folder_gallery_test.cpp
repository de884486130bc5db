// Albums as folders: a picture never replaces another, a failure leaves nothing behind.
#include <gtest/gtest.h>

#include "platform/gallery/folder_gallery.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

// Names of files and folders directly inside dir. They are sorted because directory iteration has
// no fixed order. The error code keeps a missing folder from throwing: it gives an empty list.
std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A view, not a copy: the string must live as long as the span is used. A temporary made in the
// argument list of a save call lives until that call's statement ends, which is enough here.
std::span<const std::uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(FolderGallery, KeepsEveryPictureUnderAFreeName) {
  TempDir dir;
  platform::FolderGallery g(dir.path() / "Pictures", {});
  writeFile(dir.path() / "first.png", "first");
  writeFile(dir.path() / "second.png", "second");
  auto a = g.saveFile((dir.path() / "first.png").string(), "SorvikHewan", "Photo_20250302_090507.png");
  // The same album and name as before but other content, so an overwrite would show in the first
  // file. The number goes before the extension, giving _2 for the second picture.
  auto b = g.saveFile((dir.path() / "second.png").string(), "SorvikHewan", "Photo_20250302_090507.png");
  ASSERT_TRUE(a.ok && b.ok) << a.error << b.error;
  EXPECT_EQ(a.file, "Photo_20250302_090507.png");
  EXPECT_EQ(b.file, "Photo_20250302_090507_2.png");
  const fs::path album = dir.path() / "Pictures/SorvikHewan";
  EXPECT_EQ(readFile(album / a.file), "first");
  EXPECT_EQ(readFile(album / b.file), "second");

  // A pattern takes the lowest free number, whatever came before it.
  writeFile(album / "test-scan-AR2.jpg", "already there");
  // Number 2 is taken by the file written just above, so the three saves get 1, 3 and 4.
  std::vector<std::string> got;
  for (int i = 0; i < 3; ++i) got.push_back(g.saveBytes(bytesOf("jpeg"), "SorvikHewan", "test-scan-AR{0}.jpg").file);
  EXPECT_EQ(got, (std::vector<std::string>{"test-scan-AR1.jpg", "test-scan-AR3.jpg", "test-scan-AR4.jpg"}));
  EXPECT_EQ(readFile(album / "test-scan-AR2.jpg"), "already there");
  // Two photos and the scans 1 to 4 make six; a leftover from any of the saves would be a seventh.
  EXPECT_EQ(filesIn(album).size(), 6u) << "no temporary file is left";
}

// The file manager's address of an album: escaped where a path needs it, none without a folder.
TEST(FolderGallery, AnAlbumsAddressNamesItsFolder) {
  TempDir dir;
  // The space in the name is there to show up as %20 in the address.
  const fs::path pictures = dir.path() / "Gambar saya";
  platform::FolderGallery g(pictures, {});
  EXPECT_EQ(g.albumAddress("SorvikHewan"), "") << "nothing saved yet";
  ASSERT_TRUE(g.saveBytes(bytesOf("jpeg"), "SorvikHewan", "test-scan-AR{0}.jpg").ok);
  EXPECT_EQ(g.albumAddress("SorvikHewan"), "file://" + (dir.path() / "Gambar%20saya/SorvikHewan").string());
  // An empty name, the parent folder and a path of two parts are no album names, so they have no
  // address even though Sorvik/Hewan is close to a real one.
  for (const char* album : {"", "..", "Sorvik/Hewan"}) EXPECT_EQ(g.albumAddress(album), "") << album;
}

TEST(FolderGallery, AFailedSaveSaysWhyAndLeavesNothing) {
  TempDir dir;
  platform::FolderGallery g(dir.path() / "Pictures", {});
  writeFile(dir.path() / "photo.png", "photo");
  // A plain file takes the place where the album's folder would have to go, so making the folder
  // fails.
  writeFile(dir.path() / "Pictures/NotAFolder", "a file where the album should be");
  const std::string photo = (dir.path() / "photo.png").string();
  struct Case {
    std::string source, album, name;
  };
  const Case cases[] = {
      {photo, "NotAFolder", "a.png"},                             // the album cannot be made
      {(dir.path() / "missing.png").string(), "Album", "a.png"},  // nothing to copy
      {photo, "../Escape", "a.png"},                              // names stay inside the pictures folder
      {photo, "Album", "../a.png"},
      {photo, "", "a.png"},
  };
  for (const Case& c : cases) {
    auto r = g.saveFile(c.source, c.album, c.name);
    EXPECT_FALSE(r.ok) << c.album << "/" << c.name;
    EXPECT_NE(r.error, "") << c.album << "/" << c.name;
  }
  // Bytes are saved under a pattern, and a name without {0} is refused.
  EXPECT_FALSE(g.saveBytes(bytesOf("x"), "Album", "no-number.jpg").ok);
  // Both levels are listed because a name with ../ would land outside its folder: ../Escape would
  // appear beside Pictures. The second list also shows that the failed saves left no empty Album
  // folder.
  EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"Pictures", "photo.png"}));
  EXPECT_EQ(filesIn(dir.path() / "Pictures"), std::vector<std::string>{"NotAFolder"});
}

TEST(FolderGallery, PermissionFollowsThePlatformsAnswers) {
  TempDir dir;
  eng::PermissionState state = eng::PermissionState::Unknown;
  int asked = 0;
  // The callbacks hold state and asked by reference, so the test can change the platform's answer
  // after the gallery is built.
  platform::FolderGallery g(dir.path(), {[&] { return state; },
                                         [&](auto done) {
                                           ++asked;
                                           done(eng::PermissionState::Unknown);  // dismissed
                                         },
                                         {}});
  EXPECT_EQ(g.permission(), eng::PermissionState::ShouldAsk) << "never Unknown";
  state = eng::PermissionState::Denied;
  // Starts as Granted, a value the gallery must not report here, so a callback that is not run
  // fails the check too. The platform answers Unknown, and the gallery then falls back on the
  // current state, Denied.
  eng::PermissionState answer = eng::PermissionState::Granted;
  g.requestPermission([&](eng::PermissionState a) { answer = a; });
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(answer, eng::PermissionState::Denied) << "a dismissed request answers with the state that holds";
}

}  // namespace
