/*
 * load decodes a file into an asset, and build turns that asset into a new object tree on each
 * call. build first makes an object for every node and then adds renderers, because a skinned mesh
 * may name bones anywhere in the model. Trees built from one asset share its meshes and clips
 * through shared pointers.
 */
#include "engine/model.h"

#include <filesystem>

#include "engine/animation.h"
#include "engine/resources.h"

namespace eng {

namespace {

// Moves the pixels out of `m`, so a decoded material can be converted only once.
Material toMaterial(decode::Material& m) {
  Material out;
  out.shader = Shader::find("Standard");
  out.color = {m.color.x, m.color.y, m.color.z, m.color.w};
  if (m.texture) {
    auto t = std::make_shared<Texture>();
    t->width = m.texture->width;
    t->height = m.texture->height;
    t->rgba = std::move(m.texture->rgba);
    out.texture = std::move(t);
  }
  out.doubleSided = m.doubleSided;
  return out;
}

// The bone objects of a skinned mesh, parallel to its bone names; null for a name that
// is no node of the model.
std::vector<Ref<Object>> bonesOf(const MeshData& mesh, const std::vector<ModelAsset::Node>& nodes,
                                 const std::vector<Object*>& made) {
  std::vector<Ref<Object>> bones;
  for (const auto& b : mesh.bones) {
    Object* bone = nullptr;
    // The first node with the name wins. `made` has the same indices as `nodes`, and a missing
    // bone still takes its place in the list, so the vertices' bone indices keep their meaning.
    for (std::size_t k = 0; k < nodes.size() && !bone; ++k)
      if (nodes[k].name == b) bone = made[k];
    bones.push_back(bone);
  }
  return bones;
}

}  // namespace

std::shared_ptr<ModelAsset> ModelAsset::load(const std::string& path) {
  return Resources::cached<ModelAsset>(path, [&]() -> std::shared_ptr<ModelAsset> {
    auto file = Resources::locate(path, {".glb", ".gltf", ".fbx"});
    // A path that matches no file gives null without a report; a file that fails to decode is
    // reported and also gives null.
    if (!file) return nullptr;
    std::string err;
    auto m = decode::loadModel(*file, &err);
    if (!m) {
      Resources::reportBroken(*file, err);
      return nullptr;
    }
    auto a = std::make_shared<ModelAsset>();
    a->path = path;
    a->nodes = std::move(m->nodes);
    // Meshes and clips are moved into the asset, which leaves the decoded model `m` spent.
    for (auto& mesh : m->meshes) a->meshes.push_back(std::make_shared<const MeshData>(std::move(mesh)));
    a->meshMaterial = std::move(m->meshMaterial);
    for (auto& mat : m->materials) a->materials.push_back(toMaterial(mat));
    for (auto& c : m->clips) a->clips.push_back(std::make_shared<const AnimationClip>(std::move(c)));
    return a;
  });
}

Object* ModelAsset::build(World& w, Object* parent) const {
  if (nodes.empty()) return nullptr;
  std::vector<Object*> made(nodes.size(), nullptr);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Node& n = nodes[i];
    // A node's parent counts only if it comes earlier in the list, since later entries of `made`
    // are still null. Node 2 with parent 5, or with -1, goes directly under `parent`.
    Object* p = n.parent >= 0 && std::size_t(n.parent) < i ? made[n.parent] : parent;
    // The first node is named after the last part of the asset's path: "cards/fox" gives "fox".
    Object* o = w.create(i == 0 ? std::filesystem::path(path).filename().string() : n.name, p);
    o->setLocalPosition(n.position);
    o->setLocalRotation(n.rotation);
    o->setLocalScale(n.scale);
    made[i] = o;
  }
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    for (int mi : nodes[i].meshes) {
      // Mesh indices out of range are skipped.
      if (mi < 0 || std::size_t(mi) >= meshes.size()) continue;
      const auto& mesh = meshes[mi];
      Material mat;
      mat.shader = Shader::find("Standard");
      // meshMaterial must have an entry for each mesh. An index outside the materials, such as -1,
      // keeps the plain Standard material.
      if (int k = meshMaterial[mi]; k >= 0 && std::size_t(k) < materials.size()) mat = materials[k];
      // A node with several meshes gets a child per extra mesh so each has one renderer.
      Object* host = made[i];
      if (host->getComponent<MeshRenderer>()) host = w.create(mesh->name.empty() ? "mesh" : mesh->name, made[i]);
      MeshRenderer* r;
      if (mesh->bones.empty()) {
        r = host->addComponent<MeshRenderer>();
      } else {
        auto* skinned = host->addComponent<SkinnedMeshRenderer>();
        // Filled from this instance's own objects, so each built tree moves its own bones.
        skinned->bones = bonesOf(*mesh, nodes, made);
        r = skinned;
      }
      r->mesh = mesh;
      r->setMaterial(mat);
    }
  }
  if (!clips.empty()) {
    auto* player = made[0]->addComponent<ClipPlayer>();
    for (const auto& c : clips) player->addClip(c);
  }
  return made[0];
}

}  // namespace eng
