// The behaviour every PreferenceStore shares, run on the sealed store and on the in-memory
// double that other tests rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/sodium/sodium_preference_store.h"
#include "tests/support/files.h"
#include "tests/support/memory_preference_store.h"

namespace {

const std::string password = "Pw7ujiCoba12345";
const std::string salt = "Sa1tUjiCoba6789";

// Each run() is a new store object over the same persistent place: a later run of the app.
struct MemoryBackend {
  eng::PreferenceValues disk;
  std::unique_ptr<eng::PreferenceStore> store() { return std::make_unique<test_support::MemoryPreferenceStore>(&disk); }
};

struct SodiumBackend {
  test_support::TempDir dir;
  std::unique_ptr<eng::PreferenceStore> store() {
    // Any line the store logs fails the test, so opening a folder that holds nothing yet must be
    // silent too.
    return std::make_unique<platform::SodiumPreferenceStore>(dir.path() / "shared_prefs",
                                                             [](const std::string& line) { ADD_FAILURE() << line; });
  }
};

template <typename Backend>
class PreferenceStoreContract : public ::testing::Test {
 protected:
  // Gives a store ready for use, since init has to come before reads, writes and save; tests that
  // need one without init call backend.store() themselves.
  std::unique_ptr<eng::PreferenceStore> run() {
    auto store = backend.store();
    store->init(password, salt);
    return store;
  }
  // GoogleTest builds a new fixture for each test, so every test starts with an empty place,
  // shared only by its own runs.
  Backend backend;
};

using Backends = ::testing::Types<MemoryBackend, SodiumBackend>;
// Each test below runs once per backend; its base class depends on the type parameter, hence the
// this-> before run() and backend.
TYPED_TEST_SUITE(PreferenceStoreContract, Backends);

TYPED_TEST(PreferenceStoreContract, FreshStoreYieldsDefaults) {
  auto store = this->run();
  EXPECT_EQ(store->getInt("_perm_android.permission.CAMERA", 0), 0);
  EXPECT_EQ(store->getInt("__unzip_asset_2", 0), 0);
  EXPECT_EQ(store->getFloat("volume", 0.25f), 0.25f);
  EXPECT_EQ(store->getString("name", "none"), "none");
  EXPECT_FALSE(store->hasKey("index_info"));
}

TYPED_TEST(PreferenceStoreContract, SavedValuesSurviveALaterRunExactly) {
  using Limits = std::numeric_limits<std::int32_t>;
  const std::pair<std::string, std::int32_t> ints[] = {
      {"__unzip_asset_2", 1}, {"index_info", 2}, {"min", Limits::min()}, {"max", Limits::max()}};
  // Compared exactly: 1/3 written as 0.333333 would come back as another float, and the smallest
  // denormal must not turn into zero.
  const std::pair<std::string, float> floats[] = {{"third", 1.0f / 3},
                                                  {"tiny", std::numeric_limits<float>::denorm_min()},
                                                  {"negative zero", -0.0f},
                                                  {"infinite", std::numeric_limits<float>::infinity()}};
  // The length 3 is needed: built from the bare literal, the string would stop at the zero byte
  // and hold just \xff.
  const std::pair<std::string, std::string> strings[] = {
      {"empty", ""}, {"text", "Ayo belajar hewan! 🐘"}, {"bytes", std::string("\xff\x00\xfe", 3)}, {"", "empty key"}};
  {
    auto store = this->run();
    for (const auto& [key, v] : ints) store->setInt(key, v);
    for (const auto& [key, v] : floats) store->setFloat(key, v);
    for (const auto& [key, v] : strings) store->setString(key, v);
    // Kept out of the table because NaN never equals itself, so EXPECT_EQ would fail even on a
    // correct value.
    store->setFloat("nan", std::nanf(""));
    ASSERT_TRUE(store->save());
  }
  auto later = this->run();
  // The default -7 is none of the saved values, so a key that went missing can't pass for one that
  // was kept.
  for (const auto& [key, v] : ints) EXPECT_EQ(later->getInt(key, -7), v) << key;
  for (const auto& [key, v] : floats) {
    EXPECT_EQ(later->getFloat(key, -7.0f), v) << key;
    // -0.0f == 0.0f holds, so only the sign bit shows whether the negative zero survived.
    EXPECT_EQ(std::signbit(later->getFloat(key, -7.0f)), std::signbit(v)) << key;
  }
  for (const auto& [key, v] : strings) EXPECT_EQ(later->getString(key, "-"), v) << key;
  EXPECT_TRUE(std::isnan(later->getFloat("nan", 0.0f)));
}

// An int 2 stays 2, so a bool reader that wants exactly 1 sees false.
TYPED_TEST(PreferenceStoreContract, AnotherTypeThanAskedYieldsTheDefault) {
  auto store = this->run();
  store->setInt("flag", 2);
  store->setString("number", "5");
  store->setFloat("ratio", 0.5f);
  store->setInt("retyped", 4);
  // A key holds one value of one type: the text replaces the 4, and getInt then yields its default
  // 9.
  store->setString("retyped", "now text");
  EXPECT_EQ(store->getInt("flag", 0), 2);
  EXPECT_EQ(store->getFloat("flag", -1.0f), -1.0f);
  EXPECT_EQ(store->getInt("number", 9), 9);
  EXPECT_EQ(store->getString("ratio", "d"), "d");
  EXPECT_EQ(store->getInt("retyped", 9), 9);
  EXPECT_TRUE(store->hasKey("number"));
}

TYPED_TEST(PreferenceStoreContract, OnlySavedChangesSurvive) {
  {
    auto store = this->run();
    store->setInt("saved", 1);
    ASSERT_TRUE(store->save());
    // Never saved: the store is destroyed at the end of this block, and that must not write the
    // change out.
    store->setInt("unsaved", 1);
  }
  auto later = this->run();
  EXPECT_TRUE(later->hasKey("saved"));
  EXPECT_FALSE(later->hasKey("unsaved"));
}

TYPED_TEST(PreferenceStoreContract, DeleteAllEmptiesThisAndLaterRuns) {
  {
    auto store = this->run();
    store->setInt("a", 1);
    ASSERT_TRUE(store->save());
    // No save() follows, yet the next run must find nothing: deleteAll reaches the persistent
    // values by itself.
    store->deleteAll();
    EXPECT_FALSE(store->hasKey("a"));
  }
  EXPECT_FALSE(this->run()->hasKey("a"));
  {
    auto store = this->run();
    store->setInt("b", 1);
    ASSERT_TRUE(store->save());
  }
  this->backend.store()->deleteAll();  // needs no init
  EXPECT_FALSE(this->run()->hasKey("b"));
}

TYPED_TEST(PreferenceStoreContract, UseBeforeInitIsAnError) {
  auto store = this->backend.store();
  EXPECT_THROW(store->getInt("a", 0), std::logic_error);
  EXPECT_THROW(store->setInt("a", 0), std::logic_error);
  // Without init, save() throws instead of returning false, so a forgotten init can't be taken for
  // a failed write.
  EXPECT_THROW(store->save(), std::logic_error);
}

}  // namespace
