// The character set as a picture (the README's docs/charset.png, remade by make figures): the 256
// glyphs of a PSF2 font in a table with their codes, and beside it the same glyphs packed as the
// screen shows them, nine pixels a cell, so that the box lines and blocks are seen to meet.
//
//   font_sheet FONT.psf SHEET.ppm

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kCellWidth = 9, kCellHeight = 16;
constexpr int kSpacedColumns = 3;  // a glyph of the table every three cells
constexpr int kSpacedRows = 1;     // and every row, with a blank scan line between
constexpr int kRowGap = 4;

struct Rgb {
  std::uint8_t r, g, b;
};
constexpr Rgb kLabel = {85, 85, 85}, kGlyph = {255, 255, 255}, kPacked = {255, 255, 85};

std::uint32_t Le32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

class Sheet {
 public:
  Sheet(int width, int height) : width_(width), height_(height), pixels_(width * height) {}

  // Glyph code at (x, y), its ninth column filled from the eighth for C0h-DFh, as on a VGA.
  void Draw(const std::string& glyphs, int code, int x, int y, Rgb ink) {
    for (int line = 0; line < kCellHeight; ++line) {
      const auto bits = static_cast<std::uint8_t>(glyphs[code * kCellHeight + line]);
      for (int column = 0; column < kCellWidth; ++column) {
        const int bit = column < 8 ? column : (code >= 0xC0 && code <= 0xDF ? 7 : -1);
        if (bit >= 0 && (bits & (0x80 >> bit)) != 0)
          pixels_[(y + line) * width_ + x + column] = ink;
      }
    }
  }
  bool Write(const std::string& path) const {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width_ << " " << height_ << "\n255\n";
    for (const Rgb& p : pixels_) out << p.r << p.g << p.b;
    return out.good();
  }

 private:
  int width_, height_;
  std::vector<Rgb> pixels_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: font_sheet FONT.psf SHEET.ppm\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string psf(std::istreambuf_iterator<char>(in), {});
  if (psf.size() < 32 + 256 * kCellHeight || psf.compare(0, 4, "\x72\xB5\x4A\x86") != 0 ||
      Le32(psf, 16) < 256 || Le32(psf, 20) != kCellHeight || Le32(psf, 28) != 8 ||
      psf.size() < Le32(psf, 8) + 256 * kCellHeight) {
    std::fprintf(stderr, "font_sheet: %s is no 8x16 PSF2 font of 256 glyphs\n", argv[1]);
    return 1;
  }
  const std::string glyphs = psf.substr(Le32(psf, 8), 256 * kCellHeight);
  const char* hex = "0123456789ABCDEF";
  const int pitch_x = kSpacedColumns * kCellWidth, pitch_y = kSpacedRows * kCellHeight + kRowGap;
  const int table_width = 17 * pitch_x, table_height = 17 * pitch_y;
  const int packed_x = table_width + 2 * kCellWidth, packed_y = pitch_y;
  Sheet sheet(packed_x + 18 * kCellWidth, table_height + kCellHeight);
  for (int i = 0; i < 16; ++i) {
    sheet.Draw(glyphs, hex[i], (i + 1) * pitch_x, 0, kLabel);
    sheet.Draw(glyphs, hex[i], 0, (i + 1) * pitch_y, kLabel);
    sheet.Draw(glyphs, hex[i], packed_x + i * kCellWidth, 0, kLabel);
  }
  for (int code = 0; code < 256; ++code) {
    const int row = code / 16, column = code % 16;
    sheet.Draw(glyphs, code, (column + 1) * pitch_x, (row + 1) * pitch_y, kGlyph);
    sheet.Draw(glyphs, code, packed_x + column * kCellWidth, packed_y + row * kCellHeight, kPacked);
  }
  if (!sheet.Write(argv[2])) {
    std::fprintf(stderr, "font_sheet: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
