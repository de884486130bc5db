// The settings and information panels in headless runs: the version, the way through the
// gate, the links, the feedback address and the way back.
#include <string>

#include <gtest/gtest.h>

#include "core/custom_var.h"
#include "parent/scene_info.h"
#include "sorvik/settings.h"
#include "tests/parent/scripted_run.h"

using namespace parent_test;

// Taps the buttons or presses the back key in the settings and information scenes, then reads from
// the trace which addresses were opened, which dialogs came up and which scenes were loaded. The
// first test also uses CustomVar's static pair of scenes, which it sets before the run and reads
// afterwards to see what the scene wrote. A tap acts on its release, a frame after its scripted
// time, and a key acts at that time; the scene change follows half a second later.
TEST(SceneSetting, ShowsTheVersionAndAcceptsTheInformationButtonDuringTheOpening) {
  CustomVar::prevScene = CustomVar::MENU;
  CustomVar::nextScene = CustomVar::SPLASH;
  auto r = run({"setting-info", "SceneSetting", R"({"at": 0.1, "tap": "ButtonInfo"})", 1.0});
  EXPECT_GE(r.trace.textAt("v1.0"), 0);
  const auto panel = r.trace.where("animator", "object", "Canvas/Panel");
  ASSERT_EQ(panel.size(), 2u);
  EXPECT_EQ(panel[0]["state"], "SlideIn");
  EXPECT_EQ(panel[1]["state"], "SlideOut");
  EXPECT_NEAR(r.trace.sceneAt("ScenePersetujuan") - (0.1 + FRAME), 0.5, 2 * FRAME);
  EXPECT_EQ(CustomVar::prevScene, CustomVar::SETTING);
  EXPECT_EQ(CustomVar::nextScene, CustomVar::INFO);
}

TEST(SceneSetting, TheBackKeyClosesToTheMenuAndOneCloseIsAllThereIs) {
  // The close begins during the opening; the opening's end must not let a second one in.
  auto r = run({"setting-back", "SceneSetting", R"({"at": 0.2, "key": "Escape"}
{"at": 0.6, "tap": "ButtonInfo"}
{"at": 0.65, "key": "Escape"})",
                1.2});
  EXPECT_EQ(touches(r.trace), 1u);
  EXPECT_NEAR(r.trace.sceneAt("SceneMenu") - 0.2, 0.5, 2 * FRAME);
  EXPECT_EQ(scenesLoaded(r.trace), (std::vector<std::string>{"SceneSetting", "SceneMenu"}));
}

TEST(SceneInfo, EveryLinkOpensItsAddressAndThePageStays) {
  const std::pair<const char*, const char*> links[] = {
      {"ButtonKirna", sorvik::settings::linkKirna},         {"ButtonVesk", sorvik::settings::linkVesk},
      {"ButtonFacebook", sorvik::settings::linkFacebook},   {"ButtonTwitter", sorvik::settings::linkTwitter},
      {"ButtonInstagram", sorvik::settings::linkInstagram},
  };
  std::string script;
  double t = 0.6;
  for (auto [button, address] : links) {
    script += "{\"at\": " + std::to_string(t) + ", \"tap\": \"" + button + "\"}\n";
    t += 0.2;
  }
  // The taps run from 0.6 to 1.4 s in the order of the table, so the addresses can be compared by
  // index. The loop leaves t at 1.6, and the run ends at 2.1 s.
  auto r = run({"info-links", "SceneInfo", script, t + 0.5});
  const auto urls = r.trace.all("url");
  ASSERT_EQ(urls.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(urls[i]["url"], links[i].second);
  EXPECT_EQ(touches(r.trace), 5u);
  EXPECT_EQ(scenesLoaded(r.trace), (std::vector<std::string>{"SceneInfo"}));
}

TEST(SceneInfo, TheFeedbackAddressCarriesTheVersionAndTheDevice) {
  auto r = run({"info-mail", "SceneInfo", R"({"at": 0.6, "tap": "ButtonMail"})", 1.0});
  const auto urls = r.trace.all("url");
  ASSERT_EQ(urls.size(), 1u);
  // Only the subject and the body are escaped; the marks that divide the address, "?", "=" and
  // "&", stay plain. In the body %3a is a colon and %0a a line break, with the hex digits in lower
  // case.
  EXPECT_EQ(urls[0]["url"], std::string("mailto:") + sorvik::settings::supportEmail +
                                "?subject=My%20Feedback%20to%20Abc&body=Version%3a%201.0%0aOperating%20System%3a%20"
                                "Linux%206.1%0aDevice%20Model%3a%20Model%20X%0aTell%20us%20what%20do%20you%20want%20"
                                "to%20say%3a%20");
}

TEST(SceneInfo, TheCardsButtonOpensThePrintableSheetThatComesWithTheProgram) {
  auto r = run({"info-cards", "SceneInfo", R"({"at": 0.6, "tap": "ButtonKartu"})", 1.0});
  const auto urls = r.trace.all("url");
  ASSERT_EQ(urls.size(), 1u);
  // The run names no documents folder, so this is the default one. The absolute path begins with a
  // slash, which gives the address three slashes after "file:".
  const fs::path pdf = fs::absolute(SORVIK_TEST_DATA "/documents/cards.pdf");
  EXPECT_EQ(urls[0]["url"], "file://" + pdf.string());
  EXPECT_TRUE(fs::is_regular_file(pdf));
  EXPECT_EQ(touches(r.trace), 1u);
  EXPECT_TRUE(r.trace.all("dialog").empty());
  EXPECT_EQ(scenesLoaded(r.trace), (std::vector<std::string>{"SceneInfo"}));
}

TEST(SceneInfo, DocumentsOnASiteOpenTheSheetsAddressThere) {
  // The browser's documents are served beside its page: nothing on the file system to find.
  for (const std::string& documents :
       {std::string("https://contoh.invalid/app/documents/"), std::string("http://127.0.0.1:8080/documents")}) {
    parent_test::Run site{"info-site-cards", "SceneInfo", R"({"at": 0.6, "tap": "ButtonKartu"})", 1.0};
    site.documents = documents;
    auto r = run(site);
    const auto urls = r.trace.all("url");
    ASSERT_EQ(urls.size(), 1u) << documents;
    // Exactly one slash must stand before the file name: the first address brings its own, and the
    // second needs one added.
    EXPECT_EQ(urls[0]["url"], documents.back() == '/' ? documents + "cards.pdf" : documents + "/cards.pdf");
    EXPECT_TRUE(r.trace.all("dialog").empty()) << documents;
  }
}

TEST(SceneInfo, WithoutThePrintableSheetTheCardsButtonSaysSoAndOpensNothing) {
  // A documents folder without the sheet, and none at all.
  for (const std::string& documents : {test_support::tempFolder("parent-no-documents").string(), std::string()}) {
    parent_test::Run without{"info-no-cards", "SceneInfo", R"({"at": 0.6, "tap": "ButtonKartu"})", 1.0};
    without.documents = documents;
    auto r = run(without);
    EXPECT_TRUE(r.trace.all("url").empty()) << documents;
    const auto dialogs = r.trace.all("dialog");
    ASSERT_EQ(dialogs.size(), 1u) << documents;
    EXPECT_EQ(dialogs[0]["title"], "Cetak Kartu AR");
    EXPECT_NE(dialogs[0]["message"].get<std::string>().find("tidak ditemukan"), std::string::npos);
    EXPECT_EQ(dialogs[0]["back"], "positive");
  }
}

TEST(SceneInfo, TheBackKeyLoadsTheSettingsInTheBackground) {
  auto r = run({"info-back", "SceneInfo", R"({"at": 0.6, "key": "Escape"})", 1.5});
  // The background load lands a frame after a plain one would.
  EXPECT_NEAR(r.trace.sceneAt("SceneSetting") - 0.6, 0.5 + FRAME, FRAME / 2 + 1e-6);
}

TEST(SceneInfo, EscapeTurnsEveryListedCharacterAndEveryByteOutsideAsciiIntoHex) {
  // A space becomes %20 and not a plus sign, and a plus sign itself becomes %2b, so the two cannot
  // be confused when the address is read.
  const std::pair<std::string, std::string> cases[] = {
      {"a b+c/d", "a%20b%2bc%2fd"},
      {"\n", "%0a"},
      {"@&;:<>=?\"'/\\!#%+$,{}|^[]`", "%40%26%3b%3a%3c%3e%3d%3f%22%27%2f%5c%21%23%25%2b%24%2c%7b%7d%7c%5e%5b%5d%60"},
      {"AZaz09()*-._~", "AZaz09()*-._~"},
      {"\x01\x1f\x7f", "%01%1f%7f"},
      {"é🐘", "%c3%a9%f0%9f%90%98"},
      {"  ", "%20%20"},
      {"", ""},
  };
  // Escaping goes byte by byte over UTF-8: the accented letter has two bytes and gives %c3%a9, and
  // the elephant has four and gives four escapes. Control characters keep two digits, so byte 1 is
  // %01.
  for (const auto& [in, out] : cases) EXPECT_EQ(SceneInfo::escape(in), out) << in;
}
