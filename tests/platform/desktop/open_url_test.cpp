// Which addresses the desktop hands to the system: web, mail and store addresses, and of
// local files only PDF documents that exist.
#include <gtest/gtest.h>

#include "parent/scene_info.h"
#include "platform/desktop/open_url.h"
#include "tests/support/files.h"

namespace fs = test_support::fs;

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
