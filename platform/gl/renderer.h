// Draws the scene graph with OpenGL 3.3 or WebGL 2: cameras by depth with their 3D meshes (skinned
// on the GPU), then canvases by sort order. It reads objects and components only; no
// screen code talks to it.
#pragma once

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/engine.h"
#include "engine/render.h"
#include "platform/gl/gl.h"
#include "platform/gl/text.h"

namespace eng {
class Camera;
}

namespace gl {

class Renderer {
 public:
  Renderer();
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // One frame into the current framebuffer of `width` x `height` pixels.
  void draw(eng::World& world, int width, int height);

 private:
  struct Vertex2D {
    float x, y, z, w;  // clip space
    float u, v;
    float r, g, b, a;
  };
  struct Clip {
    bool on = false;
    int x = 0, y = 0, w = 0, h = 0;
  };

  void drawCameraPicture(const eng::Texture& picture);
  void drawMeshes(eng::World& world, eng::Camera& cam, const std::vector<eng::MeshRenderer*>& meshes);
  void drawMesh(const eng::MeshRenderer& r, const eng::Mat4& viewProj);
  void drawCanvas(eng::Canvas& canvas);
  void drawElement(eng::Object& o, const eng::Mat4& toClip, Clip clip);
  void drawImage(const eng::Image& img, const eng::Vec3 corners[4], const eng::Mat4& toClip, const eng::Color& tint);
  void drawText(const eng::Text& t, const eng::Vec3 corners[4], const eng::Mat4& toClip, const eng::Color& tint);
  void quad(const eng::Vec3 corners[4], const eng::Mat4& toClip, float u0, float v0, float u1, float v1,
            const eng::Color& c, GLuint texture, bool alphaTexture);
  void flush2D(GLuint texture, bool alphaTexture);
  Clip clipOf(eng::Object& viewport, const eng::Mat4& toClip, Clip parent) const;
  void applyClip(const Clip& c);

  GLuint textureOf(const eng::Texture& t);
  struct GpuMesh;
  GpuMesh* meshOf(const eng::MeshData& m);

  int width_ = 0, height_ = 0;
  GLuint meshProgram_ = 0, uiProgram_ = 0;
  GLuint uiVao_ = 0, uiVbo_ = 0, white_ = 0;
  std::vector<Vertex2D> batch_;
  GLuint batchTexture_ = 0;
  bool batchAlpha_ = false;
  // Tints of selectables' target graphics, rebuilt each frame.
  std::unordered_map<const eng::Graphic*, eng::Color> tints_;
  std::unordered_set<const eng::Object*> viewports_;  // scroll rect viewports: they clip
  Clip appliedClip_;
  bool clipKnown_ = false;
  Fonts fonts_;
  struct MeshUniforms {
    GLint viewProj, model, bones, skinned, color, texture, hasTexture, lit, cutout, lightDir, ambient, camera;
  } mu_{};
  struct UiUniforms {
    GLint texture, alphaTexture;
  } uu_{};
};

}  // namespace gl
