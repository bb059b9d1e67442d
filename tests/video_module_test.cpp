// The video module, loaded for a video and for nothing else: a run that records none maps none of
// FFmpeg's libraries, and a module that is missing, broken or of another build is said in one line
// before anything starts, the other recordings working without it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "frontends/host/video_module.h"
#include "tests/child_process.h"

namespace {

namespace fs = std::filesystem;

const std::regex kFfmpeg(R"(/lib(avcodec|avformat|avutil|swscale|swresample)\.so)");

// A directory of the test's own, its links resolved (as the program sees its own place).
class Scratch {
 public:
  Scratch() {
    fs::path path = test::TempPath("");
    fs::remove_all(path);
    fs::create_directories(path);
    path_ = fs::canonical(path);
  }
  ~Scratch() { fs::remove_all(path_); }
  const fs::path& operator*() const { return path_; }

 private:
  fs::path path_;
};

struct Finished {
  std::optional<int> status;
  std::string err;
};

Finished RunProgram(const fs::path& program, const std::vector<std::string>& options,
                    const fs::path& cwd) {
  test::SpawnOptions spawn;
  spawn.cwd = cwd;
  spawn.err_path = cwd / "err.txt";
  std::vector<std::string> argv = {program.string(), "--clock=1997-07-15T21:00:00"};
  argv.insert(argv.end(), options.begin(), options.end());
  const pid_t pid = test::Spawn(argv, spawn);
  Finished run{test::WaitExit(pid, 60'000), ""};
  if (!run.status) test::Stop(pid);
  run.err = test::Slurp(spawn.err_path);
  return run;
}

// What the program maps while it is held in the middle of a dump into a pipe that holds less than
// the dump and that the test has not read yet; then the test reads it and the run ends as its
// script does.
struct Held {
  std::string maps;
  std::optional<int> status;
};

Held RunHeld(const fs::path& dir, const std::vector<std::string>& options) {
  std::ofstream(dir / "hold.txt") << "wait 140\ndump held.fifo\nwait 10\n";
  const fs::path fifo = dir / "held.fifo";
  EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_GE(reader, 0);
  EXPECT_GT(fcntl(reader, F_SETPIPE_SZ, 4096), 0);
  test::SpawnOptions spawn;
  spawn.cwd = dir;
  std::vector<std::string> argv = {ZEM_BINARY, "--frontend=headless", "--script=hold.txt"};
  argv.insert(argv.end(), options.begin(), options.end());
  const pid_t pid = test::Spawn(argv, spawn);
  Held held;
  pollfd waiting{reader, POLLIN, 0};
  if (poll(&waiting, 1, 60'000) == 1) {
    held.maps = test::Slurp("/proc/" + std::to_string(pid) + "/maps");
    char bytes[4096];
    while (poll(&waiting, 1, 60'000) == 1 && read(reader, bytes, sizeof bytes) > 0) {
    }
  } else {
    ADD_FAILURE() << "the program never came to its dump";
  }
  close(reader);
  held.status = test::WaitExit(pid, 60'000);
  if (!held.status) test::Stop(pid);
  return held;
}

TEST(VideoModule, OnlyARunThatRecordsAVideoMapsFfmpeg) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool maps_ffmpeg;
  };
  const Case cases[] = {
      {"no recording", {}, false},
      {"an animation, a PNG animation and a cast",
       {"--gif=run.gif", "--apng=run.png", "--cast=run.cast"},
       false},
      {"a video", {"--video=run.mkv", "--scale=1"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Scratch dir;
    const Held held = RunHeld(*dir, c.options);
    ASSERT_FALSE(held.maps.empty()) << "the maps of the running program were not read";
    EXPECT_EQ(std::regex_search(held.maps, kFfmpeg), c.maps_ffmpeg) << held.maps;
    EXPECT_EQ(held.maps.find("/zem-video.so") != std::string::npos, c.maps_ffmpeg);
    // The script ends while the program waits for a key.
    EXPECT_EQ(held.status, 3);
  }
}

// The program installed as PREFIX/bin/zem, its module where the install puts it, PREFIX/lib/zem/.
TEST(VideoModule, AModuleMissingBrokenOrOfAnotherBuildIsSaidAndTheRunDoesNotStart) {
  const Scratch prefix;
  fs::create_directories(*prefix / "bin");
  const fs::path program = *prefix / "bin" / "zem";
  fs::copy_file(ZEM_BINARY, program);
  const fs::path module = host::VideoModulePath(program);
  // PREFIX/lib/zem/, or a library folder of the system's under lib/ (Debian's multiarch one).
  ASSERT_EQ(module.string().rfind((*prefix / "lib").string() + "/", 0), 0u) << module;
  ASSERT_EQ(module.parent_path().filename(), "zem") << module;
  fs::create_directories(module.parent_path());
  std::ofstream(*prefix / "tour.txt") << "wait 140\nkey down\nwait 70\n";
  const std::vector<std::string> headless = {"--frontend=headless", "--script=tour.txt"};

  struct Case {
    const char* name;
    std::function<void()> make;
    const char* said;
  };
  const Case cases[] = {
      {"missing", [&] { fs::remove(module); }, " is missing; install zem again"},
      {"no library", [&] { std::ofstream(module) << "not a library\n"; },
       " does not load (file too short); install zem again"},
      {"of another build",
       [&] {
         fs::remove(module);
         fs::copy_file(test::BuildFile("other_build_video_module.so"), module);
       },
       " is of another build (zem 0.9.0 (0123abc 1997-07-05) by "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    for (const char* front_end : {"headless", "window", "terminal"}) {
      SCOPED_TRACE(front_end);
      std::vector<std::string> options = {std::string("--frontend=") + front_end,
                                          "--video=run.mp4"};
      if (std::string(front_end) == "headless") options.push_back("--script=tour.txt");
      const Finished run = RunProgram(program, options, *prefix);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err.rfind("zem: cannot record a video: ", 0), 0u) << run.err;
      EXPECT_NE(run.err.find(module.string() + c.said), std::string::npos) << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
      EXPECT_FALSE(fs::exists(*prefix / "run.mp4"));
    }
    // What needs no module is kept without it.
    std::vector<std::string> options = headless;
    options.insert(options.end(), {"--gif=run.gif", "--apng=run.png", "--cast=run.cast"});
    const Finished run = RunProgram(program, options, *prefix);
    EXPECT_EQ(run.status, 3) << run.err;
    for (const char* file : {"run.gif", "run.png", "run.cast"}) {
      EXPECT_GT(fs::exists(*prefix / file) ? fs::file_size(*prefix / file) : 0, 0u) << file;
      fs::remove(*prefix / file);
    }
  }

  // And the module itself, in its place, records.
  fs::remove(module);
  fs::copy_file(test::BuildFile("zem-video.so"), module);
  std::vector<std::string> options = headless;
  options.insert(options.end(), {"--video=run.mkv", "--scale=1"});
  const Finished run = RunProgram(program, options, *prefix);
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_GT(fs::exists(*prefix / "run.mkv") ? fs::file_size(*prefix / "run.mkv") : 0, 0u);
}

}  // namespace
