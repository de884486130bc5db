/*
 * Builds sprites from image files and looks up shaders in a fixed table. Loading goes through the
 * resource cache, whose callback locates and decodes the file, moves the pixels into a new texture
 * and wraps it in a sprite covering the whole image.
 */
#include "engine/render.h"

#include "engine/decode/image.h"
#include "engine/resources.h"

namespace eng {

std::shared_ptr<Sprite> Sprite::load(const std::string& path) {
  return Resources::cached<Sprite>(path, [&]() -> std::shared_ptr<Sprite> {
    auto file = Resources::locate(path, {".png", ".jpg", ".jpeg"});
    // A file that isn't found gives null without a report; one that fails to decode is reported
    // first.
    if (!file) return nullptr;
    std::string err;
    auto img = decode::loadImage(*file, &err);
    if (!img) {
      Resources::reportBroken(*file, err);
      return nullptr;
    }
    auto t = std::make_shared<Texture>();
    t->width = img->width;
    t->height = img->height;
    t->rgba = std::move(img->rgba);
    auto s = create(std::move(t), 0, 0, float(img->width), float(img->height), Vec2(0.5f));
    s->path = path;
    return s;
  });
}

std::shared_ptr<Sprite> Sprite::create(std::shared_ptr<Texture> t, float x, float y, float w, float h, Vec2 pivot) {
  auto s = std::make_shared<Sprite>();
  s->texture = std::move(t);
  s->x = x;
  s->y = y;
  s->width = w;
  s->height = h;
  s->pivot = pivot;
  return s;
}

const Shader* Shader::find(std::string_view name) {
  // Static, so the returned pointers stay valid after the call.
  static const Shader shaders[] = {
      {"Unlit/Transparent Cutout", false, true},
      {"Unlit/Texture", false, false},
      {"Standard", true, false},
      {"UI/Default", false, false},
  };
  for (const Shader& s : shaders)
    if (s.name == name) return &s;
  return nullptr;
}

}  // namespace eng
