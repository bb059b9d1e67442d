#include "frontends/host/wav.h"

#include <cstring>

#include "frontends/host/message_text.h"

namespace host {

namespace {

constexpr std::uint32_t kUnknownSize = 0xFFFFFFFF;
constexpr std::size_t kBufferBytes = 1 << 16;
// Chunk offsets of the header: RIFF, JUNK or ds64 (28 bytes of sizes), fmt, data.
constexpr std::size_t kReservedAt = 12, kFormatAt = 48, kDataAt = 72;

void Put16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put64(std::uint8_t* at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

std::array<std::uint8_t, kWavHeaderBytes> WavHeader(int rate_hz, std::int64_t samples) {
  std::array<std::uint8_t, kWavHeaderBytes> h{};
  const std::uint64_t data = samples < 0 ? 0 : static_cast<std::uint64_t>(samples) * 2;
  const std::uint64_t riff = kWavHeaderBytes - 8 + data;
  const bool rf64 = samples >= 0 && riff > kUnknownSize;
  std::memcpy(&h[0], rf64 ? "RF64" : "RIFF", 4);
  Put32(&h[4], samples < 0 || rf64 ? kUnknownSize : static_cast<std::uint32_t>(riff));
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[kReservedAt], rf64 ? "ds64" : "JUNK", 4);
  Put32(&h[kReservedAt + 4], 28);
  if (rf64) {
    Put64(&h[kReservedAt + 8], riff);
    Put64(&h[kReservedAt + 16], data);
    Put64(&h[kReservedAt + 24], static_cast<std::uint64_t>(samples));
    // The table of other chunks' long sizes stays empty: there are none.
  }
  std::memcpy(&h[kFormatAt], "fmt ", 4);
  Put32(&h[kFormatAt + 4], 16);
  Put16(&h[kFormatAt + 8], 1);   // PCM
  Put16(&h[kFormatAt + 10], 1);  // mono
  Put32(&h[kFormatAt + 12], static_cast<std::uint32_t>(rate_hz));
  Put32(&h[kFormatAt + 16], static_cast<std::uint32_t>(rate_hz * 2));
  Put16(&h[kFormatAt + 20], 2);
  Put16(&h[kFormatAt + 22], 16);
  std::memcpy(&h[kDataAt], "data", 4);
  Put32(&h[kDataAt + 4], samples < 0 || rf64 ? kUnknownSize : static_cast<std::uint32_t>(data));
  return h;
}

WavWriter::~WavWriter() {
  std::string ignored;
  if (open_) Close(ignored);
}

bool WavWriter::Open(const std::string& path, int rate_hz, std::string& error) {
  if (!file_.Open(path, error)) return false;
  open_ = true;
  path_ = path;
  rate_hz_ = rate_hz;
  auto header = WavHeader(rate_hz, file_.Seekable() ? 0 : -1);
  buffer_.reserve(kBufferBytes);
  buffer_.assign(header.begin(), header.end());
  return true;
}

void WavWriter::Flush() {
  file_.Write(std::string_view(buffer_.data(), buffer_.size()));
  buffer_.clear();
}

void WavWriter::Append(std::span<const std::int16_t> samples) {
  if (!open_) return;
  for (std::int16_t s : samples) {
    buffer_.push_back(static_cast<char>(s & 0xFF));
    buffer_.push_back(static_cast<char>((s >> 8) & 0xFF));
    if (buffer_.size() >= kBufferBytes) Flush();
  }
  samples_ += static_cast<std::int64_t>(samples.size());
}

bool WavWriter::Close(std::string& error) {
  if (!open_) return false;
  open_ = false;
  Flush();
  if (file_.Seekable()) {
    auto header = WavHeader(rate_hz_, samples_);
    file_.WriteAt(0, std::string_view(reinterpret_cast<const char*>(header.data()), header.size()));
  }
  std::string reason;
  if (!file_.Finish(reason)) {
    error = "cannot write " + ShownInMessage(path_) + ": " + reason;
    return false;
  }
  return true;
}

}  // namespace host
