// Scripts drive the program as a typist would: keys at given frames, screenshots and dumps.
//
//   wait N             move the script's time on by N frames
//   key NAME           queue one key (esc, enter, up, down, left, right, home, end, pgup, pgdn,
//                      ins, del, backspace, tab, space, f1 ... f12, or one character)
//   type TEXT          queue the characters of TEXT, one frame apart
//   screenshot FILE    the frame the program shows then, 720x400 PNG
//   dump FILE          the screen, cursor, colour table and frame number as text
//   # ...              a comment
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.h"
#include "pc/render.h"

namespace host {

using pc::KeyEntry;

// The largest script taken: far more than any tour needs, little enough to hold parsed.
inline constexpr std::int64_t kLargestScriptBytes = 4 << 20;

struct ScriptLine {
  enum class Kind : std::uint8_t { Wait, Key, Type, Screenshot, Dump };
  Kind kind = Kind::Wait;
  KeyEntry key{};    // Key
  int frames = 0;    // Wait
  std::string text;  // Type: the characters as code page 437; Screenshot, Dump: the file
  int line_number = 0;
};

struct ScriptError {
  int line_number = 0;
  std::string text;
  std::string reason;
};

// The text of the script file at path, or nothing with the reason why not. Only a regular file of
// at most kLargestScriptBytes is read.
std::optional<std::string> ReadScriptFile(const std::string& path, std::string& reason);
// The reason a script of more than kLargestScriptBytes is refused, wherever it comes from.
std::string ScriptTooLarge();

// Parses a script. type TEXT stays one line: its characters are queued one frame apart as it plays.
std::optional<std::vector<ScriptLine>> ParseScript(const std::string& source, ScriptError& error);

// The one-line messages of a script that is not run, named as it was given (a path, an address):
// "cannot read the script NAME: REASON" and "NAME:LINE: TEXT: REASON".
std::string ScriptUnreadable(std::string_view name, std::string_view reason);
std::string ScriptRefused(std::string_view name, const ScriptError& error);

// Where a script's screenshots and dumps go: files (host::OutputFiles()), or a web page.
class ScriptOutputs {
 public:
  virtual ~ScriptOutputs() = default;
  // Each returns why the output could not be written, or an empty text when it was.
  virtual std::string Screenshot(const std::string& name, std::span<const pc::Pixel> pixels) = 0;
  virtual std::string Dump(const std::string& name, const std::string& text) = 0;
};

// Plays a parsed script against a machine, frame by frame.
class ScriptPlayer {
 public:
  ScriptPlayer(std::vector<ScriptLine> lines, ScriptOutputs& outputs)
      : lines_(std::move(lines)), outputs_(outputs) {}
  // Carries out every line whose time has come by the machine's current frame. A screenshot or
  // dump that cannot be written ends the run (RunEnded, status 1) through the machine.
  void Advance(pc::Machine& machine);
  // Every line carried out and the last wait over.
  bool Ended() const { return next_ >= lines_.size() && frame_ >= due_frame_; }

 private:
  std::vector<ScriptLine> lines_;
  ScriptOutputs& outputs_;
  std::size_t next_ = 0;
  std::size_t typed_ = 0;  // characters of the current type line queued so far
  std::int64_t due_frame_ = 0;
  std::int64_t frame_ = 0;  // the machine's frame at the last Advance
};

}  // namespace host
