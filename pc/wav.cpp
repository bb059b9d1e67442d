#include "pc/wav.h"

#include <array>
#include <cerrno>
#include <cstring>

namespace pc {

namespace {

void Put32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}

std::array<std::uint8_t, 44> Header(int rate_hz, std::int64_t samples) {
  std::array<std::uint8_t, 44> h{};
  std::uint32_t data = static_cast<std::uint32_t>(samples * 2);
  std::memcpy(&h[0], "RIFF", 4);
  Put32(&h[4], 36 + data);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  Put32(&h[16], 16);
  Put16(&h[20], 1);  // PCM
  Put16(&h[22], 1);  // mono
  Put32(&h[24], static_cast<std::uint32_t>(rate_hz));
  Put32(&h[28], static_cast<std::uint32_t>(rate_hz * 2));
  Put16(&h[32], 2);
  Put16(&h[34], 16);
  std::memcpy(&h[36], "data", 4);
  Put32(&h[40], data);
  return h;
}

}  // namespace

WavWriter::~WavWriter() {
  std::string ignored;
  if (file_ != nullptr) Close(ignored);
}

bool WavWriter::Open(const std::string& path, int rate_hz, std::string& error) {
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  path_ = path;
  rate_hz_ = rate_hz;
  auto header = Header(rate_hz, 0);
  failed_ = std::fwrite(header.data(), 1, header.size(), file_) != header.size();
  return true;
}

void WavWriter::Append(std::span<const std::int16_t> samples) {
  if (file_ == nullptr || samples.empty()) return;
  std::array<std::uint8_t, 8192> bytes{};
  std::size_t at = 0;
  for (std::int16_t s : samples) {
    Put16(&bytes[at], static_cast<std::uint16_t>(s));
    at += 2;
    if (at == bytes.size()) {
      failed_ |= std::fwrite(bytes.data(), 1, at, file_) != at;
      at = 0;
    }
  }
  failed_ |= std::fwrite(bytes.data(), 1, at, file_) != at;
  samples_ += static_cast<std::int64_t>(samples.size());
}

bool WavWriter::Close(std::string& error) {
  if (file_ == nullptr) return !failed_;
  auto header = Header(rate_hz_, samples_);
  if (std::fseek(file_, 0, SEEK_SET) != 0 ||
      std::fwrite(header.data(), 1, header.size(), file_) != header.size())
    failed_ = true;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  if (failed_) error = "cannot write " + path_ + ": " + std::strerror(errno);
  return !failed_;
}

}  // namespace pc
