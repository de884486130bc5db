// The augmented-reality notice: shown once per run, its advice alternating across runs
// through the stored "index_info".
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/kirna_user_data.h"
#include "engine/engine.h"
#include "engine/services/dialogs.h"
#include "menu/scene_menu.h"
#include "tests/support/memory_preference_store.h"

namespace {
// Puts the menu's notice through four simulated application runs that share one map of stored
// values. Each AppRun builds a new engine, preference store and dialog recorder over that map, so
// the alternation between runs has to come through the map. The test asks for the notice twice in
// every run, then compares the one recorded dialog and the number left in the map.
constexpr const char* ADVICE_1 = "Selalu jaga dan dampingi putra-putri Anda dalam bermain ";
constexpr const char* ADVICE_2 = "Perhatikan sekeliling dan berhati-hati dalam memainkan ";

struct RecordingDialogs : eng::Dialogs {
  std::vector<eng::Dialog> shown;
  bool show(const eng::Dialog& d) override {
    shown.push_back(d);
    return true;
  }
};

// One run of the application: a fresh engine over the same stored values.
struct AppRun {
  explicit AppRun(eng::PreferenceValues& disk) : prefs(&disk) {
    eng::Engine::Config c;
    c.app.productName = "Sorvik Hewan";
    engine = std::make_unique<eng::Engine>(c);
    KirnaUserData::reset();
    engine->services().preferences = &prefs;
    engine->services().dialogs = &dialogs;
    menu = engine->world().create("SceneMenu")->addComponent<SceneMenu>();
    // The flag is static and outlives the engine; left set by the run before, it would keep the
    // notice from showing again.
    SceneMenu::infoARShown = false;  // a new process
  }
  test_support::MemoryPreferenceStore prefs;
  RecordingDialogs dialogs;
  std::unique_ptr<eng::Engine> engine;
  SceneMenu* menu = nullptr;
};
}  // namespace

TEST(SceneMenuNotice, AdviceAlternatesAcrossRunsAndShowsOncePerRun) {
  eng::PreferenceValues disk;
  // The number is the one stored after the call: 1 goes with the first advice, 2 with the second,
  // and the third run is back at 1.
  const std::pair<int, const char*> runs[] = {{1, ADVICE_1}, {2, ADVICE_2}, {1, ADVICE_1}, {2, ADVICE_2}};
  for (auto [stored, advice] : runs) {
    AppRun run(disk);
    run.menu->showInfoAR();
    run.menu->showInfoAR();
    ASSERT_EQ(run.dialogs.shown.size(), 1u);
    const eng::Dialog& d = run.dialogs.shown[0];
    EXPECT_EQ(d.title, "Informasi fitur Augmented Reality");
    EXPECT_EQ(d.message,
              std::string("Sorvik Hewan menggunakan fitur Augmented Reality (AR).\n") + advice + "Sorvik Hewan.");
    EXPECT_EQ(d.positive, "Ok, saya mengerti");
    EXPECT_TRUE(d.negative.empty());
    EXPECT_EQ(std::get<std::int32_t>(disk.at("index_info")), stored);
  }
}
