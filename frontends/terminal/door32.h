// A board's DOOR32.SYS drop file, and the telnet framing of a board's socket.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tty {

enum class CommType { Local = 0, Serial = 1, Telnet = 2 };
enum class Emulation { Ascii = 0, Ansi = 1, Avatar = 2, Rip = 3, Max = 4 };

// The eleven lines of DOOR32.SYS. Names are as the board wrote them (its code page, usually 437).
struct Door32 {
  CommType comm_type = CommType::Local;
  int comm_handle = -1;  // the socket (telnet) or port (serial) descriptor; unused when local
  long baud = 0;
  std::string bbs;  // the board's software name and version
  long user_record = 0;
  std::string real_name;
  std::string handle;
  long security_level = 0;
  long minutes_left = 0;  // at most kMostMinutesLeft
  Emulation emulation = Emulation::Ansi;
  int node = 0;
};

// Boards write a number of minutes far past any session for a caller with no limit (2147483647,
// 4294967295); more than this, almost two years, counts as this.
inline constexpr long kMostMinutesLeft = 1'000'000;

// The caller's time, from the moment the door began: the minutes the board gave, counted on a
// clock of nanoseconds (the steady clock; a test's own).
class CallersTime {
 public:
  CallersTime(long minutes, std::function<std::int64_t()> now_ns);
  bool Up() const;
  long Minutes() const { return minutes_; }

 private:
  long minutes_;
  std::function<std::int64_t()> now_ns_;
  std::optional<std::int64_t> up_at_ns_;  // none: later than the clock can count
};

// Parses the text of a drop file; name is how messages call it (its path). On failure error is
// one line saying which line is wrong and why.
std::optional<Door32> ParseDoor32(std::string_view text, const std::string& name,
                                  std::string& error);
// Reads and parses the file at path.
std::optional<Door32> ReadDoor32(const std::string& path, std::string& error);
// Whether the comm handle is a descriptor this process has open, and a socket for telnet.
// A local door needs no handle: it talks to the terminal.
bool CheckCommHandle(const Door32& door, const std::string& name, std::string& error);

// A board's telnet line carries the telnet protocol's commands (IAC ...) among the user's bytes;
// the board has negotiated the options already, so the door only has to step over them.
class TelnetFilter {
 public:
  // The user's bytes from what arrived; a command split across reads is completed by the next.
  std::string Input(std::string_view bytes);

 private:
  enum class State { Data, Command, Option, Sub, SubCommand };
  State state_ = State::Data;
};

// Output for a telnet line: a data byte FFh is sent twice, so it is not read as IAC.
std::string TelnetEscape(std::string_view bytes);

}  // namespace tty
