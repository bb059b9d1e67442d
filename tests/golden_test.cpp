// The golden record: what a tour of every section and every form shows, frame for frame, the files
// it writes (screenshots, the application file of each role), the sound of a run and the song
// module. A change to anything a user can see shows up here. When one is meant (new art, a new
// song), run the tests with ZEM_UPDATE_GOLDEN=1 to write the record anew, and look at what changed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "frontends/host/dump.h"
#include "frontends/host/output_files.h"
#include "frontends/host/run.h"
#include "frontends/host/script.h"
#include "pc/cp437.h"
#include "pc/machine.h"
#include "program/shell/main_program.h"
#include "tests/child_process.h"

namespace {

namespace fs = std::filesystem;

const fs::path kGoldenDir = fs::path(ZEM_SOURCE_DIR) / "tests" / "golden";
constexpr char kClock[] = "1997-07-15T21:00:00";

bool Updating() {
  const char* update = std::getenv("ZEM_UPDATE_GOLDEN");
  return update != nullptr && std::string(update) == "1";
}

std::string Hex(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// A record: named values (frames run, exit status, the files' hashes), then one hash per frame of
// the dump the script runner would write at that frame.
struct Record {
  std::map<std::string, std::string> values;
  std::vector<std::string> frames;

  std::string Text() const {
    std::ostringstream out;
    for (const auto& [name, value] : values) out << name << " " << value << "\n";
    for (const std::string& frame : frames) out << frame << "\n";
    return out.str();
  }
  static Record Parse(const std::string& text) {
    Record record;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      std::size_t space = line.find(' ');
      if (space == std::string::npos)
        record.frames.push_back(line);
      else
        record.values[line.substr(0, space)] = line.substr(space + 1);
    }
    return record;
  }
};

// The program as the headless front end runs it, from a script, with the dump of every frame
// hashed.
class TourHost : public host::FrontEnd {
 public:
  explicit TourHost(std::vector<host::ScriptLine> lines)
      : player_(std::move(lines), host::OutputFiles()) {}
  void Start(pc::Machine& machine) override { player_.Advance(machine); }
  void Frame(pc::Machine& machine) override {
    frames.push_back(Hex(host::Fnv1a64(host::DumpText(machine))));
    player_.Advance(machine);
  }
  bool InputEnded() const override { return player_.Ended(); }
  std::vector<std::string> frames;

 private:
  host::ScriptPlayer player_;
};

// A working directory of the test's own, for the files the tour writes.
class InDirectory {
 public:
  explicit InDirectory(const fs::path& path) : previous_(fs::current_path()), path_(path) {
    fs::remove_all(path_);
    fs::create_directories(path_);
    fs::current_path(path_);
  }
  ~InDirectory() {
    fs::current_path(previous_);
    fs::remove_all(path_);
  }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  fs::path previous_, path_;
};

Record Tour(const std::string& name) {
  host::ScriptError error;
  auto lines = host::ParseScript(test::Slurp(kGoldenDir / (name + ".txt")), error);
  EXPECT_TRUE(lines) << name << ":" << error.line_number << ": " << error.reason;
  InDirectory directory(testing::TempDir() + "golden_" + name + "_" + std::to_string(getpid()));
  TourHost host(lines.value_or(std::vector<host::ScriptLine>{}));
  pc::MachineConfig config;
  config.clock = pc::DosDateTime{1997, 7, 15, 21, 0, 0, 0};
  const host::RunResult run = host::RunProgram(host, config, shell::RunZem);
  Record record;
  record.values["status"] = std::to_string(run.status);
  if (!run.message.empty()) record.values["status"] += " " + run.message;
  record.values["frames"] = std::to_string(run.machine->FrameCount());
  for (const auto& entry : fs::directory_iterator(fs::current_path()))
    record.values["file:" + entry.path().filename().string()] =
        Hex(host::Fnv1a64(test::Slurp(entry.path())));
  record.frames = host.frames;
  return record;
}

void ExpectLikeTheRecord(const std::string& name, const Record& now) {
  const fs::path path = kGoldenDir / (name + ".golden");
  if (Updating()) {
    std::ofstream(path, std::ios::binary) << now.Text();
    return;
  }
  ASSERT_TRUE(fs::exists(path)) << path << " is missing: run with ZEM_UPDATE_GOLDEN=1";
  const Record then = Record::Parse(test::Slurp(path));
  EXPECT_EQ(now.values, then.values) << name;
  const std::size_t frames = std::min(now.frames.size(), then.frames.size());
  for (std::size_t f = 0; f < frames; ++f)
    ASSERT_EQ(now.frames[f], then.frames[f])
        << name << ": the first frame that differs is " << f + 1;
  EXPECT_EQ(now.frames.size(), then.frames.size()) << name;
}

class Golden : public testing::TestWithParam<const char*> {};

TEST_P(Golden, TourShowsAndWritesWhatTheRecordHolds) {
  ExpectLikeTheRecord(GetParam(), Tour(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Tours, Golden,
                         testing::Values("history", "members", "boards", "greetings", "forms_left",
                                         "application_role1", "application_role2",
                                         "application_role3", "application_role4",
                                         "application_role5", "application_role6"));

// The sound of a whole run as the program writes it, and the song module the build makes.
TEST(GoldenSound, RunAndSongAreWhatTheRecordHolds) {
  const std::string wav = test::TempPath(".wav");
  test::SpawnOptions options;
  options.cwd = testing::TempDir();
  const pid_t pid =
      test::Spawn({ZEM_BINARY, "--frontend=headless", std::string("--clock=") + kClock,
                   "--script=" + (kGoldenDir / "history.txt").string(), "--wav=" + wav},
                  options);
  ASSERT_EQ(test::WaitExit(pid, 120'000), 0);
  Record now;
  now.values["run.wav"] = Hex(host::Fnv1a64(test::Slurp(wav)));
  now.values["zem.hsc"] = Hex(host::Fnv1a64(test::Slurp(test::BuildFile("zem.hsc"))));
  fs::remove(wav);
  ExpectLikeTheRecord("sound", now);
}

}  // namespace
