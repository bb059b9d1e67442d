// A board's drop file and its telnet line: DOOR32.SYS read line by line with a clear word on a bad
// one, the handle checked, the telnet framing stepped over, and the screen and keys over a socket.
#include "frontends/terminal/door32.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <string>

#include "frontends/host/message_text.h"
#include "frontends/host/screen_encoder.h"
#include "frontends/terminal/key_decoder.h"
#include "tests/expected_screen.h"
#include "tests/vterm_screen.h"

namespace {

using namespace host;
using namespace tty;

std::string Fixture(const std::string& name) {
  return std::string(ZEM_SOURCE_DIR) + "/tests/fixtures/door32/" + name;
}

// A path as the messages show it.
std::string Shown(const std::string& name) {
  return host::ShownInMessage(Fixture(name));
}

std::string ReadError(const std::string& name) {
  std::string error;
  EXPECT_FALSE(ReadDoor32(Fixture(name), error)) << name;
  return error;
}

TEST(Door32, ReadsEveryLine) {
  std::string error;
  const std::optional<Door32> door = ReadDoor32(Fixture("telnet.sys"), error);
  ASSERT_TRUE(door) << error;
  EXPECT_EQ(door->comm_type, CommType::Telnet);
  EXPECT_EQ(door->comm_handle, 7);
  EXPECT_EQ(door->baud, 115200);
  EXPECT_EQ(door->bbs, "Quasar BBS 2.31");
  EXPECT_EQ(door->user_record, 42);
  EXPECT_EQ(door->real_name, "Tessa Okonkwo-Lind");
  EXPECT_EQ(door->handle, "quillfeather");
  EXPECT_EQ(door->security_level, 100);
  EXPECT_EQ(door->minutes_left, 37);
  EXPECT_EQ(door->emulation, Emulation::Ansi);
  EXPECT_EQ(door->node, 3);

  const std::optional<Door32> local = ReadDoor32(Fixture("local.sys"), error);
  ASSERT_TRUE(local) << error;
  EXPECT_EQ(local->comm_type, CommType::Local);
  EXPECT_EQ(local->minutes_left, 999);
  EXPECT_TRUE(CheckCommHandle(*local, "local.sys", error));
}

TEST(Door32, OneLineMessagesForBadFiles) {
  EXPECT_EQ(ReadError("missing.sys"),
            "cannot read the drop file " + Shown("missing.sys") + ": No such file or directory");
  EXPECT_EQ(ReadError("short.sys"), Shown("short.sys") +
                                        " ends after line 6; line 7 (user's handle) is missing "
                                        "(a DOOR32.SYS has 11 lines)");
  EXPECT_EQ(ReadError("bad_handle.sys"),
            Shown("bad_handle.sys") + " line 2 (comm handle): 'COM1' is not a number");
  EXPECT_EQ(ReadError("bad_type.sys"), Shown("bad_type.sys") +
                                           " line 1 (comm type): 5 is not 0 (local), 1 (serial) "
                                           "or 2 (telnet)");
  EXPECT_EQ(ReadError("bad_emulation.sys"),
            Shown("bad_emulation.sys") +
                " line 10 (emulation): 7 is not 0 (ASCII), 1 (ANSI), 2 (AVATAR), 3 (RIP) or 4 "
                "(MAX)");
  EXPECT_EQ(ReadError(""), "cannot read the drop file " + Shown("") + ": it is a directory");
  for (const char* name : {"short.sys", "bad_handle.sys", "bad_type.sys", "missing.sys"})
    EXPECT_EQ(ReadError(name).find('\n'), std::string::npos) << name;
  std::string error;
  EXPECT_FALSE(ParseDoor32("", "empty", error));
  EXPECT_EQ(error,
            "empty ends after line 0; line 1 (comm type) is missing (a DOOR32.SYS has 11 lines)");
}

// A DOOR32.SYS as a board writes it, lines ending in CR LF.
std::string DropText(const std::string& handle, const std::string& minutes,
                     const std::string& node) {
  return "2\r\n" + handle +
         "\r\n38400\r\nNightjar Board 0.9\r\n17\r\nIvo Brandt\r\nkestrel\r\n50\r\n" + minutes +
         "\r\n1\r\n" + node + "\r\n";
}

// A handle or node past what a descriptor or a node number can be was cut to an int (4294967299
// was taken as descriptor 3): it is refused, naming the line.
TEST(Door32, NumbersPastTheirRangeAreRefused) {
  const struct {
    const char *handle, *node, *says;
  } cases[] = {
      {"4294967299", "3", "line 2 (comm handle): 4294967299 is not a descriptor (0 to 2147483647)"},
      {"2147483648", "3", "line 2 (comm handle): 2147483648 is not a descriptor (0 to 2147483647)"},
      {"-1", "3", "line 2 (comm handle): -1 is not a descriptor (0 to 2147483647)"},
      {"5", "2147483648",
       "line 11 (node number): 2147483648 is not a node number (0 to 2147483647)"},
      {"5", "-4", "line 11 (node number): -4 is not a node number (0 to 2147483647)"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseDoor32(DropText(c.handle, "30", c.node), "DOOR32.SYS", error)) << c.says;
    EXPECT_EQ(error, std::string("DOOR32.SYS ") + c.says);
  }
  std::string error;
  const std::optional<Door32> door =
      ParseDoor32(DropText("2147483647", "30", "2147483647"), "DOOR32.SYS", error);
  ASSERT_TRUE(door) << error;
  EXPECT_EQ(door->comm_handle, 2147483647);
  EXPECT_EQ(door->node, 2147483647);
}

// The caller's minutes on a clock of the test's own: one minute is up at 60 s and not before, none
// at once; the numbers boards write for no limit, which overflowed the count and ended the door at
// once ("Your time is up."), count as almost two years.
TEST(Door32, TheCallersTimeOnItsClock) {
  std::int64_t now = 5'000'000'000'000'000;  // a steady clock some weeks after the machine's start
  const auto clock = [&] { return now; };
  const CallersTime minute(1, clock);
  now += 59'999'999'999;
  EXPECT_FALSE(minute.Up());
  now += 1;
  EXPECT_TRUE(minute.Up());
  EXPECT_TRUE(CallersTime(0, clock).Up());
  constexpr std::int64_t kYearNs = 365LL * 24 * 3600 * 1'000'000'000;
  for (const char* minutes : {"2147483647", "4294967295", "200000000", "99999999999"}) {
    std::string error;
    const std::optional<Door32> door =
        ParseDoor32(DropText("5", minutes, "3"), "DOOR32.SYS", error);
    ASSERT_TRUE(door) << error;
    EXPECT_EQ(door->minutes_left, kMostMinutesLeft) << minutes;
    const std::int64_t start = now;
    const CallersTime time(door->minutes_left, clock);
    now = start + kYearNs;
    EXPECT_FALSE(time.Up()) << minutes;
    now = start + 2 * kYearNs;
    EXPECT_TRUE(time.Up()) << minutes;
    now = start;
  }
  const CallersTime endless(std::numeric_limits<long>::max(), clock);
  now = std::numeric_limits<std::int64_t>::max();
  EXPECT_FALSE(endless.Up());
}

TEST(Door32, TheHandleMustBeAnOpenSocket) {
  int pair[2], pipe_ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ASSERT_EQ(pipe(pipe_ends), 0);
  Door32 door;
  door.comm_type = CommType::Telnet;
  std::string error;
  door.comm_handle = pair[0];
  EXPECT_TRUE(CheckCommHandle(door, "DOOR32.SYS", error)) << error;
  door.comm_handle = pipe_ends[0];
  EXPECT_FALSE(CheckCommHandle(door, "DOOR32.SYS", error));
  EXPECT_EQ(error, "DOOR32.SYS line 2 (comm handle): " + std::to_string(pipe_ends[0]) +
                       " is not a socket, and comm type 2 (telnet) needs one");
  close(pipe_ends[0]);
  close(pipe_ends[1]);
  door.comm_handle = pipe_ends[0];
  EXPECT_FALSE(CheckCommHandle(door, "DOOR32.SYS", error));
  EXPECT_EQ(error, "DOOR32.SYS line 2 (comm handle): " + std::to_string(pipe_ends[0]) +
                       " is not open in this process (Bad file descriptor)");
  close(pair[0]);
  close(pair[1]);
}

TEST(Telnet, CommandsAreSteppedOver) {
  TelnetFilter filter;
  // IAC DO ECHO, IAC NOP, IAC SB NAWS ... IAC SE, and IAC IAC for a data byte FFh.
  static constexpr char kInput[] =
      "a\xFF\xFD\x01"
      "b\xFF\xF1"
      "c\xFF\xFA\x1F\x00\x50\x00\x19\xFF\xF0"
      "d\xFF\xFF"
      "e";
  EXPECT_EQ(filter.Input(std::string_view(kInput, sizeof kInput - 1)),
            "abcd\xFF"
            "e");
  // Split anywhere.
  static constexpr char kStream[] = "x\xFF\xFB\x03y\xFF\xFA\x18\x00xterm\xFF\xF0z";
  const std::string stream(kStream, sizeof kStream - 1);
  TelnetFilter split;
  std::string out;
  for (char byte : stream) out += split.Input(std::string(1, byte));
  EXPECT_EQ(out, "xyz");
  EXPECT_EQ(TelnetEscape("\x01\xFF\xFF"), "\x01\xFF\xFF\xFF\xFF");
}

// The whole door path over a socket pair: a drop file names one end, the test's terminal holds
// the other. The screen goes out in code page 437 through the telnet framing; keys come back
// with telnet commands among them.
TEST(Door32, ScreenAndKeysOverTheBoardsSocket) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const std::string path = testing::TempDir() + "door32_socket.sys";
  {
    std::ofstream file(path, std::ios::binary);
    file << "2\r\n"
         << pair[0] << "\r\n38400\r\nQuasar BBS 2.31\r\n9\r\nIvo Brandt\r\nkestrel\r\n"
         << "50\r\n12\r\n1\r\n2\r\n";
  }
  std::string error;
  const std::optional<Door32> door = ReadDoor32(path, error);
  ASSERT_TRUE(door) << error;
  ASSERT_TRUE(CheckCommHandle(*door, path, error)) << error;
  std::remove(path.c_str());

  EncoderOptions options;
  options.charset = Charset::Cp437;
  ScreenEncoder encoder(options);
  test::Picture picture;
  for (int cell = 0; cell < kCells; ++cell)  // FFh included
    picture.Put(cell % 80, cell / 80, static_cast<std::uint8_t>(cell),
                static_cast<std::uint8_t>(cell * 3 & 0x7F));
  const std::string bytes =
      TelnetEscape(TerminalSetUp() + encoder.Redraw(picture.Video(), 0, 0, 0));
  ASSERT_EQ(write(door->comm_handle, bytes.data(), bytes.size()),
            static_cast<ssize_t>(bytes.size()));

  TelnetFilter far_end;  // the board's terminal takes the framing off again
  test::VtermScreen terminal(80, 25, true);
  std::string received;
  while (received.size() < bytes.size()) {
    char buffer[4096];
    const ssize_t n = read(pair[1], buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    received.append(buffer, static_cast<std::size_t>(n));
  }
  terminal.Feed(far_end.Input(received));
  EXPECT_EQ(test::CompareScreen(terminal, picture.Video(), 0, options), "");

  static constexpr char kKeys[] =
      "\xFF\xFB\x1F"
      "\x1B[A"
      "\x82"
      "\r\0"
      "\xFF\xF1"
      "q";
  const std::string keys(kKeys, sizeof kKeys - 1);
  ASSERT_EQ(write(pair[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  char buffer[64];
  const ssize_t n = read(door->comm_handle, buffer, sizeof buffer);
  ASSERT_GT(n, 0);
  TelnetFilter line;
  KeyDecoder decoder(Charset::Cp437, kRemoteEscapeTimeoutMs);
  const std::vector<KeyEvent> events =
      decoder.Feed(line.Input(std::string_view(buffer, static_cast<std::size_t>(n))), 0);
  const pc::KeyEntry want[] = {{0, 72}, {130, 0}, {13, 28}, {'q', 16}};
  ASSERT_EQ(events.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(events[i].key.character, want[i].character) << i;
    EXPECT_EQ(events[i].key.scan, want[i].scan) << i;
  }
  close(pair[0]);
  close(pair[1]);
}

}  // namespace
