// Whole-file reads and atomic replaces: a file is the old whole or the new whole, a picture
// never replaces another, and a failed write leaves nothing behind.
#include "engine/files.h"

#include <gtest/gtest.h>

#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using test_support::readFile;
using test_support::writeFile;

// Views the characters in place without copying them, so the text must outlive the span. The calls
// here pass string literals, which last for the whole program.
std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Files, AReplaceIsWholeOrNothingAndLeavesNoTemporary) {
  test_support::TempDir dir;
  const fs::path file = dir.path() / "sub/store";
  EXPECT_TRUE(eng::replaceFile(file, bytes("old")));
  EXPECT_TRUE(eng::replaceFile(file, bytes("new")));
  EXPECT_EQ(readFile(file), "new");
  // The temporary sits beside its target under the full name plus ".part", so "sub/store" would
  // leave "sub/store.part" behind.
  EXPECT_FALSE(fs::exists(file.string() + ".part"));

  // A folder where the file should go: refused with the reason, the folder untouched.
  fs::create_directories(dir.path() / "taken/inside");
  std::string why;
  EXPECT_FALSE(eng::replaceFile(dir.path() / "taken", bytes("x"), &why));
  // The reason has to name the path, not just say that the replace failed.
  EXPECT_NE(why.find("taken"), std::string::npos) << why;
  EXPECT_TRUE(fs::is_directory(dir.path() / "taken/inside"));
  EXPECT_FALSE(fs::exists(dir.path() / "taken.part"));
}

TEST(Files, ACommitWithoutReplacingTakesTheNextFreeName) {
  test_support::TempDir dir;
  writeFile(dir.path() / "a.jpg", "first");
  {
    // The final name is not known yet, so the temporary's own path stands in both places and
    // commitAs supplies the real name.
    eng::AtomicFile out(dir.path() / ".part", dir.path() / ".part");
    ASSERT_TRUE(out.write(bytes("second")));
    EXPECT_EQ(out.commitAs(dir.path() / "a.jpg", false), eng::AtomicFile::Commit::Taken);
    // A commit answered with Taken keeps the written bytes and the object usable, so the caller
    // can try another name without writing again.
    EXPECT_EQ(out.commitAs(dir.path() / "b.jpg", false), eng::AtomicFile::Commit::Done);
  }
  EXPECT_EQ(readFile(dir.path() / "a.jpg"), "first");
  EXPECT_EQ(readFile(dir.path() / "b.jpg"), "second");
  EXPECT_FALSE(fs::exists(dir.path() / ".part"));
  {
    eng::AtomicFile abandoned(dir.path() / "c.jpg");
    // No commit follows. Leaving the scope has to remove the temporary, and the target name must
    // never appear.
    ASSERT_TRUE(abandoned.write(bytes("never")));
  }
  EXPECT_FALSE(fs::exists(dir.path() / "c.jpg"));
  EXPECT_FALSE(fs::exists(dir.path() / "c.jpg.part"));
}

TEST(Files, AReadSaysWhyItFound) {
  test_support::TempDir dir;
  writeFile(dir.path() / "f", "content");
  EXPECT_EQ(eng::readFile(dir.path() / "f").value(),
            std::vector<std::uint8_t>(bytes("content").begin(), bytes("content").end()));
  std::string why;
  EXPECT_FALSE(eng::readFile(dir.path() / "none", &why));
  EXPECT_EQ(why, "no such file");
  // A folder exists but cannot be read as a file, so its reason differs from that of a missing
  // path.
  EXPECT_FALSE(eng::readFile(dir.path(), &why));
  EXPECT_EQ(why, "not a file");
}

}  // namespace
