// The store killed 1,000 times in the middle of its saves (CTest label "slow": run by
// scripts/test.sh in the normal build, left out of the sanitizer build's run).
#include "tests/platform/sodium/kill_during_saves.h"
#include "tests/support/files.h"

TEST(SodiumStoreKills, AThousandKillsDuringSavesEachLeaveTheLastOrTheNextValue) {
  test_support::TempDir dir;
  const std::int32_t stored =
      test_support::killDuringSaves(dir.path() / "shared_prefs", "Pw7ujiCoba12345", "Sa1tUjiCoba6789", 1000);
  EXPECT_GT(stored, 1000);
}
