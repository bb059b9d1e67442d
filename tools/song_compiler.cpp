// Build-time compiler of the background song: reads the score and writes the HSC-Tracker module as
// the C++ table console::SongData, and the same bytes as an .hsc file that any HSC player can play.
//
//   song_compiler SCORE.txt OUTPUT.cpp OUTPUT.hsc
//
// The score format is described at the top of assets/song.txt. Any fault in it fails the build
// with FILE:LINE: and what is wrong; nothing is written then.

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ---- the module layout --------------------------------------------------------------------------

constexpr int kInstruments = 128;
constexpr int kInstrumentBytes = 12;
constexpr int kScoreInstruments = 100;  // the score's instrument numbers have two digits
constexpr int kOrderBytes = 51;
constexpr int kMaxPositions = 50;  // one byte of the order list is left for the end mark
constexpr int kPatterns = 13;      // the program's table holds exactly this many
constexpr int kRows = 64;
constexpr int kChannels = 9;
constexpr int kCells = kRows * kChannels;
constexpr int kModuleBytes = kInstruments * kInstrumentBytes + kOrderBytes + kPatterns * kCells * 2;

constexpr std::uint8_t kEndMark = 0xFF;
constexpr std::uint8_t kKeyOff = 0x7F;
constexpr std::uint8_t kSetInstrument = 0x80;
constexpr int kHighestNote = 96;  // C-8; the player takes notes 1 to 96 and 7Fh

// Where each register of an operator pair lands in an HSC instrument.
struct OperatorBytes {
  int character = 0;  // 20h: tremolo, vibrato, hold, KSR, multiplier
  int level = 0;      // 40h: key scaling and total level
  int attack_decay = 0;
  int sustain_release = 0;
  int wave = 0;
};
constexpr OperatorBytes kCarrierBytes = {0, 2, 4, 6, 9};
constexpr OperatorBytes kModulatorBytes = {1, 3, 5, 7, 10};
constexpr int kVoiceByte = 8;  // C0h: feedback and connection
constexpr int kFineTuneByte = 11;

constexpr char kCommentMark = ';';

struct Cell {
  std::uint8_t note = 0;
  std::uint8_t effect = 0;
};

struct Pattern {
  int line = 0;  // 0: not written
  int rows = 0;
  std::array<Cell, kCells> cells{};
  std::array<int, kRows> row_lines{};
};

struct Instrument {
  int line = 0;  // 0: not defined
  std::string name;
  std::array<std::uint8_t, kInstrumentBytes> bytes{};
  bool has_modulator = false;
  bool has_carrier = false;
  bool has_voice = false;
};

using Module = std::array<std::uint8_t, kModuleBytes>;

// What the player keeps from row to row that changes how a note sounds.
struct Voice {
  int instrument = 0;
  int carrier_volume = -1;  // -1: the instrument's own
  int modulator_volume = -1;
  int feedback = -1;
  bool operator==(const Voice&) const = default;
};

struct PlayerState {
  std::array<Voice, kChannels> voices{};
  int ticks_per_row = 2;
};

// What one row heard: the state each of its notes started with.
struct Heard {
  int line = 0;
  int ticks_per_row = 0;
  std::array<Voice, kChannels> voices{};
  std::array<bool, kChannels> starts{};
};

// ---- small text helpers -------------------------------------------------------------------------

std::string Two(int value) {
  char text[8] = {};
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

std::string Hex2(int value) {
  char text[8] = {};
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

std::string Trim(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Drops a trailing comment and surrounding blanks (and a CR, for scores saved on DOS).
std::string Content(const std::string& line) {
  return Trim(line.substr(0, line.find(kCommentMark)));
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// A whole decimal number in [low, high], or -1.
int Number(const std::string& text, int low, int high) {
  if (text.empty() || text.size() > 3) return -1;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value >= low && value <= high ? value : -1;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Semitones above C of a note name's first two characters ("C-", "C#", ...), or -1.
int Semitone(char letter, char accidental) {
  static const std::map<char, int> kNatural = {{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5},
                                               {'G', 7}, {'A', 9}, {'B', 11}};
  auto found = kNatural.find(letter);
  if (found == kNatural.end()) return -1;
  if (accidental == '-') return found->second;
  if (accidental == '#' && letter != 'E' && letter != 'B') return found->second + 1;
  return -1;
}

// ---- the score ----------------------------------------------------------------------------------

class SongScore {
 public:
  explicit SongScore(std::string path) : path_(std::move(path)) {}

  bool Read();
  void Check();
  const std::vector<std::string>& Errors() const { return errors_; }
  Module Bytes() const;
  const std::array<Instrument, kInstruments>& Instruments() const { return instruments_; }
  const std::vector<int>& Order() const { return order_; }

 private:
  void Fail(int line, const std::string& what) {
    errors_.push_back(path_ + ":" + std::to_string(line) + ": " + what);
  }
  void Close(int line);
  void InstrumentHeader(int line, const std::string& text);
  void OperatorLine(int line, const std::vector<std::string>& words);
  void VoiceLine(int line, const std::vector<std::string>& words);
  void OrderLine(int line, const std::vector<std::string>& words);
  void PatternHeader(int line, const std::vector<std::string>& words);
  void Row(int line, const std::string& text);
  bool ParseCell(int line, const std::string& where, const std::string& text, Cell& cell);
  bool Setting(int line, const std::string& word, std::string& key, int& value);
  std::vector<Heard> Play(PlayerState& state) const;
  void CheckInstruments(const std::vector<Heard>& heard);
  void CheckSeam(const std::vector<Heard>& first, const std::vector<Heard>& again);

  std::string path_;
  std::vector<std::string> errors_;
  std::array<Instrument, kInstruments> instruments_{};
  std::array<Pattern, kPatterns> patterns_{};
  std::vector<int> order_;
  int order_line_ = 0;
  int last_line_ = 0;
  int instrument_ = -1;  // the instrument whose lines follow
  int pattern_ = -1;     // the pattern whose rows follow
};

void SongScore::Close(int line) {
  if (instrument_ >= 0) {
    const Instrument& ins = instruments_[instrument_];
    std::string what = "instrument " + Two(instrument_) + " has no ";
    if (!ins.has_modulator) Fail(ins.line, what + "'modulator' line");
    if (!ins.has_carrier) Fail(ins.line, what + "'carrier' line");
    if (!ins.has_voice) Fail(ins.line, what + "'voice' line");
  }
  if (pattern_ >= 0 && patterns_[pattern_].rows < kRows) {
    Fail(line, "pattern " + Two(pattern_) + " ends after " +
                   std::to_string(patterns_[pattern_].rows) + " rows, not " +
                   std::to_string(kRows));
  }
  instrument_ = -1;
  pattern_ = -1;
}

void SongScore::InstrumentHeader(int line, const std::string& text) {
  Close(line);
  std::istringstream in(text);
  std::string keyword, number_text;
  in >> keyword >> number_text;
  std::string rest = Trim(std::string(std::istreambuf_iterator<char>(in), {}));
  int number = Number(number_text, 0, kScoreInstruments - 1);
  if (number < 0) {
    Fail(line, "instrument number '" + number_text + "' is not 00 to 99");
    return;
  }
  if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') {
    Fail(line, "instrument " + Two(number) + " needs a name in double quotes");
    return;
  }
  Instrument& ins = instruments_[number];
  if (ins.line != 0) {
    Fail(line, "instrument " + Two(number) + " is defined twice (first at line " +
                   std::to_string(ins.line) + ")");
    return;
  }
  ins.line = line;
  ins.name = rest.substr(1, rest.size() - 2);
  instrument_ = number;
}

bool SongScore::Setting(int line, const std::string& word, std::string& key, int& value) {
  std::size_t equals = word.find('=');
  if (equals == std::string::npos) {
    Fail(line, "expected key=value, not '" + word + "'");
    return false;
  }
  key = word.substr(0, equals);
  std::string text = word.substr(equals + 1);
  // The two spellings that are not plain numbers.
  static const std::map<std::string, std::map<std::string, int>> kWords = {
      {"ksl", {{"0", 0}, {"3", 1}, {"1.5", 2}, {"6", 3}}},
      {"connection", {{"fm", 0}, {"add", 1}}},
  };
  auto words = kWords.find(key);
  if (words != kWords.end()) {
    auto found = words->second.find(text);
    if (found == words->second.end()) {
      Fail(line, key == "ksl" ? "ksl is 0, 1.5, 3 or 6 (dB an octave), not '" + text + "'"
                              : "connection is fm or add, not '" + text + "'");
      return false;
    }
    value = found->second;
    return true;
  }
  static const std::map<std::string, int> kHighest = {
      {"mult", 15},    {"level", 63},   {"attack", 15},   {"decay", 15}, {"sustain", 15},
      {"release", 15}, {"wave", 3},     {"hold", 1},      {"ksr", 1},    {"vibrato", 1},
      {"tremolo", 1},  {"feedback", 7}, {"finetune", 15},
  };
  auto highest = kHighest.find(key);
  if (highest == kHighest.end()) {
    Fail(line, "unknown setting '" + key + "'");
    return false;
  }
  value = Number(text, 0, highest->second);
  if (value < 0) {
    Fail(line, key + " is 0 to " + std::to_string(highest->second) + ", not '" + text + "'");
    return false;
  }
  return true;
}

void SongScore::OperatorLine(int line, const std::vector<std::string>& words) {
  if (instrument_ < 0) {
    Fail(line, "'" + words[0] + "' outside an instrument");
    return;
  }
  Instrument& ins = instruments_[instrument_];
  bool carrier = words[0] == "carrier";
  bool& seen = carrier ? ins.has_carrier : ins.has_modulator;
  if (seen) {
    Fail(line, "instrument " + Two(instrument_) + " has a second '" + words[0] + "' line");
    return;
  }
  seen = true;
  static const std::vector<std::string> kKeys = {"mult",  "level",   "ksl",     "attack",
                                                 "decay", "sustain", "release", "wave",
                                                 "hold",  "ksr",     "vibrato", "tremolo"};
  std::map<std::string, int> values;
  for (std::size_t i = 1; i < words.size(); ++i) {
    std::string key;
    int value = 0;
    if (!Setting(line, words[i], key, value)) continue;
    if (key == "feedback" || key == "connection" || key == "finetune") {
      Fail(line, key + " belongs on the 'voice' line");
      continue;
    }
    if (values.count(key) != 0) Fail(line, key + " is given twice");
    values[key] = value;
  }
  for (const std::string& key : kKeys)
    if (values.count(key) == 0) Fail(line, words[0] + " has no " + key + "=");

  const OperatorBytes& at = carrier ? kCarrierBytes : kModulatorBytes;
  ins.bytes[at.character] =
      static_cast<std::uint8_t>(values["tremolo"] << 7 | values["vibrato"] << 6 |
                                values["hold"] << 5 | values["ksr"] << 4 | values["mult"]);
  // Quirk: HSC-Tracker keeps the two key-scaling bits in its own order; its players swap bit 7
  // back when bit 6 is set, so the file holds the register value with that swap undone.
  int level = values["ksl"] << 6 | values["level"];
  ins.bytes[at.level] = static_cast<std::uint8_t>(level ^ ((level & 0x40) << 1));
  ins.bytes[at.attack_decay] = static_cast<std::uint8_t>(values["attack"] << 4 | values["decay"]);
  ins.bytes[at.sustain_release] =
      static_cast<std::uint8_t>(values["sustain"] << 4 | values["release"]);
  ins.bytes[at.wave] = static_cast<std::uint8_t>(values["wave"]);
}

void SongScore::VoiceLine(int line, const std::vector<std::string>& words) {
  if (instrument_ < 0) {
    Fail(line, "'voice' outside an instrument");
    return;
  }
  Instrument& ins = instruments_[instrument_];
  if (ins.has_voice) {
    Fail(line, "instrument " + Two(instrument_) + " has a second 'voice' line");
    return;
  }
  ins.has_voice = true;
  std::map<std::string, int> values;
  for (std::size_t i = 1; i < words.size(); ++i) {
    std::string key;
    int value = 0;
    if (!Setting(line, words[i], key, value)) continue;
    if (key != "feedback" && key != "connection" && key != "finetune") {
      Fail(line, key + " belongs on the 'modulator' or 'carrier' line");
      continue;
    }
    if (values.count(key) != 0) Fail(line, key + " is given twice");
    values[key] = value;
  }
  for (const char* key : {"feedback", "connection", "finetune"})
    if (values.count(key) == 0) Fail(line, std::string("voice has no ") + key + "=");
  ins.bytes[kVoiceByte] = static_cast<std::uint8_t>(values["feedback"] << 1 | values["connection"]);
  ins.bytes[kFineTuneByte] = static_cast<std::uint8_t>(values["finetune"] << 4);
}

void SongScore::OrderLine(int line, const std::vector<std::string>& words) {
  Close(line);
  if (order_line_ == 0) order_line_ = line;
  for (std::size_t i = 1; i < words.size(); ++i) {
    int pattern = Number(words[i], 0, kPatterns - 1);
    if (pattern < 0) {
      Fail(line,
           "'" + words[i] + "' in the order list is not a pattern 00 to " + Two(kPatterns - 1));
      continue;
    }
    order_.push_back(pattern);
  }
  if (static_cast<int>(order_.size()) > kMaxPositions)
    Fail(line, "the order list has more than " + std::to_string(kMaxPositions) + " positions");
}

void SongScore::PatternHeader(int line, const std::vector<std::string>& words) {
  Close(line);
  int number = words.size() == 2 ? Number(words[1], 0, kPatterns - 1) : -1;
  if (number < 0) {
    Fail(line, "expected 'pattern' and a number 00 to " + Two(kPatterns - 1));
    return;
  }
  Pattern& pattern = patterns_[number];
  if (pattern.line != 0) {
    Fail(line, "pattern " + Two(number) + " is written twice (first at line " +
                   std::to_string(pattern.line) + ")");
    return;
  }
  pattern.line = line;
  pattern_ = number;
}

bool SongScore::ParseCell(int line, const std::string& where, const std::string& text, Cell& cell) {
  std::vector<std::string> words = Words(text);
  if (words.size() != 2 || words[0].size() != 3 || words[1].size() != 2) {
    Fail(line, where + ": expected a note and an effect, as in 'C-4 --', not '" + text + "'");
    return false;
  }
  const std::string& note = words[0];
  const std::string& effect = words[1];
  if (note[0] == 'I') {
    int number = Number(note.substr(1), 0, kScoreInstruments - 1);
    if (number < 0 || note.size() != 3) {
      Fail(line, where + ": '" + note + "' is not an instrument I00 to I99");
      return false;
    }
    if (effect != "--") {
      Fail(line, where + ": an instrument change takes no effect, not '" + effect + "'");
      return false;
    }
    cell = {kSetInstrument, static_cast<std::uint8_t>(number)};
    return true;
  }

  if (note == "---") {
    cell.note = 0;
  } else if (note == "===") {
    cell.note = kKeyOff;
  } else {
    int semitone = Semitone(note[0], note[1]);
    int octave = note[2] >= '0' && note[2] <= '9' ? note[2] - '0' : -1;
    if (semitone < 0 || octave < 0) {
      Fail(line, where + ": '" + note +
                     "' is not a note (C-4, C#4; === key off, --- none, I05 instrument)");
      return false;
    }
    // The player's lowest pitch is C#0: its note table starts there.
    int number = octave * 12 + semitone;
    if (number < 1 || number > kHighestNote) {
      Fail(line, where + ": " + note + " is out of range (C#0 to C-8)");
      return false;
    }
    cell.note = static_cast<std::uint8_t>(number);
  }

  if (effect == "--") {
    cell.effect = 0;
    return true;
  }
  int high = HexDigit(effect[0]);
  int low = HexDigit(effect[1]);
  if (high < 0 || low < 0) {
    Fail(line, where + ": effect '" + effect + "' is not two hex digits");
    return false;
  }
  // Slides, feedback, volumes and speed; the global effects and position jumps would bend the
  // arrangement the order list states, and 5x does nothing in any player.
  static const std::string kTaken = "126ABCF";
  if (kTaken.find(static_cast<char>(std::toupper(effect[0]))) == std::string::npos) {
    Fail(line,
         where + ": effect " + effect +
             " is not used in this song (1x 2x slide, 6x feedback, Ax Bx Cx volume, Fx speed)");
    return false;
  }
  cell.effect = static_cast<std::uint8_t>(high << 4 | low);
  return true;
}

void SongScore::Row(int line, const std::string& text) {
  if (pattern_ < 0) {
    Fail(line, "a row outside a pattern");
    return;
  }
  Pattern& pattern = patterns_[pattern_];
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(text);
  while (std::getline(in, field, '|')) fields.push_back(Trim(field));
  if (!fields.empty() && fields.back().empty() && text.back() == '|') fields.pop_back();

  int expected = pattern.rows;
  if (expected == kRows) {
    Fail(line, "pattern " + Two(pattern_) + " has more than " + std::to_string(kRows) + " rows");
    return;
  }
  int row = Number(fields[0], 0, kRows - 1);
  if (row != expected) {
    Fail(line, "pattern " + Two(pattern_) + ": expected row " + Two(expected) + ", not '" +
                   fields[0] + "'");
  }
  ++pattern.rows;  // a faulty row still counts, so that one fault is reported once
  pattern.row_lines[expected] = line;
  if (fields.size() != kChannels + 1) {
    Fail(line, "pattern " + Two(pattern_) + " row " + Two(expected) + " has " +
                   std::to_string(fields.size() - 1) + " channels, not " +
                   std::to_string(kChannels));
    return;
  }
  for (int channel = 0; channel < kChannels; ++channel) {
    std::string where = "pattern " + Two(pattern_) + " row " + Two(expected) + " channel " +
                        std::to_string(channel);
    ParseCell(line, where, fields[channel + 1], pattern.cells[expected * kChannels + channel]);
  }
}

bool SongScore::Read() {
  std::ifstream in(path_, std::ios::binary);
  if (!in) {
    errors_.push_back(path_ + ": cannot read the score");
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::string text = Content(line);
    if (text.empty()) continue;
    std::vector<std::string> words = Words(text);
    const std::string& keyword = words[0];
    if (keyword == "instrument")
      InstrumentHeader(number, text);
    else if (keyword == "modulator" || keyword == "carrier")
      OperatorLine(number, words);
    else if (keyword == "voice")
      VoiceLine(number, words);
    else if (keyword == "order")
      OrderLine(number, words);
    else if (keyword == "pattern")
      PatternHeader(number, words);
    else if (keyword[0] >= '0' && keyword[0] <= '9')
      Row(number, text);
    else
      Fail(number, "unknown line '" + keyword + "'");
  }
  last_line_ = number;
  Close(number);
  for (int p = 0; p < kPatterns; ++p) {
    if (patterns_[p].line == 0)
      Fail(number, "pattern " + Two(p) + " is not written (the song has patterns 00 to " +
                       Two(kPatterns - 1) + ")");
  }
  if (order_.empty()) Fail(number, "no order list");
  return errors_.empty();
}

// ---- the loop seam ------------------------------------------------------------------------------

// The player's state at rewind: channel N on instrument N, two ticks a row.
PlayerState RewoundState() {
  PlayerState state;
  for (int channel = 0; channel < kChannels; ++channel) state.voices[channel].instrument = channel;
  return state;
}

void Apply(const Cell& cell, const std::array<Instrument, kInstruments>& instruments, Voice& voice,
           int& ticks_per_row) {
  if (cell.note & kSetInstrument) {
    voice = {cell.effect, -1, -1, -1};
    return;
  }
  int op = cell.effect & 0x0F;
  bool additive = instruments[voice.instrument].bytes[kVoiceByte] & 1;
  switch (cell.effect >> 4) {
    case 0x6:
      voice.feedback = op;
      break;
    case 0xA:
      voice.carrier_volume = op;
      break;
    case 0xB:
      voice.modulator_volume = op;
      break;
    case 0xC:
      voice.carrier_volume = op;
      if (additive) voice.modulator_volume = op;
      break;
    case 0xF:
      ticks_per_row = op + 1;
      break;
    default:
      break;
  }
}

std::string Shown(int value) {
  return value < 0 ? "the instrument's" : std::to_string(value);
}

// How a note's voice on the first pass differs from the same note's after the loop.
std::string Difference(const Voice& first, const Voice& again) {
  auto both = [](const std::string& what, const std::string& a, const std::string& b) {
    return what + " " + a + " the first time, " + b + " after the loop";
  };
  if (first.instrument != again.instrument)
    return both("instrument", Two(first.instrument), Two(again.instrument));
  if (first.carrier_volume != again.carrier_volume)
    return both("carrier volume", Shown(first.carrier_volume), Shown(again.carrier_volume));
  if (first.modulator_volume != again.modulator_volume)
    return both("modulator volume", Shown(first.modulator_volume), Shown(again.modulator_volume));
  return both("feedback", Shown(first.feedback), Shown(again.feedback));
}

std::vector<Heard> SongScore::Play(PlayerState& state) const {
  std::vector<Heard> heard;
  for (int pattern : order_) {
    for (int row = 0; row < kRows; ++row) {
      Heard now;
      now.line = patterns_[pattern].row_lines[row];
      for (int channel = 0; channel < kChannels; ++channel) {
        const Cell& cell = patterns_[pattern].cells[row * kChannels + channel];
        Apply(cell, instruments_, state.voices[channel], state.ticks_per_row);
        now.voices[channel] = state.voices[channel];
        now.starts[channel] =
            cell.note != 0 && cell.note != kKeyOff && !(cell.note & kSetInstrument);
      }
      now.ticks_per_row = state.ticks_per_row;
      heard.push_back(now);
    }
  }
  return heard;
}

void SongScore::CheckInstruments(const std::vector<Heard>& heard) {
  for (const Heard& row : heard) {
    for (int channel = 0; channel < kChannels; ++channel) {
      int instrument = row.voices[channel].instrument;
      if (row.starts[channel] && instruments_[instrument].line == 0) {
        Fail(row.line, "channel " + std::to_string(channel) + " plays instrument " +
                           Two(instrument) + ", which is not defined");
        return;
      }
    }
  }
}

void SongScore::CheckSeam(const std::vector<Heard>& first, const std::vector<Heard>& again) {
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (first[i].ticks_per_row != again[i].ticks_per_row) {
      Fail(first[i].line, "loop seam: this row runs at " + std::to_string(first[i].ticks_per_row) +
                              " ticks the first time and " +
                              std::to_string(again[i].ticks_per_row) + " after the loop");
      return;
    }
    for (int channel = 0; channel < kChannels; ++channel) {
      const Voice& voice = first[i].voices[channel];
      if (first[i].starts[channel] && voice != again[i].voices[channel]) {
        Fail(first[i].line, "loop seam: channel " + std::to_string(channel) + " plays with " +
                                Difference(voice, again[i].voices[channel]));
        return;
      }
    }
  }
}

void SongScore::Check() {
  if (!errors_.empty()) return;
  PlayerState state = RewoundState();
  std::vector<Heard> first = Play(state);
  std::vector<Heard> again = Play(state);
  CheckInstruments(first);
  if (errors_.empty()) CheckSeam(first, again);
}

// ---- the output ---------------------------------------------------------------------------------

Module SongScore::Bytes() const {
  Module module{};
  std::size_t at = 0;
  for (const Instrument& ins : instruments_)
    for (std::uint8_t byte : ins.bytes) module[at++] = byte;
  for (int i = 0; i < kOrderBytes; ++i)
    module[at++] =
        i < static_cast<int>(order_.size()) ? static_cast<std::uint8_t>(order_[i]) : kEndMark;
  for (const Pattern& pattern : patterns_) {
    for (const Cell& cell : pattern.cells) {
      module[at++] = cell.note;
      module[at++] = cell.effect;
    }
  }
  return module;
}

std::string TableSource(const SongScore& score) {
  Module module = score.Bytes();
  std::string out =
      "// Generated by song_compiler from assets/song.txt; write the music there, not here.\n"
      "#include \"program/console/song.h\"\n\nnamespace console {\n\n"
      "const std::array<std::uint8_t, " +
      std::to_string(kModuleBytes) + "> SongData = {\n";
  auto bytes = [&](std::size_t from, std::size_t count, const std::string& note) {
    out += "   ";
    for (std::size_t i = from; i < from + count; ++i) out += " 0x" + Hex2(module[i]) + ",";
    if (!note.empty()) out += "  // " + note;
    out += "\n";
  };
  std::size_t at = 0;
  for (int i = 0; i < kInstruments; ++i, at += kInstrumentBytes) {
    const Instrument& ins = score.Instruments()[i];
    bytes(at, kInstrumentBytes, ins.line != 0 ? "instrument " + Two(i) + " " + ins.name : "");
  }
  out += "    // order list\n";
  for (int i = 0; i < kOrderBytes; i += 17, at += 17) bytes(at, 17, "");
  for (int p = 0; p < kPatterns; ++p) {
    out += "    // pattern " + Two(p) + "\n";
    for (int row = 0; row < kRows; ++row, at += kChannels * 2) bytes(at, kChannels * 2, "");
  }
  out += "};\n\n}  // namespace console\n";
  return out;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: song_compiler SCORE.txt OUTPUT.cpp OUTPUT.hsc\n");
    return 2;
  }
  SongScore score(argv[1]);
  if (score.Read()) score.Check();
  if (!score.Errors().empty()) {
    for (const std::string& error : score.Errors()) std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  Module module = score.Bytes();
  std::string hsc(module.begin(), module.end());
  if (!WriteFile(argv[2], TableSource(score)) || !WriteFile(argv[3], hsc)) {
    std::fprintf(stderr, "song_compiler: cannot write %s or %s\n", argv[2], argv[3]);
    return 1;
  }
  return 0;
}
