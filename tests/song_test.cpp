// The group's song: the module's layout in the program and in zem.hsc, and the score compiler's
// translation and its errors (tests/slow/song_player_test.cpp plays it).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "program/console/song.h"
#include "tests/child_process.h"
#include "tests/song_layout.h"

namespace {

using namespace test::song;
using test::BuildFile;
using test::Slurp;
using test::TempPath;

// The format has no flag for an unused instrument; here one counts as defined when any of its 12
// bytes is not zero.
bool InstrumentDefined(int number) {
  for (int i = 0; i < kInstrumentBytes; ++i)
    if (Byte(number * kInstrumentBytes + i) != 0) return true;
  return false;
}

// ---- the module in the program ------------------------------------------------------------------

TEST(SongData, InstrumentsZeroToTenAreDefinedAndTheRestOfTheBankIsEmpty) {
  EXPECT_EQ(console::SongData.size(), 16563u);
  for (int number = 0; number < kInstruments; ++number)
    EXPECT_EQ(InstrumentDefined(number), number <= 10) << "instrument " << number;
}

TEST(SongData, TheOrderListPlaysPatternsZeroToTwelveOverTwentySixPositionsThenEnds) {
  std::set<int> played;
  for (int position = 0; position < kPositions; ++position) {
    int pattern = Byte(kOrderAt + position);
    EXPECT_LT(pattern, kPatterns) << "position " << position;
    played.insert(pattern);
  }
  // All values are below 13, so 13 different ones mean that no pattern goes unused.
  EXPECT_EQ(played.size(), static_cast<std::size_t>(kPatterns));
  EXPECT_EQ(Byte(kOrderAt + kPositions), 0xFF);
  // The list has room for 51 positions; the bytes behind the end mark must hold the mark too.
  for (int at = kPositions + 1; at < kOrderBytes; ++at)
    EXPECT_EQ(Byte(kOrderAt + at), 0xFF) << "order byte " << at;
}

TEST(SongData, EveryCellIsSomethingThePlayerTakes) {
  // Notes 1 to 96 (C#0 to C-8), 7Fh key off, 80h an instrument change to a defined instrument;
  // the effects the score allows.
  const std::string taken_effects = "\x01\x02\x06\x0A\x0B\x0C\x0F";
  std::vector<int> notes_per_channel(kChannels, 0);
  for (int pattern = 0; pattern < kPatterns; ++pattern) {
    int notes = 0;
    for (int row = 0; row < kRows; ++row) {
      for (int channel = 0; channel < kChannels; ++channel) {
        Cell cell = CellAt(pattern, row, channel);
        std::string where = "pattern " + std::to_string(pattern) + " row " + std::to_string(row) +
                            " channel " + std::to_string(channel);
        if (cell.note == 0x80) {
          EXPECT_TRUE(cell.effect <= 10 && InstrumentDefined(cell.effect)) << where;
          // The second byte was an instrument number, so it must not reach the effect check below.
          continue;
        }
        EXPECT_TRUE(cell.note <= 96 || cell.note == 0x7F) << where << ": " << int{cell.note};
        if (cell.effect != 0) {
          // The string holds the allowed high digits as raw characters: C3h is looked up as 0Ch.
          // Digit 0 is not among them, so an effect from 01h to 0Fh fails.
          EXPECT_NE(taken_effects.find(static_cast<char>(cell.effect >> 4)), std::string::npos)
              << where << ": effect " << int{cell.effect};
        }
        // A key off ends a sound without starting one, so a channel holding nothing else still
        // counts as silent.
        if (cell.note != 0 && cell.note != 0x7F) {
          ++notes;
          ++notes_per_channel[channel];
        }
      }
    }
    EXPECT_GT(notes, 0) << "pattern " << pattern << " is silent";
  }
  for (int channel = 0; channel < kChannels; ++channel)
    EXPECT_GT(notes_per_channel[channel], 0) << "channel " << channel << " never plays";
}

// Eleven patches, each a sound of its own, and the chip's other waveforms where they serve: two
// identical patches, or a song all in sine waves, is what a flat arrangement is made of.
TEST(SongData, NoTwoPatchesAreAlikeAndSomeUseTheOtherWaveforms) {
  // The carrier comes before the modulator, as in the other register pairs of an instrument. The
  // low two bits choose the waveform, and 0 is the sine.
  constexpr int kCarrierWave = 9, kModulatorWave = 10;
  int other_waves = 0;
  for (int a = 0; a <= 10; ++a) {
    // Starting at a + 1 compares each pair once and keeps an instrument from being compared with
    // itself.
    for (int b = a + 1; b <= 10; ++b)
      EXPECT_FALSE(std::equal(console::SongData.begin() + a * kInstrumentBytes,
                              console::SongData.begin() + (a + 1) * kInstrumentBytes,
                              console::SongData.begin() + b * kInstrumentBytes))
          << "instruments " << a << " and " << b;
    for (int wave : {kCarrierWave, kModulatorWave})
      other_waves += (Byte(a * kInstrumentBytes + wave) & 3) != 0;
  }
  EXPECT_GE(other_waves, 4);
}

// Every wave but the sine stands above zero: an operator that is heard in one of them puts an
// offset on the card's output, which its output stage takes off at every key-on and key-off, a
// thump and no tone. The other waves may only colour a modulator that feeds a carrier.
TEST(SongData, EveryOperatorThatIsHeardIsASine) {
  constexpr int kVoice = 8, kCarrierWave = 9, kModulatorWave = 10;
  for (int a = 0; a <= 10; ++a) {
    EXPECT_EQ(Byte(a * kInstrumentBytes + kCarrierWave) & 3, 0) << "instrument " << a;
    bool additive = Byte(a * kInstrumentBytes + kVoice) & 1;
    if (additive) {
      EXPECT_EQ(Byte(a * kInstrumentBytes + kModulatorWave) & 3, 0) << "instrument " << a;
    }
  }
}

// The chorus's harmony is a line of its own, not the lead moved down a third: most of its notes
// start where the lead holds or rests.
TEST(SongData, TheChorusHarmonyMovesAgainstTheLead) {
  constexpr int kLead = 1, kHarmony = 2;
  auto starts = [](Cell cell) { return cell.note >= 1 && cell.note <= 96; };
  for (int pattern : {7, 8}) {
    int harmony = 0, together = 0;
    for (int row = 0; row < kRows; ++row) {
      if (!starts(CellAt(pattern, row, kHarmony))) continue;
      ++harmony;
      together += starts(CellAt(pattern, row, kLead));
    }
    EXPECT_GE(harmony, 8) << "pattern " << pattern;
    EXPECT_LE(2 * together, harmony) << "pattern " << pattern << ": " << together << " of "
                                     << harmony << " harmony notes start with the lead's";
  }
}

TEST(SongData, TheWrittenModuleHoldsTheSameBytes) {
  std::string hsc = Slurp(BuildFile("zem.hsc"));
  // std::equal takes its length from the first range alone, so different sizes must stop the test
  // before it.
  ASSERT_EQ(hsc.size(), console::SongData.size());
  EXPECT_TRUE(std::equal(hsc.begin(), hsc.end(), console::SongData.begin(),
                         [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
}

// ---- the compiler -------------------------------------------------------------------------------

struct Compiled {
  // This stays -1 when the compiler did not exit normally, which no test mistakes for success or
  // for a reported fault.
  int status = -1;
  std::string err;
  std::string hsc;  // empty when nothing was written
  bool wrote_table = false;
};

Compiled Compile(const std::vector<std::string>& lines, const std::string& score_path) {
  {
    // The inner block closes the score, and so writes it out in full, before the compiler opens
    // it.
    std::ofstream score(score_path);
    for (const std::string& line : lines) score << line << "\n";
  }
  std::string table = score_path + ".cpp", hsc = score_path + ".hsc", err = score_path + ".err";
  // Removing old outputs first means that a file found afterwards was written by this run, which
  // the tests of faulty scores depend on.
  std::remove(table.c_str());
  std::remove(hsc.c_str());
  std::string command =
      BuildFile("song_compiler") + " " + score_path + " " + table + " " + hsc + " 2>" + err;
  int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(err), Slurp(hsc),
          std::ifstream(table).good()};
}

// The modulator and carrier lines share these settings. Tests change single ones by searching for
// their text, such as level=0, so a new default here has to be followed there.
const char* kOperator =
    "mult=1 level=0 ksl=0 attack=15 decay=4 sustain=4 release=4 wave=0 hold=1 ksr=0 vibrato=0 "
    "tremolo=0";

// A complete score with nothing in it: instruments 00 to 08, one order position, 13 empty
// patterns. Line numbers of its parts are found with Find.
std::vector<std::string> EmptyScore() {
  std::vector<std::string> lines = {"; a test score"};
  for (int i = 0; i < 9; ++i) {
    char header[32] = {};
    std::snprintf(header, sizeof header, "instrument %02d \"Voice %d\"", i, i);
    lines.push_back(header);
    lines.push_back(std::string("  modulator ") + kOperator);
    lines.push_back(std::string("  carrier ") + kOperator);
    lines.push_back("  voice feedback=0 connection=fm finetune=0");
  }
  // With pattern 00 as the only position, the song loops straight from its row 63 to its row 0,
  // which the loop seam cases make use of.
  lines.push_back("order 00");
  for (int p = 0; p < kPatterns; ++p) {
    char header[16] = {};
    std::snprintf(header, sizeof header, "pattern %02d", p);
    lines.push_back(header);
    for (int row = 0; row < kRows; ++row) {
      char text[16] = {};
      std::snprintf(text, sizeof text, "%02d |", row);
      std::string line = text;
      // A row starts with 4 characters and gives each channel 9 more. SetCell and the case with a
      // channel missing compute their positions from these widths.
      for (int c = 0; c < kChannels; ++c) line += " --- -- |";
      lines.push_back(line);
    }
  }
  return lines;
}

// The index of the first line that starts with prefix, past the first that starts with after.
std::size_t Find(const std::vector<std::string>& lines, const std::string& prefix,
                 const std::string& after = "") {
  // The result is lines.size() when nothing matches. Callers use it as an index without checking,
  // so they must ask for a prefix that exists.
  std::size_t i = 0;
  if (!after.empty()) {
    while (i < lines.size() && lines[i].rfind(after, 0) != 0) ++i;
    // The search goes on behind the matching line. Row prefixes such as 05 | occur in every
    // pattern, and this is what picks the right one.
    ++i;
  }
  while (i < lines.size() && lines[i].rfind(prefix, 0) != 0) ++i;
  return i;
}

// Puts a cell into the row line of a pattern.
void SetCell(std::vector<std::string>& lines, int pattern, int row, int channel,
             const std::string& cell) {
  char header[16] = {};
  std::snprintf(header, sizeof header, "pattern %02d", pattern);
  char row_text[8] = {};
  std::snprintf(row_text, sizeof row_text, "%02d |", row);
  std::string& line = lines[Find(lines, row_text, header)];
  // The cell text is six characters: note, space, effect. Channel 1 begins at 5 + 9 = 14. A text
  // of another length would shift the channels to its right.
  line.replace(5 + channel * 9, 6, cell);
}

TEST(SongCompiler, TranslatesInstrumentFieldsCellsAndTheOrderListToTheModule) {
  std::vector<std::string> lines = EmptyScore();
  std::size_t ins = Find(lines, "instrument 03");
  lines[ins + 1] =
      "  modulator mult=2 level=33 ksl=6 attack=12 decay=5 sustain=6 release=7 wave=1 hold=1 "
      "ksr=1 vibrato=1 tremolo=1";
  lines[ins + 2] =
      "  carrier mult=15 level=7 ksl=3 attack=1 decay=2 sustain=3 release=4 wave=3 hold=0 ksr=0 "
      "vibrato=0 tremolo=0";
  lines[ins + 3] = "  voice feedback=5 connection=add finetune=3";
  lines[Find(lines, "order")] = "order 00 12";
  // A second order line continues the first, so the list becomes 00, 12, 05.
  lines.insert(lines.begin() + static_cast<long>(Find(lines, "order")) + 1, "order 05");
  SetCell(lines, 0, 0, 1, "A-4 C3");
  SetCell(lines, 0, 1, 1, "=== --");
  SetCell(lines, 12, 63, 8, "I03 --");
  SetCell(lines, 5, 2, 0, "C#0 F1");
  SetCell(lines, 5, 3, 0, "C-8 1a");

  Compiled out = Compile(lines, TempPath(".txt"));
  ASSERT_EQ(out.status, 0) << out.err;
  ASSERT_EQ(out.hsc.size(), 16563u);
  EXPECT_TRUE(out.wrote_table);
  auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(out.hsc[at]); };

  // Instrument 03, carrier first in each pair of registers. HSC-Tracker keeps the key-scaling
  // bits with bit 7 flipped where bit 6 is set: 3 dB an octave is register bits 01b, 11b in the
  // file; 6 dB is 11b, 01b in the file.
  const std::vector<std::uint8_t> expected = {
      0x0F,        // carrier 20h: multiplier 15
      0xF2,        // modulator 20h: tremolo, vibrato, hold, KSR, multiplier 2
      0xC7,        // carrier 40h: 3 dB, level 7
      0x61,        // modulator 40h: 6 dB, level 33
      0x12, 0xC5,  // attack and decay
      0x34, 0x67,  // sustain and release
      0x0B,        // feedback 5, additive
      0x03, 0x01,  // waves
      0x30,        // finetune, in the high nibble
  };
  // Two-part bytes hold the first value in the high digit: attack 12 and decay 5 make C5h. For the
  // modulator's 40h, file bits 01b above level 33 give 40h + 21h = 61h. Feedback 5 moves up one
  // bit to make room for the additive flag: 5 * 2 + 1 = 0Bh.
  std::vector<std::uint8_t> got(expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) got[i] = byte(3 * kInstrumentBytes + i);
  EXPECT_EQ(got, expected);

  EXPECT_EQ(byte(kOrderAt), 0);
  EXPECT_EQ(byte(kOrderAt + 1), 12);
  EXPECT_EQ(byte(kOrderAt + 2), 5);
  for (int at = 3; at < kOrderBytes; ++at) EXPECT_EQ(byte(kOrderAt + at), 0xFF) << at;

  auto cell = [&](int pattern, int row, int channel) {
    std::size_t at = kPatternsAt + pattern * kPatternBytes + (row * kChannels + channel) * 2;
    return std::make_pair(int{byte(at)}, int{byte(at + 1)});
  };
  // A note is its octave times 12 plus its semitone, so A-4 is 57, C#0 is 1 and C-8 is 96.
  EXPECT_EQ(cell(0, 0, 1), std::make_pair(4 * 12 + 9, 0xC3));
  EXPECT_EQ(cell(0, 1, 1), std::make_pair(0x7F, 0));
  // An instrument change puts 80h in the note byte and the instrument's number where the effect
  // would be.
  EXPECT_EQ(cell(12, 63, 8), std::make_pair(0x80, 3));
  EXPECT_EQ(cell(5, 2, 0), std::make_pair(1, 0xF1));
  EXPECT_EQ(cell(5, 3, 0), std::make_pair(96, 0x1A));
  EXPECT_EQ(cell(0, 0, 0), std::make_pair(0, 0));
}

TEST(SongCompiler, FaultsFailWithTheFileTheLineAndTheReasonAndWriteNothing) {
  struct Case {
    const char* name;
    // The lambdas below capture nothing, so they convert to this plain function pointer.
    void (*change)(std::vector<std::string>&);
    const char* line_of;  // the line named: this prefix (after the pattern, for rows)
    const char* after;
    const char* reason;
  };
  // Each case spoils an otherwise valid score in one place. C-0 would become note 0, which means
  // an empty cell, and C#8 would be 97, past the last note. Cutting a row to 4 + 8 * 9 characters
  // leaves eight whole channels. F3 in row 32 asks for 4 ticks a row, which then still holds when
  // the loop returns to row 00.
  const Case cases[] = {
      {"not a note", [](auto& l) { SetCell(l, 2, 5, 3, "H-4 --"); }, "05 |", "pattern 02",
       "'H-4' is not a note"},
      {"no E sharp", [](auto& l) { SetCell(l, 2, 5, 3, "E#4 --"); }, "05 |", "pattern 02",
       "'E#4' is not a note"},
      {"below the note table", [](auto& l) { SetCell(l, 0, 9, 0, "C-0 --"); }, "09 |", "pattern 00",
       "out of range"},
      {"above the note table", [](auto& l) { SetCell(l, 0, 9, 0, "C#8 --"); }, "09 |", "pattern 00",
       "out of range"},
      {"position jump", [](auto& l) { SetCell(l, 4, 0, 8, "--- D1"); }, "00 |", "pattern 04",
       "effect D1 is not used"},
      {"effect not hex", [](auto& l) { SetCell(l, 4, 1, 8, "--- ZZ"); }, "01 |", "pattern 04",
       "not two hex digits"},
      {"instrument change with an effect", [](auto& l) { SetCell(l, 1, 7, 2, "I02 C0"); }, "07 |",
       "pattern 01", "takes no effect"},
      {"rows out of order", [](auto& l) { l[Find(l, "06 |", "pattern 03")].replace(0, 2, "07"); },
       "07 |", "pattern 03", "expected row 06, not '07'"},
      {"a channel short", [](auto& l) { l[Find(l, "10 |", "pattern 07")].resize(4 + 8 * 9); },
       "10 |", "pattern 07", "has 8 channels, not 9"},
      {"a pattern short",
       [](auto& l) { l.erase(l.begin() + static_cast<long>(Find(l, "63 |", "pattern 05"))); },
       "pattern 06", "", "pattern 05 ends after 63 rows"},
      {"level out of range",
       [](auto& l) {
         // The reference edits the line in place; the range ends at 63 because the chip's level
         // field has six bits.
         std::string& m = l[Find(l, "  modulator", "instrument 04")];
         m.replace(m.find("level=0"), 7, "level=64");
       },
       "  modulator", "instrument 04", "level is 0 to 63"},
      {"ksl not a step",
       [](auto& l) {
         std::string& m = l[Find(l, "  carrier", "instrument 02")];
         m.replace(m.find("ksl=0"), 5, "ksl=2");
       },
       "  carrier", "instrument 02", "ksl is 0, 1.5, 3 or 6"},
      {"a key missing",
       [](auto& l) {
         std::string& m = l[Find(l, "  carrier", "instrument 01")];
         m.erase(m.find(" wave=0"), 7);
       },
       "  carrier", "instrument 01", "carrier has no wave="},
      {"unknown setting", [](auto& l) { l[Find(l, "  voice", "instrument 06")] += " chorus=1"; },
       "  voice", "instrument 06", "unknown setting 'chorus'"},
      {"instrument twice", [](auto& l) { l[Find(l, "instrument 05")] = "instrument 04 \"Again\""; },
       "instrument 04 \"Again\"", "", "instrument 04 is defined twice"},
      {"order past the patterns", [](auto& l) { l[Find(l, "order")] = "order 00 13"; }, "order", "",
       "'13' in the order list is not a pattern 00 to 12"},
      {"a pattern written twice", [](auto& l) { l[Find(l, "pattern 09")] = "pattern 08"; },
       "pattern 08", "pattern 08", "pattern 08 is written twice"},
      {"an undefined instrument played",
       [](auto& l) {
         // Selecting the instrument in row 03 is not reported by itself; the fault is named at row
         // 04, where a note first needs it.
         SetCell(l, 0, 3, 4, "I20 --");
         SetCell(l, 0, 4, 4, "C-4 --");
       },
       "04 |", "pattern 00", "channel 4 plays instrument 20, which is not defined"},
      {"an instrument not put back before the loop",
       [](auto& l) {
         // On the second pass the note in row 00 would sound with instrument 02, unlike the first
         // time. The fault is named at that note and not at the change in row 40.
         SetCell(l, 0, 0, 1, "C-5 --");
         SetCell(l, 0, 40, 1, "I02 --");
       },
       "00 |", "pattern 00", "loop seam: channel 1"},
      {"a volume left set at the loop",
       [](auto& l) {
         // The volume set in row 20 is still in force when row 10 comes round again, so row 10 is
         // the one named.
         SetCell(l, 0, 10, 6, "C-3 --");
         SetCell(l, 0, 20, 6, "C-3 C8");
       },
       "10 |", "pattern 00", "loop seam: channel 6"},
      {"the speed not put back", [](auto& l) { SetCell(l, 0, 32, 0, "--- F3"); }, "00 |",
       "pattern 00", "loop seam: this row runs at 2 ticks the first time and 4 after"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = EmptyScore();
    c.change(lines);
    std::string path = TempPath(".txt");
    Compiled out = Compile(lines, path);
    // The search runs on the changed score, since a change can remove or rename lines, and adds 1
    // because messages count from 1. For the pattern written twice, the same prefix is given both
    // times so that the second copy is found.
    std::size_t line = Find(lines, c.line_of, c.after) + 1;
    EXPECT_EQ(out.status, 1) << c.name;
    std::string expected = path + ":" + std::to_string(line) + ": ";
    EXPECT_NE(out.err.find(expected), std::string::npos)
        << c.name << ": expected " << expected << "\n"
        << out.err;
    EXPECT_NE(out.err.find(c.reason), std::string::npos) << c.name << ": " << out.err;
    // A fault must leave neither output behind, so a build cannot go on with half a song.
    EXPECT_TRUE(out.hsc.empty()) << c.name;
    EXPECT_FALSE(out.wrote_table) << c.name;
  }
}

TEST(SongCompiler, AMissingPatternIsNamedAtTheEndOfTheScore) {
  std::vector<std::string> lines = EmptyScore();
  std::size_t from = Find(lines, "pattern 12");
  lines.erase(lines.begin() + static_cast<long>(from), lines.end());
  std::string path = TempPath(".txt");
  Compiled out = Compile(lines, path);
  EXPECT_EQ(out.status, 1);
  // No later line exists to carry the fault, so it is reported on the last line, whose number
  // equals the count of lines.
  EXPECT_NE(out.err.find(path + ":" + std::to_string(lines.size()) + ": pattern 12 is not written"),
            std::string::npos)
      << out.err;
}

}  // namespace
