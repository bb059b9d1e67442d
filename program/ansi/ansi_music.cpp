#include "program/ansi/ansi_music.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace ansi {

namespace {

constexpr int kInitialOctave = 3;
constexpr int kInitialLength = 4;
constexpr int kInitialTempo = 120;
constexpr int kNormalStyle = 7;
constexpr int kStaccatoStyle = 6;
constexpr int kLegatoStyle = 8;

constexpr int kHighestOctave = 7;
constexpr int kShortestLength = 64;
constexpr int kSlowestTempo = 32;
constexpr int kFastestTempo = 255;

constexpr std::int64_t kWholeNoteMs = 1000;
// Past this a whole note is so long that every note and pause made of it hits the longest wait.
constexpr std::int64_t kLongestWholeNoteMs = 10'000'000;
// The wait of the time took a 16-bit word of milliseconds.
constexpr std::int64_t kLongestWaitMs = 65535;
// A longer run of digits stops growing here, far past the range of every command.
constexpr int kLargestNumber = 65535;

// White keys of the piano from A0, and the key a semitone above each. Entries 57 and 58 are A8
// and B8 (with A#8 and C9 above them): octave 7's A and B reach one step past G8, and get the
// same equal-tempered values as the rest.
constexpr int kFreqEntries = 58;
using FreqTable = std::array<std::uint16_t, kFreqEntries + 1>;  // numbered from 1

// Piano key number (A0 = 1, A4 = 49) of the k-th white key counted from A0.
int WhiteKeyNumber(int k) {
  static constexpr std::array<int, 7> kStepToNext = {2, 1, 2, 2, 1, 2, 2};  // A-B, B-C, ... G-A
  int key = 1;
  for (int i = 1; i < k; ++i) key += kStepToNext[(i - 1) % 7];
  return key;
}

// Equal temperament with A4 = 440 Hz, to the nearest hertz, halves up.
std::uint16_t KeyFreqHz(int key) {
  double freq_hz = 440.0 * std::exp2((key - 49) / 12.0);
  return static_cast<std::uint16_t>(std::floor(freq_hz + 0.5));
}

FreqTable MakeFreqTable(int semitones_up) {
  FreqTable table{};
  for (int k = 1; k <= kFreqEntries; ++k) table[k] = KeyFreqHz(WhiteKeyNumber(k) + semitones_up);
  return table;
}

const FreqTable note_freqs = MakeFreqTable(0);
const FreqTable sharp_freqs = MakeFreqTable(1);

}  // namespace

// The text being played and the position in it.
struct AnsiMusicPlayer::Reader {
  std::string_view text;
  std::size_t p = 0;

  bool AtEnd() const { return p >= text.size(); }
  char Peek() const {
    if (AtEnd()) return '\0';
    char ch = text[p];
    return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
  }
  bool PeekDigit() const { return !AtEnd() && text[p] >= '0' && text[p] <= '9'; }

  // The digits directly at p; none read as 0.
  int Number() {
    int value = 0;
    while (PeekDigit()) {
      value = std::min(value * 10 + (text[p] - '0'), kLargestNumber);
      ++p;
    }
    return value;
  }

  // Each dot makes the time half as long again.
  std::int64_t WholeNoteWithDots() {
    std::int64_t whole_ms = kWholeNoteMs;
    while (!AtEnd() && text[p] == '.') {
      whole_ms = std::min(whole_ms + whole_ms / 2, kLongestWholeNoteMs);
      ++p;
    }
    return whole_ms;
  }
};

namespace {

bool InRange(int value, int low, int high) {
  return value >= low && value <= high;
}

// Halves away from zero; every time here is positive.
std::int64_t RoundedDivide(std::int64_t numerator, std::int64_t denominator) {
  return (2 * numerator + denominator) / (2 * denominator);
}

int WaitLength(std::int64_t ms) {
  return static_cast<int>(std::min(ms, kLongestWaitMs));
}

int NoteOffset(char letter) {
  switch (letter) {
    case 'C':
      return 3;
    case 'D':
      return 4;
    case 'E':
      return 5;
    case 'F':
      return 6;
    case 'G':
      return 7;
    case 'A':
      return 8;
    default:
      return 9;  // B
  }
}

}  // namespace

// A length given after a note or pause, or the default one.
int AnsiMusicPlayer::LengthOrDefault(Reader& r) {
  if (!r.PeekDigit()) return length_;
  int length = r.Number();
  return InRange(length, 1, kShortestLength) ? length : length_;
}

void AnsiMusicPlayer::PlayNote(Reader& r, bool& stop) {
  int index = 7 * octave_ + NoteOffset(r.Peek());
  ++r.p;
  int freq_hz = note_freqs[index];
  if (r.Peek() == '#' || r.Peek() == '+') {
    freq_hz = sharp_freqs[index];
    ++r.p;
  } else if (r.Peek() == '-') {
    freq_hz = sharp_freqs[index - 1];
    ++r.p;
  }
  int length = LengthOrDefault(r);
  std::int64_t whole_ms = r.WholeNoteWithDots();

  std::int64_t note_ms =
      std::min(RoundedDivide(whole_ms * 240, std::int64_t{tempo_} * length), kLongestWaitMs);
  std::int64_t sound_ms = RoundedDivide(note_ms * style_, 8);
  std::int64_t rest_ms = note_ms - sound_ms;

  sink_.SpeakerOn(freq_hz);
  sink_.WaitMs(WaitLength(sound_ms));
  if (rest_ms != 0) {
    sink_.SpeakerOff();
    sink_.WaitMs(WaitLength(rest_ms));
  }
  if (sink_.KeyWaiting()) key_hook_(stop);
}

// Whole-number divisions make a pause a little shorter than a note of the same length.
void AnsiMusicPlayer::PlayPause(Reader& r) {
  sink_.SpeakerOff();
  ++r.p;
  int length = LengthOrDefault(r);
  std::int64_t whole_ms = r.WholeNoteWithDots();
  sink_.WaitMs(WaitLength((whole_ms / tempo_) * (240 / length)));
}

void AnsiMusicPlayer::SetLength(Reader& r) {
  ++r.p;
  int length = r.Number();
  length_ = static_cast<std::int16_t>(InRange(length, 1, kShortestLength) ? length : 4);
}

void AnsiMusicPlayer::SetOctave(Reader& r) {
  ++r.p;
  int octave = r.Number();
  octave_ = static_cast<std::int16_t>(octave > kHighestOctave ? kInitialOctave : octave);
}

void AnsiMusicPlayer::SetTempo(Reader& r) {
  ++r.p;
  int tempo = r.Number();
  tempo_ = static_cast<std::int16_t>(InRange(tempo, kSlowestTempo, kFastestTempo) ? tempo : 120);
}

// MS, MN, ML. An M with nothing after it is passed over.
void AnsiMusicPlayer::SetStyle(Reader& r) {
  ++r.p;
  if (r.AtEnd()) return;
  switch (r.Peek()) {
    case 'S':
      style_ = kStaccatoStyle;
      break;
    case 'N':
      style_ = kNormalStyle;
      break;
    case 'L':
      style_ = kLegatoStyle;
      break;
    default:
      break;
  }
  ++r.p;
}

void KeepPlaying(bool& stop) {
  stop = false;
}

AnsiMusicPlayer::AnsiMusicPlayer(MusicSink& sink) : sink_(sink) {
  ResetSettings();
}

void AnsiMusicPlayer::SetKeyHook(MusicKeyHookProc hook) {
  key_hook_ = hook != nullptr ? hook : KeepPlaying;
}

void AnsiMusicPlayer::Play(std::string_view text) {
  sink_.SwitchBreakCheckOff();
  bool stop = false;
  Reader r{text, 0};
  while (!r.AtEnd() && !stop) {
    switch (r.Peek()) {
      case 'A':
      case 'B':
      case 'C':
      case 'D':
      case 'E':
      case 'F':
      case 'G':
        PlayNote(r, stop);
        break;
      case 'L':
        SetLength(r);
        break;
      case 'M':
        SetStyle(r);
        break;
      case 'O':
        SetOctave(r);
        break;
      case 'P':
        PlayPause(r);
        break;
      case 'T':
        SetTempo(r);
        break;
      default:  // spaces, N, S, < and >, stray digits and signs
        ++r.p;
        break;
    }
  }
  sink_.SpeakerOff();
}

void AnsiMusicPlayer::ResetSettings() {
  octave_ = kInitialOctave;
  length_ = kInitialLength;
  tempo_ = kInitialTempo;
  style_ = kNormalStyle;
  key_hook_ = KeepPlaying;
}

std::uint16_t NoteFreqs(int k) {
  return k >= 1 && k <= kFreqEntries ? note_freqs[k] : 0;
}
std::uint16_t SharpFreqs(int k) {
  return k >= 1 && k <= kFreqEntries ? sharp_freqs[k] : 0;
}

}  // namespace ansi
