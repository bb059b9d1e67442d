// A 16-bit mono WAV file written as the stream is made.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace pc {

class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  bool Open(const std::string& path, int rate_hz, std::string& error);
  void Append(std::span<const std::int16_t> samples);
  // Writes the sizes into the header; false with the reason when the file did not come out whole.
  bool Close(std::string& error);
  std::int64_t Samples() const { return samples_; }

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  int rate_hz_ = 0;
  std::int64_t samples_ = 0;
  bool failed_ = false;
};

}  // namespace pc
