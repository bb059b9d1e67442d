/*
 * Each frame first brings the WAV file up to the machine's present, then lets the script act.
 */
#include "pc/headless.h"

#include <array>

namespace pc {

void RenderInto(Sound& sound, WavWriter& wav, std::int64_t until_sample) {
  std::array<std::int16_t, 4096> block{};
  // Counts from the sound's own position, so a target already reached adds nothing; 10000 samples
  // left go out as 4096, 4096 and 1808.
  for (std::int64_t left = until_sample - sound.Position(); left > 0;) {
    int n = static_cast<int>(std::min<std::int64_t>(left, block.size()));
    sound.Render(block.data(), n);
    wav.Append({block.data(), static_cast<std::size_t>(n)});
    left -= n;
  }
}

void HeadlessHost::FlushSound(const Machine& machine) {
  if (sound_ != nullptr && wav_ != nullptr)
    RenderInto(*sound_, *wav_, sound_->SampleAt(machine.Now()));
}

void HeadlessHost::Frame(Machine& machine) {
  FlushSound(machine);
  player_.Advance(machine);
}

}  // namespace pc
