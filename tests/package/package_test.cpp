// The Debian package as a user gets it: made by CPack (the tests' set-up step), unpacked
// with dpkg-deb into an empty folder and its program run from there; and the checks of
// Debian's and AppStream's own tools.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parent/scene_info.h"
#include "sorvik/settings.h"
#include "tests/support/files.h"
#include "tests/support/trace.h"

namespace fs = std::filesystem;
using test_support::Trace;

namespace {

// Unpacks the built package into a temporary folder for each test, then looks at the files, runs
// the unpacked program or hands the package to an outside checker. The fixture's SetUp does the
// unpacking, and shell() runs the commands and returns their status with the merged output, which
// most checks print when they fail. Programs started through start() find their home, data and
// cache folders inside the temporary folder, which is where the tests then look for what was
// written.
const std::string kId = sorvik::settings::identifier;
const std::string kName = sorvik::settings::packageName;
const std::string kGrant =
    R"({"answer":{"dialog":"positive","permissions":{"android.permission.CAMERA":"granted","android.permission.WRITE_EXTERNAL_STORAGE":"granted"}}})";

struct Ran {
  // Stays -1 when the command could not be started. Otherwise it is the raw wait status from
  // pclose: 0 for a normal exit with code 0, but 256 for exit code 1, so compare it with 0 only.
  int status = -1;
  std::string out;  // standard output and error together
};

// The redirection is added at the end of the command, so in a pipeline or a list it would cover
// the last part alone.
Ran shell(const std::string& command) {
  Ran r;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buffer[4096];
  // The output is read to its end before pclose, which closes the pipe; a command still writing
  // would otherwise be stopped by the broken pipe.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) r.out.append(buffer, n);
  r.status = pclose(p);
  return r;
}

// Keeps spaces and dollar signs in a path from the shell. The path must not hold a single quote
// itself, as that would end the quoting.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The one package of this version that the set-up step made.
fs::path package() {
  // The closing underscore ends the version: with version 1.0, a package of 1.0.1 does not match.
  const std::string prefix = kName + "_" + sorvik::settings::version + "_";
  std::vector<fs::path> found;
  std::error_code ec;
  // With an error code passed, a missing folder gives an empty loop instead of an exception, and
  // the count below reports it.
  for (auto& e : fs::directory_iterator(fs::path(SORVIK_BINARY_DIR) / "test-package", ec))
    if (const std::string f = e.path().filename().string(); f.starts_with(prefix) && f.ends_with(".deb"))
      found.push_back(e.path());
  EXPECT_EQ(found.size(), 1u) << "one " << prefix << "<architecture>.deb";
  // An ASSERT cannot stand in a function that returns a value, so an empty path carries the
  // failure to SetUp.
  return found.empty() ? fs::path() : found[0];
}

class Package : public testing::Test {
 protected:
  // A fatal failure in here keeps the test's body from running, so the bodies can count on an
  // unpacked root.
  void SetUp() override {
    deb_ = package();
    ASSERT_FALSE(deb_.empty());
    // The -x option only extracts the files: no maintainer script runs and the package is not
    // registered on the machine.
    const Ran x = shell("dpkg-deb -x " + quoted(deb_) + " " + quoted(root()));
    ASSERT_EQ(x.status, 0) << x.out;
  }
  fs::path root() const { return temp_.path() / "root"; }
  fs::path program() const { return root() / "usr/bin" / kName; }
  fs::path home() const { return temp_.path() / "home"; }
  // The unpacked program with the user's folders inside the test's, so that nothing of
  // the user's is read or written.
  Ran start(const std::string& arguments) const {
    return shell("env HOME=" + quoted(home()) + " XDG_DATA_HOME=" + quoted(home() / "data") +
                 " XDG_CACHE_HOME=" + quoted(home() / "cache") + " " + quoted(program()) + " --headless " + arguments);
  }

  test_support::TempDir temp_;
  fs::path deb_;
};

}  // namespace

TEST_F(Package, HoldsTheProgramsTheirFilesTheDesktopEntryAndThePrintableCards) {
  std::vector<std::string> files = {
      "usr/bin/" + kName,
      "usr/bin/sorvik-cards",
      "usr/share/" + kName + "/resources/json/hewan.json",
      "usr/share/" + kName + "/scenes/SceneMenu.json",
      "usr/share/" + kName + "/streaming/" + kId + ".streamingassets",
      "usr/share/applications/" + kId + ".desktop",
      "usr/share/metainfo/" + kId + ".metainfo.xml",
      "usr/share/doc/" + kName + "/cards.pdf",
      "usr/share/doc/" + kName + "/copyright",
      "usr/share/man/man6/" + kName + ".6.gz",
      "usr/share/man/man1/sorvik-cards.1.gz",
  };
  for (int size : {16, 24, 32, 48, 64, 128, 256, 512})
    files.push_back("usr/share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/" + kId +
                    ".png");
  for (const std::string& f : files) EXPECT_TRUE(fs::is_regular_file(root() / f)) << f;

  // The libraries come from the binaries, not from a list.
  const Ran depends = shell("dpkg-deb -f " + quoted(deb_) + " Depends");
  // The first two patterns reach to the opening parenthesis, so these libraries must carry a
  // version condition, as in "libc6 (>= 2.34)". The other two match whatever suffix follows the
  // name.
  for (const char* library : {"libc6 (", "libsdl2-2.0-0 (", "libopencv-core", "libsodium"})
    EXPECT_NE(depends.out.find(library), std::string::npos) << library << " in " << depends.out;

  // The installed program calls itself by its installed name.
  const Ran help = shell(quoted(program()) + " --help");
  EXPECT_TRUE(help.out.starts_with("usage: " + kName + " [--headless]")) << help.out;

  // Nothing of the build's folders is compiled in.
  for (const char* program : {"sorvik-cards", sorvik::settings::packageName}) {
    // With -c, grep prints the count of matching lines even when it is 0, and -F takes the folder
    // names literally. It exits with 1 when nothing matches, so the test compares the output and
    // not the status; an unreadable program would print an error and fail as well.
    const Ran strings = shell("grep -c -F -e " + quoted(SORVIK_SOURCE_DIR) + " -e " + quoted(SORVIK_BINARY_DIR) + " " +
                              quoted(root() / "usr/bin" / program));
    EXPECT_EQ(strings.out, "0\n") << program;
  }
}

TEST_F(Package, TheUnpackedProgramStartsToTheMenuWithThePackedAssetsUnpackedIntoTheUsersDataFolder) {
  test_support::writeFile(temp_.path() / "first.jsonl", kGrant);
  const fs::path trace = temp_.path() / "first.trace";
  const Ran r = start("--script " + quoted(temp_.path() / "first.jsonl") + " --trace " + quoted(trace) + " --until 14");
  ASSERT_EQ(r.status, 0) << r.out;
  const Trace t = Trace::read(trace.string());
  EXPECT_GT(t.sceneAt("SceneMenu"), 0) << r.out;
  EXPECT_GT(t.textAt("COMPLETED!"), 0) << r.out;
  const fs::path device = home() / "data/sorvik/device";
  const fs::path files = device / "data/data" / kId / "files";
  EXPECT_TRUE(fs::is_regular_file(files / "marker_hewan.json"));
  EXPECT_TRUE(fs::is_regular_file(files / "test-scan-AR.jpg"));

  // The tracker's models of its targets are a cache: they go into the user's cache folder.
  const fs::path camera = temp_.path() / "camera";
  fs::create_directories(camera);
  // The picture that the first start unpacked becomes the camera's only frame, so the second start
  // depends on the first one's files.
  fs::copy_file(files / "test-scan-AR.jpg", camera / "0000.jpg");
  const Ran ar = start("--scene SceneTest4D --camera " + quoted(camera) + " --until 3");
  ASSERT_EQ(ar.status, 0) << ar.out;
  const fs::path cache = home() / "cache/sorvik/image-targets";
  EXPECT_TRUE(fs::is_directory(cache) && !fs::is_empty(cache)) << ar.out;
  // The device folder has a cache path of its own, and the models must not end up there.
  EXPECT_FALSE(fs::exists(device / "data/data" / kId / "cache/image-targets"));
}

TEST_F(Package, TheInformationPageOpensTheInstalledPrintableCards) {
  test_support::writeFile(temp_.path() / "cards.jsonl", R"({"at": 0.6, "tap": "ButtonKartu"})");
  const fs::path trace = temp_.path() / "cards.trace";
  const Ran r = start("--scene SceneInfo --data " + quoted(temp_.path() / "device") + " --script " +
                      quoted(temp_.path() / "cards.jsonl") + " --trace " + quoted(trace) + " --until 1");
  ASSERT_EQ(r.status, 0) << r.out;
  const auto urls = Trace::read(trace.string()).all("url");
  ASSERT_EQ(urls.size(), 1u) << r.out;
  // canonical() resolves links and dots in the path, and throws if the installed sheet is not
  // there.
  const fs::path cards = fs::canonical(root() / "usr/share/doc" / kName / "cards.pdf");
  EXPECT_EQ(urls[0]["url"], SceneInfo::fileAddress(cards.string()));
}

TEST_F(Package, LintianFindsNoErrors) {
  const Ran r = shell("lintian --fail-on error " + quoted(deb_));
  EXPECT_EQ(r.status, 0) << r.out;
  // A finding counts when its line begins with "E: ", either at the very start of the output or
  // after a line break; the same letters inside a line do not.
  EXPECT_TRUE(!r.out.starts_with("E: ") && r.out.find("\nE: ") == std::string::npos) << r.out;
}

TEST_F(Package, AppStreamAcceptsTheMetadata) {
  // With --no-net the validator does not try the addresses in the metadata, so the result does not
  // hang on a connection.
  const Ran r =
      shell("appstreamcli validate --no-net " + quoted(root() / "usr/share/metainfo" / (kId + ".metainfo.xml")));
  EXPECT_EQ(r.status, 0) << r.out;
}
