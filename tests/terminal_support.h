// What the terminal front end's tests share: the frames of a headless run to hold a terminal
// against, a watcher that checks every frame a terminal is sent, dumps read back, and a place of
// the test's own to run in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/host/screen_encoder.h"
#include "frontends/terminal/door32.h"
#include "tests/expected_screen.h"
#include "tests/vterm_screen.h"

namespace test {

inline constexpr char kTourClock[] = "1997-07-15T21:00:00";

// One frame of a headless run, as the machine showed it.
struct RecordedFrame {
  Picture picture;
  std::int64_t frame = 0;
};

// Every frame of the script run headless, in-process, from the start (frame 0, before the
// program runs) to the end.
std::vector<RecordedFrame> HeadlessFrames(const std::string& script);

// A headless run of the script (the program itself, in the directory); the dumps it was told
// to write, read back, and the lines it printed at the end (its closing lines) if asked.
class TestDirectory;
std::map<std::string, RecordedFrame> HeadlessDumps(const TestDirectory& directory,
                                                   const std::string& script,
                                                   const std::vector<std::string>& names,
                                                   std::vector<std::string>* printed = nullptr);

// The picture a dump (host::DumpText) holds: cells, cursor and colour table; and its frame.
RecordedFrame ReadDump(const std::string& text);

// What the terminal holds at the end of each frame it is sent (the end of the frame's request for
// an answer, ESC [ c) must be one of the headless run's frames, each at or after the one before:
// no frame shown in part, none in colours it never had, none out of order.
class FrameWatcher {
 public:
  FrameWatcher(const std::vector<RecordedFrame>& expected, const host::EncoderOptions& options)
      : expected_(expected), options_(options) {}
  // For VtermClient::Options::observer.
  void Take(const VtermScreen& terminal, char byte);
  // "" while every frame shown was one of the headless run's; else the first that was not.
  const std::string& Failure() const { return failure_; }
  // The headless frames shown, as indices of expected.
  const std::vector<std::size_t>& Shown() const { return shown_; }
  // "" when every stretch of at least min_frames frames that look alike in the terminal had one
  // of its frames shown; else the first stretch that was not.
  std::string MissedStretch(std::size_t min_frames) const;

 private:
  const std::vector<RecordedFrame>& expected_;
  host::EncoderOptions options_;
  std::string tail_;  // the last bytes taken
  std::size_t next_ = 0;
  std::vector<std::size_t> shown_;
  std::string failure_;
};

// What the terminal shows of a frame in the mode, as one key per picture: frames with the same
// key look the same in that terminal.
std::string LooksKey(const pc::VideoState& video, std::int64_t frame,
                     const host::EncoderOptions& options);

// The 25 rows of the picture's characters as UTF-8, as a terminal of the charset shows them.
std::vector<std::string> TextRows(const pc::VideoState& video,
                                  host::Charset charset = host::Charset::Utf8);
// The terminal's rows as UTF-8, 80 columns from the given corner.
std::vector<std::string> TextRows(const VtermScreen& terminal, int origin_column = 0,
                                  int origin_row = 0);
// "" when the terminal shows the characters of the picture with its corner at the given cell,
// else the first row that differs.
std::string RowsDiffer(const VtermScreen& terminal, const RecordedFrame& want,
                       host::Charset charset, int origin_column = 0, int origin_row = 0);

// The caller's end of a board's connection (a socket): what arrives is shown on a terminal of code
// page 437, its answers go back, and the caller types.
class Caller {
 public:
  Caller(int fd, bool telnet);
  ~Caller() { Hang(); }
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;

  // Takes in what came, waiting up to timeout_ms; false once the door has closed its end.
  bool Pump(int timeout_ms);
  // Reads on for a while: the program may let keys typed during a fade go.
  void Settle(int ms) {
    WaitUntil([] { return false; }, ms);
  }
  bool WaitUntil(const std::function<bool()>& done, int timeout_ms);
  // Waits for the characters of the picture; "" then, else what differs.
  std::string WaitForText(const RecordedFrame& want, int timeout_ms = 15'000);
  void Send(std::string_view bytes);
  // The caller hangs up.
  void Hang();
  const VtermScreen& Screen() const { return screen_; }
  bool Closed() const { return closed_; }

 private:
  int fd_;
  bool telnet_;
  tty::TelnetFilter framing_;
  VtermScreen screen_;
  bool closed_ = false;
};

// A directory of the running test's own, made empty, removed at the end.
class TestDirectory {
 public:
  TestDirectory();
  ~TestDirectory();
  TestDirectory(const TestDirectory&) = delete;
  TestDirectory& operator=(const TestDirectory&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  // Writes a file there; its path.
  std::string Write(const std::string& name, const std::string& text) const;

 private:
  std::filesystem::path path_;
};

}  // namespace test
