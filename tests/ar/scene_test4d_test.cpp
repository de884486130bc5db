// The AR trial as a user meets it, headless on the trace: the test picture downloaded into
// the gallery (progress, result texts, numbered pictures, cancel, failures that save
// nothing), the permission notice, the back key, and the mascot on the test picture.
#include <gtest/gtest.h>

#include <regex>

#include "sorvik/settings.h"
#include "tests/ar/helpers.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::Trace;

// The trace names objects by their full path from the canvas, and the helpers below match that
// path exactly. The tap actions in the scripts use only the last name, such as ButtonUnduh.
constexpr const char* PERCENT = "Canvas/BGDownload/PanelUnduh/TextPercentage";
constexpr const char* RESULT = "Canvas/BGDownloadFinished/PanelSelesai/TextInfoFinished";
constexpr const char* FAILED = "Gagal mendownload Gambar, silahkan periksa koneksi internet Anda lalu coba lagi";
constexpr const char* SAVED = "Gambar telah selesai di download. Silahkan periksa Gallery HP Anda";
// One small picture plays two parts: the target file installed on the device and the body that the
// scripted server sends.
const fs::path PICTURE = SORVIK_SOURCE_DIR "/tests/engine/decode/data/solid.jpg";

// The AR fixture with the test target in the device root, as the first-run preparation
// unpacks it.
ar_test::Fixture trial(const std::string& name) {
  ar_test::Fixture t = ar_test::fixture("trial-" + name, {});
  t.options.scene = "SceneTest4D";
  // The list names its picture by file name, so "meta" must match the file copied below. The
  // mascot test reports the target under the same name, Test4D.
  test_support::writeFile(t.files() / "targets_test4d.json",
                          R"({"targets":[{"name":"Test4D","meta":"test-scan-AR.jpg","size":1.0}]})");
  // copy_file throws when the destination exists, so the fixture has to hand over a folder without
  // this picture.
  fs::copy_file(PICTURE, t.files() / "test-scan-AR.jpg");
  return t;
}

// Makes one line of the script. The closing newline lets a test append its timed actions directly
// as raw text.
std::string answer(const json& a) { return json({{"answer", a}}).dump() + "\n"; }

// http maps an address to its scripted reply, with "*" standing for any address. Tests about the
// permission itself build their answer without this helper.
json granted(const json& http) { return {{"gallery_permission", "granted"}, {"http", http}}; }

// Keeps repeats, because the tests count how often a text such as 100% was shown.
std::vector<std::string> textsOf(const Trace& t, const std::string& object) {
  std::vector<std::string> out;
  for (const auto& l : t.where("text", "object", object)) out.push_back(l["text"]);
  return out;
}

std::vector<std::string> albumFiles(const ar_test::Fixture& t) {
  std::vector<std::string> out;
  // With an error code, a missing album gives an empty list instead of an exception, so "nothing
  // saved" can be checked even when the album was never made.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(t.album(), ec)) out.push_back(e.path().filename().string());
  // Directory order is unspecified, so the names are sorted before a test compares them with a
  // fixed list.
  std::sort(out.begin(), out.end());
  return out;
}

// Each body takes 1 s: the first download runs from 1.5 to about 2.5, OK closes its result at 3.5,
// and the second runs from 4.0 to about 5.0, inside the 6 s of play.
TEST(Trial, TwoDownloadsShowTheirProgressAndKeepTwoNumberedPictures) {
  const ar_test::Fixture t = trial("two");
  const Trace tr =
      ar_test::play(t,
                    answer(granted({{sorvik::settings::testPictureUrl, {{"file", PICTURE}, {"seconds", 1}}}})) +
                        R"({"at": 1.5, "tap": "ButtonUnduh"}
{"at": 3.5, "tap": "ButtonOkFinished"}
{"at": 4.0, "tap": "ButtonUnduh"})",
                    6);
  EXPECT_EQ(tr.where("active", "object", "Canvas/BGDownload").at(0)["active"], true);
  // The asserts on size come before any indexing, so a missing event ends the test instead of
  // reading past the end.
  ASSERT_EQ(tr.all("http").size(), 2u);
  EXPECT_EQ(tr.all("http")[0]["url"], sorvik::settings::testPictureUrl);
  // Whole percents rising from 0% to 100%, once per download.
  const auto percents = textsOf(tr, PERCENT);
  // A 0% starts a new download and is the one fall allowed. For 0, 40, 100, 0, 50, 100 downloads
  // ends at 2 and each other value is above the one before it.
  int downloads = 0, last = -1;
  for (const std::string& p : percents) {
    ASSERT_TRUE(std::regex_match(p, std::regex("[0-9]+%"))) << p;
    const int v = std::stoi(p);
    if (v == 0) ++downloads;
    else EXPECT_GT(v, last) << p;
    last = v;
  }
  EXPECT_EQ(downloads, 2);
  EXPECT_EQ(std::count(percents.begin(), percents.end(), "100%"), 2);
  const auto gallery = tr.all("gallery");
  ASSERT_EQ(gallery.size(), 2u);
  EXPECT_EQ(gallery[0]["file"], "test-scan-AR1.jpg");
  // The second picture takes the next number and leaves the first in place.
  EXPECT_EQ(gallery[1]["file"], "test-scan-AR2.jpg");
  EXPECT_EQ(gallery[1]["album"], "SorvikHewan");
  EXPECT_EQ(albumFiles(t), (std::vector<std::string>{"test-scan-AR1.jpg", "test-scan-AR2.jpg"}));
  // The saved file must equal the download byte for byte, so decoding it and encoding it again
  // would fail here.
  EXPECT_EQ(test_support::readFile(t.album() / "test-scan-AR2.jpg"), test_support::readFile(PICTURE));
  // The second result shows only once the second download has ended.
  const auto results = tr.where("text", "object", RESULT);
  ASSERT_EQ(results.size(), 1u) << "the same text again is no change";
  const auto shown = tr.where("active", "object", "Canvas/BGDownloadFinished");
  // The three changes are shown after the first download, hidden by OK, and shown again. Index 2
  // is therefore the second result, compared below with the second 100%.
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(results[0]["text"], SAVED);
  EXPECT_GT(shown[2]["t"].get<double>(), tr.where("text", "text", "100%")[1]["t"].get<double>());
}

// Whatever goes wrong, the failure text shows, nothing lands in the album and the scene
// goes on working (here: back to the menu).
TEST(Trial, AFailedDownloadShowsTheFailureTextAndSavesNothing) {
  // One row is one way to fail: what the server answers and what the log must then contain.
  struct Case {
    const char* name;
    json http;           // the answer for any address
    std::string logged;  // the reason in the log
    bool blockAlbum = false;
  };
  const fs::path bodies = test_support::tempFolder("trial-bodies");
  test_support::writeFile(bodies / "login.html", "<html><body>Silakan masuk ke jaringan hotel</body></html>");
  // These three bytes open a JPEG, so the body looks like a picture from its start and its size is
  // left as the reason to refuse it.
  std::string big = "\xFF\xD8\xFF";
  // This gives 20,971,521 bytes, one more than 20 MiB. The cast makes the shift work in size_t.
  big.resize((std::size_t(20) << 20) + 1, 'x');
  test_support::writeFile(bodies / "big.jpg", big);
  // The start is that of a JPEG but the rest is text, so this body gets as far as the decoder. The
  // login page has no such start, hence the different reasons in the log.
  test_support::writeFile(bodies / "damaged.jpg", "\xFF\xD8\xFF\xE0 not a picture after all");
  // The first three rows fail in the transfer and the next three in the check of the body. The
  // last sends a good picture, so that only the save can fail.
  const std::vector<Case> cases = {
      {"not found", {{"status", 404}}, "HTTP status 404"},
      {"never finishes", {{"error", "timed out: nothing received for 20 s"}, {"seconds", 0.5}}, "timed out"},
      {"closed early", {{"error", "cut short: transfer closed with 800 bytes remaining to read"}}, "cut short"},
      {"over the cap", {{"file", (bodies / "big.jpg").string()}, {"seconds", 0.5}}, "body over the cap"},
      {"a login page", {{"file", (bodies / "login.html").string()}}, "is not a JPEG picture"},
      {"a damaged picture", {{"file", (bodies / "damaged.jpg").string()}}, "broken JPEG"},
      {"gallery not writable", {{"file", PICTURE}}, "gallery: album", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ar_test::Fixture t = trial(std::string("fail-") + c.name);
    // A plain file in the album's place stops the folder from being made there. Taking away write
    // permission would not stop a test run as root.
    if (c.blockAlbum) test_support::writeFile(t.album(), "a file where the album would go");
    // The slowest rows fail 0.5 s after the tap, at about 2.0, so the result is up when OK is
    // tapped at 3.0. Escape at 3.5 then finds no panel open.
    const Trace tr = ar_test::play(t, answer(granted({{"*", c.http}})) + R"({"at": 1.5, "tap": "ButtonUnduh"}
{"at": 3.0, "tap": "ButtonOkFinished"}
{"at": 3.5, "key": "Escape"})",
                                   4);
    // Comparing the whole list also proves that no success text came before or after the failure.
    EXPECT_EQ(textsOf(tr, RESULT), std::vector<std::string>{FAILED});
    EXPECT_GE(tr.logged(c.logged), 1);
    EXPECT_TRUE(tr.all("gallery").empty());
    // Listing a blocked album fails and gives an empty list anyway, so the check means something
    // only for the other rows.
    if (!c.blockAlbum) {
      EXPECT_TRUE(albumFiles(t).empty());
    }
    EXPECT_NEAR(tr.sceneAt("SceneMenu"), 3.75, 0.05);
  }
}

// Uncancelled, the download would end at 6.5. Play goes on to 8 so that a late save would be seen.
TEST(Trial, CancelShowsDownloadDibatalkanAndNothingIsSavedLater) {
  const ar_test::Fixture t = trial("cancel");
  const Trace tr = ar_test::play(t,
                                 answer(granted({{"*", {{"file", PICTURE}, {"seconds", 5}}}})) +
                                     R"({"at": 1.5, "tap": "ButtonUnduh"}
{"at": 2.5, "tap": "ButtonCancel"})",
                                 8);
  EXPECT_EQ(textsOf(tr, RESULT), std::vector<std::string>{"Download dibatalkan"});
  // The text must come between 2.50 and 2.60, right after the tap at 2.5.
  EXPECT_NEAR(tr.textAt("Download dibatalkan"), 2.55, 0.05);
  EXPECT_TRUE(tr.all("gallery").empty());
  EXPECT_TRUE(albumFiles(t).empty());
}

// The download runs from 1.5 to 3.5. The press at 2.5 falls inside it, the one at 4.0 closes the
// result, and the one at 4.5 leaves.
TEST(Trial, TheBackKeyWaitsForTheDownloadThenClosesTheResultThenLeaves) {
  const ar_test::Fixture t = trial("back");
  const Trace tr = ar_test::play(t,
                                 answer(granted({{"*", {{"file", PICTURE}, {"seconds", 2}}}})) +
                                     R"({"at": 0.5, "key": "Escape"}
{"at": 1.5, "tap": "ButtonUnduh"}
{"at": 2.5, "key": "Escape"}
{"at": 4.0, "key": "Escape"}
{"at": 4.5, "key": "Escape"})",
                                 5);
  const auto finished = tr.where("active", "object", "Canvas/BGDownloadFinished");
  // Shown once and hidden once; the hiding must fall on the press at 4.0.
  ASSERT_EQ(finished.size(), 2u);
  EXPECT_EQ(finished[1]["active"], false);
  EXPECT_NEAR(finished[1]["t"].get<double>(), 4.0, 0.02);
  EXPECT_EQ(tr.all("gallery").size(), 1u) << "the download went on through the back key";
  EXPECT_NEAR(tr.sceneAt("SceneMenu"), 4.75, 0.02);
  // The second scene entry is the menu reached after the last press, so the presses at 0.5 and 2.5
  // changed no scene.
  EXPECT_EQ(tr.all("scene").size(), 2u);
}

// Without the gallery permission the notice shows instead of a download; its OK asks
// again while the user may still be asked, and opens the app's settings once refused.
TEST(Trial, ThePermissionNoticeAsksOrOpensTheSettings) {
  // Pairs the permission state given to the app with the trace event that the notice's OK must
  // cause.
  struct Case {
    const char* state;
    const char* event;
  };
  for (const Case& c : {Case{"should_ask", "permission_request"}, Case{"denied", "app_settings"}}) {
    SCOPED_TRACE(c.state);
    const ar_test::Fixture t = trial(std::string("notice-") + c.state);
    const Trace tr = ar_test::play(t,
                                   answer({{"gallery_permission", c.state}, {"http", {{"*", {{"file", PICTURE}}}}}}) +
                                       R"({"at": 1.5, "tap": "ButtonUnduh"}
{"at": 2.0, "tap": "ButtonOKRequestPermission"}
{"at": 2.5, "tap": "ButtonUnduh"}
{"at": 3.0, "key": "Escape"}
{"at": 3.5, "key": "Escape"})",
                                   4);
    const auto notice = tr.where("active", "object", "Canvas/PanelRequestPermission");
    // The download button shows the notice at 1.5 and again at 2.5; OK hides it at 2.0 and the
    // back key at 3.0. Odd indexes are therefore the hidings.
    ASSERT_EQ(notice.size(), 4u);
    EXPECT_EQ(notice[1]["active"], false);
    EXPECT_EQ(notice[3]["active"], false) << "the back key hides the notice";
    // Exactly one event: neither the second showing nor the back key may ask or open the settings.
    ASSERT_EQ(tr.all(c.event).size(), 1u);
    if (std::string(c.event) == "permission_request") {
      EXPECT_EQ(tr.all(c.event)[0]["names"], json::array({"gallery"}));
    }
    // A good reply was ready for any address, so an empty list means that no request was made.
    EXPECT_TRUE(tr.all("http").empty());
    EXPECT_NEAR(tr.sceneAt("SceneMenu"), 3.75, 0.02) << "a second press leaves";
  }
}

TEST(Trial, TheMascotOnTheTestPictureAnswersTapsOnlyAtRestAndTurnsAndGrows) {
  const ar_test::Fixture t = trial("mascot");
  const Trace tr = ar_test::play(t, R"({"at": 1.5, "target": {"name": "Test4D", "found": true}}
{"at": 2.0, "tap": "Sorvik"}
{"at": 2.4, "tap": "Sorvik"}
{"at": 3.5, "tap": "Sorvik"}
{"at": 4.0, "drag": {"from": [100, 600], "by": [300, 0], "frames": 5}}
{"at": 5.0, "dump": "Sorvik"}
{"at": 5.2, "drag": {"from": "Sorvik", "by": [300, 0], "frames": 5}}
{"at": 5.6, "dump": "Sorvik"}
{"at": 6.0, "drag": {"from": [100, 600], "by": [300, 0], "frames": 5}}
{"at": 6.5, "dump": "Sorvik"}
{"at": 7.0, "pinch": {"center": [683, 384], "from": 100, "to": 500, "frames": 10}}
{"at": 7.5, "dump": "Sorvik"})",
                                 8);
  // The first recorded change of the scan hint must be its hiding.
  EXPECT_FALSE(tr.where("active", "object", "Canvas/PanelInfoScan").at(0)["active"].get<bool>());
  const auto hidden = tr.where("active", "active", false);
  // Looks through the whole run for a change to inactive on this exact path, whatever the time.
  auto wasHidden = [&](const std::string& o) {
    return std::any_of(hidden.begin(), hidden.end(), [&](const json& l) { return l["object"] == o; });
  };
  EXPECT_TRUE(wasHidden("Test4D/Sorvik/SetTopi"));
  EXPECT_TRUE(wasHidden("Test4D/Sorvik/SetKacamata"));
  // Of these three accessory sets only the default one is never switched off.
  EXPECT_FALSE(wasHidden("Test4D/Sorvik/SetDefault"));
  // Taps at 2.0 and 3.5 (back in Idle after the 1.2 s Klik); the one at 2.4 finds it busy.
  const auto sounds = tr.where("sound", "clip", "sfx/sorvik_menu");
  ASSERT_EQ(sounds.size(), 2u);
  EXPECT_NEAR(sounds[1]["t"].get<double>(), 3.52, 0.02);
  const auto klik = tr.where("animator", "state", "Klik");
  // Sound and animation must agree: two answered taps, two Klik states.
  ASSERT_EQ(klik.size(), 2u);
  EXPECT_EQ(klik[0]["object"], "Test4D/Sorvik");
  EXPECT_EQ(tr.logged("CHILD EXISTS"), 2);
  // A drag after a tap turns nothing; one that starts on the mascot turns it, and the next
  // drag from anywhere turns it further, the turns never playing a sound.
  const float y0 = tr.dumpAt("Sorvik", 5.0)["rotation"][1], y1 = tr.dumpAt("Sorvik", 5.6)["rotation"][1],
              y2 = tr.dumpAt("Sorvik", 6.5)["rotation"][1];
  // The angles are taken after the drag at 4.0, after the one at 5.2 that starts on the mascot,
  // and after the one at 6.0 from the side.
  EXPECT_NE(y0, y1);
  EXPECT_NE(y1, y2);
  // Three drags of 5 frames would give 15 lines. Ten means that the drag at 4.0 was ignored and
  // the two later ones counted in full.
  EXPECT_EQ(tr.logged("TOUCH MOVE!"), 10);
  // The fingers spread from 100 to 500 and all three axes end equal. The f matters, since 0.65f
  // widened to a double differs from 0.65 and the comparison is exact.
  EXPECT_EQ(tr.dumpAt("Sorvik", 7.5)["scale"], json::array({0.65f, 0.65f, 0.65f}));
}

}  // namespace
