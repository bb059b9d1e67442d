// A 16-bit mono WAV file written as the stream is made.
//
// The header keeps room for the sizes of a file past 4 GiB: a JUNK chunk that becomes the ds64
// chunk of an RF64 file (EBU Tech 3306) when the sizes no longer fit RIFF's 32 bits. Written into
// something that cannot seek (a pipe), the header gives the sizes as unknown.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "frontends/host/file_writer.h"

namespace host {

inline constexpr std::size_t kWavHeaderBytes = 80;

// The header of a file of the given number of samples; samples < 0: sizes unknown.
std::array<std::uint8_t, kWavHeaderBytes> WavHeader(int rate_hz, std::int64_t samples);

class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  bool Open(const std::string& path, int rate_hz, std::string& error);
  void Append(std::span<const std::int16_t> samples);
  // Writes the sizes into the header and puts the file in place; false with the reason when the
  // file did not come out whole.
  bool Close(std::string& error);

 private:
  void Flush();

  OutputFile file_;
  bool open_ = false;
  std::string path_;
  int rate_hz_ = 0;
  std::int64_t samples_ = 0;
  std::vector<char> buffer_;
};

}  // namespace host
