// Build-time generator: reads PSF console fonts with Unicode tables (gzip-compressed, as Debian
// ships them) and writes the 256 glyphs of code page 437, in code order, as a C++ table. The first
// font gives every glyph it has; the others, of the same design, fill in what it lacks (Debian's
// VGA fonts each leave out some of the PC's symbols and half blocks).
//
//   font_from_psf OUTPUT.cpp FONT.psf.gz [FALLBACK.psf.gz ...]

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "pc/cp437.h"

namespace {

bool ReadGzip(const char* path, std::vector<std::uint8_t>& out) {
  gzFile file = gzopen(path, "rb");
  if (file == nullptr) return false;
  std::uint8_t buffer[65536];
  int n = 0;
  while ((n = gzread(file, buffer, sizeof buffer)) > 0) out.insert(out.end(), buffer, buffer + n);
  gzclose(file);
  return n == 0;
}

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

struct Font {
  std::string path;
  std::vector<std::uint8_t> bytes;
  std::size_t glyphs = 0, height = 0, bytes_per_glyph = 0, glyph_offset = 0;
  std::map<char32_t, std::size_t> by_unicode;
};

// The pointers of codes 10h and 11h are drawn as the plain triangles where a font lacks them.
char32_t Alternative(char32_t u) {
  if (u == 0x25BA) return 0x25B6;
  if (u == 0x25C4) return 0x25C0;
  return u;
}

// Decodes one UTF-8 code point of a PSF2 table entry.
char32_t NextUtf8(const std::vector<std::uint8_t>& b, std::size_t& at) {
  std::uint8_t c = b[at++];
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
  while (extra-- > 0 && at < b.size()) cp = cp << 6 | (b[at++] & 0x3F);
  return cp;
}

bool Parse(const std::vector<std::uint8_t>& b, Font& font, std::string& error) {
  if (b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04) {  // PSF1
    font.glyphs = (b[2] & 1) ? 512 : 256;
    font.height = font.bytes_per_glyph = b[3];
    font.glyph_offset = 4;
    if (!(b[2] & 2)) return error = "the font has no Unicode table", false;
    std::size_t at = font.glyph_offset + font.glyphs * font.bytes_per_glyph;
    for (std::size_t glyph = 0; glyph < font.glyphs && at + 1 < b.size(); ++glyph) {
      bool in_sequence = false;
      while (at + 1 < b.size()) {
        char32_t u = b[at] | b[at + 1] << 8;
        at += 2;
        if (u == 0xFFFF) break;
        if (u == 0xFFFE) in_sequence = true;
        if (!in_sequence) font.by_unicode.emplace(u, glyph);
      }
    }
    return true;
  }
  if (b.size() >= 32 && Le32(b, 0) == 0x864AB572) {  // PSF2
    font.glyph_offset = Le32(b, 8);
    font.glyphs = Le32(b, 16);
    font.bytes_per_glyph = Le32(b, 20);
    font.height = Le32(b, 24);
    if (!(Le32(b, 12) & 1)) return error = "the font has no Unicode table", false;
    std::size_t at = font.glyph_offset + font.glyphs * font.bytes_per_glyph;
    for (std::size_t glyph = 0; glyph < font.glyphs && at < b.size(); ++glyph) {
      bool in_sequence = false;
      while (at < b.size() && b[at] != 0xFF) {
        if (b[at] == 0xFE) {
          in_sequence = true;
          ++at;
          continue;
        }
        char32_t u = NextUtf8(b, at);
        if (!in_sequence) font.by_unicode.emplace(u, glyph);
      }
      ++at;
    }
    return true;
  }
  return error = "not a PSF font", false;
}

const std::uint8_t* FindGlyph(const std::vector<Font>& fonts, int code) {
  char32_t u = pc::kCp437ToUnicode[code];
  for (const Font& font : fonts)
    if (auto found = font.by_unicode.find(u); found != font.by_unicode.end())
      return &font.bytes[font.glyph_offset + found->second * 16];
  // The smaller fonts map the triangles onto arrows; the last, fullest font draws them.
  for (auto font = fonts.rbegin(); font != fonts.rend(); ++font)
    if (auto found = font->by_unicode.find(Alternative(u)); found != font->by_unicode.end())
      return &font->bytes[font->glyph_offset + found->second * 16];
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: font_from_psf OUTPUT.cpp FONT.psf.gz [FALLBACK.psf.gz ...]\n");
    return 2;
  }
  std::vector<Font> fonts;
  for (int i = 2; i < argc; ++i) {
    Font font;
    font.path = argv[i];
    std::string error;
    if (!ReadGzip(argv[i], font.bytes)) {
      std::fprintf(stderr, "font_from_psf: cannot read %s\n", argv[i]);
      return 1;
    }
    if (!Parse(font.bytes, font, error)) {
      std::fprintf(stderr, "font_from_psf: %s: %s\n", argv[i], error.c_str());
      return 1;
    }
    if (font.height != 16 || font.bytes_per_glyph != 16) {
      std::fprintf(stderr, "font_from_psf: %s: glyphs are not 8x16\n", argv[i]);
      return 1;
    }
    fonts.push_back(std::move(font));
  }
  std::vector<std::uint8_t> table(4096, 0);
  for (int code = 0; code < 256; ++code) {
    // Codes 0, 20h and FFh are blank on the adapter whatever the font's space looks like.
    if (code == 0 || code == 0x20 || code == 0xFF) continue;
    const std::uint8_t* glyph = FindGlyph(fonts, code);
    if (glyph == nullptr) {
      std::fprintf(stderr, "font_from_psf: no font has a glyph for code %02X (U+%04X)\n", code,
                   static_cast<unsigned>(pc::kCp437ToUnicode[code]));
      return 1;
    }
    for (int line = 0; line < 16; ++line) table[code * 16 + line] = glyph[line];
  }
  std::ofstream out(argv[1]);
  out << "// Generated by font_from_psf from " << argv[2] << " and its siblings; do not edit.\n"
      << "#include \"pc/adapter_font.h\"\n\nnamespace pc {\n\n"
      << "const std::array<std::uint8_t, 4096> kAdapterFont = {\n";
  for (int code = 0; code < 256; ++code) {
    out << "   ";
    for (int line = 0; line < 16; ++line) {
      char hex[8];
      std::snprintf(hex, sizeof hex, " 0x%02X,", table[code * 16 + line]);
      out << hex;
    }
    char note[16];
    std::snprintf(note, sizeof note, "  // %02X\n", code);
    out << note;
  }
  out << "};\n\n}  // namespace pc\n";
  return out.good() ? 0 : 1;
}
