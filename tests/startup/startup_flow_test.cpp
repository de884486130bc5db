// Launches of the start-up scene as headless scripted runs on fresh device roots, checked
// on the trace: the notice, the permission request, the progress line, the stored flag
// and the hand-over to the opening.
#include "tests/startup/helpers.h"

#include "startup/zip_loader.h"

using namespace startup_test;

namespace {

const std::string CAMERA = "android.permission.CAMERA";
const std::string WRITE = "android.permission.WRITE_EXTERNAL_STORAGE";
const std::string FLAG = "__unzip_asset_2";

std::string progress(int done, int total) { return ZipLoader::progressLine(done, total); }

std::string answers(const std::string& camera, const std::string& write, const std::string& dialog = "positive") {
  return json({{"answer", {{"dialog", dialog}, {"permissions", {{CAMERA, camera}, {WRITE, write}}}}}}).dump();
}

}  // namespace

TEST(StartupFlow, FirstStartAsksOnceUnpacksWithProgressAndOpensOneSecondAfterCompleted) {
  Device d;
  d.putArchive(archive());
  Trace t = d.start(grantBoth, 4);

  auto dialogs = t.all("dialog");
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0]["title"], "Memerlukan sejumlah izin");
  EXPECT_EQ(dialogs[0]["message"],
            std::string("Tes Hewan memerlukan akses ke izin agar berfungsi dengan baik. Kami menangani privasi dengan "
                        "sangat serius. Untuk mempelajari lebih lanjut tentang cara kami menangani hal ini, baca "
                        "kebijakan privasi kami : ") +
                sorvik::settings::privacyUrl);
  EXPECT_EQ(dialogs[0]["positive"], "Berikutnya");
  EXPECT_EQ(dialogs[0]["negative"], "Baca Kebijakan Privasi");
  EXPECT_NEAR(dialogs[0]["t"].get<double>(), LOGO + 0.15, 2.5 * FRAME);

  auto requests = t.all("permission_request");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["names"], json({CAMERA, WRITE}));

  std::vector<std::string> expected;
  for (int i = 0; i <= 5; ++i) expected.push_back(progress(i, 5));
  expected.push_back("COMPLETED!");
  EXPECT_EQ(t.texts(), expected);
  EXPECT_NEAR(t.textAt(progress(0, 5)) - dialogs[0]["t"].get<double>(), 0.5, 2.5 * FRAME);
  EXPECT_NEAR(t.sceneAt("SceneOpening") - t.textAt("COMPLETED!"), 1.0, 1.5 * FRAME);

  EXPECT_EQ(readFile(d.filesDir() / "marker_hewan.json"), "{\"hewan\": []}");
  EXPECT_EQ(readFile(d.filesDir() / "cards/bebek.jpg"), std::string(5000, 'b'));
  EXPECT_EQ(d.stored(FLAG), 1);
  EXPECT_EQ(d.stored("_perm_" + CAMERA), 2);
  EXPECT_EQ(d.stored("_perm_" + WRITE), 2);
  bool traced = false;
  for (auto& f : t.all("file")) traced |= f["path"] == "data/data/" + ID + "/files/cards/ayam.jpg";
  EXPECT_TRUE(traced);
}

TEST(StartupFlow, SecondStartGoesToTheOpeningRightAfterTheHandOver) {
  Device d;
  d.putArchive(archive());
  d.start(grantBoth, 4);
  Trace t = d.start("", 2);
  EXPECT_TRUE(t.all("dialog").empty());
  EXPECT_TRUE(t.all("permission_request").empty());
  EXPECT_TRUE(t.texts().empty());
  EXPECT_NEAR(t.sceneAt("SceneOpening"), LOGO + 0.15, 2.5 * FRAME);
}

TEST(StartupFlow, OnlyTheStoragePermissionDecidesTheUnpacking) {
  struct Case {
    std::string camera, write;
    std::int32_t storedWrite;
    bool unpacks;
  };
  for (const Case& c : {Case{"granted", "denied", 1, false}, Case{"granted", "should_ask", 3, false},
                        Case{"denied", "granted", 2, true}}) {
    SCOPED_TRACE(c.camera + " / " + c.write);
    Device d;
    d.putArchive(archive());
    Trace t = d.start(answers(c.camera, c.write), 4);
    EXPECT_EQ(t.all("dialog").size(), 1u);
    EXPECT_EQ(d.stored("_perm_" + WRITE), c.storedWrite);
    EXPECT_EQ(d.stored(FLAG), c.unpacks ? 1 : -1);
    EXPECT_EQ(fs::exists(d.filesDir()), c.unpacks);
    if (!c.unpacks) {
      EXPECT_TRUE(t.texts().empty());
      // Straight on after the check that follows the answer.
      EXPECT_NEAR(t.sceneAt("SceneOpening") - t.all("dialog")[0]["t"].get<double>(), 0.5, 2.5 * FRAME);
    }
  }
}

TEST(StartupFlow, AnUnknownPermissionAnswerShowsTheNoticeAgain) {
  Device d;
  d.putArchive(archive());
  Trace t = d.start(R"({"answer":{"dialog":"positive"}})", LOGO + 0.15 + 0.6);
  auto dialogs = t.all("dialog");
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_NEAR(dialogs[1]["t"].get<double>() - dialogs[0]["t"].get<double>(), 0.5, 1.5 * FRAME);
  EXPECT_EQ(d.stored("_perm_" + CAMERA), 0);
  EXPECT_EQ(t.sceneAt("SceneOpening"), -1);
}

TEST(StartupFlow, ReadingThePolicyOpensItAndOneReturnMakesOneRequest) {
  Device d;
  d.putArchive(archive());
  Trace t = d.start(R"({"answer":{"dialog":"negative"}}
{"at": 2.0, "answer":{"permissions":{"android.permission.CAMERA":"granted","android.permission.WRITE_EXTERNAL_STORAGE":"granted"}}}
{"at": 2.5, "focus": true}
{"at": 2.5, "pause": false}
{"at": 3.0, "focus": true})",
                    5);
  auto urls = t.all("url");
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_EQ(urls[0]["url"], sorvik::settings::privacyUrl);
  auto requests = t.all("permission_request");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NEAR(requests[0]["t"].get<double>(), 2.5, 1.5 * FRAME);
  EXPECT_EQ(t.all("dialog").size(), 1u);
  EXPECT_EQ(t.texts().back(), "COMPLETED!");
  EXPECT_EQ(d.stored(FLAG), 1);
}

TEST(StartupFlow, TheBackKeyOnTheNoticeNeitherOpensThePolicyNorGoesOn) {
  // The notice has no neutral answer: the back key leaves it up until a button is pressed.
  Device d;
  d.putArchive(archive());
  Trace t = d.start(R"({"answer":{"dialog":"back"}})", 5);
  auto dialogs = t.all("dialog");
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0]["back"], "none");
  EXPECT_TRUE(t.all("url").empty());
  EXPECT_TRUE(t.all("permission_request").empty()) << "the back key asked for nothing";
  EXPECT_EQ(t.sceneAt("SceneOpening"), -1);
  EXPECT_EQ(d.stored("_perm_" + CAMERA), -1);
}

// Every way the unpacking can fail stores no flag, says so on the label, goes on to the
// opening, and the next start unpacks again.
TEST(StartupFlow, AFailedUnpackingStoresNoFlagAndTheNextStartTriesAgain) {
  auto brokenLast = [] {
    auto entries = smallEntries();
    entries.push_back({"last.txt", bytes("ZZZZZZZZZZZZZZZZ"), false, false});
    auto zip = test_support::packZip(entries, sorvik::settings::archivePassword);
    const std::string all(reinterpret_cast<const char*>(zip.data()), zip.size());
    zip[all.find("ZZZZZZZZ")] = std::byte('Y');
    return zip;
  };
  struct Case {
    std::string name;
    std::optional<std::vector<std::byte>> zip;
    bool folder = false;  // a folder where the archive should be
  };
  const std::vector<Case> cases = {{"wrong password", archive("Wr0ngPassw0rd99")},
                                   {"broken last entry", brokenLast()},
                                   {"not an archive", bytes("this is not a zip archive at all")},
                                   {"no archive file", std::nullopt},
                                   {"a folder as the archive", std::nullopt, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Device d;
    if (c.zip) d.putArchive(*c.zip);
    if (c.folder) fs::create_directories(d.archiveFile() / "inner");
    Trace t = d.start(grantBoth, 6);
    EXPECT_TRUE(t.logged("ZIP ERROR: "));
    EXPECT_EQ(d.stored(FLAG), -1);
    EXPECT_EQ(t.textAt("COMPLETED!"), -1);
    ASSERT_FALSE(t.texts().empty());
    EXPECT_EQ(t.texts().back(), ZipLoader::FAILED);
    EXPECT_NEAR(t.sceneAt("SceneOpening") - t.textAt(ZipLoader::FAILED), ZipLoader::FAILED_SECONDS, 1.5 * FRAME);
    fs::remove_all(d.archiveFile());
    d.putArchive(archive());
    Trace again = d.start("", 4);
    EXPECT_TRUE(again.all("dialog").empty());
    EXPECT_EQ(again.texts().back(), "COMPLETED!");
    EXPECT_EQ(d.stored(FLAG), 1);
  }
}

// A store that cannot be read (a folder where its file should be) is set aside: the start
// goes on as a first start and the unpacking completes.
TEST(StartupFlow, AStoreThatCannotBeReadIsSetAsideAndTheStartGoesOn) {
  Device d;
  d.putArchive(archive());
  fs::create_directories(d.deviceRoot() / app::preferencesFolder(ID) / platform::SodiumPreferenceStore::fileName /
                         "inner");
  Trace t = d.start(grantBoth, 4);
  EXPECT_EQ(t.all("dialog").size(), 1u);
  EXPECT_EQ(t.texts().back(), "COMPLETED!");
  EXPECT_EQ(d.stored(FLAG), 1);
}

// The disk fills up during the unpacking: every file is written but the flag cannot be
// stored. That is a failed preparation, not "COMPLETED!"; the next start (with room again)
// keeps the files already in place and stores the flag.
TEST(StartupFlow, AFlagThatCannotBeStoredIsAFailedPreparation) {
  Device d;
  d.start(grantBoth, 3);  // no archive yet: the permissions are stored, nothing else
  d.putArchive(archive());
  // A folder where the store writes its next version: every save fails from now on.
  const fs::path blocker =
      d.deviceRoot() / app::preferencesFolder(ID) / (std::string(platform::SodiumPreferenceStore::fileName) + ".tmp");
  writeFile(blocker / "x", "x");
  Trace t = d.start("", 6);
  EXPECT_TRUE(t.all("dialog").empty());
  EXPECT_EQ(t.textAt("COMPLETED!"), -1);
  ASSERT_FALSE(t.texts().empty());
  EXPECT_EQ(t.texts().back(), ZipLoader::FAILED);
  EXPECT_EQ(readFile(d.filesDir() / "cards/bebek.jpg"), std::string(5000, 'b'));
  EXPECT_EQ(d.stored(FLAG), -1);

  fs::remove_all(blocker);
  Trace again = d.start("", 4);
  EXPECT_EQ(again.texts().back(), "COMPLETED!");
  EXPECT_EQ(d.stored(FLAG), 1);
  EXPECT_TRUE(again.all("file").size() >= 1u);
  for (auto& f : again.all("file"))
    EXPECT_EQ(f["path"].get<std::string>().find("/files/"), std::string::npos) << "rewritten: " << f["path"];
}
