// Target lists, target pictures and their cache, including the bad input a device brings:
// lists that do not parse, pictures that are missing, broken or too small, damaged caches.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <tuple>

#include <opencv2/imgcodecs.hpp>

#include "platform/opencv/model_store.h"
#include "platform/opencv/target_index.h"
#include "platform/opencv/target_list.h"
#include "tests/platform/opencv/helpers.h"

namespace {

using namespace trackertest;

void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

struct ListCase {
  const char* name;
  const char* text;  // null: no file
  std::vector<std::string> names;
};

class TargetListFile : public ::testing::TestWithParam<ListCase> {};

TEST_P(TargetListFile, GivesTheTargetsInOrderOrNoneAndAReason) {
  const ListCase c = GetParam();
  const fs::path dir = freshDir(std::string("list-") + c.name);
  if (c.text) write(dir / "list.json", c.text);
  Logged logged;
  auto tracker = makeTracker(&logged);
  logged.lines.clear();
  const eng::TargetList list = tracker->readTargetList((dir / "list.json").string());
  std::vector<std::string> names;
  for (const auto& t : list.targets) names.push_back(t.name);
  EXPECT_EQ(names, c.names);
  if (c.names.empty()) {
    EXPECT_NE(list.error.find("list.json"), std::string::npos) << list.error;
    EXPECT_EQ(logged.lines.size(), 1u);
  } else {
    EXPECT_EQ(list.error, "");
    EXPECT_TRUE(logged.lines.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, TargetListFile,
    ::testing::Values(ListCase{"missing", nullptr, {}}, ListCase{"notjson", "{\"targets\": [", {}},
                      ListCase{"binary", "\x89PNG\r\n\x1a\n\x00\x01", {}}, ListCase{"notargets", "{\"other\": []}", {}},
                      ListCase{"empty", "{\"targets\": []}", {}},
                      ListCase{"wrongtype", "{\"targets\": {\"a\": 1}}", {}},
                      ListCase{"nameless", "{\"targets\": [{\"meta\": \"x.jpg\"}, {\"name\": \"\"}]}", {}},
                      ListCase{"ordered",
                               "{\"targets\": [{\"name\": \"Zebra\", \"meta\": \"z.jpg\"}, 7, {\"meta\": \"y.jpg\"},"
                               " {\"name\": \"Ayam\", \"meta\": \"a.jpg\", \"size\": 2}]}",
                               {"Zebra", "Ayam"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TargetListFile, KeepsMetaAndSize) {
  const fs::path dir = freshDir("list-fields");
  write(dir / "list.json",
        R"({"targets":[{"name":"Gajah","meta":"cards/gajah.jpg","size":2.5},{"name":"Ayam","size":-1}]})");
  auto tracker = makeTracker();
  const auto list = tracker->readTargetList((dir / "list.json").string());
  ASSERT_EQ(list.targets.size(), 2u);
  EXPECT_EQ(list.targets[0].meta, "cards/gajah.jpg");
  EXPECT_FLOAT_EQ(list.targets[0].size, 2.5f);
  EXPECT_EQ(list.targets[1].meta, "");
  EXPECT_FLOAT_EQ(list.targets[1].size, 1.0f);  // not a size a picture can have
}

// A list past the thousand targets the tracker takes, one that names a target twice (the
// second would take the first one's place), a file of a size no list has, or no regular
// file at all gives no targets and says why.
TEST(TargetListFile, IsBoundedAndNamesEachTargetOnce) {
  const fs::path dir = freshDir("list-bounds");
  auto listOf = [](int n, const std::string& last) {
    std::string text = R"({"targets": [)";
    for (int i = 0; i < n; ++i)
      text += (i ? "," : "") + std::string(R"({"name": ")") +
              (i == n - 1 && !last.empty() ? last : "K" + std::to_string(i)) + R"(", "meta": "one.jpg"})";
    return text + "]}";
  };
  struct Case {
    const char* name;
    std::string text;  // empty: a FIFO
    const char* says;  // null: taken
  };
  const Case cases[] = {{"thousand", listOf(1000, ""), nullptr},
                        {"more", listOf(1001, ""), "more than 1000 targets"},
                        {"twice", listOf(3, "K0"), "names the target \"K0\" twice"},
                        {"huge", listOf(1, "") + std::string(std::size_t(5) << 20, ' '), "bytes"},
                        {"fifo", "", "not a regular file"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / (std::string(c.name) + ".json");
    if (c.text.empty()) ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    else write(file, c.text);
    const eng::TargetList list = platform::readTargetList(file.string());
    if (!c.says) {
      EXPECT_EQ(list.targets.size(), 1000u);
      EXPECT_EQ(list.error, "");
      continue;
    }
    EXPECT_TRUE(list.targets.empty());
    EXPECT_NE(list.error.find(file.string()), std::string::npos) << list.error;
    EXPECT_NE(list.error.find(c.says), std::string::npos) << list.error;
  }
}

// Targets of one picture share one model, and its failure: each is added, or refused
// under its own name.
TEST(ImageTarget, TargetsOfOnePictureShareItsModelAndItsFailure) {
  const fs::path dir = freshDir("one-picture");
  write(dir / "notapicture.jpg", "text");
  const std::string card = (targets().list.parent_path() / "card0.jpg").string();
  const std::string bad = (dir / "notapicture.jpg").string();
  Logged logged;
  platform::OpenCvImageTracker::Options o;
  o.cacheDir = cacheDir();
  o.log = [&](const std::string& line) { logged.lines.push_back(line); };
  auto tracker = std::make_unique<platform::OpenCvImageTracker>(o);
  const auto errors = tracker->addImageTargets({{"card1", card}, {"B", bad}, {"card2", card}, {"D", bad}});
  EXPECT_EQ(errors[0], "");
  EXPECT_EQ(errors[2], "");
  EXPECT_EQ(errors[1].rfind("image target B: ", 0), 0u) << errors[1];
  EXPECT_EQ(errors[3], "image target D: " + errors[1].substr(std::string("image target B: ").size()));
  EXPECT_EQ(logged.lines.size(), 2u);
  EXPECT_EQ(tracker->addImageTarget("card0", card, 2), "") << "and with the ones added before";
  // two targets of one picture split its votes: the one left is found on the shared model
  tracker->removeTarget("card1");
  tracker->removeTarget("card2");
  const SequenceRun r = run(*tracker, cards::makeCase(cards::Case::Still, targets().pictures, 3), 8);
  ASSERT_FALSE(r.events.empty());
  EXPECT_EQ(r.events[0].name, "card0");
}

// A bad picture costs one log line naming it; the other targets are found as before.
TEST(ImageTarget, BadPicturesAreNamedAndTheOthersWork) {
  const fs::path dir = freshDir("bad-pictures");
  write(dir / "notapicture.jpg", "this is text, not a JPEG");
  cv::imwrite((dir / "tiny.png").string(), cv::Mat(10, 10, CV_8UC3, cv::Scalar(0, 0, 255)));
  write(dir / "truncated.jpg", [] {
    std::vector<std::uint8_t> bytes;
    cv::imencode(".jpg", cards::makeCardPicture(9), bytes);
    return std::string(bytes.begin(), bytes.begin() + 200);
  }());
  Logged logged;
  auto tracker = makeTracker(&logged);
  logged.lines.clear();
  const std::vector<std::string> bad = {"missing.jpg", "notapicture.jpg", "tiny.png", "truncated.jpg"};
  for (const auto& name : bad) {
    const std::string error = tracker->addImageTarget("Bad", (dir / name).string(), 1);
    EXPECT_NE(error.find(name), std::string::npos) << error;
    EXPECT_NE(error.find("Bad"), std::string::npos) << error;
  }
  ASSERT_EQ(logged.lines.size(), bad.size());
  for (std::size_t i = 0; i < bad.size(); ++i) EXPECT_NE(logged.lines[i].find(bad[i]), std::string::npos);
  EXPECT_NE(tracker->addImageTarget("", (dir / "tiny.png").string(), 1), "");
  EXPECT_NE(tracker->addImageTarget("Sized", (targets().list.parent_path() / "card0.jpg").string(), 0), "");
  const SequenceRun r = run(*tracker, cards::makeCase(cards::Case::Still, targets().pictures, 3), 8);
  EXPECT_EQ(countEvents(r, eng::TargetEvent::Kind::Found), 1);
}

TEST(ImageTarget, RemovingATrackedTargetReportsItLost) {
  auto tracker = makeTracker();
  run(*tracker, cards::makeCase(cards::Case::Still, targets().pictures, 3), 8);
  for (eng::TargetEvent e; tracker->pollEvent(e);) {
  }
  ASSERT_EQ(tracker->tracked().size(), 1u);
  tracker->removeTarget("card0");
  tracker->update();
  eng::TargetEvent e;
  ASSERT_TRUE(tracker->pollEvent(e));
  EXPECT_EQ(e.kind, eng::TargetEvent::Kind::Lost);
  EXPECT_EQ(e.name, "card0");
  EXPECT_TRUE(tracker->tracked().empty());
  const SequenceRun r = run(*tracker, cards::makeCase(cards::Case::Still, targets().pictures, 3), 8);
  EXPECT_TRUE(r.events.empty());  // the other targets do not pick the card up
}

// The model is kept under the picture's content; a damaged cache file is built again.
TEST(ModelCache, KeyedByContentAndRebuiltWhenDamaged) {
  const fs::path cache = freshDir("cache");
  const fs::path pictures = freshDir("cache-pictures");
  cv::imwrite((pictures / "a.jpg").string(), targets().pictures[0]);
  fs::copy_file(pictures / "a.jpg", pictures / "same.jpg");
  cv::imwrite((pictures / "b.jpg").string(), targets().pictures[1]);
  std::string error;
  auto a = platform::modelForPicture((pictures / "a.jpg").string(), cache, error, nullptr);
  ASSERT_TRUE(a) << error;
  auto same = platform::modelForPicture((pictures / "same.jpg").string(), cache, error, nullptr);
  auto b = platform::modelForPicture((pictures / "b.jpg").string(), cache, error, nullptr);
  ASSERT_TRUE(same && b);
  EXPECT_EQ(a->key, same->key);
  EXPECT_NE(a->key, b->key);
  const fs::path file = cache / (a->key + ".model");
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(std::distance(fs::directory_iterator(cache), fs::directory_iterator()), 2);
  for (const std::uintmax_t size : {std::uintmax_t(0), std::uintmax_t(100), fs::file_size(file) - 1}) {
    fs::resize_file(file, size);
    EXPECT_FALSE(platform::loadTargetModel(file));
    auto again = platform::modelForPicture((pictures / "a.jpg").string(), cache, error, nullptr);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->descriptors.rows, a->descriptors.rows);
    EXPECT_EQ(cv::norm(again->descriptors, a->descriptors, cv::NORM_HAMMING), 0);
  }
}

// The models of the first three test cards; fewer when one cannot be built.
std::vector<std::shared_ptr<const platform::TargetModel>> firstThreeModels() {
  std::vector<std::shared_ptr<const platform::TargetModel>> models;
  for (int i = 0; i < 3; ++i) {
    std::string error;
    auto m = platform::modelForPicture((targets().list.parent_path() / ("card" + std::to_string(i) + ".jpg")).string(),
                                       cacheDir(), error, nullptr);
    EXPECT_TRUE(m) << error;
    if (!m) break;
    models.push_back(std::make_shared<const platform::TargetModel>(std::move(*m)));
  }
  return models;
}

// The index finds each target's own features; an empty set and an empty slot are fine.
TEST(TargetIndex, MatchesFeaturesToTheirOwnTarget) {
  std::vector<std::shared_ptr<const platform::TargetModel>> models = firstThreeModels();
  ASSERT_EQ(models.size(), 3u);
  models.insert(models.begin() + 1, nullptr);
  platform::TargetIndex index;
  EXPECT_TRUE(index.match(models[0]->descriptors).empty());
  index.build(models);
  for (int slot : {0, 2, 3}) {
    const auto matches = index.match(models[slot]->descriptors.rowRange(0, 200));
    int own = 0;
    for (const auto& m : matches) own += m.target == slot && m.distance == 0;
    EXPECT_GT(own, 150) << slot;
  }
  index.build({});
  EXPECT_TRUE(index.empty());
}

// A large set's tree is read back from the cache (the path a scene of many cards takes at
// its start): it must match exactly as the tree that was built.
TEST(TargetIndex, ATreeReadFromTheCacheMatchesAsTheOneBuilt) {
  const std::vector<std::shared_ptr<const platform::TargetModel>> three = firstThreeModels();
  ASSERT_EQ(three.size(), 3u);
  // Enough features to be cached: the three, then copies of them each with one byte of every
  // descriptor inverted, so that the originals stay each feature's distinct nearest.
  std::vector<std::shared_ptr<const platform::TargetModel>> many = three;
  for (int rows = 0; rows < 200000; rows += many.back()->descriptors.rows) {
    platform::TargetModel copy = *three[many.size() % 3];
    copy.descriptors = copy.descriptors.clone();
    for (int r = 0; r < copy.descriptors.rows; ++r) copy.descriptors.at<std::uint8_t>(r, int(many.size() % 32)) ^= 0xFF;
    copy.key += "-" + std::to_string(many.size());
    many.push_back(std::make_shared<const platform::TargetModel>(std::move(copy)));
  }
  const fs::path dir = cacheDir() / "large-index";
  fs::remove_all(dir);
  fs::create_directories(dir);
  platform::TargetIndex built, read;
  built.build(many, dir);
  ASSERT_FALSE(fs::is_empty(dir)) << "the tree was not cached";
  read.build(many, dir);
  const cv::Mat queries = three[1]->descriptors.rowRange(0, 100);
  const auto a = built.match(queries), b = read.match(queries);
  ASSERT_EQ(a.size(), b.size());
  ASSERT_FALSE(a.empty());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(std::tie(a[i].query, a[i].target, a[i].point, a[i].distance),
              std::tie(b[i].query, b[i].target, b[i].point, b[i].distance))
        << i;
  }
}

}  // namespace
