/*
 * Loads the regular and bold faces, packs their glyphs into one texture per weight and size, and
 * decodes the strings to be drawn. A caller gets an atlas first and then asks it for glyphs: the
 * first request rasterises and uploads, later ones are answered from the atlas's map. All atlases
 * of a weight share one FreeType face, whose size is mutable state, so the size is set again
 * before each load or kerning lookup. Creating atlases, adding glyphs and destroying the object
 * call GL and need its context current.
 */
#include "platform/gl/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <filesystem>

#include "engine/log.h"

namespace gl {

// The first existing path wins; the later entries are bold even for a regular request, so regular
// text may come out bold.
std::string Fonts::findFont(bool bold) {
  const char* fixed[] = {
      bold ? "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf" : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
      "/usr/share/fonts/TTF/DejaVuSans-Bold.ttf",
  };
  for (const char* f : fixed)
    if (std::filesystem::exists(f)) return f;
  return {};
}

Fonts::Fonts() {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) {
    eng::log("text: FreeType could not start; labels are not drawn");
    return;
  }
  library_ = lib;
  for (int b = 0; b < 2; ++b) {
    const std::string file = findFont(b == 1);
    FT_Face face = nullptr;
    if (file.empty() || FT_New_Face(lib, file.c_str(), 0, &face) != 0) {
      // Only a missing regular face is logged, since it makes ok() false; without a bold one,
      // faceOf hands out the regular face.
      if (b == 0) eng::log("text: no font found (install fonts-dejavu-core); labels are not drawn");
      continue;
    }
    faces_[b] = face;
  }
  if (!faces_[1]) faces_[1] = nullptr;  // bold falls back to regular in `face`
}

Fonts::~Fonts() {
  for (auto& [k, a] : atlases_)
    if (a->texture) glDeleteTextures(1, &a->texture);
  // Faces go before the library, because closing the library frees any faces it still owns.
  for (void* f : faces_)
    if (f) FT_Done_Face(FT_Face(f));
  if (library_) FT_Done_FreeType(FT_Library(library_));
}

static FT_Face faceOf(void* const faces[2], bool bold) { return FT_Face(bold && faces[1] ? faces[1] : faces[0]); }

Fonts::Atlas* Fonts::atlas(bool bold, int pixelSize) {
  if (!ok()) return nullptr;
  pixelSize = std::max(1, std::min(pixelSize, 256));
  // The key holds the clamped size, so requests for 256 and 300 share one atlas.
  auto& slot = atlases_[{bold, pixelSize}];
  if (slot) return slot.get();
  slot = std::make_unique<Atlas>();
  Atlas& a = *slot;
  a.pixelSize = pixelSize;
  FT_Face f = faceOf(faces_, bold);
  FT_Set_Pixel_Sizes(f, 0, FT_UInt(pixelSize));
  // FreeType metrics are in 1/64 pixel: 1184 becomes 18.5.
  a.ascender = float(f->size->metrics.ascender) / 64.f;
  a.descender = float(f->size->metrics.descender) / 64.f;
  a.lineHeight = float(f->size->metrics.height) / 64.f;
  glGenTextures(1, &a.texture);
  glBindTexture(GL_TEXTURE_2D, a.texture);
  std::vector<std::uint8_t> zero(std::size_t(AtlasSize) * AtlasSize, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, AtlasSize, AtlasSize, 0, GL_RED, GL_UNSIGNED_BYTE, zero.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return &a;
}

const Glyph* Fonts::glyph(Atlas& a, bool bold, char32_t c) {
  // std::map doesn't move its entries, so a returned pointer survives later insertions, but not
  // the clear() below.
  if (auto it = a.glyphs.find(c); it != a.glyphs.end()) return &it->second;
  FT_Face f = faceOf(faces_, bold);
  FT_Set_Pixel_Sizes(f, 0, FT_UInt(a.pixelSize));
  if (FT_Load_Char(f, c, FT_LOAD_RENDER) != 0) {
    // A failing '?' returns null, which ends the recursion.
    if (c == U'?') return nullptr;
    return glyph(a, bold, U'?');
  }
  const FT_Bitmap& bm = f->glyph->bitmap;
  Glyph g;
  g.width = int(bm.width);
  g.height = int(bm.rows);
  g.left = f->glyph->bitmap_left;
  g.top = f->glyph->bitmap_top;
  g.advance = float(f->glyph->advance.x) / 64.f;
  // A glyph without pixels, such as a space, takes no atlas room and keeps just its advance.
  if (g.width > 0 && g.height > 0) {
    // The extra texel keeps linear filtering from bleeding in a neighbour. At penX 1000 a 30-wide
    // glyph would need 1031, so it starts a new row.
    if (a.penX + g.width + 1 > AtlasSize) {
      a.penX = 1;
      a.penY += a.rowHeight + 1;
      a.rowHeight = 0;
    }
    if (a.penY + g.height + 1 > AtlasSize) {
      // Full: start over; glyphs of this frame are re-added as they are asked for.
      a.glyphs.clear();
      a.penX = a.penY = 1;
      a.rowHeight = 0;
    }
    // Bitmap rows may be padded to the pitch; copying them one by one leaves tightly packed rows,
    // which the alignment of 1 below matches.
    std::vector<std::uint8_t> rows(std::size_t(g.width) * g.height);
    for (int y = 0; y < g.height; ++y)
      std::copy_n(bm.buffer + std::ptrdiff_t(y) * bm.pitch, g.width, rows.begin() + std::ptrdiff_t(y) * g.width);
    glBindTexture(GL_TEXTURE_2D, a.texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, a.penX, a.penY, g.width, g.height, GL_RED, GL_UNSIGNED_BYTE, rows.data());
    g.u0 = float(a.penX) / AtlasSize;
    g.v0 = float(a.penY) / AtlasSize;
    g.u1 = float(a.penX + g.width) / AtlasSize;
    g.v1 = float(a.penY + g.height) / AtlasSize;
    a.penX += g.width + 1;
    a.rowHeight = std::max(a.rowHeight, g.height);
  }
  return &(a.glyphs[c] = g);
}

float Fonts::kerning(bool bold, int pixelSize, char32_t l, char32_t r) {
  FT_Face f = faceOf(faces_, bold);
  if (!FT_HAS_KERNING(f)) return 0;
  FT_Set_Pixel_Sizes(f, 0, FT_UInt(pixelSize));
  FT_Vector k{};
  FT_Get_Kerning(f, FT_Get_Char_Index(f, l), FT_Get_Char_Index(f, r), FT_KERNING_DEFAULT, &k);
  return float(k.x) / 64.f;
}

std::u32string decodeUtf8(const std::string& s) {
  std::u32string out;
  std::size_t i = 0;
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < s.size()) {
    const unsigned char c = byte(i);
    // Here n is the number of continuation bytes, or -1 for a byte that cannot start a sequence.
    // For C3 A9, n is 1, the lead gives 3, and 3 * 64 + 0x29 is U+00E9.
    const int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    char32_t cp = n <= 0 ? c : c & (0x3F >> n);
    bool bad = n < 0 || i + std::size_t(n) >= s.size() + (n == 0);
    for (int k = 1; !bad && k <= n; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) bad = true;
      else cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (bad) {
      out += U'\uFFFD';
      // Skipping a single byte lets decoding resume at once: C3 41 gives U+FFFD and then 'A'.
      ++i;
    } else {
      out += cp;
      i += std::size_t(n) + 1;
    }
  }
  return out;
}

}  // namespace gl
