#include "frontends/host/png.h"

#include <png.h>

#include <vector>

#include "frontends/host/file_writer.h"

namespace host {

namespace {

void AppendToString(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

void NoFlush(png_structp) {}

}  // namespace

std::string EncodePng(std::span<const pc::Pixel> pixels, int width, int height, bool with_alpha) {
  std::string out;
  const int channels = with_alpha ? 4 : 3;
  std::vector<png_byte> row(static_cast<std::size_t>(width) * channels);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, &AppendToString, &NoFlush);
  png_set_IHDR(png, info, width, height, 8,
               with_alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pc::Pixel p = pixels[static_cast<std::size_t>(y) * width + x];
      png_byte* out_pixel = &row[static_cast<std::size_t>(channels) * x];
      out_pixel[0] = (p >> 16) & 0xFF;
      out_pixel[1] = (p >> 8) & 0xFF;
      out_pixel[2] = p & 0xFF;
      if (with_alpha) out_pixel[3] = (p >> 24) & 0xFF;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

bool WritePng(const std::string& path, std::span<const pc::Pixel> pixels, int width, int height,
              std::string& error) {
  std::string png = EncodePng(pixels, width, height);
  if (png.empty()) {
    error = "the PNG library failed";
    return false;
  }
  error = WriteOutput(path, png);
  return error.empty();
}

}  // namespace host
