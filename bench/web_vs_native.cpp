// The work of every frame and of the song, timed the same way in the native build and in the web
// build (run under node), so that the two can be set side by side (bench/web_vs_native.sh).
//
//   zem_web_bench [SECONDS_EACH]
//
// Prints one line per figure: the name, the time of one unit in microseconds, and the units a
// second; then hashes of a picture and of the song's first second, which the builds must share.
#include "assets/main_art.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "frontends/host/sound.h"
#include "pc/machine.h"
#include "pc/render.h"
#include "program/ansi/ansi.h"
#include "program/ansi/art.h"
#include "program/console/console.h"
#include "program/console/song.h"
#include "program/console/video.h"
#include "program/shell/main_program.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs the unit until seconds have passed (after one run to warm up); the microseconds a unit.
double MicrosecondsPerUnit(double seconds, const std::function<void()>& unit) {
  unit();
  std::int64_t units = 0;
  const Clock::time_point start = Clock::now();
  double elapsed = 0;
  while (elapsed < seconds) {
    unit();
    ++units;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  return elapsed * 1e6 / static_cast<double>(units);
}

std::uint64_t Fnv1a(const void* data, std::size_t size) {
  std::uint64_t hash = 14695981039346656037u;
  for (std::size_t i = 0; i < size; ++i)
    hash = (hash ^ static_cast<const unsigned char*>(data)[i]) * 1099511628211u;
  return hash;
}

void Report(const char* name, double microseconds, const char* unit) {
  std::printf("%-34s %12.2f us  %14.1f %s a second\n", name, microseconds, 1e6 / microseconds,
              unit);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  pc::MachineConfig config;
  config.dos_prompt = false;
  pc::Machine machine(config);
  shell::Program program(machine);
  shell::DrawMainScreen();

  std::vector<pc::Pixel> pixels(pc::kFrameWidth * pc::kFrameHeight);
  std::int64_t frame = 0;
  Report("render a 720x400 frame",
         MicrosecondsPerUnit(seconds, [&] { pc::RenderFrame(machine.Video(), frame++, pixels); }),
         "frames");
  Report(
      "render the bar's text row",
      MicrosecondsPerUnit(seconds, [&] { pc::RenderRows(machine.Video(), frame++, 7, 8, pixels); }),
      "rows");
  Report("interpret the main screen's art",
         MicrosecondsPerUnit(seconds,
                             [&] {
                               console::MoveCursor(1, 1);
                               ansi::DrawArt(assets::MainArt);
                             }),
         "screens");

  host::Sound sound;
  sound.SetSong(console::SongData);
  sound.StartSong();
  std::vector<std::int16_t> samples(host::kOplRateHz);
  const double song_us = MicrosecondsPerUnit(
      seconds, [&] { sound.Render(samples.data(), static_cast<int>(samples.size())); });
  Report("synthesize a second of the song", song_us, "seconds");

  // The same work must make the same picture and the same sound in both builds.
  pc::RenderFrame(machine.Video(), 0, pixels);
  host::Sound fresh;
  fresh.SetSong(console::SongData);
  fresh.StartSong();
  fresh.Render(samples.data(), static_cast<int>(samples.size()));
  std::printf("picture fnv1a64 %016llx, song's first second fnv1a64 %016llx\n",
              static_cast<unsigned long long>(Fnv1a(pixels.data(), pixels.size() * 4)),
              static_cast<unsigned long long>(Fnv1a(samples.data(), samples.size() * 2)));
  return 0;
}
