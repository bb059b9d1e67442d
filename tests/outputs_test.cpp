// The files the program writes: the application file, and the screenshots, dumps and WAV files a
// script or the command line names. A save or an output is never blocked by what a crash left,
// never leaves a file of its own behind when it is killed, never follows a link planted beside its
// path, and never replaces a device, a FIFO or standard output; instances side by side in one
// directory do not trip over each other.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "frontends/host/file_writer.h"
#include "frontends/host/wav.h"
#include "tests/child_process.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;
using test::Slurp;

// A directory of the test's own.
class Directory {
 public:
  Directory() : path_(test::TempPath("_dir_" + std::to_string(getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Directory() { fs::remove_all(path_); }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  fs::path operator/(const std::string& name) const { return path_ / name; }
  const fs::path& Path() const { return path_; }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_))
      names.insert(entry.path().filename().string());
    return names;
  }

 private:
  fs::path path_;
};

void Touch(const fs::path& path, const std::string& content = "") {
  std::ofstream(path, std::ios::binary) << content;
}

int RunZem(const std::vector<std::string>& arguments, const fs::path& cwd,
           std::string* err = nullptr) {
  test::SpawnOptions options;
  options.cwd = cwd;
  options.err_path = cwd / "zem_err.txt";
  std::vector<std::string> argv = {ZEM_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const pid_t pid = test::Spawn(argv, options);
  const std::optional<int> status = test::WaitExit(pid, 60'000);
  if (!status) test::Stop(pid);
  if (err != nullptr) *err = Slurp(options.err_path);
  fs::remove(options.err_path);
  return status.value_or(-1000);
}

fs::path WriteScript(const Directory& dir, const std::string& text) {
  fs::path path = dir / "script.txt";
  Touch(path, text);
  return path;
}

// ---- the application file ----------------------------------------------------------------------

// What crashes of the earlier program left in the directory, the names it would have taken next.
TEST(ApplicationFileSave, IsNeverBlockedByLeftoversAndLeavesThemAlone) {
  Directory dir;
  std::set<std::string> leftovers = {"zem.apl.new"};
  for (int n = 1; n <= 99; ++n) leftovers.insert("zem.apl.new" + std::to_string(n));
  for (const std::string& name : leftovers) Touch(dir / name, "another instance's");
  Touch(dir / "zem.apl", "old\r\n");
  EXPECT_EQ(host::ReplaceFile((dir / "zem.apl").string(), "new\r\n"), "");
  EXPECT_EQ(Slurp(dir / "zem.apl"), "new\r\n");
  std::set<std::string> expected = leftovers;
  expected.insert("zem.apl");
  EXPECT_EQ(dir.Names(), expected) << "nothing added, nothing another process may write removed";
  for (const std::string& name : leftovers) EXPECT_EQ(Slurp(dir / name), "another instance's");
}

// While the new content is written no name of it stands in the directory, so a kill at that
// moment, however long the write takes, leaves only the old file.
TEST(ApplicationFileSave, KilledWhileWritingLeavesOnlyTheOldFile) {
  Directory dir;
  Touch(dir / "zem.apl", "old\r\n");
  int ready[2] = {-1, -1};
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    host::OutputFile file;
    std::string error;
    if (!file.OpenReplacing((dir / "zem.apl").string(), error)) _exit(1);
    file.Write(std::string(1 << 20, 'x'));
    char done = 1;
    if (write(ready[1], &done, 1) != 1) _exit(1);
    pause();  // killed here, between the write and putting the file in place
    _exit(0);
  }
  close(ready[1]);
  char done = 0;
  ASSERT_EQ(read(ready[0], &done, 1), 1);
  close(ready[0]);
  EXPECT_EQ(dir.Names(), std::set<std::string>{"zem.apl"}) << "a name stands for the new content";
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(dir.Names(), std::set<std::string>{"zem.apl"});
  EXPECT_EQ(Slurp(dir / "zem.apl"), "old\r\n");
}

// A writer killed between naming its finished file and putting it in place leaves that name; the
// next save clears it, unless a writer still at work holds it.
TEST(ApplicationFileSave, ClearsWhatAKilledWriterLeftButNothingAWriterHolds) {
  Directory dir;
  Touch(dir / "zem.apl", "old\r\n");
  Touch(dir / "zem.apl.4242-0.tmp", "a dead writer's");
  Touch(dir / "zem.apl.4243-7.tmp", "a living writer's");
  Touch(dir / "other.apl.4242-0.tmp", "another file's");
  int held = open((dir / "zem.apl.4243-7.tmp").c_str(), O_RDONLY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  int ready[2] = {-1, -1}, release[2] = {-1, -1};
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  // The lock is held by another process, as another instance would hold it.
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    int fd = open((dir / "zem.apl.4243-7.tmp").c_str(), O_RDONLY);
    close(held);
    char byte = 1;
    if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(ready[1], &byte, 1) != 1) _exit(1);
    if (read(release[0], &byte, 1) != 1) _exit(1);
    _exit(0);
  }
  close(held);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(host::ReplaceFile((dir / "zem.apl").string(), "new\r\n"), "");
  EXPECT_EQ(dir.Names(),
            (std::set<std::string>{"zem.apl", "zem.apl.4243-7.tmp", "other.apl.4242-0.tmp"}));
  EXPECT_EQ(write(release[1], &byte, 1), 1);
  waitpid(writer, nullptr, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

// The process id of a process that has ended.
pid_t EndedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

// Callers side by side in one directory each save under a name of their own, which no later run
// takes again: a save clears every dead writer's leftover of the program's file there, the other
// callers' and the named temporaries of a file system with no nameless files too, and nothing a
// writer still holds or still lives for, nor any other file.
TEST(ApplicationFileSave, ClearsEveryDeadWritersLeftoverInTheDirectory) {
  Directory dir;
  const std::string dead = std::to_string(EndedProcess()), alive = std::to_string(getpid());
  const std::set<std::string> leftovers = {
      "zem-kestrel-19970715-210005-n3-p" + dead + ".apl." + dead + "-0.tmp",
      "zem-Ivo_Brandt-19970715-210001-p" + dead + ".apl." + dead + "-2.new",
      "zem.apl." + dead + "-0.new",
  };
  const std::set<std::string> kept = {
      "zem.apl." + alive + "-3.new",      // a writer that has just made it, not locked it yet
      "zem-held.apl." + dead + "-1.tmp",  // held: a writer on another machine
      "other.apl." + dead + "-0.tmp",     // another program's
      "zem.txt." + dead + "-0.tmp",       // another extension
      "zem.apl.new",
      "zem.apl." + dead + ".tmp",
  };
  for (const std::string& name : leftovers) Touch(dir / name, "left");
  for (const std::string& name : kept) Touch(dir / name, "kept");
  const int held = open((dir / ("zem-held.apl." + dead + "-1.tmp")).c_str(), O_RDONLY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  // The lock is another process's, as another writer's would be.
  const pid_t holder = fork();
  if (holder == 0) {
    pause();
    _exit(0);
  }
  close(held);
  const std::string mine = "zem-Vortex-19970715-210100-n1-p" + alive + ".apl";
  EXPECT_EQ(host::ReplaceFile((dir / mine).string(), "new\r\n"), "");
  std::set<std::string> expected = kept;
  expected.insert(mine);
  EXPECT_EQ(dir.Names(), expected);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
}

// ---- outputs a script or the command line names -----------------------------------------------

// A reader on a FIFO, as a pipeline would have: what the program writes into it, whole.
class FifoReader {
 public:
  explicit FifoReader(const fs::path& path) {
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    thread_ = std::thread([this] { Read(); });
  }
  ~FifoReader() {
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

  // Everything written, once the writer has closed its end (or given up on after a minute).
  std::string Bytes() {
    if (thread_.joinable()) thread_.join();
    return bytes_;
  }

 private:
  void Read() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buffer[1 << 16];
    while (std::chrono::steady_clock::now() < deadline) {
      ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got > 0) {
        bytes_.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      // Before the writer comes, a FIFO reads as ended too.
      if (got == 0 && !bytes_.empty()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  int fd_ = -1;
  std::thread thread_;
  std::string bytes_;
};

struct IntoCase {
  const char* name;
  std::string (*script)(const std::string& path);  // empty: the path goes to --wav
  const char* starts_with;                         // the bytes the output begins with
};

const IntoCase kIntoCases[] = {
    {"screenshot", [](const std::string& p) { return "wait 10\nscreenshot " + p + "\nkey esc\n"; },
     "\x89PNG"},
    {"dump", [](const std::string& p) { return "wait 10\ndump " + p + "\nkey esc\n"; }, "C:\\ZEM>"},
    {"wav", nullptr, "RIFF"},
};

// Into a FIFO the output is written, whole, and the FIFO stays a FIFO.
TEST(Outputs, GoIntoAFifoWithoutReplacingIt) {
  for (const IntoCase& c : kIntoCases) {
    Directory dir;
    const fs::path fifo = dir / "out";
    FifoReader reader(fifo);
    std::vector<std::string> arguments = {"--frontend=headless", "--clock=1997-07-15T21:00:00"};
    if (c.script != nullptr) {
      arguments.push_back("--script=" + WriteScript(dir, c.script(fifo.string())).string());
    } else {
      arguments.push_back("--script=" + WriteScript(dir, "wait 150\nkey esc\n").string());
      arguments.push_back("--wav=" + fifo.string());
    }
    std::string err;
    EXPECT_EQ(RunZem(arguments, dir.Path(), &err), 0) << c.name << ": " << err;
    const std::string bytes = reader.Bytes();
    EXPECT_EQ(bytes.rfind(c.starts_with, 0), 0u) << c.name << ": " << bytes.substr(0, 16);
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0) << c.name;
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << c.name << ": the FIFO was replaced";
    if (c.script == nullptr) {
      // Streamed, the sizes are open and the data runs to the end.
      const test::WavFile wav = test::ParseWav(bytes);
      EXPECT_EQ(wav.data_size, 0xFFFFFFFFu) << c.name;
      EXPECT_GT(wav.samples.size(), 100'000u) << c.name;
    }
  }
}

// A FIFO nobody reads would hold the program for ever; it says so instead.
TEST(Outputs, IntoAFifoNobodyReadsIsARefusalWithAReason) {
  Directory dir;
  const fs::path fifo = dir / "out";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string err;
  const fs::path script = WriteScript(dir, "wait 5\ndump " + fifo.string() + "\nwait 5\n");
  EXPECT_EQ(RunZem({"--frontend=headless", "--script=" + script.string()}, dir.Path(), &err), 1);
  EXPECT_NE(err.find("cannot write the dump"), std::string::npos) << err;
  EXPECT_NE(err.find("nothing reads from it"), std::string::npos) << err;
}

// Standard output named as /dev/stdout is written into, whatever it is: a file, a pipe, or a
// socket, as a service's connection or a test harness's pipe is, which cannot be opened again by
// its name.
TEST(Outputs, GoToStandardOutputAsDevStdout) {
  Directory dir;
  const fs::path script = WriteScript(dir, "wait 10\ndump /dev/stdout\nkey esc\n");
  for (const bool into_socket : {false, true}) {
    SCOPED_TRACE(into_socket ? "a socket" : "a file");
    std::string out;
    if (!into_socket) {
      test::SpawnOptions options;
      options.cwd = dir.Path();
      options.out_path = dir / "stdout.txt";
      const pid_t pid =
          test::Spawn({ZEM_BINARY, "--frontend=headless", "--script=" + script.string()}, options);
      EXPECT_EQ(test::WaitExit(pid, 60'000), 0);
      out = Slurp(options.out_path);
    } else {
      int ends[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        dup2(ends[1], STDOUT_FILENO);
        close(ends[0]);
        close(ends[1]);
        if (chdir(dir.Path().c_str()) != 0) _exit(126);
        const std::string option = "--script=" + script.string();
        execl(ZEM_BINARY, ZEM_BINARY, "--frontend=headless", option.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
      }
      close(ends[1]);
      char buffer[4096];
      for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;) out.append(buffer, got);
      close(ends[0]);
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(out.rfind("C:\\ZEM>zem", 0), 0u) << out.substr(0, 80);
    EXPECT_NE(out.find("\nframe 10\n"), std::string::npos);
  }
}

// A link planted where the temporary name used to be is never followed; the output is made anew.
TEST(Outputs, NeverFollowALinkPlantedBesideThem) {
  Directory dir;
  Touch(dir / "victim", "precious");
  fs::create_symlink(dir / "victim", dir / "shot.png.tmp");
  const fs::path script = WriteScript(dir, "wait 10\nscreenshot shot.png\nkey esc\n");
  std::string err;
  EXPECT_EQ(RunZem({"--frontend=headless", "--script=" + script.string()}, dir.Path(), &err), 0)
      << err;
  EXPECT_EQ(Slurp(dir / "victim"), "precious");
  EXPECT_EQ(Slurp(dir / "shot.png").rfind("\x89PNG", 0), 0u);
  EXPECT_EQ(dir.Names(),
            (std::set<std::string>{"victim", "shot.png.tmp", "shot.png", "script.txt"}));
}

// Many instances in one directory, each taking screenshots of the same name: every run succeeds,
// and the file is always one whole picture.
TEST(Outputs, OfInstancesSideBySideNeverCollide) {
  Directory dir;
  std::string lines;
  for (int i = 0; i < 20; ++i) lines += "wait 1\nscreenshot shared.png\n";
  const fs::path script = WriteScript(dir, lines + "key esc\n");
  std::vector<pid_t> pids;
  for (int i = 0; i < 24; ++i) {
    test::SpawnOptions options;
    options.cwd = dir.Path();
    options.err_path = dir / ("err" + std::to_string(i) + ".txt");
    pids.push_back(
        test::Spawn({ZEM_BINARY, "--frontend=headless", "--script=" + script.string()}, options));
  }
  for (std::size_t i = 0; i < pids.size(); ++i) {
    EXPECT_EQ(test::WaitExit(pids[i], 120'000), 0)
        << "instance " << i << ": " << Slurp(dir / ("err" + std::to_string(i) + ".txt"));
  }
  const std::string png = Slurp(dir / "shared.png");
  EXPECT_EQ(png.rfind("\x89PNG", 0), 0u);
  EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND") << "a whole file";
  for (const std::string& name : dir.Names())
    EXPECT_TRUE(name == "shared.png" || name == "script.txt" || name.rfind("err", 0) == 0)
        << "left behind: " << name;
}

// ---- WAV files past 4 GiB ----------------------------------------------------------------------

// Under the RIFF limit a plain RIFF file with exact sizes; past it an RF64 file whose ds64 chunk
// holds them, never a size cut to 32 bits.
TEST(WavHeader, SaysTheSizesRightOnBothSidesOfTheRiffLimit) {
  struct Case {
    std::int64_t samples;
    const char* form;
  };
  const std::int64_t limit = (0xFFFFFFFFLL - (host::kWavHeaderBytes - 8)) / 2;
  for (Case c : {Case{0, "RIFF"},
                 {49716, "RIFF"},
                 {limit, "RIFF"},
                 {limit + 1, "RF64"},
                 {2'206'314'800, "RF64"}}) {
    auto header = host::WavHeader(49716, c.samples);
    std::string bytes(header.begin(), header.end());
    // The samples themselves are not needed to read the sizes back.
    const test::WavFile wav = test::ParseWav(bytes);
    EXPECT_EQ(wav.form, c.form) << c.samples;
    EXPECT_EQ(wav.rate_hz, 49716);
    EXPECT_EQ(wav.bits, 16);
    EXPECT_EQ(wav.data_size, static_cast<std::uint64_t>(c.samples) * 2) << c.samples;
    EXPECT_EQ(wav.riff_size, host::kWavHeaderBytes - 8 + static_cast<std::uint64_t>(c.samples) * 2)
        << c.samples;
    EXPECT_EQ(wav.data_at, host::kWavHeaderBytes);
  }
}

}  // namespace
