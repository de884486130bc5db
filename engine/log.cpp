/*
 * Lines go through one shared sink, which is stderr until setLogSink replaces it. outsideText
 * walks foreign text a character at a time: escaped decides how each one is written and uses
 * utf8Length to tell a valid sequence from a stray byte.
 */
#include "engine/log.h"

#include <cstdio>

namespace eng {
namespace {
// Built on first use, so logging also works while other files' statics are being initialized.
LogSink& sink() {
  static LogSink s = [](const std::string& t) { std::fprintf(stderr, "%s\n", t.c_str()); };
  return s;
}

// Length of the well-formed UTF-8 sequence at `s[i]`, or 0.
std::size_t utf8Length(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  std::size_t n = 0;
  unsigned lo = 0x80, hi = 0xbf;  // range of the second byte
  // The second byte's range is narrowed after some lead bytes to refuse overlong forms (e0, f0),
  // surrogates (ed) and values above U+10FFFF (f4).
  if (c >= 0xc2 && c <= 0xdf) n = 2;
  else if (c >= 0xe0 && c <= 0xef) n = 3, lo = c == 0xe0 ? 0xa0 : 0x80, hi = c == 0xed ? 0x9f : 0xbf;
  else if (c >= 0xf0 && c <= 0xf4) n = 4, lo = c == 0xf0 ? 0x90 : 0x80, hi = c == 0xf4 ? 0x8f : 0xbf;
  else return 0;
  // The size test comes first, so a sequence cut off by the end of the text is refused before its
  // missing bytes are read.
  if (i + n > s.size() || byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xbf) return 0;
  return n;
}

// The buffer holds seven characters and the terminator; callers ask for 2 or 4 digits.
std::string hex(unsigned value, int digits) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%0*x", digits, value);
  return buf;
}

// The escaped form of the character at `s[i]`, which is `*length` bytes long.
std::string escaped(std::string_view s, std::size_t i, std::size_t* length) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  *length = 1;
  if (c == '\\') return "\\\\";
  if (c == '\n') return "\\n";
  if (c == '\r') return "\\r";
  if (c == '\t') return "\\t";
  if (c < 0x20 || c == 0x7f) return "\\x" + hex(c, 2);
  if (c < 0x80) return std::string(1, char(c));
  const std::size_t n = utf8Length(s, i);
  if (n == 0) return "\\x" + hex(c, 2);
  *length = n;
  const unsigned second = static_cast<unsigned char>(s[i + 1]);
  // C1 controls (NEL among them) and the line and paragraph separators end lines too.
  if (n == 2 && c == 0xc2 && second < 0xa0) return "\\u" + hex(((c & 0x1fu) << 6) | (second & 0x3fu), 4);
  if (n == 3 && c == 0xe2 && second == 0x80) {
    // U+2028 is stored as e2 80 a8: the low six bits of a8 are 0x28, which gives 0x2028.
    const unsigned third = static_cast<unsigned char>(s[i + 2]);
    if (third == 0xa8 || third == 0xa9) return "\\u" + hex(0x2000u | (third & 0x3fu), 4);
  }
  return std::string(s.substr(i, n));
}
}  // namespace

void log(const std::string& text) {
  // A null sink silences the log; calling an empty std::function would throw.
  if (sink()) sink()(text);
}

LogSink setLogSink(LogSink s) {
  LogSink old = std::move(sink());
  sink() = std::move(s);
  return old;
}

std::string outsideText(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t length = 0;
    std::string piece = escaped(text, i, &length);
    // A piece goes in whole or not at all, so no escape or character is split. The limit counts
    // escaped output, the note counts input bytes: "ab\ncd" with limit 3 becomes "ab... (+3
    // bytes)".
    if (out.size() + piece.size() > limit) break;
    out += piece;
    i += length;
  }
  if (i < text.size()) out += "... (+" + std::to_string(text.size() - i) + " bytes)";
  return out;
}

}  // namespace eng
