/*
 * Turns a text script into timed keys and captures of the screen. ParseScript reads the whole
 * source before anything plays and stops at the first bad line, reporting it through its error
 * argument. ScriptPlayer then works through the lines against the machine's frame count, pushing
 * keys into the keyboard buffer and writing PNG or text captures of the screen at that moment.
 * Text passes from UTF-8 to code page 437 on its way in and back again in dumps.
 */
#include "pc/script.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <sstream>

#include "pc/cp437.h"
#include "pc/files.h"
#include "pc/render.h"

namespace pc {

namespace {

// Scan codes of the US keyboard's main block, for the characters a typist makes there (shifted
// characters share their key's code).
std::uint8_t UsScanCode(std::uint8_t ch) {
  static constexpr const char* kRows[] = {
      "1234567890-=",  // 2-13
      "qwertyuiop[]",  // 16-27
      "asdfghjkl;'`",  // 30-41
      "\\zxcvbnm,./",  // 43-53
  };
  static constexpr const char* kShifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~",
                                             "|ZXCVBNM<>?"};
  // The scan code is the row's first code plus the position in the row: 'd' stands third in its
  // row, so it gets 30 + 2 = 32, and 'D' gets the same.
  static constexpr std::uint8_t kFirst[] = {2, 16, 30, 43};
  if (ch == ' ') return 57;
  for (int r = 0; r < 4; ++r) {
    // strchr also finds the terminating zero, so without the ch != 0 test character 0 would come
    // out as 2 + 12 = 14, the code of Backspace.
    if (const char* at = std::strchr(kRows[r], ch); at != nullptr && ch != 0)
      return static_cast<std::uint8_t>(kFirst[r] + (at - kRows[r]));
    if (const char* at = std::strchr(kShifted[r], ch); at != nullptr && ch != 0)
      return static_cast<std::uint8_t>(kFirst[r] + (at - kShifted[r]));
  }
  return 0;  // no key of its own: as typed with Alt and the numeric keypad
}

// The whole text must be a decimal number that fits an int: an empty one, a plus sign, trailing
// characters and a negative value all fail.
bool ReadCount(const std::string& text, int& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && value >= 0;
}

void AppendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::optional<KeyEntry> KeyByName(const std::string& name) {
  static const std::map<std::string, KeyEntry> kKeys = {
      {"esc", {27, 1}},    {"enter", {13, 28}}, {"backspace", {8, 14}}, {"tab", {9, 15}},
      {"space", {32, 57}}, {"up", {0, 72}},     {"down", {0, 80}},      {"left", {0, 75}},
      {"right", {0, 77}},  {"home", {0, 71}},   {"end", {0, 79}},       {"pgup", {0, 73}},
      {"pgdn", {0, 81}},   {"ins", {0, 82}},    {"del", {0, 83}},       {"f11", {0, 133}},
      {"f12", {0, 134}},
  };
  // Case is ignored for the table and the F keys only. A single character is taken as written, so
  // A gives character 65 and a gives 97, both with scan code 30.
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (auto found = kKeys.find(lower); found != kKeys.end()) return found->second;
  // A single character names the key that types it.
  if (name.size() == 1 && name[0] > ' ' && name[0] < 0x7F)
    return TypedKey(static_cast<std::uint8_t>(name[0]));
  int number = 0;
  // F1 to F10 follow from the number, 58 + 1 = 59 up to 68; F11 and F12 lie outside that run and
  // stand in the table. A lone f has already been taken as the letter.
  if (lower.size() >= 2 && lower[0] == 'f' && ReadCount(lower.substr(1), number) && number >= 1 &&
      number <= 10)
    return KeyEntry{0, static_cast<std::uint8_t>(58 + number)};
  return std::nullopt;
}

KeyEntry TypedKey(std::uint8_t cp437) {
  return KeyEntry{cp437, UsScanCode(cp437)};
}

std::string Utf8ToCp437(const std::string& text) {
  static const std::map<char32_t, std::uint8_t> kCodes = [] {
    std::map<char32_t, std::uint8_t> codes;
    // Going down from 255 lets the lowest code win where two share a Unicode character. Printable
    // ASCII is set last and so maps to itself whatever the table holds.
    for (int c = 255; c >= 1; --c) codes[kCp437ToUnicode[c]] = static_cast<std::uint8_t>(c);
    for (int c = 0x20; c < 0x7F; ++c) codes[c] = static_cast<std::uint8_t>(c);
    return codes;
  }();
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // The lead byte keeps 5, 4 or 3 payload bits and each following byte adds 6: C3h A9h gives 3
    // << 6 | 29h = E9h.
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    ++i;
    for (; extra > 0 && i < text.size(); --extra, ++i)
      cp = cp << 6 | (static_cast<unsigned char>(text[i]) & 0x3F);
    // A character the code page lacks is dropped without notice, so the result can hold fewer
    // characters than were written.
    if (auto found = kCodes.find(cp); found != kCodes.end())
      out += static_cast<char>(found->second);
  }
  return out;
}

namespace {

// The length of the well-formed UTF-8 character at the start of text, or 0.
std::size_t Utf8Length(std::string_view text) {
  auto c = static_cast<unsigned char>(text[0]);
  std::size_t length = c < 0x80 ? 1 : c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (length == 0 || length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
  return length;
}

}  // namespace

std::string ShownInMessage(std::string_view text, std::size_t max_length) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  for (std::size_t i = 0; i < text.size();) {
    // The limit is tested before each character, so an escape or a multibyte character is not cut
    // in half, and the result can run a few bytes past max_length before the suffix.
    if (shown.size() >= max_length) {
      shown += "... (" + std::to_string(text.size()) + " bytes)";
      break;
    }
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = Utf8Length(text.substr(i));
    // Controls, C1 ones included, would reach the terminal as commands; stray bytes as garbage.
    bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    // One byte is escaped per turn. For C2h 9Bh, the 9Bh left over has no valid length on the next
    // turn and is escaped too, giving \xc2\x9b.
    if (length == 0 || c1 || c < 0x20 || c == 0x7F) {
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 15];
      ++i;
    } else {
      shown.append(text.substr(i, length));
      i += length;
    }
  }
  return shown;
}

std::string Cp437ToUtf8(std::uint8_t ch) {
  std::string out;
  AppendUtf8(kCp437ToUnicode[ch], out);
  return out;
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
      // Exactly one separator is dropped after the command, so a second space is already typed
      // text. A bare type gives an empty text, which takes no frames.
      line.text = Utf8ToCp437(space == std::string::npos ? std::string() : text.substr(space + 1));
      lines.push_back(std::move(line));
      continue;
    }
    std::size_t end = argument.find_last_not_of(" \t");
    argument = end == std::string::npos ? std::string() : argument.substr(0, end + 1);
    if (command == "wait") {
      line.kind = ScriptLine::Kind::Wait;
      if (!ReadCount(argument, line.frames)) return fail("wait takes a number of frames");
    } else if (command == "key") {
      std::optional<KeyEntry> key = KeyByName(argument);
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

void ScriptPlayer::Advance(Machine& machine) {
  frame_ = machine.FrameCount();
  // due_frame_ grows from its own value, not from the current frame, so a late call catches up by
  // playing every line that has fallen due. Key lines take no frame, so several in a row reach the
  // buffer together. The program does not run inside this loop: a screenshot right after a key
  // shows the screen before the key's effect unless a wait stands between them.
  while (next_ < lines_.size() && due_frame_ <= machine.FrameCount()) {
    const ScriptLine& line = lines_[next_];
    // A type line stays current until its text runs out. With "ab" due at frame 10, a goes at 10,
    // b at 11, and the next line is due at 12.
    if (line.kind == ScriptLine::Kind::Type && typed_ < line.text.size()) {
      machine.PushKey(TypedKey(static_cast<std::uint8_t>(line.text[typed_++])));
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
        std::vector<Pixel> pixels(kFrameWidth * kFrameHeight);
        RenderFrame(machine.Video(), machine.FrameCount(), pixels);
        std::string error;
        if (!WritePng(line.text, pixels, kFrameWidth, kFrameHeight, error))
          machine.RequestQuit(
              1, "cannot write the screenshot " + ShownInMessage(line.text) + ": " + error);
        break;
      }
      case ScriptLine::Kind::Dump: {
        std::string error = WriteOutput(line.text, DumpText(machine));
        if (!error.empty())
          machine.RequestQuit(1,
                              "cannot write the dump " + ShownInMessage(line.text) + ": " + error);
        break;
      }
    }
  }
}

// The text comes in blocks: 25 rows of characters, 25 rows of attributes with two hex digits per
// cell, then the cursor counted from 1, the raw 6-bit DAC components and the frame number. Dumps
// taken at different frames therefore differ at least in their last line.
std::string DumpText(const Machine& machine) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const VideoState& video = machine.Video();
  std::string out;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column)
      out += Cp437ToUtf8(video.text[2 * (row * kColumns + column)]);
    out += '\n';
  }
  out += '\n';
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      std::uint8_t attr = video.text[2 * (row * kColumns + column) + 1];
      out += kHex[attr >> 4];
      out += kHex[attr & 15];
    }
    out += '\n';
  }
  out += '\n';
  out += "cursor " + std::to_string(video.cursor_column + 1) + " " +
         std::to_string(video.cursor_row + 1) + (video.CursorHidden() ? " hidden\n" : " shown\n");
  out += "dac ";
  for (const auto& entry : video.dac)
    for (std::uint8_t c : entry) {
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  out += "\nframe " + std::to_string(machine.FrameCount()) + "\n";
  return out;
}

}  // namespace pc
