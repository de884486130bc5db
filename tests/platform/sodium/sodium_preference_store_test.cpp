#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/sodium/sodium_preference_store.h"
#include "tests/platform/sodium/kill_during_saves.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

const std::string password = "Pw7ujiCoba12345";
const std::string salt = "Sa1tUjiCoba6789";

using test_support::readFile;
using test_support::writeFile;

class SodiumStore : public ::testing::Test {
 protected:
  std::unique_ptr<platform::SodiumPreferenceStore> run(const std::string& pw = password, const std::string& s = salt) {
    auto store = std::make_unique<platform::SodiumPreferenceStore>(
        folder, [this](const std::string& line) { logs.push_back(line); });
    store->init(pw, s);
    return store;
  }
  void saveSample() {
    auto store = run();
    store->setInt("index_info", 2);
    store->setString("name", "gajah");
    ASSERT_TRUE(store->save());
  }
  fs::path file() const { return folder / platform::SodiumPreferenceStore::fileName; }
  fs::path broken(int n) const { return fs::path(file()) += ".broken-" + std::to_string(n); }

  // A store that could not be opened: one report without secrets, the file kept aside
  // byte for byte, nothing read.
  void expectSetAside(platform::SodiumPreferenceStore& store, const Bytes& original, int n) {
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("moved to"), std::string::npos) << logs[0];
    EXPECT_EQ(logs[0].find(password), std::string::npos);
    EXPECT_EQ(logs[0].find(salt), std::string::npos);
    EXPECT_EQ(readFile(broken(n)), original);
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_FALSE(store.hasKey("index_info"));
  }

  test_support::TempDir dir;
  fs::path folder = dir.path() / "data/data/com.example.app/shared_prefs";
  std::vector<std::string> logs;
};

TEST_F(SodiumStore, SealedFileHidesTheValuesAndChangesWithEverySave) {
  saveSample();
  Bytes first = readFile(file());
  {
    auto store = run();
    ASSERT_TRUE(store->save());
  }
  EXPECT_NE(readFile(file()), first);  // fresh nonce
  for (const char* clear : {"index_info", "gajah", password.c_str(), salt.c_str()})
    EXPECT_EQ(first.find(clear), std::string::npos) << clear;
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);  // no temporary left
}

TEST_F(SodiumStore, AnotherPasswordOrSaltKeepsTheStoreAsideAndStartsEmpty) {
  saveSample();
  const Bytes original = readFile(file());
  auto store = run("Pw7ujiCoba99999");
  expectSetAside(*store, original, 1);
  // The next save makes a new store and the first one stays aside.
  ASSERT_TRUE(store->save());
  logs.clear();
  auto withOtherSalt = run(password, "Sa1tUjiCoba0000");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(fs::exists(broken(2)));
  EXPECT_EQ(readFile(broken(1)), original);
}

TEST_F(SodiumStore, DamagedFileIsKeptAsideAndReadAsEmpty) {
  saveSample();
  const Bytes valid = readFile(file());
  const std::size_t n = valid.size();
  auto flipped = [&](std::size_t at) {
    Bytes b = valid;
    b[at] = static_cast<char>(b[at] ^ 0x01);
    return b;
  };
  const std::pair<const char*, Bytes> cases[] = {
      {"empty", ""},
      {"header only", valid.substr(0, 5)},
      {"last byte cut", valid.substr(0, n - 1)},
      {"half", valid.substr(0, n / 2)},
      {"magic", flipped(0)},
      {"format", flipped(4)},
      {"nonce", flipped(10)},
      {"content", flipped(n / 2 + 10)},
      {"tag", flipped(n - 1)},
      {"byte appended", valid + 'x'},
      {"plain text", "index_info=2"},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    fs::remove_all(folder);
    fs::create_directories(folder);
    writeFile(file(), bytes);
    logs.clear();
    auto store = run();
    expectSetAside(*store, bytes, 1);
  }
}

// A store that cannot be read at all (a folder where the file should be) is set aside like
// a damaged one, and the next save writes a fresh store.
TEST_F(SodiumStore, AStoreThatCannotBeReadIsSetAsideAndTheNextSaveWorks) {
  fs::create_directories(file() / "inner");
  writeFile(file() / "inner/x", "x");
  auto store = run();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(logs[0].find("moved to"), std::string::npos) << logs[0];
  EXPECT_TRUE(fs::is_directory(broken(1)));
  EXPECT_FALSE(store->hasKey("index_info"));
  store->setInt("index_info", 1);
  ASSERT_TRUE(store->save());
  EXPECT_EQ(run()->getInt("index_info", 0), 1);
}

// Contents the fuzzer found, and their kin: each is refused as no store, without an
// exception or a crash.
TEST(SodiumStoreContent, ContentThatIsNoStoreIsRefusedWithoutThrowing) {
  std::vector<std::vector<unsigned char>> cases = {
      // a map of 27 entries whose second value claims an array of 2^62 and more elements
      {0x9b, 0x6f, 0x5f, 0x5f, 0x75, 0x6e, 0x7a, 0x69, 0x70, 0x5f, 0x61, 0x73, 0x73, 0x65, 0x74, 0x5f, 0x32, 0xa1,
       0x61, 0x69, 0x01, 0x6a, 0x69, 0x6e, 0x64, 0x5f, 0x6e, 0x69, 0x65, 0x78, 0x1d, 0x1d, 0x8c, 0x9a, 0xb8, 0xa1,
       0x6a, 0x61, 0x68, 0x66, 0x76, 0x6f, 0x6c, 0x75, 0x6d, 0x65, 0xa1, 0x61, 0x66, 0xfa, 0x3f, 0x00, 0x00, 0x00},
      // arrays nested 100,000 deep: the CBOR reader recursed until the stack overflowed
      std::vector<unsigned char>(100000, 0x81),
      {0xa1, 0x61, 0x6b, 0xa2, 0x61, 0x69, 0x01, 0x61, 0x69, 0x02},  // {"k": {"i": 1, "i": 2}}
      {0xa1, 0x61, 0x6b, 0xa1, 0x61, 0x69, 0xa1, 0x61, 0x69, 0x01},  // {"k": {"i": {"i": 1}}}
      {0xa1, 0x61, 0x6b, 0xa1, 0x61, 0x66, 0x01},                    // {"k": {"f": 1}}: no float
      {0xa1, 0x61, 0x6b, 0xa0},                                      // {"k": {}}
      {0x01},
  };
  // a text value made of indefinite-length texts nested 10,000 deep: recursed the same way
  cases.push_back({0xa1, 0x61, 0x6b, 0xa1, 0x61, 0x73});
  cases.back().resize(cases.back().size() + 10000, 0x7f);
  for (const auto& bytes : cases) {
    std::optional<eng::PreferenceValues> values;
    EXPECT_NO_THROW(values = platform::SodiumPreferenceStore::decodeValues(bytes));
    EXPECT_FALSE(values);
  }
}

TEST_F(SodiumStore, LeftoverTemporaryFileIsIgnored) {
  saveSample();
  writeFile(fs::path(file()) += ".tmp", "half a store");
  auto store = run();
  EXPECT_TRUE(logs.empty());
  EXPECT_EQ(store->getString("name", ""), "gajah");
  EXPECT_FALSE(fs::exists(fs::path(file()) += ".tmp"));
}

TEST_F(SodiumStore, FailedSaveIsReportedAndKeepsNothingHalfWritten) {
  fs::create_directories(folder.parent_path());
  writeFile(folder, "a file where the folder should be");
  auto store = run();
  store->setInt("a", 1);
  EXPECT_FALSE(store->save());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(logs[0].find("cannot"), std::string::npos);
}

TEST_F(SodiumStore, KillDuringSavesLeavesTheLastOrTheNextValue) {
  // The long run (1,000 kills) is test_platform_sodium_slow.
  EXPECT_GT(test_support::killDuringSaves(folder, password, salt, 8), 8);
}

}  // namespace
