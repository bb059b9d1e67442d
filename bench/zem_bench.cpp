// Speed of the parts that run every frame or every character, and of a whole run.
#include <benchmark/benchmark.h>

#include "assets/main_art.h"

#include <chrono>
#include <vector>

#include "frontends/headless/headless.h"
#include "frontends/host/real_time.h"
#include "frontends/host/run.h"
#include "frontends/host/script.h"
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

pc::MachineConfig Quiet() {
  pc::MachineConfig config;
  config.dos_prompt = false;
  return config;
}

void BM_RenderFrame(benchmark::State& state) {
  pc::Machine machine(Quiet());
  shell::Program program(machine);
  shell::DrawMainScreen();
  std::vector<pc::Pixel> pixels(pc::kFrameWidth * pc::kFrameHeight);
  std::int64_t frame = 0;
  for (auto _ : state) {
    pc::RenderFrame(machine.Video(), frame++, pixels);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_RenderFrame)->Unit(benchmark::kMicrosecond);

void BM_InterpreterMainScreen(benchmark::State& state) {
  pc::Machine machine(Quiet());
  shell::Program program(machine);
  std::size_t bytes = 0;
  for (const console::ArtString& s : assets::MainArt) bytes += s.text.size() + (s.line_end ? 2 : 0);
  for (auto _ : state) {
    console::MoveCursor(1, 1);
    ansi::DrawArt(assets::MainArt);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["chars"] = static_cast<double>(bytes);
}
BENCHMARK(BM_InterpreterMainScreen)->Unit(benchmark::kMicrosecond);

std::vector<host::ScriptLine> TenMovesAndExit() {
  std::string source = "wait 130\n";
  for (int i = 0; i < 10; ++i) source += i % 2 ? "key up\nwait 3\n" : "key down\nwait 3\n";
  source += "key esc\nwait 300\n";
  host::ScriptError error;
  return *host::ParseScript(source, error);
}

void BM_HeadlessRun(benchmark::State& state) {
  const std::vector<host::ScriptLine> script = TenMovesAndExit();
  for (auto _ : state) {
    std::string error;
    std::unique_ptr<headless::HeadlessHost> front_end =
        headless::HeadlessHost::Open(script, std::nullopt, {}, error);
    benchmark::DoNotOptimize(
        host::RunProgram(*front_end, pc::MachineConfig{}, shell::RunZem).status);
  }
}
BENCHMARK(BM_HeadlessRun)->Unit(benchmark::kMillisecond);

// The song made into memory by the Nuked core, ten seconds at a time; the counter is how many times
// faster than it plays.
void BM_SongSynthesis(benchmark::State& state) {
  host::Sound sound;
  sound.SetSong(console::SongData);
  sound.StartSong();
  constexpr int kSeconds = 10;
  std::vector<std::int16_t> samples(kSeconds * host::kOplRateHz);
  for (auto _ : state) {
    sound.Render(samples.data(), static_cast<int>(samples.size()));
    benchmark::DoNotOptimize(samples.data());
  }
  state.counters["times_real_time"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kSeconds), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SongSynthesis)->Unit(benchmark::kMillisecond);

// The opening in real time: from the first fade-out step to the first frame of the pulse.
void BM_RealTimeOpening(benchmark::State& state) {
  struct Clock : host::FrontEnd {
    host::RealTimeClock wall_clock;
    void Frame(pc::Machine& machine) override {
      wall_clock.Pace(machine);
      auto now = std::chrono::steady_clock::now();
      if (machine.FrameCount() == 1) first = now;
      if (machine.FrameCount() == 129) pulse = now;
      if (machine.FrameCount() == 130) machine.PushKey({27, 1});
    }
    std::chrono::steady_clock::time_point first, pulse;
  };
  double seconds = 0;
  for (auto _ : state) {
    Clock clock;
    host::RunProgram(clock, pc::MachineConfig{}, shell::RunZem);
    seconds = std::chrono::duration<double>(clock.pulse - clock.first).count();
  }
  state.counters["opening_s"] = seconds;
  state.counters["expected_s"] = 128.0 * pc::kDotsPerFrame / pc::kDotClockHz;
}
BENCHMARK(BM_RealTimeOpening)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
