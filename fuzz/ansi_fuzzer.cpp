// Arbitrary bytes through the ANSI/Avatar terminal of a fresh machine, one character at a time.
//
// After every byte: the speaker is off, the cursor is on the screen, and the byte took no more
// virtual time than its bells or its music allow. After every input: nothing outside the text
// screen and the BIOS's cursor position was written, and the colour table, attribute palette and
// font are as they were.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pc/machine.h"
#include "program/ansi/ansi.h"
#include "program/ansi/ansi_music.h"
#include "program/ansi/console_terminal.h"
#include "program/console/console.h"
#include "program/console/this_run.h"
#include "program/console/video.h"
#include "program/shell/main_program.h"

namespace {

// The run's terminal, for what it keeps that the screen does not show.
ansi::AnsiInterpreter& Interpreter() {
  return console::ThisRun<ansi::ConsoleTerminal>::Get().interpreter;
}

using State = ansi::AnsiStateKind;

constexpr std::uint8_t kBell = 7;
// The console rings code 7 as 484 ms of tone.
constexpr pc::Dots kBellDots = 484 * pc::kDotsPerMs;
// A note or pause waits at most a 16-bit word of milliseconds.
constexpr pc::Dots kLongestNoteDots = 65535 * pc::kDotsPerMs;
// An Avatar pattern is n + 1 bytes, n at most 196, just before its count.
constexpr std::size_t kLongestPatternBytes = 197;

constexpr std::uint32_t kScreenStart = 0xB8000;
constexpr std::uint32_t kScreenEnd = kScreenStart + pc::kScreenBytes;
constexpr std::uint32_t kBdaCursorStart = 0x450, kBdaCursorEnd = 0x452;

[[noreturn]] void Fail(const char* what, std::size_t at, long long detail) {
  std::fprintf(stderr, "ansi_fuzzer: %s (byte %zu, %lld)\n", what, at, detail);
  std::abort();
}

bool InMusic(State state) {
  return state == State::MusicFirst || state == State::MusicBody;
}

bool IsNoteOrPause(std::uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') ch = static_cast<std::uint8_t>(ch - 'a' + 'A');
  return (ch >= 'A' && ch <= 'G') || ch == 'P';
}

// What the fuzzer remembers between bytes to bound the time of the next one.
struct Watch {
  long long music_letters = 0;  // note and pause letters since the music sequence began
};

long long BellsBefore(const std::uint8_t* data, std::size_t at, std::size_t span) {
  long long bells = 0;
  for (std::size_t i = at > span ? at - span : 0; i < at; ++i) bells += data[i] == kBell;
  return bells;
}

// The most virtual time byte `at` may take, from the state the interpreter was in before it.
pc::Dots Allowance(State before, const std::uint8_t* data, std::size_t at, const Watch& watch) {
  const std::uint8_t ch = data[at];
  switch (before) {
    case State::MusicFirst:
    case State::MusicBody:
      // Any byte may end the sequence or fill the buffer, and so play what was collected.
      return watch.music_letters * kLongestNoteDots;
    case State::RepeatCount:
      // The byte before was the character to repeat, this one the count.
      return at > 0 && data[at - 1] == kBell ? ch * kBellDots : 0;
    case State::AvatarArgs:
      // The last argument of a pattern is its count; the pattern is among the bytes before it.
      return BellsBefore(data, at, kLongestPatternBytes) * ch * kBellDots;
    default:
      // One character at most is written, two after a lone Esc, and only code 7 takes time.
      return ch == kBell ? kBellDots : 0;
  }
}

void CheckUnchanged(const std::vector<std::uint8_t>& now, const std::vector<std::uint8_t>& before,
                    std::uint32_t from, std::uint32_t to) {
  if (std::memcmp(&now[from], &before[from], to - from) == 0) return;
  for (std::uint32_t a = from; a < to; ++a)
    if (now[a] != before[a]) Fail("memory outside the screen was written at address", 0, a);
}

void CheckOutsideScreenUnchanged(const pc::Machine& machine,
                                 const std::vector<std::uint8_t>& before) {
  const std::vector<std::uint8_t>& now = machine.AddressSpace();
  if (now.size() != before.size()) Fail("the address space changed size", 0, now.size());
  const auto size = static_cast<std::uint32_t>(now.size());
  CheckUnchanged(now, before, 0, kBdaCursorStart);
  CheckUnchanged(now, before, kBdaCursorEnd, kScreenStart);
  CheckUnchanged(now, before, kScreenEnd, size);
}

void CheckVideoUnchanged(const pc::VideoState& now, const pc::VideoState& before) {
  if (now.dac != before.dac) Fail("the colour table changed", 0, 0);
  if (now.attribute_palette != before.attribute_palette)
    Fail("the attribute palette changed", 0, 0);
  if (now.font != before.font) Fail("the font changed", 0, 0);
  if (now.mode != before.mode) Fail("the video mode changed", 0, now.mode);
  if (now.blink_enabled != before.blink_enabled) Fail("blink was switched", 0, 0);
}

void CheckAfterByte(const pc::Machine& machine, std::size_t at) {
  if (machine.SpeakerHz() != 0) Fail("the speaker was left on", at, machine.SpeakerHz());
  if (console::CursorColumn() < 1 || console::CursorColumn() > pc::kColumns)
    Fail("the cursor left the screen at column", at, console::CursorColumn());
  if (console::CursorRow() < 1 || console::CursorRow() > pc::kRows)
    Fail("the cursor left the screen at row", at, console::CursorRow());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pc::MachineConfig config;
  config.dos_prompt = false;
  config.clock = pc::DosDateTime{};
  pc::Machine machine(config);
  shell::Program program(machine);

  static std::vector<std::uint8_t> memory_before;
  memory_before = machine.AddressSpace();
  const pc::VideoState video_before = machine.Video();

  Watch watch;
  for (std::size_t at = 0; at < size; ++at) {
    const State before = Interpreter().AnsiState();
    const pc::Dots allowed = Allowance(before, data, at, watch);
    const pc::Dots start = machine.Now();
    ansi::AnsiPutChar(data[at]);
    const pc::Dots took = machine.Now() - start;
    if (took > allowed) Fail("a byte took longer (ms) than it may", at, took / pc::kDotsPerMs);
    CheckAfterByte(machine, at);

    const State after = Interpreter().AnsiState();
    if (!InMusic(before) && after == State::MusicFirst)
      watch.music_letters = 0;
    else if (InMusic(before) && IsNoteOrPause(data[at]))
      ++watch.music_letters;
  }

  CheckOutsideScreenUnchanged(machine, memory_before);
  CheckVideoUnchanged(machine.Video(), video_before);
  return 0;
}
