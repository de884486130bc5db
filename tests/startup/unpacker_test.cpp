// KirnaRes::unzipStreamingAssets driven frame by frame on an engine of its own.
#include <sys/stat.h>

#include <random>

#include "engine/log.h"
#include "startup/kirna_res.h"
#include "tests/startup/helpers.h"

using namespace startup_test;

namespace {

// Has no behaviour of its own: it is there to own the routine, so that destroying its object
// disposes of the unpacking.
struct Host : eng::Behaviour {
  ENG_TYPE(Host)
};

// Runs the unpacking on a private engine inside a temporary folder. start() hands the routine to
// the host, frame() advances it one step, and progress is read from the static fields of KirnaRes,
// which one unpacking leaves behind for the next. For that reason the tests use one unpacking at a
// time.
class Unpacker {
 public:
  Unpacker() {
    eng::Engine::Config c;
    c.deviceRoot = (dir_.path() / "device").string();
    c.app.identifier = ID;
    engine_ = std::make_unique<eng::Engine>(c);
    engine_->services().zip = &reader_;
    // The sink is global to the process and captures this object, so the previous one is kept and
    // put back by the destructor.
    previousLog_ = eng::setLogSink([this](const std::string& line) { log.push_back(line); });
    host_ = engine_->world().create("Host")->addComponent<Host>();
  }
  ~Unpacker() { eng::setLogSink(previousLog_); }

  // The whole temporary folder, not just the device in it, so a file that climbs out of the device
  // root is still found.
  fs::path outside() const { return dir_.path(); }
  fs::path files() const { return dir_.path() / "device/data/data" / ID / "files"; }
  void start(const std::vector<std::byte>& zip, const std::string& pass = sorvik::settings::archivePassword) {
    host_->startRoutine(KirnaRes::unzipStreamingAssets(*engine_, zip, pass));
  }
  void frame() { engine_->frame(FRAME); }
  // Frames until the unpacker is finished (at most `limit`).
  int finish(int limit = 1000) {
    // The limit keeps a routine that never finishes from hanging the test; a result equal to the
    // limit means it did not finish.
    int n = 0;
    while (!KirnaRes::unzip_complete && n < limit) frame(), ++n;
    return n;
  }
  // The object goes away while a frame is run, and the routine still gets its turn in that frame.
  void destroyHost() {
    engine_->world().destroy(&host_->object());
    frame();
  }

  std::vector<std::string> log;

 private:
  TempDir dir_;
  // Declared before the engine, which holds a pointer to it: members are destroyed in reverse
  // order, so the reader outlives the engine, and the folder outlives both.
  platform::LibzipReader reader_;
  std::unique_ptr<eng::Engine> engine_;
  Host* host_ = nullptr;
  eng::LogSink previousLog_;
};

std::vector<std::byte> pack(const std::vector<test_support::ZipPackEntry>& entries) {
  return test_support::packZip(entries, sorvik::settings::archivePassword);
}

// Every regular file below `dir`, relative to it.
std::vector<std::string> filesBelow(const fs::path& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (!e.is_directory()) out.push_back(fs::relative(e.path(), dir).generic_string());
  // Directory iteration has no fixed order, so the list is sorted to be comparable with a literal
  // one.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(Unpacker, OneEntryPerFrameDirectoriesCountedAndWritingNothing) {
  Unpacker u;
  // The routine runs up to its first wait inside start(), which is why the total is known before
  // any frame has passed.
  u.start(pack({{"dir/", {}}, {"dir/a", bytes("A")}, {"dir/b", bytes("BB")}, {"dir/c", bytes("CCC")}}));
  EXPECT_EQ(KirnaRes::asset_total, 4);
  EXPECT_EQ(KirnaRes::asset_process, 0);
  EXPECT_FALSE(KirnaRes::unzip_complete);
  u.frame();
  EXPECT_EQ(KirnaRes::asset_process, 1);
  EXPECT_FALSE(fs::exists(u.files() / "dir"));  // the folder comes with its first file
  for (int expected = 2; expected <= 4; ++expected) {
    u.frame();
    EXPECT_EQ(KirnaRes::asset_process, expected);
  }
  EXPECT_TRUE(KirnaRes::unzip_complete);
  EXPECT_TRUE(KirnaRes::unzip_error.empty());
  EXPECT_EQ(readFile(u.files() / "dir/c"), "CCC");
  EXPECT_EQ(filesBelow(u.files()), (std::vector<std::string>{"dir/a", "dir/b", "dir/c"}));
}

TEST(Unpacker, EmptyArchiveFinishesWithoutWaitingAFrame) {
  Unpacker u;
  // With no entry there is nothing to wait for, so the flag is already set when start() returns.
  u.start(pack({}));
  EXPECT_EQ(KirnaRes::asset_total, 0);
  EXPECT_TRUE(KirnaRes::unzip_complete);
  EXPECT_TRUE(u.log.empty());
}

TEST(Unpacker, SecondUnpackingOverwritesItsFilesAndLeavesOthersAlone) {
  Unpacker u;
  u.start(pack({{"top.txt", bytes("old old old")}}));
  u.finish();
  writeFile(u.files() / "mine.txt", bytes("kept"));
  u.start(pack({{"top.txt", bytes("new")}}));
  // The flag was left true by the first unpacking, so this shows that a new start clears it.
  EXPECT_FALSE(KirnaRes::unzip_complete);
  u.finish();
  EXPECT_EQ(readFile(u.files() / "top.txt"), "new");
  EXPECT_EQ(readFile(u.files() / "mine.txt"), "kept");
}

TEST(Unpacker, EmptyPasswordReadsAPlainArchiveAndAWrongOneStopsAtTheFirstFile) {
  {
    Unpacker u;
    u.start(test_support::packZip({{"a", bytes("plain")}}, ""), "");
    u.finish();
    EXPECT_EQ(readFile(u.files() / "a"), "plain");
  }
  Unpacker u;
  // The wrong password does no harm to the directory entry, which has no content to decrypt; the
  // first file is where it shows.
  u.start(pack({{"d/", {}}, {"d/a", bytes("A")}, {"d/b", bytes("B")}}), "Wr0ngPassw0rd99");
  u.finish();
  EXPECT_TRUE(KirnaRes::unzip_complete);
  // The directory and the failing file are both counted, the third entry is never reached: 2 of 3.
  EXPECT_EQ(KirnaRes::asset_process, 2);
  EXPECT_EQ(KirnaRes::asset_total, 3);
  ASSERT_EQ(u.log.size(), 1u);
  EXPECT_EQ(u.log[0], "ZIP ERROR: " + KirnaRes::unzip_error);
  EXPECT_FALSE(fs::exists(u.files() / "d/a"));
}

TEST(Unpacker, AnEntryNameLeavingTheFolderStopsTheUnpackingAndWritesNothingOutside) {
  // Relative, absolute, nested and backslash forms, and a directory entry. Each sits between two
  // good entries, so the test shows both that the earlier one stays and that the later one is not
  // unpacked.
  for (const std::string name : {"../evil", "/evil", "d/../../evil", "../../../../evil", "..\\evil", "../d/"}) {
    SCOPED_TRACE(name);
    Unpacker u;
    u.start(pack({{"first", bytes("1")}, {name, bytes("x")}, {"after", bytes("2")}}));
    u.finish();
    EXPECT_TRUE(KirnaRes::unzip_complete);
    EXPECT_FALSE(KirnaRes::unzip_error.empty());
    ASSERT_EQ(u.log.size(), 1u);
    EXPECT_TRUE(u.log[0].starts_with("ZIP ERROR: ")) << u.log[0];
    EXPECT_EQ(filesBelow(u.outside()), (std::vector<std::string>{"device/data/data/" + ID + "/files/first"}));
  }
}

TEST(Unpacker, ABrokenEntryKeepsTheFileItWouldHaveReplaced) {
  Unpacker u;
  u.start(pack({{"card.jpg", bytes("good")}}));
  u.finish();
  auto zip = test_support::packZip({{"card.jpg", bytes("QQQQQQQQQQQQ"), false, false}}, "");
  const std::string all(reinterpret_cast<const char*>(zip.data()), zip.size());
  // The search finds the content because this entry lies uncompressed and unencrypted in the
  // archive. Changing one byte leaves the recorded CRC as it was, so the mismatch is met only when
  // the content is read.
  zip[all.find("QQQQ")] = std::byte('R');
  u.start(zip, "");
  u.finish();
  EXPECT_FALSE(KirnaRes::unzip_error.empty());
  EXPECT_EQ(readFile(u.files() / "card.jpg"), "good");
  // An exact list also rules out a half-written temporary file left beside the card.
  EXPECT_EQ(filesBelow(u.files()), std::vector<std::string>{"card.jpg"});
}

TEST(Unpacker, DisposedBetweenEntriesItStillMarksItselfFinished) {
  Unpacker u;
  u.start(pack({{"a", bytes("A")}, {"b", bytes("B")}, {"c", bytes("C")}}));
  u.frame();
  EXPECT_FALSE(KirnaRes::unzip_complete);
  u.destroyHost();  // destroyed at the end of a frame that took one more entry
  EXPECT_TRUE(KirnaRes::unzip_complete);
  EXPECT_EQ(KirnaRes::asset_process, 2);
  EXPECT_FALSE(fs::exists(u.files() / "c"));
}

// Damaged archives: flipped bytes, cut ends and overwritten runs of a valid one. Each run
// must end, mark itself finished, and write nothing outside the files folder.
TEST(Unpacker, DamagedArchivesNeverCrashOrWriteOutsideTheFolder) {
  auto entries = smallEntries();
  entries.push_back({"plain.txt", bytes(std::string(700, 'p')), false, false});
  entries.push_back({"stored/x.bin", bytes(std::string(300, 'x')), true, false});
  const auto good = pack(entries);
  // A fixed seed makes every case repeatable, so the case number in a failure message is enough to
  // find it again.
  std::mt19937 random(7);
  // One unpacker serves all 400 cases, 100 of each kind of damage, so files from earlier cases are
  // already in place for later ones.
  Unpacker u;
  int errors = 0;
  for (int i = 0; i < 400; ++i) {
    auto zip = good;
    switch (i % 4) {
      case 0: zip[random() % zip.size()] ^= std::byte(1u << (random() % 8)); break;
      // The new length is below the full one and may be zero.
      case 1: zip.resize(random() % zip.size()); break;
      case 2: {
        const std::size_t at = random() % zip.size();
        for (std::size_t k = at; k < std::min(zip.size(), at + 1 + random() % 16); ++k) zip[k] = std::byte(random());
        break;
      }
      default:
        for (int k = 0; k < 8; ++k) zip[random() % zip.size()] = std::byte(random());
    }
    u.log.clear();
    u.start(zip);
    ASSERT_LT(u.finish(), 1000) << "case " << i;
    ASSERT_TRUE(KirnaRes::unzip_complete);
    errors += !KirnaRes::unzip_error.empty();
    for (const std::string& f : filesBelow(u.outside()))
      ASSERT_TRUE(f.starts_with("device/data/data/" + ID + "/files/")) << "case " << i << ": " << f;
  }
  EXPECT_GT(errors, 200);  // the damage was seen, not skipped
}

// A retry on a nearly full disk must get further than the first file: a file already in
// place with the entry's size and CRC is kept as it is; one that differs is rewritten.
TEST(Unpacker, AFileAlreadyInPlaceIsKeptAndADifferentOneRewritten) {
  Unpacker u;
  const auto zip = pack({{"cards/", {}}, {"cards/ayam.jpg", bytes(std::string(3000, 'a'))}, {"top", bytes("top")}});
  u.start(zip);
  u.finish();
  // The inode number tells a file left alone from one replaced by a new file, even where the
  // content is equal; 0 means there is no such file.
  auto inode = [&](const std::string& f) {
    struct stat st {};
    return ::stat((u.files() / f).c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const auto ayam = inode("cards/ayam.jpg");
  // With equal sizes only the CRC can tell the two apart.
  writeFile(u.files() / "top", bytes("TOP"));  // same size, other content
  const auto top = inode("top");
  u.start(zip);
  u.finish();
  EXPECT_TRUE(KirnaRes::unzip_error.empty());
  EXPECT_EQ(inode("cards/ayam.jpg"), ayam) << "kept, not rewritten";
  EXPECT_NE(inode("top"), top);
  EXPECT_EQ(readFile(u.files() / "top"), "top");
}
