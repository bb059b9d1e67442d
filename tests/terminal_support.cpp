/*
 * Supplies the terminal tests with reference pictures and ways to hold a terminal against them.
 * The references come from a script run headless, either in the test process with a front end that
 * records as it goes, or in a child process whose dump files are parsed back into RecordedFrame.
 * FrameWatcher matches terminal states against such a list in order, while LooksKey, TextRows and
 * RowsDiffer reduce pictures to strings that can be compared. Caller works a live connection,
 * feeding what arrives to a terminal and sending the terminal's answers back.
 */
#include "tests/terminal_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>

#include "frontends/host/dump.h"
#include "frontends/host/output_files.h"
#include "frontends/host/run.h"
#include "frontends/host/script.h"
#include "pc/cp437.h"
#include "program/shell/main_program.h"
#include "tests/child_process.h"

namespace test {

namespace {

namespace fs = std::filesystem;

using host::ColourMode;

// Records the picture before the script player advances, so a recorded frame shows the machine as
// it was before that step's input could act on it. Swapping the two calls would shift the script's
// effects against the recording.
class RecordingHost : public host::FrontEnd {
 public:
  RecordingHost(std::vector<host::ScriptLine> lines, std::vector<RecordedFrame>& frames)
      : player_(std::move(lines), host::OutputFiles()), frames_(frames) {}
  void Start(pc::Machine& machine) override {
    Record(machine);
    player_.Advance(machine);
  }
  void Frame(pc::Machine& machine) override {
    Record(machine);
    player_.Advance(machine);
  }
  bool InputEnded() const override { return player_.Ended(); }

 private:
  void Record(const pc::Machine& machine) {
    frames_.push_back({Picture(machine.Video()), machine.FrameCount()});
  }
  host::ScriptPlayer player_;
  // Refers to the caller's vector, which must outlive this host.
  std::vector<RecordedFrame>& frames_;
};

// Reduces a colour to a number that is equal when the mode would send the same colour. Palette
// keeps the ANSI number in the top byte and the RGB value below it, so a change of either one
// counts; the 256 and 16 colour modes compare only the nearest match, so close shades may fall
// together.
std::uint32_t InkOf(const pc::VideoState& video, int c, ColourMode mode) {
  const Rgb rgb = ColourOf(video, c);
  const std::uint32_t packed =
      static_cast<std::uint32_t>(rgb.r) << 16 | static_cast<std::uint32_t>(rgb.g) << 8 | rgb.b;
  switch (mode) {
    case ColourMode::Palette:
      return static_cast<std::uint32_t>(host::AnsiOfPc(c)) << 24 | packed;
    case ColourMode::TrueColour:
      return packed;
    case ColourMode::Colours256:
      return static_cast<std::uint32_t>(host::Nearest256(rgb));
    case ColourMode::Colours16:
      return static_cast<std::uint32_t>(host::AnsiOfPc(host::NearestVgaColour(rgb)));
  }
  return 0;
}

// The fixed width of four bytes keeps neighbouring fields of a key from running into each other.
// The bytes are in the machine's own order, so keys are for comparing within a process, not for
// storing.
void AppendWord(std::uint32_t word, std::string& key) {
  key.append(reinterpret_cast<const char*>(&word), sizeof word);
}

// Expects 0-9 or capital A-F and checks nothing: 'F' gives 70 - 65 + 10 = 15.
int HexDigit(char c) {
  return c <= '9' ? c - '0' : c - 'A' + 10;
}

}  // namespace

std::vector<RecordedFrame> HeadlessFrames(const std::string& script) {
  std::vector<RecordedFrame> frames;
  host::ScriptError error;
  std::optional<std::vector<host::ScriptLine>> lines = host::ParseScript(script, error);
  // EXPECT and an early return, because gtest's ASSERT macros cannot be used in a function that
  // returns a value. A script that does not parse fails the test and yields no frames.
  EXPECT_TRUE(lines) << error.line_number << ": " << error.reason;
  if (!lines) return frames;
  // Screenshots and files land in a directory of the run's own.
  const fs::path previous = fs::current_path();
  const TestDirectory directory;
  fs::current_path(directory.Path());
  RecordingHost host(std::move(*lines), frames);
  pc::MachineConfig config;
  // The same moment as kTourClock, so in-process and child runs start at the same time of day.
  config.clock = pc::DosDateTime{1997, 7, 15, 21, 0, 0, 0};
  host::RunProgram(host, config, shell::RunZem);
  // Must come before the return, where the destructor of directory removes the folder the process
  // would otherwise still be standing in.
  fs::current_path(previous);
  return frames;
}

std::map<std::string, RecordedFrame> HeadlessDumps(const TestDirectory& directory,
                                                   const std::string& script,
                                                   const std::vector<std::string>& names,
                                                   std::vector<std::string>* printed) {
  SpawnOptions spawn;
  spawn.cwd = directory.Path();
  spawn.out_path = directory / "headless_out.txt";
  const pid_t pid = Spawn({ZEM_BINARY, "--frontend=headless", std::string("--clock=") + kTourClock,
                           "--script=" + directory.Write("headless.txt", script)},
                          spawn);
  // Only asks that the program ends within a minute; the exit status itself is not judged.
  EXPECT_TRUE(WaitExit(pid, 60'000).has_value());
  std::map<std::string, RecordedFrame> dumps;
  for (const std::string& name : names) {
    EXPECT_TRUE(fs::exists(directory / name)) << name;
    dumps[name] = ReadDump(Slurp(directory / name));
  }
  if (printed != nullptr) {
    printed->clear();
    std::istringstream out(Slurp(directory / "headless_out.txt"));
    for (std::string line; std::getline(out, line);) printed->push_back(line);
  }
  return dumps;
}

// Reads by position first: a block of character rows, one line dropped, a block of attribute rows,
// another line dropped. After that, lines are recognised by their first word, in any order, and
// unknown ones are skipped.
RecordedFrame ReadDump(const std::string& text) {
  RecordedFrame recorded;
  Picture& picture = recorded.picture;
  std::istringstream in(text);
  std::vector<std::string> rows(pc::kRows), attrs(pc::kRows);
  std::string line;
  for (std::string& row : rows) std::getline(in, row);
  std::getline(in, line);
  for (std::string& row : attrs) std::getline(in, row);
  for (int row = 0; row < pc::kRows; ++row) {
    // Back to one byte per character, so that an index into the row is a column; in UTF-8 a
    // line-drawing character takes several bytes.
    const std::string codes = pc::Utf8ToCp437(rows[row]);
    // A short row leaves its remaining cells as the new Picture had them. Attributes take two
    // digits a column, so column 3 reads digits 6 and 7.
    for (int column = 0; column < pc::kColumns && column < static_cast<int>(codes.size()); ++column)
      picture.Put(column, row, static_cast<std::uint8_t>(codes[column]),
                  static_cast<std::uint8_t>(HexDigit(attrs[row][2 * column]) << 4 |
                                            HexDigit(attrs[row][2 * column + 1])));
  }
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string what;
    words >> what;
    if (what == "cursor") {
      int column = 0, row = 0;
      std::string shown;
      words >> column >> row >> shown;
      if (shown == "shown")
        picture.ShowCursor(column - 1, row - 1, 13, 14);
      else
        picture.HideCursor();
    } else if (what == "dac") {
      std::string hex;
      words >> hex;
      // Six digits make one colour entry. At i = 8 the entry is 8 / 6 = 1 and the component 4 % 3
      // = 1. An odd last digit and anything past entry 255 are left out.
      for (std::size_t i = 0; i + 1 < hex.size() && i / 6 < 256; i += 2)
        picture.Video().dac[i / 6][i / 2 % 3] =
            static_cast<std::uint8_t>(HexDigit(hex[i]) << 4 | HexDigit(hex[i + 1]));
    } else if (what == "frame") {
      words >> recorded.frame;
    }
  }
  return recorded;
}

void FrameWatcher::Take(const VtermScreen& terminal, char byte) {
  tail_ += byte;
  if (tail_.size() > 3) tail_.erase(0, tail_.size() - 3);
  // Compares only when the last three bytes complete the request, and stops for good at the first
  // failure so that its message is kept.
  if (tail_ != "\x1B[c" || !failure_.empty()) return;
  // Starts at the frame matched last, not after it, so the same picture may be sent twice. Taking
  // the earliest match leaves the most frames open for later ones.
  for (std::size_t k = next_; k < expected_.size(); ++k) {
    const pc::VideoState& video = expected_[k].picture.Video();
    const std::int64_t frame = expected_[k].frame;
    if (CompareScreen(terminal, video, frame, options_).empty() &&
        CompareCursor(terminal, video, frame).empty()) {
      shown_.push_back(k);
      next_ = k;
      return;
    }
  }
  // Reports against the frame after the last match, or the first frame if nothing matched yet,
  // held to the end of the list. With 10 frames and the last match at 9, it stays at 9. The list
  // must not be empty.
  const std::size_t against = std::min(next_ + (shown_.empty() ? 0 : 1), expected_.size() - 1);
  const RecordedFrame& want = expected_[against];
  std::string difference = CompareScreen(terminal, want.picture.Video(), want.frame, options_);
  if (difference.empty()) difference = CompareCursor(terminal, want.picture.Video(), want.frame);
  failure_ = "after frame " + std::to_string(expected_[next_].frame) + " (" +
             std::to_string(shown_.size()) +
             " frames shown) the terminal shows none of the headless run's frames; against frame " +
             std::to_string(want.frame) + ": " + difference;
}

// Cuts the run into stretches of neighbouring frames with equal keys and checks each as the next
// begins. With keys A A A B B and min_frames 3, one of frames 0 to 2 must have been shown, while
// the two B frames are excused.
std::string FrameWatcher::MissedStretch(std::size_t min_frames) const {
  std::size_t start = 0;
  std::string start_key;
  auto check = [&](std::size_t end) -> std::string {
    if (end - start < min_frames) return "";
    for (std::size_t index : shown_)
      if (index >= start && index < end) return "";
    return "frames " + std::to_string(expected_[start].frame) + "-" +
           std::to_string(expected_[end - 1].frame) + " look alike and none was shown";
  };
  for (std::size_t k = 0; k < expected_.size(); ++k) {
    std::string key = LooksKey(expected_[k].picture.Video(), expected_[k].frame, options_);
    if (k > 0 && key == start_key) continue;
    if (k > 0)
      if (std::string missed = check(k); !missed.empty()) return missed;
    start = k;
    start_key = std::move(key);
  }
  // No change of key follows the last stretch, so it is checked here.
  return check(expected_.size());
}

std::string LooksKey(const pc::VideoState& video, std::int64_t frame,
                     const host::EncoderOptions& options) {
  // Frames 0-15 are on, 16-31 off, 32-47 on again.
  const bool blink_on = frame / 16 % 2 == 0;
  std::string key;
  key.reserve(12 * pc::kColumns * pc::kRows + 16);
  for (int cell = 0; cell < pc::kColumns * pc::kRows; ++cell) {
    const std::uint8_t code = video.text[2 * cell], attr = video.text[2 * cell + 1];
    // With blinking enabled the top bit is the blink flag, not part of the background: attribute
    // 9Fh gives background 1, and 9 when blinking is disabled.
    const int background = video.blink_enabled ? attr >> 4 & 7 : attr >> 4;
    int foreground = attr & 15;
    if (video.blink_enabled && (attr & 0x80) && !blink_on) foreground = background;
    AppendWord(ExpectedCharacter(code, options.charset), key);
    AppendWord(InkOf(video, background, options.colours), key);
    // A blank glyph shows no ink, so a fixed value stands in and a change of its foreground alone
    // does not make two frames differ.
    AppendWord(host::IsBlankGlyph(code) ? 0xFFFFFFFF : InkOf(video, foreground, options.colours),
               key);
  }
  // Position and shape count only while the cursor is visible, so moving a hidden one leaves the
  // key unchanged.
  const bool cursor = !video.CursorHidden() && blink_on;
  AppendWord(cursor ? 1 : 0, key);
  if (cursor) {
    AppendWord(static_cast<std::uint32_t>(video.cursor_column), key);
    AppendWord(static_cast<std::uint32_t>(video.cursor_row), key);
    AppendWord(video.cursor_end - video.cursor_start + 1 >= 8 ? 2 : 4, key);
  }
  return key;
}

std::vector<std::string> TextRows(const pc::VideoState& video, host::Charset charset) {
  std::vector<std::string> rows;
  for (int row = 0; row < pc::kRows; ++row) {
    std::string text;
    for (int column = 0; column < pc::kColumns; ++column)
      pc::AppendUtf8(ExpectedCharacter(video.text[2 * (row * pc::kColumns + column)], charset),
                     text);
    rows.push_back(text);
  }
  return rows;
}

std::vector<std::string> TextRows(const VtermScreen& terminal, int origin_column, int origin_row) {
  std::vector<std::string> rows;
  for (int row = 0; row < pc::kRows; ++row) {
    std::string text;
    for (int column = 0; column < pc::kColumns; ++column)
      pc::AppendUtf8(terminal.CellAt(origin_column + column, origin_row + row).character, text);
    rows.push_back(text);
  }
  return rows;
}

// Compares characters only, not colours or cursor. The charset must be the one the terminal was
// sent, or equal pictures would differ; the row in the message counts from 1.
std::string RowsDiffer(const VtermScreen& terminal, const RecordedFrame& want,
                       host::Charset charset, int origin_column, int origin_row) {
  const std::vector<std::string> rows = TextRows(want.picture.Video(), charset);
  const std::vector<std::string> shown = TextRows(terminal, origin_column, origin_row);
  for (std::size_t row = 0; row < rows.size(); ++row)
    if (shown[row] != rows[row])
      return "row " + std::to_string(row + 1) + " shows '" + shown[row] + "', want '" + rows[row] +
             "'";
  return "";
}

// The process id keeps test processes apart and the counter keeps directories within one process
// apart. Leftovers under the same name are cleared first.
TestDirectory::TestDirectory() : path_(TempPath("_" + std::to_string(getpid()))) {
  static int count = 0;
  path_ += "_" + std::to_string(count++);
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TestDirectory::~TestDirectory() {
  std::error_code ignored;
  // The error_code form does not throw on a failed removal, which from a destructor would end the
  // program.
  fs::remove_all(path_, ignored);
}

std::string TestDirectory::Write(const std::string& name, const std::string& text) const {
  const std::string path = (path_ / name).string();
  // The temporary stream closes at the end of this statement, so the text is written out before a
  // child is given the path.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

Caller::Caller(int fd, bool telnet) : fd_(fd), telnet_(telnet), screen_(80, 25, true) {
  // Pump reads until nothing is left, which on a blocking descriptor would hang.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

bool Caller::Pump(int timeout_ms) {
  if (fd_ < 0) return false;
  pollfd in{fd_, POLLIN, 0};
  // A timeout still counts as an open connection; only the end of the stream or a read error gives
  // false below.
  if (poll(&in, 1, timeout_ms) <= 0) return true;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      const std::string_view got(buffer, static_cast<std::size_t>(n));
      screen_.Feed(telnet_ ? framing_.Input(got) : std::string(got));
      Send(screen_.TakeAnswers());
      continue;
    }
    if (n < 0 && errno == EAGAIN) return true;
    if (n < 0 && errno == EINTR) continue;
    closed_ = true;
    return false;
  }
}

// Tests done again after Pump reports the end, since the last bytes may have fulfilled it.
bool Caller::WaitUntil(const std::function<bool()>& done, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end || (!Pump(20) && !done())) return done();
  }
  return true;
}

std::string Caller::WaitForText(const RecordedFrame& want, int timeout_ms) {
  WaitUntil([&] { return RowsDiffer(screen_, want, host::Charset::Cp437).empty(); }, timeout_ms);
  return RowsDiffer(screen_, want, host::Charset::Cp437);
}

// When the socket is full, it reads before trying again; otherwise both ends could wait for the
// other to read. Pump in turn sends answers through here. Other errors drop the remaining bytes.
void Caller::Send(std::string_view bytes) {
  while (!bytes.empty() && fd_ >= 0) {
    const ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n > 0)
      bytes.remove_prefix(static_cast<std::size_t>(n));
    else if (n < 0 && (errno == EAGAIN || errno == EINTR))
      Pump(10);
    else
      return;
  }
}

void Caller::Hang() {
  if (fd_ >= 0) close(fd_);
  // Makes a second call harmless, as the destructor calls this too, and makes Pump and Send return
  // at once.
  fd_ = -1;
}

}  // namespace test
