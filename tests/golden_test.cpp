// The golden record: what a tour of every section and every form shows, frame for frame, the files
// it writes (screenshots, the application file of each role), the sound of a run and the song
// module. A change to anything a user can see shows up here. When one is meant (new art, a new
// song), run the tests with ZEM_UPDATE_GOLDEN=1 to write the record anew, and look at what changed.
//
// A tour that parts from its record says where: the first frame that differs, the last key the
// script gave before it, and the dumps of that frame and of the last one that agrees, with both
// side by side as a picture, in the build's golden_failures folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontends/host/dump.h"
#include "frontends/host/png.h"
#include "frontends/host/run.h"
#include "frontends/host/script.h"
#include "pc/machine.h"
#include "pc/render.h"
#include "program/shell/main_program.h"
#include "tests/child_process.h"
#include "tests/golden_record.h"

namespace {

namespace fs = std::filesystem;

using test::GoldenRecord;
using test::HashHex;

constexpr char kClock[] = "1997-07-15T21:00:00";

bool Updating() {
  const char* update = std::getenv("ZEM_UPDATE_GOLDEN");
  return update != nullptr && std::string(update) == "1";
}

// A frame as the tour saw it, kept to be shown when the tour parts from its record.
struct Shot {
  std::int64_t frame = 0;
  std::string dump;
  pc::VideoState video;
  std::array<std::uint8_t, pc::kScreenBytes> text{};

  void Take(const pc::Machine& machine) {
    frame = machine.FrameCount();
    dump = host::DumpText(machine);
    video = machine.Video();
    std::copy(video.text, video.text + pc::kScreenBytes, text.begin());
  }
  std::vector<pc::Pixel> Pixels() const {
    pc::VideoState shown = video;
    shown.text = text.data();
    std::vector<pc::Pixel> pixels(pc::kFrameWidth * pc::kFrameHeight);
    pc::RenderFrame(shown, frame, pixels);
    return pixels;
  }
};

// What a tour gave, and where it first parted from the record it was run against.
struct TourRun {
  GoldenRecord record;
  std::optional<Shot> last_agreeing, first_differing;
};

// The program as the headless front end runs it, from a script, with every frame hashed. The files it writes, screenshots and dumps and the application file, are kept as their
// hashes, so that tours run side by side never meet in a folder.
class TourHost : public host::FrontEnd, public host::ScriptOutputs {
 public:
  TourHost(std::vector<host::ScriptLine> lines, const std::vector<std::string>* expected,
           TourRun& run)
      : player_(std::move(lines), *this), expected_(expected), run_(run) {}
  void Start(pc::Machine& machine) override { player_.Advance(machine); }
  void Frame(pc::Machine& machine) override {
    std::vector<std::string>& frames = run_.record.frames;
    frames.push_back(test::Hex(host::FrameHash(machine)));
    if (expected_ != nullptr && !run_.first_differing) {
      const std::size_t f = frames.size() - 1;
      Shot& shot = f < expected_->size() && (*expected_)[f] == frames[f]
                       ? run_.last_agreeing.emplace()
                       : run_.first_differing.emplace();
      shot.Take(machine);
    }
    player_.Advance(machine);
  }
  bool InputEnded() const override { return player_.Ended(); }
  pc::FileSaved SaveFile(const std::string& name, std::string_view bytes) override {
    File(name) = HashHex(bytes);
    return {pc::FileSaved::Outcome::Written, {}};
  }
  std::string Screenshot(const std::string& name, std::span<const pc::Pixel> pixels) override {
    File(name) = test::PixelHash(pixels);
    return {};
  }
  std::string Dump(const std::string& name, const std::string& text) override {
    File(name) = HashHex(text);
    return {};
  }

 private:
  std::string& File(const std::string& name) { return run_.record.values["file:" + name]; }

  host::ScriptPlayer player_;
  const std::vector<std::string>* expected_;
  TourRun& run_;
};

std::vector<host::ScriptLine> TourScript(const std::string& tour) {
  host::ScriptError error;
  auto lines = host::ParseScript(test::Slurp(test::GoldenDir() / (tour + ".txt")), error);
  EXPECT_TRUE(lines) << tour << ":" << error.line_number << ": " << error.reason;
  return lines.value_or(std::vector<host::ScriptLine>{});
}

// The tour, held frame by frame against the expected frames when there are any.
TourRun Tour(const std::string& tour, const std::vector<std::string>* expected) {
  TourRun run;
  TourHost host(TourScript(tour), expected, run);
  pc::MachineConfig config;
  config.clock = pc::DosDateTime{1997, 7, 15, 21, 0, 0, 0};
  const host::RunResult result = host::RunProgram(host, config, shell::RunZem);
  run.record.values["status"] = std::to_string(result.status);
  if (!result.message.empty()) run.record.values["status"] += " " + result.message;
  run.record.values["frames"] = std::to_string(result.machine->FrameCount());
  return run;
}

// The last key or typed character the script gives before the frame, as "tour.txt:LINE `TEXT`".
std::string KeyBefore(const std::string& tour, std::int64_t frame) {
  std::vector<std::string> source;
  std::istringstream in(test::Slurp(test::GoldenDir() / (tour + ".txt")));
  for (std::string line; std::getline(in, line);) source.push_back(line);
  std::string found = "none: the script had given no key yet";
  std::int64_t due = 0;
  for (const host::ScriptLine& line : TourScript(tour)) {
    const std::int64_t keys = line.kind == host::ScriptLine::Kind::Type
                                  ? static_cast<std::int64_t>(line.text.size())
                              : line.kind == host::ScriptLine::Kind::Key ? 1
                                                                         : 0;
    if (keys > 0 && due < frame)
      found = tour + ".txt:" + std::to_string(line.line_number) + " `" +
              source[static_cast<std::size_t>(line.line_number - 1)] + "` (frame " +
              std::to_string(std::min(due + keys - 1, frame - 1)) + ")";
    due += line.kind == host::ScriptLine::Kind::Wait ? line.frames : keys;
  }
  return found;
}

// The dumps of the two frames, and both side by side (the one that agrees on the left); what was
// written, for the failure's message.
std::string WriteDiagnosis(const std::string& tour, const TourRun& run) {
  const fs::path folder = test::BuildFile("golden_failures");
  fs::create_directories(folder);
  std::string written;
  std::vector<const Shot*> shots;
  for (const auto& [shot, what] : {std::pair{&run.last_agreeing, "last_agreeing"},
                                   std::pair{&run.first_differing, "first_differing"}}) {
    if (!*shot) continue;
    const fs::path path =
        folder / (tour + "_frame" + std::to_string((*shot)->frame) + "_" + what + ".txt");
    std::ofstream(path, std::ios::binary) << (*shot)->dump;
    written += "\n  " + path.string();
    shots.push_back(&**shot);
  }
  std::vector<pc::Pixel> side_by_side(shots.size() * pc::kFrameWidth * pc::kFrameHeight);
  for (std::size_t s = 0; s < shots.size(); ++s) {
    const std::vector<pc::Pixel> pixels = shots[s]->Pixels();
    for (int y = 0; y < pc::kFrameHeight; ++y)
      std::copy_n(
          &pixels[static_cast<std::size_t>(y) * pc::kFrameWidth], pc::kFrameWidth,
          &side_by_side[(static_cast<std::size_t>(y) * shots.size() + s) * pc::kFrameWidth]);
  }
  std::string name = tour + "_frames";
  for (const Shot* shot : shots) name += "_" + std::to_string(shot->frame);
  const fs::path png = folder / (name + ".png");
  std::string error;
  if (!shots.empty() &&
      host::WritePng(png.string(), side_by_side, static_cast<int>(shots.size()) * pc::kFrameWidth,
                     pc::kFrameHeight, error))
    written += "\n  " + png.string();
  return written;
}

// Where the frames part, in words, with what was written to look at.
std::string Parting(const std::string& tour, const TourRun& run, std::size_t recorded) {
  const std::vector<std::string>& frames = run.record.frames;
  std::string what;
  if (run.first_differing) {
    const std::int64_t frame = run.first_differing->frame;
    what = tour + ": frame " + std::to_string(frame) + " differs from the record's (" +
           std::to_string(recorded) + " frames); the last key before it: " + KeyBefore(tour, frame);
  } else {
    what = tour + ": the run ended after frame " + std::to_string(frames.size()) +
           ", where the record goes on to frame " + std::to_string(recorded);
  }
  return what + "; to look at:" + WriteDiagnosis(tour, run);
}

void ExpectLikeTheRecord(const std::string& tour, const TourRun& now, const GoldenRecord& then) {
  EXPECT_EQ(now.record.values, then.values) << tour;
  if (now.first_differing || now.record.frames.size() != then.frames.size())
    ADD_FAILURE() << Parting(tour, now, then.frames.size());
}

class Golden : public testing::TestWithParam<std::string> {};

TEST_P(Golden, TourShowsAndWritesWhatTheRecordHolds) {
  const std::string& tour = GetParam();
  const fs::path path = test::GoldenDir() / (tour + ".golden");
  if (Updating()) {
    std::ofstream(path, std::ios::binary) << Tour(tour, nullptr).record.Text();
    return;
  }
  ASSERT_TRUE(fs::exists(path)) << path << " is missing: run with ZEM_UPDATE_GOLDEN=1";
  const GoldenRecord then = test::ReadGoldenRecord(tour);
  ExpectLikeTheRecord(tour, Tour(tour, &then.frames), then);
}

INSTANTIATE_TEST_SUITE_P(Tours, Golden, testing::ValuesIn(test::GoldenTours()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

// Two programs in one process, each on a thread of its own and started at once: each shows and
// writes what it shows alone, frame for frame.
TEST(GoldenSideBySide, TwoToursOnTwoThreadsAreEachAsAlone) {
  if (Updating()) GTEST_SKIP() << "the record is being written";
  const std::array<std::string, 2> tours = {"members", "application_role5"};
  std::array<GoldenRecord, 2> then;
  std::array<TourRun, 2> now;
  std::latch start(2);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < tours.size(); ++t) {
    then[t] = test::ReadGoldenRecord(tours[t]);
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      now[t] = Tour(tours[t], &then[t].frames);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t t = 0; t < tours.size(); ++t) ExpectLikeTheRecord(tours[t], now[t], then[t]);
}

// The sound of a whole run as the program writes it, and the song module the build makes.
TEST(GoldenSound, RunAndSongAreWhatTheRecordHolds) {
  const std::string wav = test::TempPath(".wav");
  test::SpawnOptions options;
  options.cwd = testing::TempDir();
  const pid_t pid =
      test::Spawn({ZEM_BINARY, "--frontend=headless", std::string("--clock=") + kClock,
                   "--script=" + (test::GoldenDir() / "history.txt").string(), "--wav=" + wav},
                  options);
  ASSERT_EQ(test::WaitExit(pid, 120'000), 0);
  GoldenRecord now;
  now.values["run.wav"] = HashHex(test::Slurp(wav));
  now.values["zem.hsc"] = HashHex(test::Slurp(test::BuildFile("zem.hsc")));
  fs::remove(wav);
  const fs::path path = test::GoldenDir() / "sound.golden";
  if (Updating()) {
    std::ofstream(path, std::ios::binary) << now.Text();
    return;
  }
  EXPECT_EQ(now.values, test::ReadGoldenRecord("sound").values);
}

}  // namespace
