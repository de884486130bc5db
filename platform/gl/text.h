// Text rasterised with FreeType into glyph atlases, one per (face, pixel size).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gl/gl.h"

namespace gl {

struct Glyph {
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;  // atlas region
  int width = 0, height = 0;             // bitmap pixels
  int left = 0, top = 0;                 // bearing from the pen, y up
  float advance = 0;                     // pixels
};

class Fonts {
 public:
  Fonts();
  ~Fonts();
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;
  bool ok() const { return faces_[0] != nullptr; }

  struct Atlas {
    GLuint texture = 0;
    int pixelSize = 0;
    float ascender = 0, descender = 0, lineHeight = 0;  // pixels; descender negative
    std::map<char32_t, Glyph> glyphs;
    int penX = 1, penY = 1, rowHeight = 0;
  };
  // The atlas of that face at that size; glyphs are added on demand by `glyph`.
  Atlas* atlas(bool bold, int pixelSize);
  const Glyph* glyph(Atlas& a, bool bold, char32_t c);
  float kerning(bool bold, int pixelSize, char32_t left, char32_t right);

  // A font file the system has (fonts-dejavu-core); empty when none is found.
  static std::string findFont(bool bold);

 private:
  static constexpr int AtlasSize = 1024;
  void* library_ = nullptr;  // FT_Library
  void* faces_[2] = {};      // FT_Face: regular, bold
  std::map<std::pair<bool, int>, std::unique_ptr<Atlas>> atlases_;
};

// UTF-8 to code points; a broken byte becomes U+FFFD.
std::u32string decodeUtf8(const std::string& s);

}  // namespace gl
