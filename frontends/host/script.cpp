#include "frontends/host/script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <sstream>

#include "frontends/host/dump.h"
#include "frontends/host/message_text.h"
#include "pc/cp437.h"
#include "pc/keys.h"
#include "pc/render.h"

namespace host {

namespace {

bool ReadCount(const std::string& text, int& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && value >= 0;
}

// The text of a type line as code page 437 codes, or nothing, with the reason, at the first
// character that has none: a character the script cannot type is an error rather than a key
// silently left out.
std::optional<std::string> TypedCodes(std::string_view text, std::string& reason) {
  std::string codes;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8Length(text.substr(i));
    const std::string_view character = text.substr(i, length == 0 ? 1 : length);
    const std::string code = length == 0 ? std::string() : pc::Utf8ToCp437(character);
    if (code.size() != 1) {
      reason = "'" + ShownInMessage(character) + "' cannot be typed: ";
      const auto first = static_cast<unsigned char>(character[0]);
      if (character == "\t")
        reason += "key tab types a tab";
      else if (first < 0x20 || first == 0x7F)
        reason += "it is a control character";
      else if (length == 0)
        reason += "it is not UTF-8";
      else
        reason += "code page 437 has no such character";
      return std::nullopt;
    }
    codes += code;
    i += character.size();
  }
  return codes;
}

}  // namespace

// The script's text, or the reason why it cannot be had. Only a regular file of a sane size is
// read: a FIFO with no writer would hold the open for ever, a device could be read without end.
std::optional<std::string> ReadScriptFile(const std::string& path, std::string& reason) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    reason = std::strerror(errno);
    return std::nullopt;
  }
  struct stat st {};
  std::optional<std::string> text;
  if (fstat(fd, &st) != 0) {
    reason = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    reason = S_ISDIR(st.st_mode) ? "it is a directory" : "it is not a regular file";
  } else if (st.st_size > kLargestScriptBytes) {
    reason = ScriptTooLarge();
  } else {
    text.emplace();
    char buffer[1 << 16];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) != 0) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 || static_cast<std::int64_t>(text->size()) + got > kLargestScriptBytes) {
        reason = got < 0 ? std::strerror(errno) : "it grew while it was read";
        text.reset();
        break;
      }
      text->append(buffer, static_cast<std::size_t>(got));
    }
  }
  close(fd);
  return text;
}

std::string ScriptTooLarge() {
  return "it is larger than " + std::to_string(kLargestScriptBytes >> 20) + " MiB";
}

std::string ScriptUnreadable(std::string_view name, std::string_view reason) {
  return "cannot read the script " + ShownInMessage(name) + ": " + std::string(reason);
}

std::string ScriptRefused(std::string_view name, const ScriptError& error) {
  return ShownInMessage(name) + ":" + std::to_string(error.line_number) + ": " + error.text + ": " +
         error.reason;
}

std::optional<std::vector<ScriptLine>> ParseScript(const std::string& source, ScriptError& error) {
  std::vector<ScriptLine> lines;
  std::istringstream in(source);
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos || text[first] == '#') continue;
    std::size_t space = text.find_first_of(" \t", first);
    std::string command = text.substr(first, space == std::string::npos ? space : space - first);
    std::string argument;
    if (space != std::string::npos) {
      std::size_t start = text.find_first_not_of(" \t", space);
      if (start != std::string::npos) argument = text.substr(start);
    }
    auto fail = [&](const std::string& reason) {
      error = ScriptError{number, ShownInMessage(text), reason};
      return std::nullopt;
    };
    ScriptLine line;
    line.line_number = number;
    if (command == "type") {
      // The characters stand as written, spaces included, one frame apart.
      line.kind = ScriptLine::Kind::Type;
      std::string reason;
      std::optional<std::string> codes =
          TypedCodes(space == std::string::npos ? std::string() : text.substr(space + 1), reason);
      if (!codes) return fail(reason);
      line.text = std::move(*codes);
      lines.push_back(std::move(line));
      continue;
    }
    std::size_t end = argument.find_last_not_of(" \t");
    argument = end == std::string::npos ? std::string() : argument.substr(0, end + 1);
    if (command == "wait") {
      line.kind = ScriptLine::Kind::Wait;
      if (!ReadCount(argument, line.frames)) return fail("wait takes a number of frames");
    } else if (command == "key") {
      std::optional<KeyEntry> key = pc::KeyByName(argument);
      if (!key) return fail("unknown key name '" + ShownInMessage(argument) + "'");
      line.kind = ScriptLine::Kind::Key;
      line.key = *key;
    } else if (command == "screenshot" || command == "dump") {
      if (argument.empty()) return fail(command + " takes a file name");
      line.kind = command == "dump" ? ScriptLine::Kind::Dump : ScriptLine::Kind::Screenshot;
      line.text = argument;
    } else {
      return fail("unknown command '" + ShownInMessage(command) +
                  "' (wait, key, type, screenshot, dump)");
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

void ScriptPlayer::Advance(pc::Machine& machine) {
  frame_ = machine.FrameCount();
  while (next_ < lines_.size() && due_frame_ <= machine.FrameCount()) {
    const ScriptLine& line = lines_[next_];
    if (line.kind == ScriptLine::Kind::Type && typed_ < line.text.size()) {
      machine.PushKey(pc::TypedKey(static_cast<std::uint8_t>(line.text[typed_++])));
      due_frame_ += 1;
      continue;
    }
    typed_ = 0;
    ++next_;
    switch (line.kind) {
      case ScriptLine::Kind::Wait:
        due_frame_ += line.frames;
        break;
      case ScriptLine::Kind::Key:
        machine.PushKey(line.key);
        break;
      case ScriptLine::Kind::Type:
        break;
      case ScriptLine::Kind::Screenshot: {
        std::vector<pc::Pixel> pixels(pc::kFrameWidth * pc::kFrameHeight);
        pc::RenderFrame(machine.Video(), machine.FrameCount(), pixels);
        std::string error = outputs_.Screenshot(line.text, pixels);
        if (!error.empty())
          machine.RequestQuit(
              1, "cannot write the screenshot " + ShownInMessage(line.text) + ": " + error);
        break;
      }
      case ScriptLine::Kind::Dump: {
        std::string error = outputs_.Dump(line.text, DumpText(machine));
        if (!error.empty())
          machine.RequestQuit(1,
                              "cannot write the dump " + ShownInMessage(line.text) + ": " + error);
        break;
      }
    }
  }
}

}  // namespace host
