// The program's icon, made from its own art as the program draws it: the logo of the main screen
// (the group's three initials on rows 18 to 24), taken from the frame the renderer makes once the
// menu is up, set on a black tile with round corners and scaled to each size. The initials alone
// become unreadable below 48 pixels, so the small sizes show the first letter only.
//
//   icon_from_art OUT_DIR SIZE...     writes OUT_DIR/SIZExSIZE/apps/zem.png for every SIZE

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontends/host/front_end.h"
#include "frontends/host/png.h"
#include "frontends/host/run.h"
#include "pc/machine.h"
#include "pc/render.h"
#include "program/shell/main_program.h"

namespace {

// The menu has faded in by then (the opening takes 131 frames).
constexpr std::int64_t kMenuShownFrame = 300;
// Where the logo stands: rows 18 to 24, left of the release date at column 50.
constexpr int kLogoFirstRow = 18, kLogoLastRow = 24, kLogoLastColumn = 49;
// A VGA monitor spread the 400 lines over a 4:3 tube: each pixel is this much taller than wide.
constexpr double kPixelHeight = (720.0 / 400.0) / (4.0 / 3.0);
constexpr int kSmallestWithAllLetters = 48;

struct Picture {
  int width = 0, height = 0;
  std::vector<pc::Pixel> pixels;
  pc::Pixel At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom past the last pixel
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

// Takes the frame once the menu is up, and ends the run.
class MenuCamera : public host::FrontEnd {
 public:
  void Frame(pc::Machine& machine) override {
    if (machine.FrameCount() < kMenuShownFrame || !frame.pixels.empty()) return;
    frame = {pc::kFrameWidth, pc::kFrameHeight,
             std::vector<pc::Pixel>(pc::kFrameWidth * pc::kFrameHeight)};
    // Frame 0's blink phase: blinking cells show their text.
    pc::RenderFrame(machine.Video(), 0, frame.pixels);
    background = pc::TextColours(machine.Video())[0];
    machine.RequestQuit(0);
  }
  Picture frame;
  pc::Pixel background = 0;
};

// The letters of the logo: the three largest runs of columns with ink in them, left to right.
std::vector<Box> Letters(const Picture& frame, pc::Pixel background) {
  const Box area{0, (kLogoFirstRow - 1) * pc::kCellHeight, kLogoLastColumn * pc::kCellWidth,
                 kLogoLastRow * pc::kCellHeight};
  struct Run {
    Box box;
    int ink = 0;
  };
  std::vector<Run> runs;
  bool in_run = false;
  for (int x = area.left; x < area.right; ++x) {
    int ink = 0, top = area.bottom, bottom = area.top;
    for (int y = area.top; y < area.bottom; ++y) {
      if (frame.At(x, y) == background) continue;
      ++ink;
      top = std::min(top, y);
      bottom = std::max(bottom, y + 1);
    }
    if (ink == 0) {
      in_run = false;
      continue;
    }
    if (!in_run) runs.push_back({{x, top, x + 1, bottom}, 0});
    in_run = true;
    Run& run = runs.back();
    run.box = {run.box.left, std::min(run.box.top, top), x + 1, std::max(run.box.bottom, bottom)};
    run.ink += ink;
  }
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.ink > b.ink; });
  if (runs.size() > 3) runs.resize(3);
  std::sort(runs.begin(), runs.end(),
            [](const Run& a, const Run& b) { return a.box.left < b.box.left; });
  std::vector<Box> letters;
  for (const Run& run : runs) letters.push_back(run.box);
  return letters;
}

Box Around(const std::vector<Box>& boxes) {
  Box all = boxes.front();
  for (const Box& box : boxes)
    all = {std::min(all.left, box.left), std::min(all.top, box.top), std::max(all.right, box.right),
           std::max(all.bottom, box.bottom)};
  return all;
}

// How much of [a0, a1) lies in [b0, b1).
double Overlap(double a0, double a1, double b0, double b1) {
  return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

// How much of the pixel (x, y) a square of the given size with round corners covers, 0 to 1.
double TileCover(int x, int y, int size) {
  const double radius = size / 6.0;
  constexpr int kSamples = 4;
  int inside = 0;
  for (int sy = 0; sy < kSamples; ++sy) {
    for (int sx = 0; sx < kSamples; ++sx) {
      const double px = x + (sx + 0.5) / kSamples, py = y + (sy + 0.5) / kSamples;
      const double cx = std::clamp(px, radius, size - radius);
      const double cy = std::clamp(py, radius, size - radius);
      inside += (px - cx) * (px - cx) + (py - cy) * (py - cy) <= radius * radius;
    }
  }
  return static_cast<double>(inside) / (kSamples * kSamples);
}

// The art of the box on a black tile of size x size, as wide as the margins allow (or as high),
// each icon pixel the average of the art it covers.
std::vector<pc::Pixel> Icon(const Picture& frame, const Box& art, int size) {
  const double margin = size / 12.0;
  const double art_width = art.Width(), art_height = art.Height() * kPixelHeight;
  const double scale = std::min((size - 2 * margin) / art_width, (size - 2 * margin) / art_height);
  const double left = (size - art_width * scale) / 2, top = (size - art_height * scale) / 2;
  std::vector<pc::Pixel> icon(static_cast<std::size_t>(size) * size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // The icon pixel in the art's pixels.
      const double x0 = (x - left) / scale, x1 = (x + 1 - left) / scale;
      const double y0 = (y - top) / scale / kPixelHeight, y1 = (y + 1 - top) / scale / kPixelHeight;
      std::array<double, 3> sum{};
      for (int sy = std::max(0, static_cast<int>(std::floor(y0)));
           sy < std::min(art.Height(), static_cast<int>(std::ceil(y1))); ++sy) {
        for (int sx = std::max(0, static_cast<int>(std::floor(x0)));
             sx < std::min(art.Width(), static_cast<int>(std::ceil(x1))); ++sx) {
          const double weight = Overlap(x0, x1, sx, sx + 1) * Overlap(y0, y1, sy, sy + 1);
          const pc::Pixel p = frame.At(art.left + sx, art.top + sy);
          sum[0] += weight * ((p >> 16) & 0xFF);
          sum[1] += weight * ((p >> 8) & 0xFF);
          sum[2] += weight * (p & 0xFF);
        }
      }
      // The area is that of the whole icon pixel: what lies outside the art is the black tile.
      const double area = (x1 - x0) * (y1 - y0);
      pc::Pixel pixel = static_cast<pc::Pixel>(std::lround(TileCover(x, y, size) * 255)) << 24;
      for (int c = 0; c < 3; ++c)
        pixel |= static_cast<pc::Pixel>(std::lround(std::min(255.0, sum[c] / area)))
                 << (16 - 8 * c);
      icon[static_cast<std::size_t>(y) * size + x] = pixel;
    }
  }
  return icon;
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "icon_from_art: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Fail("usage: icon_from_art OUT_DIR SIZE...");
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size < 16 || size > 1024) return Fail(std::string("not an icon size: ") + argv[i]);
    sizes.push_back(size);
  }

  MenuCamera camera;
  pc::MachineConfig config;
  config.clock = {1997, 7, 15, 21, 0, 0};
  host::RunProgram(camera, config, shell::RunZem);
  if (camera.frame.pixels.empty()) return Fail("the program ended before its menu came up");
  const std::vector<Box> letters = Letters(camera.frame, camera.background);
  if (letters.empty()) return Fail("no logo on rows 18 to 24 of the main screen");

  for (int size : sizes) {
    // With fewer than three letters found, the logo is drawn as one: it goes whole.
    const Box art =
        size < kSmallestWithAllLetters && letters.size() == 3 ? letters[0] : Around(letters);
    const std::string png = host::EncodePng(Icon(camera.frame, art, size), size, size, true);
    const std::filesystem::path dir = std::filesystem::path(argv[1]) /
                                      (std::to_string(size) + "x" + std::to_string(size)) / "apps";
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    std::ofstream out(dir / "zem.png", std::ios::binary);
    out << png;
    if (png.empty() || !out.flush()) return Fail("cannot write " + (dir / "zem.png").string());
  }
  return 0;
}
