#include "frontends/terminal/door32.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "frontends/host/message_text.h"
#include "frontends/host/script.h"

namespace tty {

namespace {

constexpr const char* kLineNames[11] = {"comm type",     "comm handle",        "baud rate",
                                        "BBS name",      "user record number", "real name",
                                        "user's handle", "security level",     "minutes left",
                                        "emulation",     "node number"};

constexpr unsigned char kIac = 255, kSe = 240, kSb = 250, kWill = 251, kDont = 254;

std::string Trimmed(std::string_view line) {
  std::size_t end = line.size();
  while (end > 0 && (line[end - 1] == '\r' || line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
  std::size_t start = 0;
  while (start < end && (line[start] == ' ' || line[start] == '\t')) ++start;
  return std::string(line.substr(start, end - start));
}

bool ReadNumber(const std::string& text, long& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty();
}

}  // namespace

std::optional<Door32> ParseDoor32(std::string_view text, const std::string& name,
                                  std::string& error) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size() && lines.size() < 11) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(Trimmed(text.substr(start, end - start)));
    start = end + 1;
  }
  if (lines.size() < 11) {
    error = name + " ends after line " + std::to_string(lines.size()) + "; line " +
            std::to_string(lines.size() + 1) + " (" + kLineNames[lines.size()] +
            ") is missing (a DOOR32.SYS has 11 lines)";
    return std::nullopt;
  }
  long numbers[11] = {};
  for (int line : {0, 1, 2, 4, 7, 8, 9, 10}) {
    if (!ReadNumber(lines[line], numbers[line])) {
      error = name + " line " + std::to_string(line + 1) + " (" + kLineNames[line] + "): '" +
              host::ShownInMessage(lines[line]) + "' is not a number";
      return std::nullopt;
    }
  }
  auto out_of_range = [&](int line, const std::string& allowed) {
    error = name + " line " + std::to_string(line + 1) + " (" + kLineNames[line] +
            "): " + host::ShownInMessage(lines[line]) + " is not " + allowed;
    return std::nullopt;
  };
  if (numbers[0] < 0 || numbers[0] > 2)
    return out_of_range(0, "0 (local), 1 (serial) or 2 (telnet)");
  if (numbers[0] != 0 && (numbers[1] < 0 || numbers[1] > INT_MAX))
    return out_of_range(1, "a descriptor (0 to 2147483647)");
  if (numbers[8] < 0) return out_of_range(8, "0 or more");
  if (numbers[10] < 0 || numbers[10] > INT_MAX)
    return out_of_range(10, "a node number (0 to 2147483647)");
  if (numbers[9] < 0 || numbers[9] > 4)
    return out_of_range(9, "0 (ASCII), 1 (ANSI), 2 (AVATAR), 3 (RIP) or 4 (MAX)");
  Door32 door;
  door.comm_type = static_cast<CommType>(numbers[0]);
  door.comm_handle = static_cast<int>(numbers[1]);
  door.baud = numbers[2];
  door.bbs = lines[3];
  door.user_record = numbers[4];
  door.real_name = lines[5];
  door.handle = lines[6];
  door.security_level = numbers[7];
  door.minutes_left = std::min(numbers[8], kMostMinutesLeft);
  door.emulation = static_cast<Emulation>(numbers[9]);
  door.node = static_cast<int>(numbers[10]);
  return door;
}

CallersTime::CallersTime(long minutes, std::function<std::int64_t()> now_ns)
    : minutes_(minutes), now_ns_(std::move(now_ns)) {
  constexpr std::int64_t kNsPerMinute = 60'000'000'000;
  const std::int64_t start_ns = now_ns_();
  if (minutes_ <= (std::numeric_limits<std::int64_t>::max() - start_ns) / kNsPerMinute)
    up_at_ns_ = start_ns + static_cast<std::int64_t>(minutes_) * kNsPerMinute;
}

bool CallersTime::Up() const {
  return up_at_ns_ && now_ns_() >= *up_at_ns_;
}

std::optional<Door32> ReadDoor32(const std::string& path, std::string& error) {
  // Read as a script is: a regular file of a sane size, never a FIFO that would hold the open.
  std::string reason;
  const std::optional<std::string> text = host::ReadScriptFile(path, reason);
  if (!text) {
    error = "cannot read the drop file " + host::ShownInMessage(path) + ": " + reason;
    return std::nullopt;
  }
  return ParseDoor32(*text, host::ShownInMessage(path), error);
}

bool CheckCommHandle(const Door32& door, const std::string& name, std::string& error) {
  if (door.comm_type == CommType::Local) return true;
  struct stat status;
  if (fcntl(door.comm_handle, F_GETFD) == -1 || fstat(door.comm_handle, &status) != 0) {
    error = name + " line 2 (comm handle): " + std::to_string(door.comm_handle) +
            " is not open in this process (" + std::strerror(errno) + ")";
    return false;
  }
  if (door.comm_type == CommType::Telnet && !S_ISSOCK(status.st_mode)) {
    error = name + " line 2 (comm handle): " + std::to_string(door.comm_handle) +
            " is not a socket, and comm type 2 (telnet) needs one";
    return false;
  }
  return true;
}

std::string TelnetFilter::Input(std::string_view bytes) {
  std::string out;
  for (char byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    switch (state_) {
      case State::Data:
        if (b == kIac)
          state_ = State::Command;
        else
          out += byte;
        break;
      case State::Command:
        if (b == kIac) {
          out += byte;  // IAC IAC: a data byte FFh
          state_ = State::Data;
        } else if (b == kSb) {
          state_ = State::Sub;
        } else if (b >= kWill && b <= kDont) {
          state_ = State::Option;
        } else {
          state_ = State::Data;
        }
        break;
      case State::Option:
        state_ = State::Data;
        break;
      case State::Sub:
        if (b == kIac) state_ = State::SubCommand;
        break;
      case State::SubCommand:
        state_ = b == kSe ? State::Data : State::Sub;
        break;
    }
  }
  return out;
}

std::string TelnetEscape(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char byte : bytes) {
    out += byte;
    if (static_cast<unsigned char>(byte) == kIac) out += byte;
  }
  return out;
}

}  // namespace tty
