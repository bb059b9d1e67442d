// Build-time compiler of the screen font: reads the glyph drawings of the font source and writes
// the 4096-byte table console::ScreenFont as C++, and the same glyphs as a PSF2 console font with a
// code page 437 Unicode table, so that the group's font also loads on a Linux console (setfont).
//
//   font_compiler FONT.txt OUTPUT.cpp OUTPUT.psf
//
// The source format is described at the top of assets/font.txt. Any fault in it fails the build
// with FILE:LINE: and what is wrong; nothing is written then.

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pc/cp437.h"

namespace {

constexpr int kGlyphs = 256;
constexpr int kGlyphRows = 16;
constexpr int kGlyphWidth = 8;
constexpr char kInk = '#';
constexpr char kPaper = '.';
constexpr char kCommentMark = ';';

// What the rows that follow belong to, when not to a code.
constexpr int kNoGlyph = -1;
constexpr int kBadHeader = -2;  // rows after a header already reported

using Table = std::array<std::uint8_t, kGlyphs * kGlyphRows>;

struct Glyph {
  int header_line = 0;  // 0: not drawn
  int rows = 0;
};

class FontSource {
 public:
  explicit FontSource(std::string path) : path_(std::move(path)) {}

  bool Read(Table& table);
  const std::vector<std::string>& Errors() const { return errors_; }

 private:
  void Fail(int line, const std::string& what) {
    errors_.push_back(path_ + ":" + std::to_string(line) + ": " + what);
  }
  void Header(int line, const std::string& text);
  void Row(int line, const std::string& text, Table& table);
  void CloseGlyph();

  std::string path_;
  std::vector<std::string> errors_;
  std::array<Glyph, kGlyphs> glyphs_{};
  int current_ = kNoGlyph;  // the code whose rows follow
};

std::string Hex2(int value) {
  char text[4] = {};
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

std::string Shown(char c) {
  if (c >= 0x21 && c <= 0x7E) return std::string("'") + c + "'";
  return "byte " + Hex2(static_cast<unsigned char>(c)) + "h";
}

// Drops a trailing comment and trailing blanks (and a CR, for sources saved on DOS).
std::string Content(const std::string& line) {
  std::string text = line.substr(0, line.find(kCommentMark));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.pop_back();
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void FontSource::CloseGlyph() {
  if (current_ < 0) {
    current_ = kNoGlyph;
    return;
  }
  const Glyph& glyph = glyphs_[current_];
  if (glyph.rows < kGlyphRows)
    Fail(glyph.header_line, "code " + Hex2(current_) + " has " + std::to_string(glyph.rows) +
                                " rows, not " + std::to_string(kGlyphRows));
  current_ = kNoGlyph;
}

void FontSource::Header(int line, const std::string& text) {
  CloseGlyph();
  std::istringstream words(text);
  std::string keyword, code_text, extra;
  words >> keyword >> code_text >> extra;
  int high = code_text.size() == 2 ? HexDigit(code_text[0]) : -1;
  int low = code_text.size() == 2 ? HexDigit(code_text[1]) : -1;
  if (keyword != "code" || high < 0 || low < 0 || !extra.empty()) {
    Fail(line, "expected 'code' and two hex digits, as in 'code 41', not '" + text + "'");
    current_ = kBadHeader;
    return;
  }
  int code = high * 16 + low;
  if (glyphs_[code].header_line != 0) {
    Fail(line, "code " + Hex2(code) + " is drawn twice (first at line " +
                   std::to_string(glyphs_[code].header_line) + ")");
    current_ = kBadHeader;
    return;
  }
  glyphs_[code].header_line = line;
  current_ = code;
}

void FontSource::Row(int line, const std::string& text, Table& table) {
  if (current_ == kBadHeader) return;
  std::size_t stray = text.find_first_not_of(std::string{kInk, kPaper});
  if (stray != std::string::npos) {
    Fail(line, "stray character " + Shown(text[stray]) + " in column " + std::to_string(stray + 1) +
                   " (rows are drawn with '#' and '.')");
  }
  if (current_ == kNoGlyph) {
    if (stray == std::string::npos) Fail(line, "a glyph row before any 'code' line");
    return;
  }
  Glyph& glyph = glyphs_[current_];
  if (glyph.rows == kGlyphRows) {
    Fail(line, "code " + Hex2(current_) + " has more than " + std::to_string(kGlyphRows) + " rows");
    return;
  }
  if (stray == std::string::npos && text.size() != kGlyphWidth) {
    Fail(line, "row " + std::to_string(glyph.rows) + " of code " + Hex2(current_) + " is " +
                   std::to_string(text.size()) + " characters wide, not " +
                   std::to_string(kGlyphWidth));
  }
  // A faulty row still counts, so that one fault is reported once.
  std::uint8_t bits = 0;
  for (std::size_t column = 0; column < text.size() && column < kGlyphWidth; ++column)
    if (text[column] == kInk) bits |= 0x80 >> column;
  table[current_ * kGlyphRows + glyph.rows] = bits;
  ++glyph.rows;
}

bool FontSource::Read(Table& table) {
  std::ifstream in(path_, std::ios::binary);
  if (!in) {
    errors_.push_back(path_ + ": cannot read the font source");
    return false;
  }
  table.fill(0);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::string text = Content(line);
    if (text.empty()) continue;
    if (text.rfind("code", 0) == 0)
      Header(number, text);
    else
      Row(number, text, table);
  }
  CloseGlyph();
  for (int code = 0; code < kGlyphs; ++code)
    if (glyphs_[code].header_line == 0) Fail(number, "no glyph for code " + Hex2(code));
  return errors_.empty();
}

std::string TableSource(const Table& table) {
  std::string out =
      "// Generated by font_compiler from assets/font.txt; draw the glyphs there, not here.\n"
      "#include \"program/console/font.h\"\n\nnamespace console {\n\n"
      "const std::array<std::uint8_t, 4096> ScreenFont = {\n";
  for (int code = 0; code < kGlyphs; ++code) {
    out += "   ";
    for (int row = 0; row < kGlyphRows; ++row) out += " 0x" + Hex2(table[code * 16 + row]) + ",";
    out += "  // " + Hex2(code) + "\n";
  }
  out += "};\n\n}  // namespace console\n";
  return out;
}

void PutLe32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void PutUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// PSF2: a 32-byte header, the glyphs, then for each glyph the characters it shows, in UTF-8,
// closed by FFh.
std::string PsfFont(const Table& table) {
  constexpr std::uint32_t kPsf2Magic = 0x864AB572;
  constexpr std::uint32_t kPsf2HeaderBytes = 32;
  constexpr std::uint32_t kPsf2HasUnicodeTable = 1;
  constexpr char kEndOfGlyph = static_cast<char>(0xFF);
  std::string out;
  PutLe32(out, kPsf2Magic);
  PutLe32(out, 0);  // version
  PutLe32(out, kPsf2HeaderBytes);
  PutLe32(out, kPsf2HasUnicodeTable);
  PutLe32(out, kGlyphs);
  PutLe32(out, kGlyphRows);  // bytes per glyph
  PutLe32(out, kGlyphRows);  // height
  PutLe32(out, kGlyphWidth);
  out.append(reinterpret_cast<const char*>(table.data()), table.size());
  for (int code = 0; code < kGlyphs; ++code) {
    // Code 0 is a blank cell on the PC, but the space character belongs to code 20h.
    if (code != 0) PutUtf8(out, pc::kCp437ToUnicode[code]);
    out += kEndOfGlyph;
  }
  return out;
}

bool WriteFile(const char* path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (out.good()) return true;
  std::fprintf(stderr, "font_compiler: cannot write %s\n", path);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: font_compiler FONT.txt OUTPUT.cpp OUTPUT.psf\n");
    return 2;
  }
  Table table{};
  FontSource source(argv[1]);
  if (!source.Read(table)) {
    for (const std::string& error : source.Errors()) std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (!WriteFile(argv[2], TableSource(table)) || !WriteFile(argv[3], PsfFont(table))) return 1;
  return 0;
}
