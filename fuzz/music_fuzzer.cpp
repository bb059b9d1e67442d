// Arbitrary texts played as ANSI music, one after another on one machine, the player's settings
// carried from each to the next as the terminal carries them. A zero byte separates two texts.
//
// After every text: the speaker is off, every tone was one of the note tables' frequencies, the
// octave, length, tempo and style are within their ranges, and the text took no more virtual time
// than the longest note for each of its note and pause letters.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string_view>

#include "pc/machine.h"
#include "program/ansi/ansi_music.h"
#include "program/ansi/console_terminal.h"
#include "program/console/console.h"
#include "program/console/this_run.h"
#include "program/shell/main_program.h"

namespace {

// The run's terminal, for what it keeps that the screen does not show.
ansi::AnsiMusicPlayer& Player() {
  return console::ThisRun<ansi::ConsoleTerminal>::Get().player;
}

// A note or pause waits at most a 16-bit word of milliseconds.
constexpr pc::Dots kLongestNoteDots = 65535 * pc::kDotsPerMs;
constexpr int kFreqEntries = 58;

[[noreturn]] void Fail(const char* what, long long detail) {
  std::fprintf(stderr, "music_fuzzer: %s (%lld)\n", what, detail);
  std::abort();
}

const std::set<int>& TableFrequencies() {
  static const std::set<int> frequencies = [] {
    std::set<int> all;
    for (int k = 1; k <= kFreqEntries; ++k) {
      all.insert(ansi::NoteFreqs(k));
      all.insert(ansi::SharpFreqs(k));
    }
    return all;
  }();
  return frequencies;
}

long long NotesAndPauses(std::string_view text) {
  long long count = 0;
  for (char c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    count += (c >= 'A' && c <= 'G') || c == 'P';
  }
  return count;
}

void CheckSettings() {
  const int octave = Player().MusicOctave(), length = Player().MusicLength(),
            tempo = Player().MusicTempo(), style = Player().MusicStyle();
  if (octave < 0 || octave > 7) Fail("octave out of range", octave);
  if (length < 1 || length > 64) Fail("length out of range", length);
  if (tempo < 32 || tempo > 255) Fail("tempo out of range", tempo);
  if (style < 6 || style > 8) Fail("style out of range", style);
}

void Play(pc::Machine& machine, std::string_view text) {
  const std::size_t first_change = machine.SpeakerLog().size();
  const pc::Dots start = machine.Now();
  ansi::PlayMusic(text);
  const pc::Dots took = machine.Now() - start;
  if (took > NotesAndPauses(text) * kLongestNoteDots)
    Fail("the text took longer (ms) than its notes may", took / pc::kDotsPerMs);
  if (machine.SpeakerHz() != 0) Fail("the speaker was left on", machine.SpeakerHz());
  const auto& log = machine.SpeakerLog();
  for (std::size_t i = first_change; i < log.size(); ++i)
    if (log[i].freq_hz != 0 && TableFrequencies().count(log[i].freq_hz) == 0)
      Fail("a tone outside the note tables (Hz)", log[i].freq_hz);
  CheckSettings();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pc::MachineConfig config;
  config.dos_prompt = false;
  config.record_speaker = true;
  config.clock = pc::DosDateTime{};
  pc::Machine machine(config);
  shell::Program program(machine);

  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (true) {
    const std::size_t end = input.find('\0');
    Play(machine, input.substr(0, end));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  return 0;
}
