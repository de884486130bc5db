// The store killed 1,000 times in the middle of its saves (CTest label "slow": run by
// scripts/test.sh in the normal build, left out of the sanitizer build's run): four stores
// of 250 kills each, each its own test so that they run side by side.
#include "tests/platform/sodium/kill_during_saves.h"
#include "tests/support/files.h"

class SodiumStoreKills : public testing::TestWithParam<unsigned> {};

TEST_P(SodiumStoreKills, KillsDuringSavesEachLeaveTheLastOrTheNextValue) {
  test_support::TempDir dir;
  const std::int32_t stored = test_support::killDuringSaves(dir.path() / "shared_prefs", "Pw7ujiCoba12345",
                                                            "Sa1tUjiCoba6789", 250, 1234 + GetParam());
  EXPECT_GT(stored, 250);
}

INSTANTIATE_TEST_SUITE_P(AThousandInFourStores, SodiumStoreKills, testing::Range(0u, 4u));
