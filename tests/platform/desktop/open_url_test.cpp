// Which addresses the desktop hands to the system: web, mail and store addresses, a folder
// of the gallery's pictures for the file manager and PDF documents that exist; no other
// local address.
#include "platform/desktop/open_url.h"

#include <gtest/gtest.h>

#include "parent/scene_info.h"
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

TEST(OpenUrl, LocalFilesArePassedOnOnlyWhenTheyArePdfDocumentsThatExist) {
  test_support::TempDir temp;
  const fs::path dir = temp.path() / "kartu hewan";
  test_support::writeFile(dir / "cards.pdf", "%PDF-1.4\n");
  test_support::writeFile(dir / "run.desktop", "[Desktop Entry]\n");
  test_support::writeFile(dir / "KARTU.PDF", "%PDF-1.4\n");
  fs::create_directories(dir / "folder.pdf");
  const std::string base = "file://" + temp.path().string() + "/kartu%20hewan/";
  const std::pair<std::string, bool> cases[] = {
      {base + "cards.pdf", true},
      {base + "KARTU.PDF", true},
      {"file://localhost" + temp.path().string() + "/kartu%20hewan/cards.pdf", true},
      {"file://elsewhere" + temp.path().string() + "/kartu%20hewan/cards.pdf", false},
      {base + "missing.pdf", false},
      {base + "run.desktop", false},
      {base + "folder.pdf", false},
      {base, false},
      {base + "cards.pdf\n", false},
      {"file:relative.pdf", false},
      {"https://www.example.com/a", true},
      {"mailto:someone@example.com", true},
      {"javascript:alert(1)", false},
      {"https://", false},
  };
  for (const auto& [url, openable] : cases) EXPECT_EQ(desktop::isOpenableAddress(url), openable) << url;
}

// The information page writes the cards' address; the desktop must read it back to the
// same file, whatever bytes its folder's name holds.
TEST(OpenUrl, TheInformationPagesFileAddressNamesTheFileItWasMadeFrom) {
  test_support::TempDir temp;
  const fs::path pdf = temp.path() / "Kartu 100% #AR é" / "cards.pdf";
  test_support::writeFile(pdf, "%PDF-1.4\n");
  const std::string address = SceneInfo::fileAddress(pdf.string());
  EXPECT_EQ(address.find(' '), std::string::npos) << address;
  EXPECT_TRUE(desktop::isOpenableAddress(address)) << address;
}

}  // namespace
