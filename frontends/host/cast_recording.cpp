// The run as an asciinema cast (version 2): what the terminal front end would send a terminal,
// frame by frame, each at its own time, so that `asciinema play` shows the run in a terminal and
// asciinema's player on a web page. The screen encoder is the terminal front end's, with the
// same colour modes; only the answers it asks a live terminal for are left out, as a cast plays
// to nobody who answers.
//
// A cast is lines of JSON: a header, then [seconds, "o", text] for each frame that changed.

#include <cstdio>

#include "frontends/host/file_writer.h"
#include "frontends/host/message_text.h"
#include "frontends/host/recording.h"
#include "frontends/host/screen_encoder.h"

namespace host {

namespace {

// The length of the UTF-8 sequence that begins at text[i], or 0 if none whole and valid does.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(i);
  std::size_t length = lead < 0x80                   ? 1
                       : lead >= 0xC2 && lead < 0xE0 ? 2
                       : lead >= 0xE0 && lead < 0xF0 ? 3
                       : lead >= 0xF0 && lead < 0xF5 ? 4
                                                     : 0;
  if (length == 0 || i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  // No overlong forms, surrogates or code points past U+10FFFF.
  if (length == 3 &&
      ((lead == 0xE0 && byte(i + 1) < 0xA0) || (lead == 0xED && byte(i + 1) >= 0xA0)))
    return 0;
  if (length == 4 &&
      ((lead == 0xF0 && byte(i + 1) < 0x90) || (lead == 0xF4 && byte(i + 1) >= 0x90)))
    return 0;
  return length;
}

// The bytes as a JSON string: controls as \u escapes, anything that is not UTF-8 as U+FFFD.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
      ++i;
    } else if (std::size_t length = Utf8Length(text, i); length > 0) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += "\\ufffd";
      ++i;
    }
  }
  return out + "\"";
}

class CastRecording : public Recording {
 public:
  CastRecording(std::string path, const EncoderOptions& options)
      : path_(std::move(path)), options_(options), encoder_(options) {}
  bool Open(std::string& error);
  void Frame(const pc::VideoState& video, std::int64_t frame) override;
  void ProgramEnded(const pc::VideoState& video) override {
    closing_lines_ = ClosingLines(video, 0, video.cursor_row, options_);
  }
  bool Finish(std::string& error) override;
  bool Stopped() const override { return file_.WriteError() != 0; }

 private:
  void Event(std::int64_t index, const std::string& bytes);

  std::string path_;
  EncoderOptions options_;
  ScreenEncoder encoder_;
  OutputFile file_;
  std::int64_t first_frame_ = -1, last_index_ = -1;
  std::int64_t written_index_ = 0;  // the frame the events written so far reach
  std::string closing_lines_;
};

bool CastRecording::Open(std::string& error) {
  if (!file_.Open(path_, error)) {
    error = "cannot write " + ShownInMessage(path_) + ": " + error;
    return false;
  }
  // The terminal it was made for: what takes 24-bit colours, the colour table and the cursor's
  // shapes as the encoder sends them.
  file_.Write(
      "{\"version\": 2, \"width\": 80, \"height\": 25, \"title\": \"zem\", "
      "\"env\": {\"TERM\": \"xterm-256color\"}}\n");
  return true;
}

void CastRecording::Event(std::int64_t index, const std::string& bytes) {
  char time[32];
  std::snprintf(time, sizeof time, "%.6f", SecondsAt(index));
  file_.Write("[" + std::string(time) + ", \"o\", " + JsonString(bytes) + "]\n");
  if (!Stopped()) written_index_ = index;
}

void CastRecording::Frame(const pc::VideoState& video, std::int64_t frame) {
  if (Stopped()) return;
  if (first_frame_ < 0) {
    first_frame_ = frame;
    last_index_ = 0;
    Event(0, TerminalSetUp() + encoder_.Redraw(video, frame, 0, 0));
    return;
  }
  last_index_ = frame - first_frame_;
  const std::string bytes = encoder_.Update(video, frame);
  if (!bytes.empty()) Event(last_index_, bytes);
}

bool CastRecording::Finish(std::string& error) {
  // The terminal given back as the front end gives it back, once the last frame has stood its time.
  if (first_frame_ >= 0) Event(last_index_ + 1, TerminalGiveBack(options_.family) + closing_lines_);
  return FinishRecordingFile(file_, path_, file_.WriteError(), SecondsAt(written_index_), error);
}

}  // namespace

std::unique_ptr<Recording> OpenCast(const std::string& path, const EncoderOptions& options,
                                    std::string& error) {
  EncoderOptions utf8 = options;
  utf8.charset = Charset::Utf8;
  auto recording = std::make_unique<CastRecording>(path, utf8);
  if (!recording->Open(error)) return nullptr;
  return recording;
}

}  // namespace host
