/*
 * Loads small glb, gltf and fbx fixtures with loadModel and compares nodes, meshes, skin weights,
 * materials and clips with the values they were authored with. The skinned glb tests read one
 * model that is loaded once for the whole suite, while the other tests load their own. Nodes and
 * clips are looked up by name, since an importer may add nodes and shift indices. The last tests
 * damage or strip a fixture and expect an error that names the file.
 */
#include "engine/decode/model.h"

#include <algorithm>
#include <cstring>

#include <glm/gtc/matrix_transform.hpp>

#include "helpers.h"

namespace eng::decode {
namespace {

using namespace decode_test;
using Mesh = MeshData;
using Clip = AnimationClip;
using Channel = AnimationClip::Channel;

// Gives the first node of that name, or -1. Callers that index with the result directly rely on
// the node being there.
int nodeIndex(const Model& model, const std::string& name) {
  for (std::size_t i = 0; i < model.nodes.size(); ++i)
    if (model.nodes[i].name == name) return int(i);
  return -1;
}

// The pointer leads into model.clips, so it holds only while the model lives and its clip list is
// unchanged. Null means no clip has that name.
const Clip* clip(const Model& model, const std::string& name) {
  for (const Clip& c : model.clips)
    if (c.name == name) return &c;
  return nullptr;
}

void expectNear(glm::vec3 a, glm::vec3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-4);
  EXPECT_NEAR(a.y, b.y, 1e-4);
  EXPECT_NEAR(a.z, b.z, 1e-4);
}

// A quaternion and its negative are the same turn, so the dot product of two equal rotations may
// be 1 or -1; the absolute value accepts both.
void expectNear(glm::quat a, glm::quat b) { EXPECT_NEAR(std::fabs(glm::dot(a, b)), 1.0f, 1e-4); }

// Channels must name existing nodes, whatever helper nodes the importer made.
void expectChannelsAddressNodes(const Model& model) {
  for (const Clip& c : model.clips)
    for (const Channel& channel : c.channels) EXPECT_GE(nodeIndex(model, channel.node), 0) << channel.node;
}

class SkinnedGlb : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the import is paid for once. The tests get
  // the model as const and cannot disturb each other through it.
  static void SetUpTestSuite() {
    std::string error;
    model_ = new std::optional<Model>(loadModel(data("skinned.glb"), &error));
    ASSERT_TRUE(*model_) << error;
  }
  static void TearDownTestSuite() { delete model_; }
  // The first star reaches the optional, the second the model inside it, so this is valid only
  // after a load that succeeded.
  const Model& model() const { return **model_; }
  static std::optional<Model>* model_;
};
std::optional<Model>* SkinnedGlb::model_ = nullptr;

TEST_F(SkinnedGlb, KeepsHierarchyParentsFirstWithDecomposedTransforms) {
  const Model& m = model();
  ASSERT_EQ(nodeIndex(m, "Rig"), 0);
  EXPECT_EQ(m.nodes[0].parent, -1);
  // With each parent stored before its children, one forward pass over the nodes can build world
  // transforms, as the parent's is already known.
  for (std::size_t i = 1; i < m.nodes.size(); ++i) EXPECT_LT(m.nodes[i].parent, int(i));
  EXPECT_EQ(m.nodes[nodeIndex(m, "Body")].parent, 0);
  EXPECT_EQ(m.nodes[nodeIndex(m, "Bone_Root")].parent, 0);
  EXPECT_EQ(m.nodes[nodeIndex(m, "Bone_Tip")].parent, nodeIndex(m, "Bone_Root"));
  const Node& rig = m.nodes[0];
  expectNear(rig.position, {1, 2, 3});
  expectNear(rig.rotation, glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0)));
  expectNear(rig.scale, {2, 2, 2});
  expectNear(m.nodes[nodeIndex(m, "Bone_Tip")].position, {0, 1, 0});
  EXPECT_EQ(m.nodes[nodeIndex(m, "Body")].meshes, std::vector<int>{0});
}

TEST_F(SkinnedGlb, MeshHasTrianglesGeneratedNormalsAndAuthoredUvs) {
  ASSERT_FALSE(model().meshes.empty());
  const Mesh& mesh = model().meshes[0];
  ASSERT_EQ(mesh.positions.size(), 6u);
  ASSERT_EQ(mesh.normals.size(), 6u);
  ASSERT_EQ(mesh.uvs.size(), 6u);
  ASSERT_EQ(mesh.colors.size(), 6u);
  // Three rows of two vertices make two quads, which is four triangles or 12 indices.
  ASSERT_EQ(mesh.indices.size(), 12u);
  for (std::uint32_t i : mesh.indices) EXPECT_LT(i, 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    const glm::vec3 p = mesh.positions[i];
    EXPECT_NEAR(std::fabs(mesh.normals[i].z), 1.0f, 1e-4);  // the strip lies in the XY plane
    // The strip is one unit wide around x = 0 and two units high, so x = -0.5 gives u = 0 and y =
    // 2 gives v = 1.
    EXPECT_NEAR(mesh.uvs[i].x, p.x + 0.5f, 1e-5);           // v is not flipped: (0,0) is the first row
    EXPECT_NEAR(mesh.uvs[i].y, p.y / 2, 1e-5);
    EXPECT_NEAR(mesh.colors[i].w, 1.0f, 1e-5);
  }
  EXPECT_EQ(model().materials.at(model().meshMaterial.at(0)).name, "Fur");
}

TEST_F(SkinnedGlb, SkinHasBonesInverseBindAndNormalisedWeights) {
  const Mesh& mesh = model().meshes.at(0);
  ASSERT_EQ(mesh.bones, (std::vector<std::string>{"Bone_Root", "Bone_Tip"}));
  ASSERT_EQ(mesh.inverseBind.size(), 2u);
  // Bone_Tip sits one unit above Bone_Root, so its inverse bind moves the mesh down by one. The
  // offset, scale and turn of Rig must not show up in it.
  const glm::mat4 tipInverse = glm::translate(glm::mat4(1), glm::vec3(0, -1, 0));
  // glm indexes the column first, so the -1 of the translation is found at [3][1].
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(mesh.inverseBind[1][c][r], tipInverse[c][r], 1e-5) << c << "," << r;
  ASSERT_EQ(mesh.boneIds.size(), 6u);
  ASSERT_EQ(mesh.weights.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    const glm::vec4 w = mesh.weights[i];
    EXPECT_NEAR(w.x + w.y + w.z + w.w, 1.0f, 1e-5);
    // Weight of each bone at this vertex, whatever slot it landed in.
    float root = 0, tip = 0;
    // Bone ids index mesh.bones, where 0 is Bone_Root. An unused slot that also holds id 0 does no
    // harm as long as its weight is 0.
    for (int s = 0; s < 4; ++s) (mesh.boneIds[i][s] == 0 ? root : tip) += w[s];
    const float row = mesh.positions[i].y;
    // The bottom row follows the root alone, the middle row is split 0.75 to 0.25, and the top row
    // follows the tip alone.
    const float expectedRoot = row == 0 ? 1.0f : row == 1 ? 0.75f : 0.0f;
    EXPECT_NEAR(root, expectedRoot, 1e-5) << "vertex " << i;
    EXPECT_NEAR(tip, 1 - expectedRoot, 1e-5) << "vertex " << i;
  }
}

TEST_F(SkinnedGlb, MaterialHasFactorFlagsAndEmbeddedTexture) {
  const Material& fur = model().materials.at(0);
  EXPECT_EQ(fur.name, "Fur");
  EXPECT_NEAR(fur.color.x, 0.8f, 1e-5);
  EXPECT_NEAR(fur.color.y, 0.6f, 1e-5);
  EXPECT_NEAR(fur.color.z, 0.4f, 1e-5);
  EXPECT_NEAR(fur.color.w, 1.0f, 1e-5);
  EXPECT_TRUE(fur.doubleSided);
  ASSERT_TRUE(fur.texture);
  ASSERT_EQ(fur.texture->width, 2);
  ASSERT_EQ(fur.texture->height, 2);
  // Four RGBA pixels, row by row: white, black, then black, white. Swapped rows or columns would
  // turn the pattern over.
  const std::vector<std::uint8_t> checker = {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255};
  EXPECT_EQ(fur.texture->rgba, checker);
}

TEST_F(SkinnedGlb, ClipsHaveAuthoredNamesAndLengthsInSeconds) {
  const Clip* idle = clip(model(), "01_Idle");
  const Clip* klik = clip(model(), "02_Klik");
  ASSERT_TRUE(idle && klik);
  EXPECT_NEAR(idle->length, 2.0f, 1e-3);
  EXPECT_NEAR(klik->length, 1.2f, 1e-3);
  expectChannelsAddressNodes(model());
  const auto tip =
      std::find_if(klik->channels.begin(), klik->channels.end(), [](const Channel& c) { return c.node == "Bone_Tip"; });
  ASSERT_NE(tip, klik->channels.end());
  // Keys lie at the start, middle and end; the last one, at 1.2 s, matches the length of the clip.
  ASSERT_EQ(tip->position.size(), 3u);
  EXPECT_NEAR(tip->position[1].time, 0.6f, 1e-4);
  expectNear(tip->position[1].value, {0, 1.5f, 0});
  EXPECT_NEAR(tip->position[2].time, 1.2f, 1e-4);
  const auto root = std::find_if(idle->channels.begin(), idle->channels.end(),
                                 [](const Channel& c) { return c.node == "Bone_Root"; });
  ASSERT_NE(root, idle->channels.end());
  ASSERT_EQ(root->rotation.size(), 3u);
  EXPECT_NEAR(root->rotation[1].time, 1.0f, 1e-4);
  expectNear(root->rotation[1].value, glm::angleAxis(glm::radians(30.0f), glm::vec3(0, 0, 1)));
}

TEST(Gltf, LoadsExternalTextureBesideTheModel) {
  std::string error;
  auto model = loadModel(data("external_texture.gltf"), &error);
  ASSERT_TRUE(model) << error;
  // The picture is decoded separately by loadPng, so the texture is compared with the file itself
  // and not with a copied table.
  auto picture = loadPng(data("pixels.png"), &error);
  ASSERT_TRUE(picture) << error;
  const Mesh& mesh = model->meshes.at(0);
  const Material& material = model->materials.at(model->meshMaterial.at(0));
  EXPECT_EQ(material.name, "LeafSkin");
  ASSERT_TRUE(material.texture);
  EXPECT_EQ(material.texture->rgba, picture->rgba);
  // A mesh without a skin leaves its bone and weight lists empty, not filled with defaults.
  EXPECT_TRUE(mesh.bones.empty());
  EXPECT_TRUE(mesh.weights.empty());
}

// Bone_Root has an FBX pre-rotation. Kept as a pivot chain, assimp adds a
// "Bone_Root_$AssimpFbx$_PreRotation" parent and still bakes the pre-rotation into the
// channel, so the bone would turn twice.
TEST(Fbx, PivotsFoldIntoTheNodeAndTicksBecomeSeconds) {
  std::string error;
  auto model = loadModel(data("pivot.fbx"), &error);
  ASSERT_TRUE(model) << error;
  for (const Node& node : model->nodes) EXPECT_EQ(node.name.find("$AssimpFbx$"), std::string::npos) << node.name;
  const int root = nodeIndex(*model, "Bone_Root");
  ASSERT_GE(root, 0);
  EXPECT_EQ(model->nodes[nodeIndex(*model, "Bone_Tip")].parent, root);
  const glm::quat preRotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));
  expectNear(model->nodes[root].rotation, preRotation);
  const Clip* klik = clip(*model, "02_Klik");
  ASSERT_TRUE(klik);
  EXPECT_NEAR(klik->length, 1.2f, 1e-3);
  expectChannelsAddressNodes(*model);
  ASSERT_EQ(klik->channels.size(), 1u);
  const Channel& channel = klik->channels[0];
  ASSERT_EQ(channel.position.size(), 3u);
  EXPECT_NEAR(channel.position[1].time, 0.6f, 1e-3);
  expectNear(channel.position[1].value, {0, 0.5f, 0});
  // Keys hold the node's whole local rotation, so a bone that is only moved still has the 90
  // degree turn in each rotation key.
  for (const Keyframe<glm::quat>& key : channel.rotation) expectNear(key.value, preRotation);
}

class BadModel : public TempDir {
 protected:
  // The error must hold both the file's bare name and the given text, which tells one cause of
  // failure from another.
  void expectFails(const std::string& file, const std::string& mentions) {
    std::string error;
    EXPECT_FALSE(loadModel(file, &error)) << file;
    EXPECT_NE(error.find(std::filesystem::path(file).filename().string()), std::string::npos) << error;
    EXPECT_NE(error.find(mentions), std::string::npos) << error;
  }
};

TEST_F(BadModel, DamagedFilesFailWithFileName) {
  expectFails(path("missing.glb"), "cannot open");
  expectFails(garbage("noise.glb"), "");
  expectFails(garbage("noise.fbx"), "");
  // A glb opens with a 12-byte header and an 8-byte chunk header, so 11 cuts inside the first and
  // 20 ends just before the chunk's content. -100 drops the last 100 bytes.
  for (long keep : {0L, 11L, 20L, 400L, 1500L, -100L}) expectFails(truncated("skinned.glb", keep), "");
  for (long keep : {40L, 700L}) expectFails(truncated("pivot.fbx", keep), "");
}

TEST_F(BadModel, BrokenEmbeddedTextureNamesTheTexture) {
  auto bytes = readBytes(data("skinned.glb"));
  // The array also holds a closing zero, so the search stops at ihdr + 4 to match the four letters
  // alone.
  const char ihdr[] = "IHDR";
  auto at = std::search(bytes.begin(), bytes.end(), ihdr, ihdr + 4);
  ASSERT_NE(at, bytes.end());
  // Overwrites the chunk's type, width and height, four bytes each. The file keeps its size, so
  // the glb around the picture still reads and the failure comes from the texture.
  std::fill(at, at + 12, 0x5A);  // wreck the header chunk of the embedded PNG
  writeBytes(path("broken_texture.glb"), bytes);
  expectFails(path("broken_texture.glb"), "texture");
}

TEST_F(BadModel, MissingExternalTextureNamesThePicture) {
  // Only the gltf is copied, so the picture it refers to is not beside it in the new folder.
  std::filesystem::copy_file(data("external_texture.gltf"), path("lonely.gltf"));
  expectFails(path("lonely.gltf"), "pixels.png");
}

}  // namespace
}  // namespace eng::decode
