// The PC's sound hardware as the machine and the program drive it: the speaker, the AdLib card's FM
// chip behind ports 388h/389h, and the HSC-Tracker player the card's driver offers the program. A
// front end that plays or records sound gives the machine one; without it the machine is silent.
//
// Every call carries the machine's time, so that a change is heard at its own place in the stream
// however far ahead of the sound the machine runs.
#pragma once

#include <cstdint>
#include <span>

namespace pc {

using Dots = std::int64_t;

class SoundDevice {
 public:
  virtual ~SoundDevice() = default;

  // A speaker change (0 Hz: off).
  virtual void Speaker(Dots time, int freq_hz) = 0;
  // A write to the FM chip's data port, for the register last selected.
  virtual void WriteFm(Dots time, std::uint8_t reg, std::uint8_t value) = 0;

  // The HSC-Tracker player. The module is kept by address, as the player reads it while it plays;
  // false when the player does not take it.
  virtual bool SetSong(std::span<const std::uint8_t> module) = 0;
  virtual void StartSong(Dots time) = 0;  // resets the FM chip; the song plays from the next tick
  virtual void FadeSong(Dots time) = 0;   // one volume step down per timer tick, to silence
  virtual void StopSong(Dots time) = 0;   // the player is gone and the chip silent
};

}  // namespace pc
