// What a renderer draws: textures, sprites, meshes, materials with named shaders, and the
// mesh renderer components. The runtime only describes; a platform renderer reads these
// (and may keep its own data in `backend`).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/component_registry.h"
#include "engine/math.h"
#include "engine/mesh.h"
#include "engine/object.h"

namespace eng {

struct Texture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom
  int version = 0;                 // bumped when the pixels change
  mutable std::shared_ptr<void> backend;
};

struct Sprite {
  std::string path;  // resource path it came from ("" when made at run time)
  std::shared_ptr<Texture> texture;
  float x = 0, y = 0, width = 0, height = 0;  // region in pixels, origin bottom-left
  Vec2 pivot{0.5f, 0.5f};
  static std::shared_ptr<Sprite> load(const std::string& path);  // PNG
  static std::shared_ptr<Sprite> create(std::shared_ptr<Texture> t, float x, float y, float w, float h, Vec2 pivot);
};

// Built-in shaders, found by name; an unknown name is null.
struct Shader {
  std::string name;
  bool lit = false;
  bool cutout = false;  // alpha-tested
  static const Shader* find(std::string_view name);
};

struct Material {
  const Shader* shader = nullptr;
  Color color;
  std::shared_ptr<Texture> texture;
  bool doubleSided = false;
};

class MeshRenderer : public Component {
 public:
  ENG_TYPE(MeshRenderer)
  ENG_SYSTEM(MeshRenderer)
  std::shared_ptr<const MeshData> mesh;
  // Each renderer owns its material, so changing it changes this renderer only.
  Material& material() { return material_; }
  const Material& material() const { return material_; }
  void setMaterial(Material m) { material_ = std::move(m); }

 private:
  Material material_;
};

class SkinnedMeshRenderer : public MeshRenderer {
 public:
  ENG_TYPE(SkinnedMeshRenderer)
  std::vector<Ref<Object>> bones;  // parallel to mesh->bones
};

}  // namespace eng
