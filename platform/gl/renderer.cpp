/*
 * Draws a world in one pass per frame: first the meshes of each enabled camera, by depth, then the
 * root canvases, by sort order, on top. Meshes are drawn one by one from GPU copies kept in the
 * runtime's backend slots. Canvas elements become quads, already in clip space, that gather in one
 * batch until the texture or the clip changes; flush2D then sends them. The tints, viewports and
 * clip state are rebuilt by draw() and hold for that frame, and a GL context must be current
 * throughout.
 */
#include "platform/gl/renderer.h"

#include <algorithm>
#include <cmath>

#include "engine/ar_camera.h"
#include "engine/camera.h"
#include "engine/log.h"
#include "engine/ui.h"

namespace gl {
using eng::Color;
using eng::Mat4;
using eng::Vec2;
using eng::Vec3;
using eng::Vec4;

namespace {

// Has to agree with the size of uBones and the clamp to 127 in meshVertex.
constexpr int MaxBones = 128;

// GPU objects cached in the runtime's `backend` slots can outlive the context (resource
// caches are static); deleting them then would touch a dead context.
// Contexts come and go (tests make several windows); a cached object of an older one is
// made again.
bool contextAlive = false;
// Raised by each Renderer; a GPU object keeps the value it was made under, and a different value
// now means that its id belongs to an older context.
int contextGeneration = 0;

// Each follows shaderPrelude (gl.h): the GLSL of 3.30 core and of ES 3.00 alike.
const char* meshVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aColor;
layout(location = 4) in ivec4 aBones;
layout(location = 5) in vec4 aWeights;
uniform mat4 uViewProj, uModel;
uniform mat4 uBones[128];
uniform bool uSkinned;
out vec3 vNormal;
out vec3 vWorld;
out vec2 vUv;
out vec4 vColor;
void main() {
  mat4 m = uModel;
  if (uSkinned) {
    float total = aWeights.x + aWeights.y + aWeights.z + aWeights.w;
    if (total > 0.0) {
      m = mat4(0.0);
      for (int i = 0; i < 4; ++i)
        if (aWeights[i] > 0.0) m += aWeights[i] * uBones[clamp(aBones[i], 0, 127)];
      m /= total;
    }
  }
  vec4 world = m * vec4(aPos, 1.0);
  vWorld = world.xyz;
  vNormal = transpose(inverse(mat3(m))) * aNormal;
  vUv = aUv;
  vColor = aColor;
  gl_Position = uViewProj * world;
}
)";

// The cutout test drops pixels below half alpha completely, so they leave no depth behind.
// Lighting runs from uAmbient on a side turned away from the light to 1 on a side facing it: with
// 0.6, a surface where d is 0.5 gets 0.6 + 0.4 * 0.5 = 0.8.
const char* meshFragment = R"(
in vec3 vNormal;
in vec3 vWorld;
in vec2 vUv;
in vec4 vColor;
uniform vec4 uColor;
uniform sampler2D uTexture;
uniform bool uHasTexture, uLit, uCutout;
uniform vec3 uLightDir, uCamera;
uniform float uAmbient;
out vec4 fragColor;
void main() {
  vec4 c = uColor * vColor;
  if (uHasTexture) c *= texture(uTexture, vUv);
  if (uCutout && c.a < 0.5) discard;
  if (uLit) {
    vec3 n = normalize(vNormal);
    // Light the side that faces the viewer, whatever the winding (mirrored canvases).
    if (dot(n, uCamera - vWorld) < 0.0) n = -n;
    float d = max(dot(n, -uLightDir), 0.0);
    c.rgb *= uAmbient + (1.0 - uAmbient) * d;
  }
  fragColor = c;
}
)";

// Positions arrive already multiplied into clip space by quad(), with w kept, so the texture is
// still interpolated correctly in perspective.
const char* uiVertex = R"(
layout(location = 0) in vec4 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
out vec2 vUv;
out vec4 vColor;
void main() {
  vUv = aUv;
  vColor = aColor;
  gl_Position = aPos;
}
)";

// An alpha texture holds coverage in its red channel; it is read as white with that alpha, so the
// vertex colour alone gives the text its colour.
const char* uiFragment = R"(
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTexture;
uniform bool uAlphaTexture;
out vec4 fragColor;
void main() {
  vec4 t = texture(uTexture, vUv);
  if (uAlphaTexture) t = vec4(1.0, 1.0, 1.0, t.r);
  fragColor = t * vColor;
}
)";

// The prelude goes in as a first string because #version must come before the rest of the source.
// A shader that fails is logged and still returned, so the link in program() fails and is logged
// too.
GLuint compile(GLenum type, const char* src) {
  GLuint s = glCreateShader(type);
  const char* parts[2] = {shaderPrelude, src};
  glShaderSource(s, 2, parts, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char buf[2048];
    glGetShaderInfoLog(s, sizeof buf, nullptr, buf);
    eng::log(std::string("renderer: shader does not compile: ") + buf);
  }
  return s;
}

GLuint program(const char* vs, const char* fs) {
  GLuint p = glCreateProgram();
  GLuint v = compile(GL_VERTEX_SHADER, vs), f = compile(GL_FRAGMENT_SHADER, fs);
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  // Attached shaders are merely marked here; GL frees them together with the program.
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char buf[2048];
    glGetProgramInfoLog(p, sizeof buf, nullptr, buf);
    eng::log(std::string("renderer: shaders do not link: ") + buf);
  }
  return p;
}

// The GPU side of an eng::Texture, held in its backend slot. The id stays 0 until the first
// upload, and the destructor touches GL only while the context that made the id is the living one.
struct GpuTexture {
  GLuint id = 0;
  int version = -1;
  int generation = contextGeneration;
  ~GpuTexture() {
    if (contextAlive && id && generation == contextGeneration) glDeleteTextures(1, &id);
  }
};

// The camera-mode canvas an object stands under, if any.
eng::Canvas* cameraCanvasOf(const eng::Object& o) {
  // The walk starts at the object itself and goes up, so the nearest such canvas wins.
  for (const eng::Object* p = &o; p; p = p->parent())
    if (auto* c = p->getComponent<eng::Canvas>(); c && c->mode == eng::Canvas::Mode::Camera && c->camera) return c;
  return nullptr;
}

Color mul(const Color& a, const Color& b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

// Corners run bottom left, top left, top right, bottom right, so u goes along the bottom edge and
// v up the left one. Working from the corners keeps the result in the plane of a turned rect.
Vec3 lerpRect(const Vec3 c[4], float u, float v) { return c[0] + u * (c[3] - c[0]) + v * (c[1] - c[0]); }

}  // namespace

// The GPU side of an eng::MeshData: a vertex array with one buffer for each attribute slot, 0 to 5
// as in meshVertex, and an index buffer if the mesh has indices. It follows the same rule for
// deletion as GpuTexture.
struct Renderer::GpuMesh {
  GLuint vao = 0, ebo = 0;
  GLuint vbo[6] = {};
  GLsizei count = 0;
  bool indexed = false;
  int generation = contextGeneration;
  ~GpuMesh() {
    if (!contextAlive || generation != contextGeneration) return;
    glDeleteBuffers(6, vbo);
    glDeleteBuffers(1, &ebo);
    glDeleteVertexArrays(1, &vao);
  }
};

// Needs a current context. The generation goes up first, so everything cached under an earlier
// renderer is made anew on its next use.
Renderer::Renderer() {
  contextAlive = true;
  ++contextGeneration;
  meshProgram_ = program(meshVertex, meshFragment);
  uiProgram_ = program(uiVertex, uiFragment);
  auto u = [this](const char* n) { return glGetUniformLocation(meshProgram_, n); };
  // The order here has to follow the order of the fields of mu_. A uniform that the shader
  // compiler dropped gives -1, which glUniform calls ignore.
  mu_ = {u("uViewProj"),   u("uModel"), u("uBones"),  u("uSkinned"),  u("uColor"),   u("uTexture"),
         u("uHasTexture"), u("uLit"),   u("uCutout"), u("uLightDir"), u("uAmbient"), u("uCamera")};
  uu_ = {glGetUniformLocation(uiProgram_, "uTexture"), glGetUniformLocation(uiProgram_, "uAlphaTexture")};

  glGenVertexArrays(1, &uiVao_);
  glGenBuffers(1, &uiVbo_);
  glBindVertexArray(uiVao_);
  glBindBuffer(GL_ARRAY_BUFFER, uiVbo_);
  glEnableVertexAttribArray(0);
  // The three attributes share one buffer of Vertex2D: four floats of position, two of texture
  // coordinate from float 4 and four of colour from float 6. A change to Vertex2D has to be made
  // here too.
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex2D), reinterpret_cast<void*>(0));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex2D), reinterpret_cast<void*>(4 * sizeof(float)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex2D), reinterpret_cast<void*>(6 * sizeof(float)));
  glBindVertexArray(0);

  // Multiplying by a white pixel changes nothing, so plain coloured quads can use the same shader
  // and batch as textured ones.
  const std::uint8_t white[4] = {255, 255, 255, 255};
  glGenTextures(1, &white_);
  glBindTexture(GL_TEXTURE_2D, white_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  // The default minifying filter wants mipmaps, and without them this one-level texture would
  // count as incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

// The context must still be current here. Cached textures and meshes that are released later see
// contextAlive false and leave GL alone.
Renderer::~Renderer() {
  glDeleteProgram(meshProgram_);
  glDeleteProgram(uiProgram_);
  glDeleteBuffers(1, &uiVbo_);
  glDeleteVertexArrays(1, &uiVao_);
  glDeleteTextures(1, &white_);
  contextAlive = false;
}

// Returns the GL texture for t, uploading it when it is new, its version has changed or the
// context is another one. The call may bind a texture on the active unit.
GLuint Renderer::textureOf(const eng::Texture& t) {
  auto gpu = std::static_pointer_cast<GpuTexture>(t.backend);
  if (!gpu || gpu->generation != contextGeneration) {
    gpu = std::make_shared<GpuTexture>();
    t.backend = gpu;
  }
  if (gpu->version == t.version && gpu->id) return gpu->id;
  // Too few bytes would make GL read past the end: 2 by 2 pixels need 16. White is returned
  // without being recorded, so a later call looks again.
  if (t.width <= 0 || t.height <= 0 || t.rgba.size() < std::size_t(t.width) * t.height * 4) return white_;
  if (!gpu->id) glGenTextures(1, &gpu->id);
  glBindTexture(GL_TEXTURE_2D, gpu->id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Rows top to bottom go in as they are, so texture coordinate (0,0) is the first pixel.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.rgba.data());
  glGenerateMipmap(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gpu->version = t.version;
  return gpu->id;
}

// Uploads a mesh once per context. There is no version check as for textures, so changed vertex
// data reaches the GPU only after the backend slot is cleared.
Renderer::GpuMesh* Renderer::meshOf(const eng::MeshData& m) {
  if (auto g = std::static_pointer_cast<GpuMesh>(m.backend); g && g->generation == contextGeneration) return g.get();
  auto g = std::make_shared<GpuMesh>();
  m.backend = g;
  const std::size_t n = m.positions.size();
  glGenVertexArrays(1, &g->vao);
  glBindVertexArray(g->vao);
  glGenBuffers(6, g->vbo);
  auto attrib = [&](int slot, const void* data, std::size_t count, std::size_t bytesEach, int comps, bool integer) {
    if (count != n || n == 0) return;  // absent or inconsistent: the default value applies
    glBindBuffer(GL_ARRAY_BUFFER, g->vbo[slot]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(count * bytesEach), data, GL_STATIC_DRAW);
    glEnableVertexAttribArray(GLuint(slot));
    // Bone ids need the integer form of the call; the other one would convert them to floats,
    // which an ivec4 input cannot read.
    if (integer) glVertexAttribIPointer(GLuint(slot), comps, GL_INT, 0, nullptr);
    else glVertexAttribPointer(GLuint(slot), comps, GL_FLOAT, GL_FALSE, 0, nullptr);
  };
  attrib(0, m.positions.data(), m.positions.size(), sizeof(Vec3), 3, false);
  attrib(1, m.normals.data(), m.normals.size(), sizeof(Vec3), 3, false);
  attrib(2, m.uvs.data(), m.uvs.size(), sizeof(Vec2), 2, false);
  attrib(3, m.colors.data(), m.colors.size(), sizeof(Vec4), 4, false);
  attrib(4, m.boneIds.data(), m.boneIds.size(), sizeof(glm::ivec4), 4, true);
  attrib(5, m.weights.data(), m.weights.size(), sizeof(Vec4), 4, false);
  if (!m.indices.empty()) {
    glGenBuffers(1, &g->ebo);
    // The vertex array remembers this binding, so it has to be made while g->vao is bound;
    // drawMesh then binds the vertex array alone.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g->ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m.indices.size() * 4), m.indices.data(), GL_STATIC_DRAW);
    g->indexed = true;
    g->count = GLsizei(m.indices.size());
  } else {
    g->count = GLsizei(n);
  }
  glBindVertexArray(0);
  return g.get();
}

void Renderer::draw(eng::World& world, int width, int height) {
  width_ = width;
  height_ = height;
  glViewport(0, 0, width, height);
  glDisable(GL_SCISSOR_TEST);
  // The scissor test was just switched off directly, so what applyClip remembers no longer counts
  // and its next call has to set GL's state.
  clipKnown_ = false;
  glEnable(GL_BLEND);
  // Alpha has its own factors so that an opaque target stays opaque: 0.5 drawn over 1 gives 0.5 +
  // 1 * 0.5 = 1, where the colour factors would give 0.75.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  // glClear leaves the depth buffer alone while depth writes are off, so they go on first.
  glDepthMask(GL_TRUE);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  std::vector<eng::Camera*> cameras = world.members<eng::Camera>();
  std::erase_if(cameras, [](eng::Camera* c) { return !c->enabled(); });
  // A stable sort keeps cameras of equal depth in the order the world lists them.
  std::stable_sort(cameras.begin(), cameras.end(), [](auto* a, auto* b) { return a->depth < b->depth; });
  std::vector<eng::MeshRenderer*> meshes = world.members<eng::MeshRenderer>();
  std::erase_if(meshes, [](eng::MeshRenderer* r) { return !r->enabled() || !r->mesh; });
  for (eng::Camera* cam : cameras) {
    if (cam->clearColor) {
      glClearColor(cam->background.r, cam->background.g, cam->background.b, cam->background.a);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    } else {
      // A camera that does not clear colour draws over the earlier ones, with fresh depth so that
      // their models cannot hide its own.
      glClear(GL_DEPTH_BUFFER_BIT);
    }
    if (auto* ar = cam->object().getComponent<eng::ARCamera>(); ar && ar->picture()) drawCameraPicture(*ar->picture());
    drawMeshes(world, *cam, meshes);
  }

  // Tints of pressed buttons and toggles, looked up while drawing their graphics.
  tints_.clear();
  // The keys are plain pointers to graphics, which is why the map is rebuilt each frame.
  for (eng::Selectable* s : world.members<eng::Selectable>())
    if (s->transition == eng::Selectable::Transition::ColorTint && s->targetGraphic && s->enabled())
      tints_[s->targetGraphic.get()] = s->pressed() ? s->pressedColor : s->normalColor;

  viewports_.clear();
  for (eng::ScrollRect* s : world.members<eng::ScrollRect>())
    if (s->enabled()) viewports_.insert(&s->viewportObject());

  std::vector<eng::Canvas*> canvases;
  // Canvases below another canvas are reached as children by drawElement; taking them here as well
  // would draw them twice.
  for (eng::Canvas* c : world.members<eng::Canvas>())
    if (c->isRoot() && c->enabled()) canvases.push_back(c);
  std::stable_sort(canvases.begin(), canvases.end(), [](auto* a, auto* b) { return a->sortOrder < b->sortOrder; });
  // Canvas quads may face either way and cover each other in drawing order, so culling and depth
  // writes are off for all of them.
  glDisable(GL_CULL_FACE);
  glDepthMask(GL_FALSE);
  for (eng::Canvas* c : canvases) drawCanvas(*c);
  glDepthMask(GL_TRUE);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
}

// The AR camera's picture behind its 3D content, covering the screen with its shape kept;
// the AR camera's projection is cut the same way (eng::aspectFill).
void Renderer::drawCameraPicture(const eng::Texture& picture) {
  const eng::PictureCrop crop = eng::aspectFill(picture.width, picture.height, width_, height_);
  glDisable(GL_DEPTH_TEST);
  // These corners are already in clip space, hence the identity matrix.
  const Vec3 corners[4] = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}};
  quad(corners, Mat4(1), crop.uvMin.x, crop.uvMin.y, crop.uvMax.x, crop.uvMax.y, Color{}, textureOf(picture), false);
  // Sends the picture at once, so that it lies behind the meshes drawn next.
  flush2D(0, false);
}

// Sets what all meshes of one camera share, then draws each of them. Depth state is set again for
// every camera because the picture before it may have turned the test off.
void Renderer::drawMeshes(eng::World&, eng::Camera& cam, const std::vector<eng::MeshRenderer*>& meshes) {
  const Mat4 viewProj = cam.projection() * cam.view();
  glUseProgram(meshProgram_);
  glUniformMatrix4fv(mu_.viewProj, 1, GL_FALSE, &viewProj[0][0]);
  // From above and behind the viewer: the models carry their own shading, so this only lifts form.
  const Vec3 light = glm::normalize(Vec3(0.3f, -0.6f, -0.75f));
  glUniform3fv(mu_.lightDir, 1, &light[0]);
  const Vec3 camPos = cam.object().position();
  glUniform3fv(mu_.camera, 1, &camPos[0]);
  glUniform1f(mu_.ambient, 0.6f);
  glUniform1i(mu_.texture, 0);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  // Absent attributes read these values.
  glVertexAttrib3f(1, 0, 0, 1);
  glVertexAttrib2f(2, 0, 0);
  glVertexAttrib4f(3, 1, 1, 1, 1);
  glVertexAttribI4i(4, 0, 0, 0, 0);
  // Weights of zero make the shader's total 0, so a vertex without weights follows uModel even in
  // a skinned draw.
  glVertexAttrib4f(5, 0, 0, 0, 0);
  for (eng::MeshRenderer* r : meshes) {
    // A model on a camera-mode canvas belongs to that canvas's camera only.
    if (eng::Canvas* c = cameraCanvasOf(r->object()); c && c->camera.get() != &cam) continue;
    drawMesh(*r, viewProj);
  }
  glBindVertexArray(0);
}

void Renderer::drawMesh(const eng::MeshRenderer& r, const Mat4&) {
  const eng::MeshData& m = *r.mesh;
  if (m.positions.empty()) return;
  GpuMesh* g = meshOf(m);
  const eng::Material& mat = r.material();
  const Mat4 model = r.object().worldMatrix();
  const auto* skinned = dynamic_cast<const eng::SkinnedMeshRenderer*>(&r);
  // The weights must match the positions in number, or meshOf has left their attribute off and the
  // bones would have no effect.
  const bool skin = skinned && !m.bones.empty() && !m.boneIds.empty() && m.weights.size() == m.positions.size();
  glUniformMatrix4fv(mu_.model, 1, GL_FALSE, &model[0][0]);
  glUniform1i(mu_.skinned, skin);
  if (skin) {
    Mat4 bones[MaxBones];
    const std::size_t n = std::min<std::size_t>(m.bones.size(), MaxBones);
    for (std::size_t i = 0; i < n; ++i) {
      // A bone matrix takes a vertex from the mesh's space straight to the world, replacing
      // uModel. A bone slot without an object falls back to the model's own matrix, and one
      // without an inverse bind matrix uses the identity.
      const eng::Object* b = i < skinned->bones.size() ? skinned->bones[i].get() : nullptr;
      const Mat4 inv = i < m.inverseBind.size() ? m.inverseBind[i] : Mat4(1);
      bones[i] = b ? b->worldMatrix() * inv : model;
    }
    glUniformMatrix4fv(mu_.bones, GLsizei(n), GL_FALSE, &bones[0][0][0]);
  }
  const Color& c = mat.color;
  glUniform4f(mu_.color, c.r, c.g, c.b, c.a);
  glUniform1i(mu_.lit, mat.shader && mat.shader->lit);
  glUniform1i(mu_.cutout, mat.shader && mat.shader->cutout);
  // Unit 0 has to be active before textureOf, which may bind while it uploads.
  glActiveTexture(GL_TEXTURE0);
  glUniform1i(mu_.hasTexture, mat.texture != nullptr);
  glBindTexture(GL_TEXTURE_2D, mat.texture ? textureOf(*mat.texture) : white_);
  // A mirrored placement (negative determinant) turns the winding inside out.
  if (mat.doubleSided || glm::determinant(glm::mat3(model)) < 0) glDisable(GL_CULL_FACE);
  else glEnable(GL_CULL_FACE);
  glBindVertexArray(g->vao);
  if (g->indexed) glDrawElements(GL_TRIANGLES, g->count, GL_UNSIGNED_INT, nullptr);
  else glDrawArrays(GL_TRIANGLES, 0, g->count);
}

// A camera canvas is placed in the world through its camera; every other canvas is measured in
// pixels from the bottom left of the screen.
void Renderer::drawCanvas(eng::Canvas& canvas) {
  Mat4 toClip;
  if (canvas.mode == eng::Canvas::Mode::Camera && canvas.camera) {
    toClip = canvas.camera->projection() * canvas.camera->view();
    // Behind the models in front of the canvas plane, as a placed canvas is.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
  } else {
    // The very wide depth range keeps elements that are moved or turned in z from being cut off.
    toClip = glm::ortho(0.f, float(width_), 0.f, float(height_), -1e6f, 1e6f);
    glDisable(GL_DEPTH_TEST);
  }
  glUseProgram(uiProgram_);
  glUniform1i(uu_.texture, 0);
  glBindVertexArray(uiVao_);
  drawElement(canvas.object(), toClip, Clip{});
  // The batch has to go out before the next canvas changes the depth test, which applies to whole
  // draws.
  flush2D(0, false);
  applyClip(Clip{});
}

// Draws an object before its children, so that children lie on top, and skips the whole branch of
// an inactive one. The clip is passed by value, so a viewport narrows it for itself and what is
// below it but not for its siblings.
void Renderer::drawElement(eng::Object& o, const Mat4& toClip, Clip clip) {
  if (!o.activeSelf()) return;
  if (viewports_.count(&o)) clip = clipOf(o, toClip, clip);
  if (o.rect()) {
    Vec3 corners[4];
    bool have = false;
    for (const auto& comp : o.components()) {
      auto* g = dynamic_cast<eng::Graphic*>(comp.get());
      if (!g || !comp->enabled()) continue;
      if (!have) {
        o.rect()->worldCorners(corners);
        have = true;
      }
      // Done here, and not once per object, so that objects without graphics do not break the
      // batch.
      applyClip(clip);
      Color tint{};
      if (auto it = tints_.find(g); it != tints_.end()) tint = it->second;
      if (auto* img = dynamic_cast<eng::Image*>(g)) drawImage(*img, corners, toClip, tint);
      else if (auto* txt = dynamic_cast<eng::Text*>(g)) drawText(*txt, corners, toClip, tint);
    }
  }
  for (std::size_t i = 0; i < o.childCount(); ++i) drawElement(*o.child(i), toClip, clip);
}

void Renderer::drawImage(const eng::Image& img, const Vec3 corners[4], const Mat4& toClip, const Color& tint) {
  const Color c = mul(img.color, tint);
  if (c.a <= 0) return;
  const eng::Sprite* sp = img.sprite.get();
  // An image without a sprite is a plain rectangle in its colour.
  if (!sp || !sp->texture) {
    quad(corners, toClip, 0, 0, 1, 1, c, white_, false);
    return;
  }
  const eng::Texture& t = *sp->texture;
  if (t.width <= 0 || t.height <= 0) return;
  const float W = float(t.width), H = float(t.height);
  float u0 = sp->x / W, u1 = (sp->x + sp->width) / W;
  // A sprite's y counts from the bottom of the texture while v counts from the top, so it is
  // turned over: with H 100, y 10 and height 30, v runs from 0.6 to 0.9.
  float vTop = (H - sp->y - sp->height) / H, vBottom = (H - sp->y) / H;
  Vec3 q[4] = {corners[0], corners[1], corners[2], corners[3]};
  if (img.cover && sp->width > 0 && sp->height > 0) {
    // Take the middle of the sprite that has the rect's shape.
    const Vec2 size = img.object().rect()->size();
    if (size.x > 0 && size.y > 0) {
      // A 200 by 100 sprite in a square rect has want 2 and have 1, so keepU is 0.5 and a quarter
      // of the width is cut from each side.
      const float want = sp->width / sp->height, have = size.x / size.y;
      const float keepU = want > have ? have / want : 1, keepV = want > have ? 1 : want / have;
      const float du = (u1 - u0) * (1 - keepU) / 2, dv = (vBottom - vTop) * (1 - keepV) / 2;
      u0 += du, u1 -= du, vTop += dv, vBottom -= dv;
    }
  } else if (img.preserveAspect && sp->width > 0 && sp->height > 0) {
    // Fit the sprite's shape inside the rect, centred.
    const Vec2 size = img.object().rect()->size();
    if (size.x > 0 && size.y > 0) {
      // The same 200 by 100 sprite in a square rect gives fv 0.5 and b 0.25, so it fills the
      // middle half of the height over the full width.
      const float want = sp->width / sp->height, have = size.x / size.y;
      float fu = 1, fv = 1;
      if (want > have) fv = have / want;
      else fu = want / have;
      const float a = (1 - fu) / 2, b = (1 - fv) / 2;
      q[0] = lerpRect(corners, a, b);
      q[1] = lerpRect(corners, a, 1 - b);
      q[2] = lerpRect(corners, 1 - a, 1 - b);
      q[3] = lerpRect(corners, 1 - a, b);
    }
  }
  quad(q, toClip, u0, vTop, u1, vBottom, c, textureOf(t), false);
}

// Picks a glyph atlas for the label's size on screen, breaks the text into lines in canvas units,
// then emits one quad per visible glyph. The block of lines is centred vertically.
void Renderer::drawText(const eng::Text& t, const Vec3 corners[4], const Mat4& toClip, const Color& tint) {
  const Color c = mul(t.color, tint);
  if (c.a <= 0 || t.text().empty() || !fonts_.ok()) return;
  const Vec2 size = t.object().rect()->size();
  if (size.x <= 0 || size.y <= 0) return;
  // Rasterise at the size the label has on screen, so it stays sharp.
  auto toPixels = [&](const Vec3& p) {
    const Vec4 q = toClip * Vec4(p, 1);
    return q.w > 0 ? Vec2(q.x / q.w * width_ / 2, q.y / q.w * height_ / 2) : Vec2(0);
  };
  // Measured along the bottom edge: a label 200 units wide that covers 300 pixels gives 1.5, so
  // font size 20 is rasterised at 30 pixels and k becomes 20 / 30.
  const float pixelsPerUnit = glm::length(toPixels(corners[3]) - toPixels(corners[0])) / size.x;
  const int pixelSize = std::max(4, int(std::lround(t.fontSize * pixelsPerUnit)));
  Fonts::Atlas* a = fonts_.atlas(t.bold, pixelSize);
  if (!a) return;
  const float k = t.fontSize / float(a->pixelSize);  // canvas units per atlas pixel

  // Lines: explicit breaks, then words wrapped to the rect's width.
  const std::u32string text = decodeUtf8(t.text());
  auto advance = [&](char32_t ch) {
    const Glyph* g = fonts_.glyph(*a, t.bold, ch);
    return g ? g->advance * k : 0.f;
  };
  std::vector<std::u32string> lines;
  std::u32string line, word;
  float lineW = 0, wordW = 0;
  // Moves the pending word, with its trailing space, to the line, starting a new line if it does
  // not fit: 70 used plus a word of 40 passes a width of 100. A word wider than the rect stays
  // whole on a line of its own. Spaces at a wrapped end are dropped so they do not shift the
  // alignment.
  auto endWord = [&] {
    if (!line.empty() && lineW + wordW > size.x) {
      while (!line.empty() && line.back() == U' ') line.pop_back();
      lines.push_back(line);
      line.clear();
      lineW = 0;
    }
    line += word;
    lineW += wordW;
    word.clear();
    wordW = 0;
  };
  for (char32_t ch : text) {
    if (ch == U'\n') {
      endWord();
      // Pushed even when empty, so a blank line in the text keeps its height.
      lines.push_back(line);
      line.clear();
      lineW = 0;
      continue;
    }
    word += ch;
    wordW += advance(ch);
    if (ch == U' ') endWord();
  }
  // The last word has no space or break after it to end it.
  endWord();
  lines.push_back(line);

  const float lineHeight = a->lineHeight * k;
  const float blockHeight = lines.size() * lineHeight;
  // Measured up from the rect's bottom: height 100 and a block of 40 put the top at 70. A block
  // taller than the rect sticks out equally above and below.
  const float top = (size.y + blockHeight) / 2;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::u32string& l = lines[i];
    float w = 0;
    for (char32_t ch : l) w += advance(ch);
    float x = t.align == eng::Text::Align::Left    ? 0
              : t.align == eng::Text::Align::Right ? size.x - w
                                                   : (size.x - w) / 2;
    // Baseline sits the ascender below the line's top; the descender below it.
    const float baseline = top - i * lineHeight - (lineHeight - (a->ascender - a->descender) * k) / 2 - a->ascender * k;
    char32_t prev = 0;
    for (char32_t ch : l) {
      if (prev) x += fonts_.kerning(t.bold, a->pixelSize, prev, ch) * k;
      prev = ch;
      const Glyph* g = fonts_.glyph(*a, t.bold, ch);
      if (!g) continue;
      // Glyphs without pixels, such as a space, just move x on.
      if (g->width > 0 && g->height > 0) {
        const float x0 = x + g->left * k, x1 = x0 + g->width * k;
        const float y1 = baseline + g->top * k, y0 = y1 - g->height * k;
        const Vec3 q[4] = {lerpRect(corners, x0 / size.x, y0 / size.y), lerpRect(corners, x0 / size.x, y1 / size.y),
                           lerpRect(corners, x1 / size.x, y1 / size.y), lerpRect(corners, x1 / size.x, y0 / size.y)};
        quad(q, toClip, g->u0, g->v0, g->u1, g->v1, c, a->texture, true);
      }
      x += g->advance * k;
    }
  }
}

// Queues one quad, with corners in the order of lerpRect. Colour and position are stored per
// vertex, so elements of different colour or placement can share a batch.
void Renderer::quad(const Vec3 c[4], const Mat4& toClip, float u0, float vTop, float u1, float vBottom,
                    const Color& col, GLuint texture, bool alphaTexture) {
  if (texture != batchTexture_ || alphaTexture != batchAlpha_) flush2D(texture, alphaTexture);
  const float uv[4][2] = {{u0, vBottom}, {u0, vTop}, {u1, vTop}, {u1, vBottom}};
  Vertex2D v[4];
  for (int i = 0; i < 4; ++i) {
    const Vec4 p = toClip * Vec4(c[i], 1);
    v[i] = {p.x, p.y, p.z, p.w, uv[i][0], uv[i][1], col.r, col.g, col.b, col.a};
  }
  // Two triangles that share the diagonal from corner 0 to corner 2.
  for (int i : {0, 1, 2, 0, 2, 3}) batch_.push_back(v[i]);
}

// Draws what is queued with the texture it was queued under, then notes the texture for the quads
// to come. The order matters: setting the new texture first would paint the old quads with it.
void Renderer::flush2D(GLuint nextTexture, bool nextAlpha) {
  if (!batch_.empty()) {
    glUseProgram(uiProgram_);
    glBindVertexArray(uiVao_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, batchTexture_ ? batchTexture_ : white_);
    glUniform1i(uu_.alphaTexture, batchAlpha_);
    glBindBuffer(GL_ARRAY_BUFFER, uiVbo_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(batch_.size() * sizeof(Vertex2D)), batch_.data(), GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(batch_.size()));
    batch_.clear();
  }
  batchTexture_ = nextTexture;
  batchAlpha_ = nextAlpha;
}

// Turns a viewport into the pixel rectangle around its projected corners, cut down to the parent's
// clip. Without a rect, the parent's clip stands.
Renderer::Clip Renderer::clipOf(eng::Object& viewport, const Mat4& toClip, Clip parent) const {
  if (!viewport.rect()) return parent;
  Vec3 corners[4];
  viewport.rect()->worldCorners(corners);
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  for (const Vec3& c : corners) {
    const Vec4 q = toClip * Vec4(c, 1);
    // A corner behind the camera has no usable place on screen, so the parent's clip is kept.
    if (q.w <= 0) return parent;
    const float px = (q.x / q.w + 1) / 2 * width_, py = (q.y / q.w + 1) / 2 * height_;
    x0 = std::min(x0, px), y0 = std::min(y0, py), x1 = std::max(x1, px), y1 = std::max(y1, py);
  }
  // Rounded outwards so that partly covered pixels stay: edges at 10.4 and 20.2 give x 10 and a
  // width of 11.
  Clip c{true, int(std::floor(x0)), int(std::floor(y0)), 0, 0};
  int r = int(std::ceil(x1)), t = int(std::ceil(y1));
  if (parent.on) {
    c.x = std::max(c.x, parent.x), c.y = std::max(c.y, parent.y);
    r = std::min(r, parent.x + parent.w), t = std::min(t, parent.y + parent.h);
  }
  // glScissor refuses negative sizes. Rectangles that do not meet get size 0 with the clip still
  // on, which draws nothing.
  c.w = std::max(0, r - c.x);
  c.h = std::max(0, t - c.y);
  return c;
}

void Renderer::applyClip(const Clip& c) {
  const Clip& now = appliedClip_;
  if (clipKnown_ && c.on == now.on && (!c.on || (c.x == now.x && c.y == now.y && c.w == now.w && c.h == now.h))) return;
  // Quads already queued belong to the old clip and have to be drawn before the scissor changes;
  // the texture stays the same for those that follow.
  flush2D(batchTexture_, batchAlpha_);
  if (c.on) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(c.x, c.y, c.w, c.h);
  } else {
    glDisable(GL_SCISSOR_TEST);
  }
  appliedClip_ = c;
  clipKnown_ = true;
}

}  // namespace gl
