// The run as an animated GIF, for READMEs, forums and chats.
//
// Text mode shows at most 16 colours at once, so each frame carries the 16 text colours of that
// frame as its own colour table and is exact. Browsers show a GIF frame of 0 or 10 ms for 100 ms,
// so the picture is taken every 20 ms, the shortest delay they keep, as the VGA shows it at that
// instant; a frame is written only where the picture changed, and only the rectangle that
// changed. Delays are counted from the start of the run, so they never drift from its clock.

#include <algorithm>
#include <array>
#include <cmath>

#include "frontends/host/file_writer.h"
#include "frontends/host/message_text.h"
#include "frontends/host/recording.h"

namespace host {

namespace {

constexpr int kTicksPerSecond = 100;  // a GIF delay counts hundredths
constexpr int kSampleRateHz = 50;     // one picture each 2 ticks
constexpr int kTicksPerSample = kTicksPerSecond / kSampleRateHz;
constexpr int kLongestDelayTicks = 0xFFFF;
constexpr int kColourBits = 4;  // 16 colours
constexpr int kLzwMaxCodes = 4096;

void Put16(std::string& out, int value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

// GIF's LZW: variable-width codes from kColourBits + 1 bits up to 12, packed from the low bit,
// in sub-blocks of at most 255 bytes.
class LzwEncoder {
 public:
  explicit LzwEncoder(std::string& out) : out_(out) {
    out_ += static_cast<char>(kColourBits);
    Reset();
    Emit(kClear);
  }
  void Add(std::uint8_t symbol) {
    if (prefix_ < 0) {
      prefix_ = symbol;
      return;
    }
    const int next = children_[static_cast<std::size_t>(prefix_)][symbol];
    if (next != 0) {
      prefix_ = next;
      return;
    }
    Emit(prefix_);
    const int code = next_code_++;
    children_[static_cast<std::size_t>(prefix_)][symbol] = static_cast<std::uint16_t>(code);
    // The decoder adds each code one code later than the encoder, and widens with it.
    if (code >= (1 << width_)) ++width_;
    // A full table starts again, before a decoder could ask for a thirteenth bit.
    if (code == kLzwMaxCodes - 1) {
      Emit(kClear);
      Reset();
    }
    prefix_ = symbol;
  }
  void End() {
    if (prefix_ >= 0) Emit(prefix_);
    Emit(kEnd);
    if (bit_count_ > 0) Byte(static_cast<std::uint8_t>(bits_));
    FlushBlock();
    out_ += '\0';
  }

 private:
  static constexpr int kClear = 1 << kColourBits, kEnd = kClear + 1;

  void Reset() {
    for (auto& node : children_) node.fill(0);
    next_code_ = kEnd + 1;
    width_ = kColourBits + 1;
  }
  void Emit(int code) {
    bits_ |= static_cast<std::uint32_t>(code) << bit_count_;
    bit_count_ += width_;
    while (bit_count_ >= 8) {
      Byte(static_cast<std::uint8_t>(bits_ & 0xFF));
      bits_ >>= 8;
      bit_count_ -= 8;
    }
  }
  void Byte(std::uint8_t byte) {
    block_[block_size_++] = byte;
    if (block_size_ == 255) FlushBlock();
  }
  void FlushBlock() {
    if (block_size_ == 0) return;
    out_ += static_cast<char>(block_size_);
    out_.append(reinterpret_cast<const char*>(block_.data()), block_size_);
    block_size_ = 0;
  }

  std::string& out_;
  std::array<std::array<std::uint16_t, 1 << kColourBits>, kLzwMaxCodes> children_{};
  int prefix_ = -1;
  int next_code_ = 0;
  int width_ = 0;
  std::uint32_t bits_ = 0;
  int bit_count_ = 0;
  std::array<std::uint8_t, 255> block_{};
  std::size_t block_size_ = 0;
};

class GifRecording : public Recording {
 public:
  explicit GifRecording(std::string path) : path_(std::move(path)) {}
  bool Open(std::string& error);
  void Frame(const pc::VideoState& video, std::int64_t frame) override;
  bool Finish(std::string& error) override;
  bool Stopped() const override { return file_.WriteError() != 0; }

 private:
  // The held image goes out, shown from its tick until `until`.
  void WriteHeld(std::int64_t until_tick);
  void Hold(const std::array<pc::Pixel, 16>& colours, const Rect& rect, std::int64_t tick);

  std::string path_;
  OutputFile file_;
  ShownPicture shown_;
  std::vector<pc::Pixel> written_ = std::vector<pc::Pixel>(pc::kFrameWidth * pc::kFrameHeight);
  std::int64_t first_frame_ = -1, last_index_ = -1;
  std::string held_;               // the image descriptor, colours and data of the frame held
  std::int64_t held_tick_ = -1;    // when it is shown, in hundredths from the start
  std::int64_t written_tick_ = 0;  // the time the frames written so far add up to
};

bool GifRecording::Open(std::string& error) {
  if (!file_.Open(path_, error)) {
    error = "cannot write " + ShownInMessage(path_) + ": " + error;
    return false;
  }
  std::string header = "GIF89a";
  Put16(header, pc::kFrameWidth);
  Put16(header, pc::kFrameHeight);
  header += '\0';  // no global colour table: each frame has its own
  header += '\0';  // background colour
  header += '\0';  // square pixels
  // NETSCAPE2.0: loop for ever.
  header +=
      "\x21\xFF\x0B"
      "NETSCAPE2.0"
      "\x03\x01";
  Put16(header, 0);
  header += '\0';
  file_.Write(header);
  return true;
}

void GifRecording::WriteHeld(std::int64_t until_tick) {
  if (held_tick_ < 0) return;
  // A delay longer than the field holds goes on in a frame of one unchanged pixel.
  std::int64_t delay = std::max<std::int64_t>(1, until_tick - written_tick_);
  std::string out;
  bool first_part = true;
  while (delay > 0) {
    const int part = static_cast<int>(std::min<std::int64_t>(delay, kLongestDelayTicks));
    out += "\x21\xF9\x04";
    out += '\x04';  // disposal: leave the frame in place
    Put16(out, part);
    out += '\0';  // no transparent colour
    out += '\0';
    if (first_part) {
      out += held_;
    } else {
      // One pixel, the top left one, as it stands, in a table of its own.
      const pc::Pixel pixel = written_[0];
      out += '\x2C';
      Put16(out, 0);
      Put16(out, 0);
      Put16(out, 1);
      Put16(out, 1);
      out += '\x80';  // a local table of two colours
      for (int i = 0; i < 2; ++i) {
        out += static_cast<char>(pixel >> 16 & 0xFF);
        out += static_cast<char>(pixel >> 8 & 0xFF);
        out += static_cast<char>(pixel & 0xFF);
      }
      out += "\x02\x02\x44\x01\x00";  // LZW, 2 bits: clear, 0, end
    }
    first_part = false;
    delay -= part;
    written_tick_ += part;
  }
  file_.Write(out);
  held_.clear();
  held_tick_ = -1;
}

void GifRecording::Hold(const std::array<pc::Pixel, 16>& colours, const Rect& rect,
                        std::int64_t tick) {
  held_.clear();
  held_ += '\x2C';
  Put16(held_, rect.left);
  Put16(held_, rect.top);
  Put16(held_, rect.right - rect.left);
  Put16(held_, rect.bottom - rect.top);
  held_ += static_cast<char>(0x80 | (kColourBits - 1));  // a local table of 16 colours
  for (pc::Pixel colour : colours) {
    held_ += static_cast<char>(colour >> 16 & 0xFF);
    held_ += static_cast<char>(colour >> 8 & 0xFF);
    held_ += static_cast<char>(colour & 0xFF);
  }
  LzwEncoder lzw(held_);
  const std::span<const pc::Pixel> now = shown_.Pixels();
  pc::Pixel last_pixel = colours[0];
  std::uint8_t last_index = 0;
  for (int y = rect.top; y < rect.bottom; ++y) {
    const std::size_t line = static_cast<std::size_t>(y) * pc::kFrameWidth;
    for (int x = rect.left; x < rect.right; ++x) {
      const pc::Pixel pixel = now[line + static_cast<std::size_t>(x)];
      if (pixel != last_pixel) {
        last_pixel = pixel;
        const auto found = std::find(colours.begin(), colours.end(), pixel);
        last_index =
            static_cast<std::uint8_t>(found == colours.end() ? 0 : found - colours.begin());
      }
      lzw.Add(last_index);
    }
    std::copy_n(&now[line + static_cast<std::size_t>(rect.left)], rect.right - rect.left,
                &written_[line + static_cast<std::size_t>(rect.left)]);
  }
  lzw.End();
  held_tick_ = tick;
}

void GifRecording::Frame(const pc::VideoState& video, std::int64_t frame) {
  if (Stopped()) return;
  if (first_frame_ < 0) first_frame_ = frame;
  last_index_ = frame - first_frame_;
  const OutputFrames shows = FramesShowing(last_index_, kSampleRateHz, 1);
  if (shows.first == shows.end) return;
  const std::uint32_t rows = shown_.Take(video, frame);
  if (rows == 0) return;
  const Rect rect = ChangedRect(shown_.Pixels(), written_, rows);
  if (rect.right <= rect.left) return;
  const std::int64_t tick = shows.first * kTicksPerSample;
  WriteHeld(tick);
  // Every pixel of the picture is one of the frame's 16 text colours.
  Hold(pc::TextColours(video), rect, tick);
}

bool GifRecording::Finish(std::string& error) {
  const std::int64_t end_tick = std::llround(SecondsAt(last_index_ + 1) * kTicksPerSecond);
  WriteHeld(std::max(end_tick, written_tick_ + 1));
  file_.Write(";");
  return FinishRecordingFile(file_, path_, file_.WriteError(),
                             static_cast<double>(written_tick_) / kTicksPerSecond, error);
}

}  // namespace

std::unique_ptr<Recording> OpenGif(const std::string& path, std::string& error) {
  auto recording = std::make_unique<GifRecording>(path);
  if (!recording->Open(error)) return nullptr;
  return recording;
}

}  // namespace host
