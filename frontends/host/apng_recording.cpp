// The run as an animated PNG: every frame whose picture changed, at its own time, lossless. Unlike
// a GIF's, an APNG's delays are fractions, so even the fades' 14.268 ms frames keep their length;
// each frame holds only the rectangle that changed, in RGB. The chunks are written here by hand
// (PNG's own and APNG's acTL, fcTL and fdAT), the data compressed with zlib.

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frontends/host/file_writer.h"
#include "frontends/host/message_text.h"
#include "frontends/host/recording.h"

namespace host {

namespace {

// Frame times are rounded to 1/10000 s from the start of the run, so that delays never drift.
constexpr std::int64_t kTimeUnitsPerSecond = 10000;
constexpr std::size_t kActlAt = 8 + 25;  // after the signature and IHDR

void Put32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift & 0xFF);
}
void Put16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value >> 8);
  out += static_cast<char>(value & 0xFF);
}

std::string Chunk(const char* type, const std::string& data) {
  std::string chunk;
  Put32(chunk, static_cast<std::uint32_t>(data.size()));
  chunk += type;
  chunk += data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), 4);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  Put32(chunk, static_cast<std::uint32_t>(crc));
  return chunk;
}

std::string AnimationControl(std::uint32_t frames) {
  std::string data;
  Put32(data, frames);
  Put32(data, 0);  // plays for ever
  return Chunk("acTL", data);
}

// A delay as the fraction that keeps it best: in 1/10000 s while it fits in 16 bits, else in the
// coarsest unit it needs; returns the units given, for the time counted so far.
std::int64_t DelayFraction(std::int64_t units, std::uint16_t& numerator,
                           std::uint16_t& denominator) {
  std::int64_t per = 1;  // time units per unit of the fraction
  denominator = static_cast<std::uint16_t>(kTimeUnitsPerSecond);
  while (units / per > 0xFFFF && denominator > 1) {
    per *= 10;
    denominator = static_cast<std::uint16_t>(denominator / 10);
  }
  const std::int64_t count = std::clamp<std::int64_t>((units + per / 2) / per, 1, 0xFFFF);
  numerator = static_cast<std::uint16_t>(count);
  return count * per;
}

class ApngRecording : public Recording {
 public:
  explicit ApngRecording(std::string path) : path_(std::move(path)) {}
  ~ApngRecording() override {
    if (spool_ != nullptr) std::fclose(spool_);
  }
  bool Open(std::string& error);
  void Frame(const pc::VideoState& video, std::int64_t frame) override;
  bool Finish(std::string& error) override;
  bool Stopped() const override { return file_.WriteError() != 0 || spool_failed_; }

 private:
  void Body(const std::string& bytes);
  void WriteHeld(std::int64_t until);

  std::string path_;
  OutputFile file_;
  std::FILE* spool_ = nullptr;  // the frames, where the file cannot go back for the frame count
  bool spool_failed_ = false;
  ShownPicture shown_;
  std::vector<pc::Pixel> written_ = std::vector<pc::Pixel>(pc::kFrameWidth * pc::kFrameHeight);
  std::int64_t first_frame_ = -1, last_index_ = -1;
  Rect held_rect_;
  std::string held_data_;  // the held frame's compressed rows
  std::int64_t held_at_ = -1;
  std::int64_t written_time_ = 0;
  std::uint32_t frames_ = 0, sequence_ = 0;
};

std::string Header(std::uint32_t frames) {
  std::string out = "\x89PNG\r\n\x1A\n";
  std::string ihdr;
  Put32(ihdr, pc::kFrameWidth);
  Put32(ihdr, pc::kFrameHeight);
  ihdr += '\x08';  // 8 bits
  ihdr += '\x02';  // RGB
  ihdr += std::string(3, '\0');
  out += Chunk("IHDR", ihdr);
  out += AnimationControl(frames);
  return out;
}

bool ApngRecording::Open(std::string& error) {
  if (!file_.Open(path_, error)) {
    error = "cannot write " + ShownInMessage(path_) + ": " + error;
    return false;
  }
  if (!file_.Seekable()) {
    spool_ = std::tmpfile();
    if (spool_ == nullptr) {
      error = "cannot write " + ShownInMessage(path_) + ": no temporary file for its frames (" +
              std::strerror(errno) + ")";
      return false;
    }
  } else {
    file_.Write(Header(0));
  }
  return true;
}

void ApngRecording::Body(const std::string& bytes) {
  if (spool_ == nullptr) {
    file_.Write(bytes);
  } else if (!spool_failed_ && std::fwrite(bytes.data(), 1, bytes.size(), spool_) != bytes.size()) {
    spool_failed_ = true;
  }
}

void ApngRecording::WriteHeld(std::int64_t until) {
  if (held_at_ < 0) return;
  std::uint16_t numerator = 0, denominator = 0;
  written_time_ += DelayFraction(until - written_time_, numerator, denominator);
  std::string control;
  Put32(control, sequence_++);
  Put32(control, static_cast<std::uint32_t>(held_rect_.right - held_rect_.left));
  Put32(control, static_cast<std::uint32_t>(held_rect_.bottom - held_rect_.top));
  Put32(control, static_cast<std::uint32_t>(held_rect_.left));
  Put32(control, static_cast<std::uint32_t>(held_rect_.top));
  Put16(control, numerator);
  Put16(control, denominator);
  control += '\0';  // dispose: leave it
  control += '\0';  // blend: the rectangle's pixels replace what was there
  std::string out = Chunk("fcTL", control);
  // The first frame is the PNG's own image, which a viewer without APNG shows.
  if (frames_ == 0) {
    out += Chunk("IDAT", held_data_);
  } else {
    std::string data;
    Put32(data, sequence_++);
    data += held_data_;
    out += Chunk("fdAT", data);
  }
  Body(out);
  if (!Stopped()) ++frames_;
  held_at_ = -1;
}

void ApngRecording::Frame(const pc::VideoState& video, std::int64_t frame) {
  if (Stopped()) return;
  if (first_frame_ < 0) first_frame_ = frame;
  last_index_ = frame - first_frame_;
  const std::uint32_t rows = shown_.Take(video, frame);
  if (rows == 0) return;
  // The first frame is the whole picture, as the PNG's image must be.
  const Rect rect = first_frame_ == frame ? Rect{0, 0, pc::kFrameWidth, pc::kFrameHeight}
                                          : ChangedRect(shown_.Pixels(), written_, rows);
  if (rect.right <= rect.left) return;
  const std::int64_t at = std::llround(SecondsAt(last_index_) * kTimeUnitsPerSecond);
  WriteHeld(at);

  // Each line a filter byte (none) and its RGB pixels.
  const std::span<const pc::Pixel> now = shown_.Pixels();
  std::string raw;
  raw.reserve(static_cast<std::size_t>(rect.bottom - rect.top) *
              (1 + 3 * static_cast<std::size_t>(rect.right - rect.left)));
  for (int y = rect.top; y < rect.bottom; ++y) {
    raw += '\0';
    const std::size_t line = static_cast<std::size_t>(y) * pc::kFrameWidth;
    for (int x = rect.left; x < rect.right; ++x) {
      const pc::Pixel pixel = now[line + static_cast<std::size_t>(x)];
      raw += static_cast<char>(pixel >> 16 & 0xFF);
      raw += static_cast<char>(pixel >> 8 & 0xFF);
      raw += static_cast<char>(pixel & 0xFF);
    }
    std::copy_n(&now[line + static_cast<std::size_t>(rect.left)], rect.right - rect.left,
                &written_[line + static_cast<std::size_t>(rect.left)]);
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  held_data_.resize(size);
  compress2(reinterpret_cast<Bytef*>(held_data_.data()), &size,
            reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
            Z_DEFAULT_COMPRESSION);
  held_data_.resize(size);
  held_rect_ = rect;
  held_at_ = at;
}

bool ApngRecording::Finish(std::string& error) {
  WriteHeld(std::llround(SecondsAt(last_index_ + 1) * kTimeUnitsPerSecond));
  int failure = file_.WriteError();
  if (spool_ != nullptr) {
    // The count first, then the frames kept aside.
    file_.Write(Header(frames_));
    std::rewind(spool_);
    std::array<char, 1 << 16> buffer{};
    for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), spool_)) > 0;)
      file_.Write(std::string_view(buffer.data(), got));
    if (spool_failed_ && failure == 0) failure = ENOSPC;
  } else {
    // The frame count, over the placeholder; it takes no new room even on a full disk.
    file_.WriteAt(kActlAt, AnimationControl(frames_));
  }
  file_.Write(Chunk("IEND", ""));
  if (failure == 0) failure = file_.WriteError();
  return FinishRecordingFile(file_, path_, failure,
                             static_cast<double>(written_time_) / kTimeUnitsPerSecond, error);
}

}  // namespace

std::unique_ptr<Recording> OpenApng(const std::string& path, std::string& error) {
  auto recording = std::make_unique<ApngRecording>(path);
  if (!recording->Open(error)) return nullptr;
  return recording;
}

}  // namespace host
