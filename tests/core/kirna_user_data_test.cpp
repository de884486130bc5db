// KirnaUserData over the engine's preference store: opened once with the build's password
// and salt, every save flushed, booleans as 1 and 0.
#include "core/kirna_user_data.h"
#include "core/custom_var.h"
#include "engine/engine.h"
#include "sorvik/settings.h"
#include "tests/support/memory_preference_store.h"

#include <gtest/gtest.h>

TEST(UserData, OpensTheStoreOnceAndFlushesEverySave) {
  eng::Engine engine(eng::Engine::Config{});
  test_support::MemoryPreferenceStore store;
  engine.services().preferences = &store;
  KirnaUserData::reset();

  EXPECT_EQ(CustomVar::getDBPermission(CustomVar::PERMISSION_CAMERA), CustomVar::DB_PERMISSION_UNSET);
  KirnaUserData::SaveIntData("two", 2);
  KirnaUserData::SaveBoolData("__unzip_asset_2", true);
  CustomVar::setDBPermission(CustomVar::PERMISSION_CAMERA, CustomVar::DB_PERMISSION_GRANTED);
  EXPECT_EQ(store.initCount(), 1);
  EXPECT_EQ(store.password(), sorvik::settings::storePassword);
  EXPECT_EQ(store.salt(), sorvik::settings::storeSalt);
  EXPECT_EQ(store.saveCount(), 3);
  EXPECT_EQ(eng::preferenceOr<std::int32_t>(store.disk(), "_perm_android.permission.CAMERA", -1), 2);
  EXPECT_FALSE(KirnaUserData::LoadBoolData("two", true));  // only 1 is true
  EXPECT_TRUE(KirnaUserData::LoadBoolData("__unzip_asset_2", false));
}
