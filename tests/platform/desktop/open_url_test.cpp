// Which addresses the desktop hands to the system: web, mail and store addresses, and a
// folder of the gallery's pictures for the file manager; no other local address.
#include "platform/desktop/open_url.h"

#include <gtest/gtest.h>

#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;

TEST(OpenUrl, OnlyFoldersInsideThePicturesFolderAreOpenedLocally) {
  test_support::TempDir dir;
  const fs::path pictures = dir.path() / "Pictures";
  fs::create_directories(pictures / "SorvikHewan");
  fs::create_directories(dir.path() / "Private");
  test_support::writeFile(pictures / "SorvikHewan/test-scan-AR1.jpg", "jpeg");
  fs::create_directory_symlink(dir.path() / "Private", pictures / "LinkOut");
  const std::string base = "file://" + pictures.string();
  struct Case {
    std::string url;
    bool opened;
  };
  const std::vector<Case> cases = {
      {base + "/SorvikHewan", true},
      {base + "/SorvikHewan/", true},
      {"file://localhost" + pictures.string() + "/SorvikHewan", true},
      {base, false},                                     // the pictures folder itself is not the gallery's
      {base + "/Sorvik%48ewan", true},                   // an escaped H
      {base + "/SorvikHewan/test-scan-AR1.jpg", false},  // a file: it would be run or shown
      {base + "/Missing", false},
      {base + "/../Private", false},
      {base + "/LinkOut", false},
      {"file://" + (dir.path() / "Private").string(), false},
      {"file://elsewhere" + pictures.string() + "/SorvikHewan", false},
      {"file:SorvikHewan", false},
      {base + "/Sorvik\nHewan", false},
      {"https://example.com/", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(desktop::isOpenableAddress(c.url, pictures), c.opened);
  }
  EXPECT_FALSE(desktop::isOpenableAddress(base + "/SorvikHewan")) << "no folder is opened unless one is given";
}

}  // namespace
