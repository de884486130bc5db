#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>

#include "platform/sodium/sodium_preference_store.h"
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

// A child saves an increasing counter (and a text of varying length that matches it) and
// reports each value after save() returned; it is killed at random moments. Every reopening
// must read cleanly a value the child saved: at least the last one reported, at most the one
// in flight.
[[noreturn]] void saveForever(const fs::path& folder, int reportFd) {
  platform::SodiumPreferenceStore store(folder, [](const std::string&) { _exit(3); });
  store.init(password, salt);
  for (std::int32_t counter = store.getInt("counter", 0) + 1;; ++counter) {
    store.setInt("counter", counter);
    store.setString("text", std::string(counter % 700, 'x') + std::to_string(counter));
    if (!store.save()) _exit(4);
    if (write(reportFd, &counter, sizeof counter) != sizeof counter) _exit(5);
  }
}

TEST_F(SodiumStore, KillDuringSavesLeavesTheLastOrTheNextValue) {
  std::mt19937 random(1234);
  std::int32_t stored = 0;
  for (int round = 0; round < 8; ++round) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(report[0]);
      saveForever(folder, report[1]);
    }
    close(report[1]);
    std::int32_t acknowledged = stored, value;
    // Most rounds let a first save finish; some kill while the store is still opening.
    if (round % 4 != 3 && read(report[0], &value, sizeof value) == sizeof value) acknowledged = value;
    usleep(random() % 30000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself, status " << status;
    while (read(report[0], &value, sizeof value) == sizeof value) acknowledged = value;
    close(report[0]);

    auto store = run();
    ASSERT_TRUE(logs.empty()) << logs.front();
    std::int32_t counter = store->getInt("counter", 0);
    EXPECT_GE(counter, acknowledged) << "round " << round;
    EXPECT_LE(counter, acknowledged + 1) << "round " << round;
    if (counter > 0) {
      EXPECT_EQ(store->getString("text", ""), std::string(counter % 700, 'x') + std::to_string(counter));
    }
    stored = counter;
  }
  EXPECT_GT(stored, 8);
}

}  // namespace
