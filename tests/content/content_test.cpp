// Checks the generated content: the catalogue's invariants, that every resource it names
// exists and loads with our decoders, and that the packed archive matches the catalogue.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/decode/decode.h"
#include "helpers.h"
#include "platform/libzip/libzip_reader.h"
#include "platform/opencv/card_score.h"
#include "sorvik/settings.h"

namespace {

using content_test::find;
using content_test::findSound;
using content_test::readText;
using content_test::resources;
namespace fs = std::filesystem;
using nlohmann::json;

const fs::path archivePath =
    fs::path(SORVIK_BINARY_DIR) / "streaming" / (std::string(sorvik::settings::identifier) + ".streamingassets");

// Goes through readText and copies the characters into std::byte, the type that the archive reader
// takes.
std::vector<std::byte> readBytes(const fs::path& p) {
  std::string s = readText(p);
  std::vector<std::byte> out(s.size());
  std::memcpy(out.data(), s.data(), s.size());
  return out;
}

// The pointer leads into the model's own clip list, so it is valid only while that model lives. A
// name that is not found gives null.
const eng::AnimationClip* clip(const eng::decode::Model& m, const std::string& name) {
  for (const auto& c : m.clips)
    if (c.name == name) return &c;
  return nullptr;
}

// Loads the catalogue afresh for each test, so tests share no state.
class Content : public ::testing::Test {
 protected:
  void SetUp() override {
    // A build without generated content skips these tests instead of failing them. The skip leaves
    // SetUp at once, with the catalogue still null.
    if (!fs::exists(resources / "json/hewan.json"))
      GTEST_SKIP() << "content not generated (configure with SORVIK_CONTENT=ON and build target content)";
    catalogue = json::parse(readText(resources / "json/hewan.json"));
  }
  json catalogue;
};

// A model must carry both clips of the right lengths, unique node names, every vertex
// held by a bone, and stand on y = 0 inside the touch capsule (radius 0.95, height 2.5,
// centre (0, 0.95, 0)) in its rest pose.
void expectGoodModel(const fs::path& file, bool animal) {
  SCOPED_TRACE(file.string());
  std::string error;
  auto model = eng::decode::loadModel(file.string(), &error);
  // A failed assert returns from this helper only. The caller goes on, so one bad model does not
  // hide the next.
  ASSERT_TRUE(model) << error;
  const auto* idle = clip(*model, "01_Idle");
  const auto* klik = clip(*model, "02_Klik");
  // Both pointers are used right below, so a missing clip must stop here.
  ASSERT_TRUE(idle && klik);
  EXPECT_GE(idle->length, 2.0f);
  EXPECT_LE(idle->length, 3.0f);
  EXPECT_GE(klik->length, 1.0f);
  EXPECT_LE(klik->length, 1.5f);
  // Clips refer to nodes by name, so a name used twice would make a channel ambiguous. emplace
  // reports the second one through its flag.
  std::map<std::string, const eng::decode::Node*> nodes;
  for (const auto& n : model->nodes) EXPECT_TRUE(nodes.emplace(n.name, &n).second) << "duplicate node " << n.name;
  // The idle loop must not jump where it wraps, and the tap reaction must end at rest.
  auto same = [](glm::vec3 a, glm::vec3 b) { return glm::length(a - b) < 1e-3f; };
  // q and -q are the same rotation, so the sign of the dot product is dropped. The dot is the
  // cosine of half the angle between them, so the limit allows about 1.6 degrees.
  auto sameQ = [](glm::quat a, glm::quat b) { return std::fabs(glm::dot(a, b)) > 1.0f - 1e-4f; };
  for (const auto& ch : idle->channels) {
    // A channel may hold only some of the three tracks, and front() or back() on an empty one is
    // undefined.
    if (!ch.position.empty()) {
      EXPECT_TRUE(same(ch.position.front().value, ch.position.back().value)) << ch.node;
    }
    if (!ch.rotation.empty()) {
      EXPECT_TRUE(sameQ(ch.rotation.front().value, ch.rotation.back().value)) << ch.node;
    }
    if (!ch.scale.empty()) {
      EXPECT_TRUE(same(ch.scale.front().value, ch.scale.back().value)) << ch.node;
    }
  }
  for (const auto& ch : klik->channels) {
    // This must come before the lookup below: [] on a map would insert a null pointer for an
    // unknown node, which is then dereferenced.
    ASSERT_TRUE(nodes.count(ch.node)) << ch.node;
    const auto& rest = *nodes[ch.node];
    if (!ch.position.empty()) {
      EXPECT_TRUE(same(ch.position.back().value, rest.position)) << ch.node;
    }
    if (!ch.rotation.empty()) {
      EXPECT_TRUE(sameQ(ch.rotation.back().value, rest.rotation)) << ch.node;
    }
    if (!ch.scale.empty()) {
      EXPECT_TRUE(same(ch.scale.back().value, rest.scale)) << ch.node;
    }
  }
  // The starting values lie far outside any expected model, so the first vertex replaces both.
  float minY = 1e9f, maxY = -1e9f;
  std::size_t outside = 0, vertices = 0, triangles = 0;
  for (const auto& mesh : model->meshes) {
    // Counted before boneless meshes are skipped, so the limit at the end covers the whole model.
    triangles += mesh.indices.size() / 3;
    if (mesh.bones.empty()) continue;  // the mascot's companion is a plain node
    // Weights and positions are read with one index, so their lengths must agree first.
    ASSERT_EQ(mesh.weights.size(), mesh.positions.size());
    for (std::size_t v = 0; v < mesh.positions.size(); ++v) {
      const glm::vec4& w = mesh.weights[v];
      // A sum of 0 would mean that no bone holds the vertex. Other sums would shrink or stretch it
      // as it is skinned.
      EXPECT_NEAR(w.x + w.y + w.z + w.w, 1.0f, 1e-3) << mesh.name << " vertex " << v;
      glm::vec3 p = mesh.positions[v];
      minY = std::min(minY, p.y);
      maxY = std::max(maxY, p.y);
      // The capsule is every point within 0.95 of an axis from y 0.65 to 1.25, as half the height
      // less the radius is 0.3. This picks the nearest axis point: for a vertex at (0, 2.1, 0) it
      // is 1.25, and the distance 0.85 is inside.
      float y = std::clamp(p.y, 0.95f - 0.3f, 0.95f + 0.3f);
      if (std::hypot(p.x, p.y - y, p.z) > 0.95f) ++outside;
      ++vertices;
    }
  }
  // Without skinned vertices the height checks below would compare starting values.
  ASSERT_GT(vertices, 0u);
  EXPECT_NEAR(minY, 0.0f, 0.02f);
  EXPECT_LE(maxY, 2.2f + 0.01f);
  // Animals must be at least 1.2 high, the menu characters only 1.0. Both share the upper limit,
  // which is the top of the capsule.
  EXPECT_GE(maxY, animal ? 1.2f : 1.0f);
  // One vertex in a hundred may stick out: 50 of 5000. The division rounds down, so a model under
  // 100 vertices may have none.
  EXPECT_LE(outside, vertices / 100) << "vertices outside the touch capsule";
  EXPECT_LE(triangles, 12000u);
}

TEST_F(Content, CatalogueKeepsItsInvariants) {
  ASSERT_TRUE(catalogue.is_array());
  ASSERT_EQ(catalogue.size(), 26u);
  std::set<std::string> names;
  int withoutCall = 0;
  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    const json& r = catalogue[i];
    ASSERT_TRUE(r["id"].is_number_integer());
    // Ids run from 0 to 25 in file order, so a record put in the middle means renumbering those
    // after it.
    EXPECT_EQ(r["id"].get<int>(), int(i));
    for (const char* key : {"gfx", "name", "fbx", "sfx"}) {
      // contains comes first because [] on a const json object needs a key that exists.
      ASSERT_TRUE(r.contains(key) && r[key].is_string()) << i << " " << key;
      EXPECT_FALSE(r[key].get<std::string>().empty()) << i << " " << key;
    }
    EXPECT_TRUE(names.insert(r["name"].get<std::string>()).second) << "duplicate name " << r["name"];
    // The animal's call is optional, and a missing key counts the same as an empty text. Three or
    // four of the 26 records may lack it.
    if (!r.contains("suara_hewan") || r["suara_hewan"].get<std::string>().empty()) ++withoutCall;
  }
  EXPECT_GE(withoutCall, 3);
  EXPECT_LE(withoutCall, 4);
}

TEST_F(Content, EveryResourceTheCatalogueNamesLoads) {
  for (const json& r : catalogue) {
    SCOPED_TRACE(r.dump());
    // The catalogue gives names without an extension; find is given the ones allowed and returns
    // an empty path when nothing matches.
    fs::path model = find("fbx/Hewan/" + r["fbx"].get<std::string>(), {".glb", ".gltf", ".fbx"});
    ASSERT_FALSE(model.empty());
    expectGoodModel(model, true);

    std::string error;
    fs::path icon = find("gfx/Scene3D/" + r["gfx"].get<std::string>(), {".png"});
    ASSERT_FALSE(icon.empty());
    auto image = eng::decode::loadPng(icon.string(), &error);
    ASSERT_TRUE(image) << error;
    EXPECT_GE(image->width, 64);
    EXPECT_GE(image->height, 64);

    std::vector<std::string> sounds = {r["sfx"].get<std::string>()};
    // The spoken name is required but the call is not, so the call joins the list only when the
    // record has one.
    if (r.contains("suara_hewan") && !r["suara_hewan"].get<std::string>().empty())
      sounds.push_back(r["suara_hewan"].get<std::string>());
    for (const std::string& s : sounds) {
      fs::path p = findSound("sfx/" + s);
      ASSERT_FALSE(p.empty()) << s;
      auto audio = eng::decode::loadAudio(p.string(), &error);
      ASSERT_TRUE(audio) << error;
      // The limits catch an empty or cut recording as well as one that was never trimmed.
      EXPECT_GT(audio->length(), 0.1) << s;
      EXPECT_LT(audio->length(), 3.0) << s;
    }
  }
}

// The trial builds the mascot from its prefab: the mesh under a state machine that the
// trial's controller drives, with no clips of the mesh's own to compete with it.
TEST_F(Content, MascotHasItsAccessorySetsAndCompanion) {
  const fs::path prefab = find("fbx/Sorvik/Char_Sorvik", {".prefab"});
  ASSERT_FALSE(prefab.empty());
  const json p = json::parse(readText(prefab));
  // The Animator has to be the first component, not just one of them.
  EXPECT_EQ(p["components"][0]["type"], "Animator");
  // The prefab names its mesh by resource path, so the check follows that link instead of assuming
  // a file name.
  fs::path file = find(p["prefab"].get<std::string>(), {".glb"});
  ASSERT_FALSE(file.empty());
  std::string error;
  auto model = eng::decode::loadModel(file.string(), &error);
  ASSERT_TRUE(model) << error;
  EXPECT_TRUE(model->clips.empty());
  std::set<std::string> rootChildren;
  for (const auto& n : model->nodes)
    if (n.parent == 0) rootChildren.insert(n.name);
  EXPECT_TRUE(rootChildren.count("SetDefault"));
  EXPECT_TRUE(rootChildren.count("child"));
  int sets = 0;
  // Each match adds 1. SetDefault is among them, so the minimum of two asks for at least one more
  // set.
  for (const auto& name : rootChildren) sets += name.find("Set") != std::string::npos;
  EXPECT_GE(sets, 2);
  // A tap's "Klik" goes back to "Idle", where the next tap is taken.
  const json c = json::parse(readText(find("animations/SceneMenu/Sorvik", {".controller"})));
  for (const json& s : c["states"]) {
    if (s["name"] == "Klik") {
      // A state without "next" gives an empty text and fails. If Klik were absent nothing would be
      // checked here, but ControllersHoldTheStatesScreensPlay requires it.
      EXPECT_EQ(s.value("next", ""), "Idle");
    }
  }
}

TEST_F(Content, MenuCharactersAndSoundsExist) {
  for (const char* key : {"Rakun", "Katak", "Koala", "KakakTua", "KupuKupu"}) {
    fs::path model = find(std::string("fbx/Menu/") + key, {".glb"});
    ASSERT_FALSE(model.empty()) << key;
    // false selects the lower minimum height; all other model rules are the same as for the
    // animals.
    expectGoodModel(model, false);
    ASSERT_FALSE(findSound(std::string("sfx/Menu/") + key).empty()) << key;
  }
  for (const char* s : {"touch", "logo", "title", "sorvik", "whoof", "photo", "sorvik_menu", "SuaraHewan/kakak_tua",
                        "SuaraHewan/katak", "SuaraHewan/monyet", "SuaraHewan/rakun"}) {
    fs::path p = findSound(std::string("sfx/") + s);
    ASSERT_FALSE(p.empty()) << s;
    std::string error;
    auto audio = eng::decode::loadAudio(p.string(), &error);
    ASSERT_TRUE(audio) << error;
    // Interface sounds may be very short, so only a small lower limit applies and there is no
    // upper one.
    EXPECT_GT(audio->length(), 0.03) << s;
  }
}

TEST_F(Content, PicturesTheScreensLoadByNameExist) {
  std::vector<std::string> pictures = {
      "gfx/Transition/Cover", "gfx/SceneSplash/Garis",     "gfx/SceneSplash/Logo",
      "gfx/SceneMenu/Title",  "gfx/SceneMenu/Gelembung3D", "gfx/SceneMenu/Gelembung4D",
      "gfx/Scene3D/Cell",     "gfx/Common/ButtonBack",     "gfx/SceneOpening/KunangKunang"};
  // The numbered pictures run from 1 to 4, not from 0. With the fixed names and the seven animals
  // the list comes to 24.
  for (int i = 1; i <= 4; ++i) {
    pictures.push_back("gfx/SceneMenu/IconToko" + std::to_string(i));
    pictures.push_back("gfx/DialogPersetujuan/Text" + std::to_string(i));
  }
  for (const char* a : {"Rakun", "Katak", "Monyet", "Bebek", "Koala", "KakakTua", "KupuKupu"})
    pictures.push_back(std::string("gfx/SceneOpening/") + a);
  for (const auto& p : pictures) {
    fs::path file = find(p, {".png"});
    ASSERT_FALSE(file.empty()) << p;
    std::string error;
    auto image = eng::decode::loadPng(file.string(), &error);
    ASSERT_TRUE(image) << error;
    EXPECT_GT(image->width, 0) << p;
  }
}

// Every picture, controller, sound and prefab that a scene file names is among the
// generated resources (or the authored prefabs), so no screen shows a hole.
TEST_F(Content, EveryResourceTheScenesNameExists) {
  // Maps a component's key to the extensions its resource may have. A new kind of resource in the
  // scenes needs a row here to be checked.
  const std::map<std::string, std::vector<const char*>> kinds = {
      {"sprite", {".png", ".jpg"}}, {"controller", {".controller"}}, {"clip", {".wav", ".ogg"}}};
  auto exists = [](const std::string& path, const std::vector<const char*>& exts) {
    return std::any_of(exts.begin(), exts.end(), [&](const char* e) { return !find(path, {e}).empty(); });
  };
  // Held in a std::function so that it can call itself for the children. The scene name travels
  // along only for the messages.
  std::function<void(const json&, const std::string&)> walk = [&](const json& node, const std::string& scene) {
    // A prefab entry may name a prefab file or a model directly, so both kinds of extension are
    // tried.
    if (node.contains("prefab")) {
      EXPECT_FALSE(find(node["prefab"], {".prefab", ".glb", ".gltf", ".fbx"}).empty())
          << scene << ": " << node["prefab"];
    }
    // A node without components or children gives an empty array, which also ends the descent.
    const json components = node.value("components", json::array());
    for (const json& c : components)
      for (const auto& [key, exts] : kinds) {
        // Keys that are absent or hold something other than text name no resource and are passed
        // over.
        if (c.contains(key) && c[key].is_string()) {
          EXPECT_TRUE(exists(c[key], exts)) << scene << ": " << node["name"] << ": " << c[key];
        }
      }
    const json children = node.value("children", json::array());
    for (const json& child : children) walk(child, scene);
  };
  int scenes = 0;
  for (auto& e : fs::directory_iterator(fs::path(SORVIK_SOURCE_DIR) / "scenes")) {
    if (e.path().extension() != ".json") continue;
    ++scenes;
    const json file = json::parse(readText(e.path()));
    for (const json& node : file["objects"]) walk(node, e.path().filename().string());
  }
  // Guards the loop itself: an empty scenes folder would otherwise pass with nothing checked.
  EXPECT_GE(scenes, 10);
}

// The store page packed among the streaming assets, with its two companions.
TEST_F(Content, TheOfflineStorePageIsPackedWithItsCompanions) {
  const fs::path page = fs::path(SORVIK_BINARY_DIR) / "streaming/toko";
  const std::string html = readText(page / "index.html");
  EXPECT_NE(html.find("index.jpg"), std::string::npos);
  EXPECT_NE(html.find("index.js"), std::string::npos);
  // The script has to post its messages through the sorvik object.
  EXPECT_NE(readText(page / "index.js").find("sorvik.postMessage"), std::string::npos);
  std::string error;
  // Kept in a variable because the decoder is given only a view of these bytes.
  const auto jpg = readBytes(page / "index.jpg");
  EXPECT_TRUE(eng::decode::loadImageMemory({reinterpret_cast<const std::uint8_t*>(jpg.data()), jpg.size()}, &error))
      << error;
}

// State names the screens play; each controller must parse and hold them.
TEST_F(Content, ControllersHoldTheStatesScreensPlay) {
  const std::map<std::string, std::vector<std::string>> wanted = {
      {"SceneMenu/Sorvik", {"Idle", "Klik"}},
      {"SceneSplash/Line", {"Line"}},
      {"SceneOpening/KunangKunang", {"Hidden", "IdleMove", "IdleScale", "IdleBlink"}},
      {"Common/Transition", {"TransitionIn", "TransitionOut"}},
      {"Common/Panel", {"SlideIn", "SlideOut"}},
      {"SceneMenu/Klik", {"Klik"}},
      {"SceneMenu/ExitBG", {"FadeIn", "FadeOut"}},
      {"SceneMenu/ExitPanel", {"SlideIn", "SlideOut"}},
      {"SceneMenu/ExitButton", {"ScaleIn", "ScaleOut"}},
      {"DialogPersetujuan/Soal", {"ScaleIn"}},
      {"Scene4D/Flash", {"FadeOut"}},
      {"Scene4D/Preview", {"SlideIn"}},
  };
  for (const auto& [name, states] : wanted) {
    SCOPED_TRACE(name);
    fs::path p = find("animations/" + name, {".controller"});
    ASSERT_FALSE(p.empty());
    json c = json::parse(readText(p));
    std::set<std::string> have;
    for (const json& s : c["states"]) {
      have.insert(s["name"].get<std::string>());
      // A state without length would be over as soon as it began.
      EXPECT_GT(s["length"].get<double>(), 0.0);
    }
    // The default state must be one of the listed ones, whether or not a screen plays it by name.
    EXPECT_TRUE(have.count(c["default"].get<std::string>()));
    for (const auto& s : states) EXPECT_TRUE(have.count(s)) << s;
  }
}

// Every card the product ships, the trial's test picture among them, must be easy to
// find and follow and unlike the others: a score of at least 75 against the rest.
TEST_F(Content, EveryShippedCardScoresWellAgainstTheOthers) {
  const fs::path work = fs::path(SORVIK_BINARY_DIR) / "content-extra" / "work";
  // The cards are read from the content build's work folder, not from the packed archive.
  std::vector<std::string> pictures;
  for (const json& r : catalogue) {
    std::string file = r["fbx"].get<std::string>();
    // Card files carry the model's name in lower case, so "AbC" becomes "abc.jpg". The unsigned
    // char matters because tolower is undefined for negative values.
    std::transform(file.begin(), file.end(), file.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    pictures.push_back((work / "cards" / (file + ".jpg")).string());
  }
  pictures.push_back((work / "test-scan-AR.jpg").string());
  platform::CardScorer scorer({fs::path(SORVIK_BINARY_DIR) / "test-cache" / "tracker", nullptr});
  // Set once, before any scoring: the 26 animal cards and the test picture, 27 in all.
  ASSERT_TRUE(scorer.setOthers(pictures));
  for (const auto& p : pictures) {
    const platform::CardScore s = scorer.score(p);
    EXPECT_GE(s.score, 75) << platform::toJsonLine(p, s);
  }
}

// Adds the packed archive's bytes to the catalogue, so tests can hold one against the other.
class Archive : public Content {
 protected:
  void SetUp() override {
    Content::SetUp();
    // A skip in the base SetUp returns only from that call, so without this line a build without
    // content would fail on the missing archive.
    if (IsSkipped()) return;
    ASSERT_TRUE(fs::exists(archivePath)) << archivePath;
    bytes = readBytes(archivePath);
  }

  // Searches the entries by name from the start, which is fine for the few reads of a test.
  std::vector<std::byte> read(eng::ZipArchive& a, const std::string& name) {
    for (std::int64_t i = 0; i < a.entryCount(); ++i) {
      if (a.entryName(i) != name) continue;
      std::vector<std::byte> buffer(16384), out;
      // The entry arrives in pieces, each appended to out before the next one comes.
      a.read(i, buffer, [&](std::span<const std::byte> c) { out.insert(out.end(), c.begin(), c.end()); });
      return out;
    }
    // Marks the test failed without stopping it. The empty result then makes parse throw or the
    // picture check fail.
    ADD_FAILURE() << "no entry " << name;
    return {};
  }

  static json parse(const std::vector<std::byte>& b) {
    return json::parse(std::string(reinterpret_cast<const char*>(b.data()), b.size()));
  }

  static void expectPicture(const std::vector<std::byte>& b, const std::string& name) {
    std::string error;
    auto image = eng::decode::loadImageMemory({reinterpret_cast<const std::uint8_t*>(b.data()), b.size()}, &error);
    ASSERT_TRUE(image) << name << ": " << error;
    // A picture that decodes but is under 400 pixels wide also fails.
    EXPECT_GE(image->width, 400) << name;
  }

  std::vector<std::byte> bytes;
};

TEST_F(Archive, MarkerListFollowsTheCatalogueAndItsPicturesOpen) {
  platform::LibzipReader reader;
  auto archive = reader.open(bytes, sorvik::settings::archivePassword);
  json markers = parse(read(*archive, "marker_hewan.json"));
  const json& targets = markers["targets"];
  ASSERT_EQ(targets.size(), catalogue.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    // The marker list keeps the catalogue's order, so the two are compared by position. "meta" is
    // the name of the picture's entry in the same archive.
    EXPECT_EQ(targets[i]["name"], catalogue[i]["name"]) << i;
    std::string meta = targets[i]["meta"].get<std::string>();
    expectPicture(read(*archive, meta), meta);
  }
  json test = parse(read(*archive, "targets_test4d.json"));
  ASSERT_EQ(test["targets"].size(), 1u);
  EXPECT_EQ(test["targets"][0]["name"], "Test4D");
  expectPicture(read(*archive, test["targets"][0]["meta"].get<std::string>()), "test picture");
  // The folder needs an entry of its own; paths such as "cards/x.jpg" do not count as one.
  bool cardsDir = false;
  for (std::int64_t i = 0; i < archive->entryCount(); ++i)
    cardsDir |= archive->isDirectory(i) && archive->entryName(i) == "cards/";
  EXPECT_TRUE(cardsDir);
}

TEST_F(Archive, WrongPasswordOpensNoEntry) {
  platform::LibzipReader reader;
  std::unique_ptr<eng::ZipArchive> archive;
  try {
    archive = reader.open(bytes, "not-the-password");
  } catch (const eng::ZipError&) {
    return;  // refusing at open is as good as refusing at read
  }
  int failures = 0, files = 0;
  for (std::int64_t i = 0; i < archive->entryCount(); ++i) {
    // Directory entries hold no data to decrypt, so reading them says nothing about the password.
    if (archive->isDirectory(i)) continue;
    ++files;
    std::vector<std::byte> buffer(4096);
    try {
      // The data is thrown away, since only the exception counts.
      archive->read(i, buffer, [](std::span<const std::byte>) {});
    } catch (const eng::ZipError&) {
      ++failures;
    }
  }
  // Without this an archive with no files would pass, as 0 failures equal 0 files.
  EXPECT_GT(files, 0);
  EXPECT_EQ(failures, files);
}

}  // namespace
