/*
 * Reads a model file through assimp and copies it into the engine's own Model: nodes, meshes with
 * skins, materials with decoded textures, and animation clips. loadModel imports the scene, and a
 * Converter then walks it once. Nodes go first, because clips keep only channels whose node name
 * was recorded. Meshes and materials keep assimp's order, so the indices that refer to them stay
 * valid. A texture that cannot be decoded fails the whole model, and exceptions become error text.
 */
#include "engine/decode/model.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/Importer.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include <glm/gtc/type_ptr.hpp>

#include "engine/decode/internal.h"

namespace eng::decode {
namespace {

namespace fs = std::filesystem;
using detail::fail;

glm::vec3 toGlm(const aiVector3D& v) { return {v.x, v.y, v.z}; }
glm::vec4 toGlm(const aiColor4D& c) { return {c.r, c.g, c.b, c.a}; }
// glm's constructor takes w first too.
glm::quat toGlm(const aiQuaternion& q) { return glm::quat(q.w, q.x, q.y, q.z); }
// assimp stores matrices row-major, glm column-major.
glm::mat4 toGlm(const aiMatrix4x4& m) { return glm::transpose(glm::make_mat4(&m.a1)); }

// Triangulating, then sorting by primitive type, lets configure drop points and lines so that
// triangles remain. Normals are generated only for meshes that lack them.
constexpr unsigned kImportSteps =
    aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_LimitBoneWeights | aiProcess_GenSmoothNormals |
    aiProcess_SortByPType | aiProcess_ValidateDataStructure |
    aiProcess_FlipUVs;  // assimp's UV origin is bottom left; ours is the picture's first row

void configure(Assimp::Importer& importer) {
  importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
  // Matches the four slots per vertex that addSkin fills.
  importer.SetPropertyInteger(AI_CONFIG_PP_LBW_MAX_WEIGHTS, 4);
  // Folds FBX pivot chains into one node where possible; chains that remain are ordinary
  // nodes that their channels address by name.
  importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
  // Otherwise assimp makes up a mesh to show the skeleton of a file that holds animation but no
  // geometry.
  importer.SetPropertyBool(AI_CONFIG_IMPORT_NO_SKELETON_MESHES, true);
}

// Turns one imported scene into a Model; fails on the first texture it cannot decode.
class Converter {
 public:
  // Keeps references to the scene and the file name, so both must outlive the converter.
  Converter(const aiScene& scene, const std::string& file, std::string* error)
      : scene_(scene), file_(file), folder_(fs::path(file).parent_path()), error_(error) {}

  // Good for one call, since the result is moved out of model_ at the end.
  std::optional<Model> run() {
    addNode(*scene_.mRootNode, -1);
    model_.meshes.reserve(scene_.mNumMeshes);
    for (unsigned i = 0; i < scene_.mNumMeshes; ++i) {
      model_.meshes.push_back(convertMesh(*scene_.mMeshes[i]));
      // Stays parallel to meshes: entry i is the material of mesh i.
      model_.meshMaterial.push_back(int(scene_.mMeshes[i]->mMaterialIndex));
    }
    for (unsigned i = 0; i < scene_.mNumMaterials; ++i) {
      auto material = convertMaterial(*scene_.mMaterials[i]);
      // Skipping a failed material instead would shift the ones after it away from the indices in
      // meshMaterial.
      if (!material) return std::nullopt;
      model_.materials.push_back(std::move(*material));
    }
    for (unsigned i = 0; i < scene_.mNumAnimations; ++i) model_.clips.push_back(convertClip(*scene_.mAnimations[i]));
    return std::move(model_);
  }

 private:
  // Pre-order, so parents come before children. Later duplicates of a name get a suffix;
  // bones and channels address nodes by name and assimp resolves them to the first.
  void addNode(const aiNode& source, int parent) {
    Node node;
    node.name = uniqueName(source.mName.C_Str());
    node.parent = parent;
    aiVector3D scale, position;
    aiQuaternion rotation;
    // Position, rotation and scale cannot express shear, so a sheared matrix is only approximated.
    source.mTransformation.Decompose(scale, rotation, position);
    node.position = toGlm(position);
    node.rotation = toGlm(rotation);
    node.scale = toGlm(scale);
    node.meshes.assign(source.mMeshes, source.mMeshes + source.mNumMeshes);
    // Children get an index, not a reference, because the vector may move its nodes as it grows.
    const int index = int(model_.nodes.size());
    // Must come before the push, which moves the name away.
    nodeNames_.insert(node.name);
    model_.nodes.push_back(std::move(node));
    for (unsigned i = 0; i < source.mNumChildren; ++i) addNode(*source.mChildren[i], index);
  }

  // Three nodes called "arm" become "arm", "arm#2" and "arm#3". Candidates are checked as well,
  // since a file may itself contain a node named "arm#2".
  std::string uniqueName(std::string name) {
    if (name.empty()) name = "node";
    if (!nodeNames_.contains(name)) return name;
    for (int n = 2;; ++n) {
      std::string candidate = name + "#" + std::to_string(n);
      if (!nodeNames_.contains(candidate)) return candidate;
    }
  }

  // Normals, uvs and colors stay empty when the source has none; otherwise they hold one entry per
  // vertex, in step with positions.
  static MeshData convertMesh(const aiMesh& source) {
    MeshData mesh;
    mesh.name = source.mName.C_Str();
    const unsigned count = source.mNumVertices;
    mesh.positions.resize(count);
    for (unsigned i = 0; i < count; ++i) mesh.positions[i] = toGlm(source.mVertices[i]);
    if (count > 0) {
      // Starting from a real vertex keeps the origin out of the bounds of a mesh that lies away
      // from it. An empty mesh has no first vertex, hence the check.
      mesh.boundsMin = mesh.boundsMax = mesh.positions.front();
      for (const glm::vec3& p : mesh.positions) {
        mesh.boundsMin = glm::min(mesh.boundsMin, p);
        mesh.boundsMax = glm::max(mesh.boundsMax, p);
      }
    }
    if (source.HasNormals()) {
      mesh.normals.resize(count);
      for (unsigned i = 0; i < count; ++i) mesh.normals[i] = toGlm(source.mNormals[i]);
    }
    if (source.HasTextureCoords(0)) {
      mesh.uvs.resize(count);
      for (unsigned i = 0; i < count; ++i) mesh.uvs[i] = {source.mTextureCoords[0][i].x, source.mTextureCoords[0][i].y};
    }
    if (source.HasVertexColors(0)) {
      mesh.colors.resize(count);
      for (unsigned i = 0; i < count; ++i) mesh.colors[i] = toGlm(source.mColors[0][i]);
    }
    mesh.indices.reserve(std::size_t(source.mNumFaces) * 3);
    for (unsigned f = 0; f < source.mNumFaces; ++f) {
      const aiFace& face = source.mFaces[f];
      // The index list is read in threes, so a face of another size would shift the triangles
      // after it.
      if (face.mNumIndices == 3) mesh.indices.insert(mesh.indices.end(), face.mIndices, face.mIndices + 3);
    }
    if (source.HasBones()) addSkin(source, mesh);
    return mesh;
  }

  // assimp lists the vertices of each bone, while the mesh wants the bones of each vertex. used
  // counts the slots already filled per vertex: if bone 2 and then bone 5 name a vertex, they land
  // in its slots 0 and 1. Unfilled slots keep bone 0 with weight 0, which adds nothing.
  static void addSkin(const aiMesh& source, MeshData& mesh) {
    const unsigned count = source.mNumVertices;
    mesh.boneIds.assign(count, glm::ivec4(0));
    mesh.weights.assign(count, glm::vec4(0));
    std::vector<std::uint8_t> used(count, 0);
    for (unsigned b = 0; b < source.mNumBones; ++b) {
      const aiBone& bone = *source.mBones[b];
      mesh.bones.emplace_back(bone.mName.C_Str());
      mesh.inverseBind.push_back(toGlm(bone.mOffsetMatrix));
      for (unsigned w = 0; w < bone.mNumWeights; ++w) {
        const aiVertexWeight& weight = bone.mWeights[w];
        // The range test must come first, as the id then indexes used. A fifth bone for a vertex
        // is dropped.
        if (weight.mVertexId >= count || used[weight.mVertexId] == 4 || weight.mWeight <= 0) continue;
        const int slot = used[weight.mVertexId]++;
        // b also indexes bones and inverseBind, which grow together once per bone.
        mesh.boneIds[weight.mVertexId][slot] = int(b);
        mesh.weights[weight.mVertexId][slot] = weight.mWeight;
      }
    }
    for (glm::vec4& weight : mesh.weights) {
      // Makes the weights add up to 1: 0.6 and 0.2 become 0.75 and 0.25. A vertex without weights
      // stays at zero rather than being divided by it.
      const float sum = weight.x + weight.y + weight.z + weight.w;
      if (sum > 0) weight /= sum;
    }
  }

  std::optional<Material> convertMaterial(const aiMaterial& source) {
    Material material;
    aiString name;
    if (source.Get(AI_MATKEY_NAME, name) == AI_SUCCESS) material.name = name.C_Str();
    aiColor4D color;
    // The base color wins; the older diffuse color is asked for only when it is absent, and with
    // neither the Material's default stays.
    if (source.Get(AI_MATKEY_BASE_COLOR, color) == AI_SUCCESS ||
        source.Get(AI_MATKEY_COLOR_DIFFUSE, color) == AI_SUCCESS)
      material.color = toGlm(color);
    int twoSided = 0;
    if (source.Get(AI_MATKEY_TWOSIDED, twoSided) == AI_SUCCESS) material.doubleSided = twoSided != 0;
    aiString path;
    if (source.GetTexture(aiTextureType_BASE_COLOR, 0, &path) == AI_SUCCESS ||
        source.GetTexture(aiTextureType_DIFFUSE, 0, &path) == AI_SUCCESS) {
      const Image* texture = loadTexture(path.C_Str());
      if (!texture) return std::nullopt;
      // A copy, because the cached picture may serve further materials.
      material.texture = *texture;
    }
    return material;
  }

  // Decodes each picture once, however many materials share it.
  const Image* loadTexture(const std::string& path) {
    // Returned pointers stay valid as more textures arrive, since a std::map does not move its
    // elements.
    if (auto it = textures_.find(path); it != textures_.end()) return &it->second;
    std::optional<Image> image;
    std::string why;
    if (const aiTexture* embedded = scene_.GetEmbeddedTexture(path.c_str())) image = decodeEmbedded(*embedded, &why);
    else image = loadExternal(path, &why);
    if (!image) {
      fail(error_, file_ + ": texture \"" + path + "\": " + why);
      return nullptr;
    }
    return &textures_.emplace(path, std::move(*image)).first->second;
  }

  static std::optional<Image> decodeEmbedded(const aiTexture& texture, std::string* error) {
    if (texture.mHeight == 0) {  // compressed: mWidth is the byte count of a PNG/JPEG file
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(texture.pcData);
      return detail::decodeImage({bytes, texture.mWidth}, "embedded picture", error);
    }
    Image image{int(texture.mWidth), int(texture.mHeight), {}};
    image.rgba.reserve(std::size_t(texture.mWidth) * texture.mHeight * 4);
    for (unsigned i = 0; i < texture.mWidth * texture.mHeight; ++i) {
      const aiTexel& t = texture.pcData[i];
      // assimp stores texels as b, g, r, a, so the channels are put in order by name.
      image.rgba.insert(image.rgba.end(), {t.r, t.g, t.b, t.a});
    }
    return image;
  }

  // Relative to the model's folder; authoring tools often store a path of their own
  // machine, so the bare file name beside the model is tried next.
  std::optional<Image> loadExternal(std::string path, std::string* error) const {
    // Outside Windows a backslash is no separator, and "art\skin.png" would count as one single
    // file name.
    std::replace(path.begin(), path.end(), '\\', '/');
    const fs::path beside = folder_ / fs::path(path).filename();
    // relative_path drops the root, so "/art/skin.png" is looked for as art/skin.png inside the
    // model's folder.
    const fs::path relative = folder_ / fs::path(path).relative_path();
    std::error_code ignored;
    // With the error code, exists does not throw; a path it cannot examine counts as missing. If
    // neither file exists, the error names the one beside the model.
    return loadImage((fs::exists(relative, ignored) ? relative : beside).string(), error);
  }

  AnimationClip convertClip(const aiAnimation& source) const {
    // assimp counts time in ticks; 0 ticks per second means its default of 25.
    const double ticksPerSecond = source.mTicksPerSecond != 0 ? source.mTicksPerSecond : 25.0;
    // 50 ticks at 25 per second become 2 seconds.
    const auto seconds = [&](double ticks) { return float(ticks / ticksPerSecond); };
    AnimationClip clip;
    clip.name = source.mName.C_Str();
    clip.length = seconds(source.mDuration);
    for (unsigned c = 0; c < source.mNumChannels; ++c) {
      const aiNodeAnim& from = *source.mChannels[c];
      if (!nodeNames_.contains(from.mNodeName.C_Str())) continue;  // nothing it could move
      AnimationClip::Channel& channel = clip.channels.emplace_back();
      channel.node = from.mNodeName.C_Str();
      // The three tracks are copied separately, as each has its own number of keys and its own
      // times.
      channel.position.reserve(from.mNumPositionKeys);
      for (unsigned k = 0; k < from.mNumPositionKeys; ++k)
        channel.position.push_back({seconds(from.mPositionKeys[k].mTime), toGlm(from.mPositionKeys[k].mValue)});
      channel.rotation.reserve(from.mNumRotationKeys);
      for (unsigned k = 0; k < from.mNumRotationKeys; ++k)
        channel.rotation.push_back({seconds(from.mRotationKeys[k].mTime), toGlm(from.mRotationKeys[k].mValue)});
      channel.scale.reserve(from.mNumScalingKeys);
      for (unsigned k = 0; k < from.mNumScalingKeys; ++k)
        channel.scale.push_back({seconds(from.mScalingKeys[k].mTime), toGlm(from.mScalingKeys[k].mValue)});
    }
    return clip;
  }

  const aiScene& scene_;
  const std::string& file_;
  fs::path folder_;
  std::string* error_;
  Model model_;
  // Names as given out by uniqueName, suffixes included.
  std::unordered_set<std::string> nodeNames_;
  // Keyed by the path as the material spells it, so two spellings of one file are decoded twice.
  std::map<std::string, Image> textures_;
};

}  // namespace

std::optional<Model> loadModel(const std::string& file, std::string* error) {
  std::error_code ec;
  // Gives a missing file or a folder its own message before assimp sees it.
  if (!fs::is_regular_file(file, ec)) return fail(error, file + ": cannot open file (missing or not a file)");
  try {
    // Owns the scene, which is destroyed with it; the Model holds copies and can outlive both.
    Assimp::Importer importer;
    configure(importer);
    const aiScene* scene = importer.ReadFile(file, kImportSteps);
    if (!scene) return fail(error, file + ": cannot read model (" + importer.GetErrorString() + ")");
    if (!scene->mRootNode) return fail(error, file + ": model has no nodes");
    return Converter(*scene, file, error).run();
  } catch (const std::exception& e) {
    return fail(error, file + ": cannot read model (" + e.what() + ")");
  }
}

}  // namespace eng::decode
