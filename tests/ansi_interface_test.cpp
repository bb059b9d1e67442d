// The interpreter on its own, through its sink, with no machine under it: bytes in, the console and
// cell operations it asks for out, as a list compared whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/ansi/ansi.h"
#include "program/ansi/ansi_music.h"

namespace {

// Records every call as a line; consecutive characters written are gathered into one line.
class RecordingSink : public ansi::AnsiSink {
 public:
  std::vector<std::string> calls;
  int column = 1, row = 1;

  void Write(std::uint8_t ch) override {
    if (!calls.empty() && calls.back().rfind("write ", 0) == 0)
      calls.back() += static_cast<char>(ch);
    else
      calls.push_back(std::string("write ") + static_cast<char>(ch));
    column = column < 80 ? column + 1 : 1;
  }
  void WriteText(std::string_view text) override { calls.push_back("text " + std::string(text)); }
  void NewLine() override {
    calls.push_back("newline");
    column = 1;
    if (row < 25) ++row;
  }
  void MoveCursor(int x, int y) override {
    calls.push_back("move " + std::to_string(x) + " " + std::to_string(y));
    if (x >= 1 && y >= 1 && x <= 80 && y <= 25) column = x, row = y;
  }
  int CursorColumn() override { return column; }
  int CursorRow() override { return row; }
  void SetCurrentAttr(std::uint8_t attr) override {
    static constexpr char kHex[] = "0123456789ABCDEF";
    calls.push_back(std::string("attr ") + kHex[attr >> 4] + kHex[attr & 15]);
  }
  void ClearWindow() override {
    calls.push_back("clear");
    column = row = 1;
  }
  void ClearLineEnd() override { calls.push_back("clear to end"); }
  std::uint8_t ScreenColumns() override { return 80; }
  std::uint8_t ScreenRows() override { return 25; }
  void InsertCell(std::uint8_t x, std::uint8_t y, std::uint8_t ch) override {
    calls.push_back("insert " + std::to_string(x) + " " + std::to_string(y) + " " +
                    static_cast<char>(ch));
  }
  void DeleteCell(std::uint8_t x, std::uint8_t y) override {
    calls.push_back("delete " + std::to_string(x) + " " + std::to_string(y));
  }
  void FillRegion(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                  std::uint8_t ch) override {
    calls.push_back(Rect("fill", x1, y1, x2, y2) + " " + static_cast<char>(ch));
  }
  void ScrollRegionUp(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                      std::uint8_t lines) override {
    calls.push_back(Rect("up", x1, y1, x2, y2) + " by " + std::to_string(lines));
  }
  void ScrollRegionDown(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                        std::uint8_t lines) override {
    calls.push_back(Rect("down", x1, y1, x2, y2) + " by " + std::to_string(lines));
  }
  void PlayMusic(std::string_view text) override { calls.push_back("music " + std::string(text)); }

 private:
  static std::string Rect(const char* what, int x1, int y1, int x2, int y2) {
    return std::string(what) + " " + std::to_string(x1) + "," + std::to_string(y1) + "-" +
           std::to_string(x2) + "," + std::to_string(y2);
  }
};

struct Case {
  const char* name;
  int column, row;  // where the cursor stands before
  std::string bytes;
  std::vector<std::string> calls;
};

// Bytes and the calls they make, from the interpreter as it stands after a reset.
const Case kCases[] = {
    {"cursor position", 1, 1, "\x1b[5;10H", {"move 10 5"}},
    {"cursor position, row left out", 1, 1, "\x1b[;5H", {"move 5 1"}},
    {"cursor forward, the count modulo 256", 1, 1, "\x1b[300C", {"move 45 1"}},
    {"cursor up past the top stays", 1, 2, "\x1b[3A", {}},
    {"attributes accumulate, then the text",
     1,
     1,
     "\x1b[1;31;44mA\x1b[7mB",
     {"attr 1C", "write A", "attr 49", "write B"}},
    {"erase in display clears in the interpreter's attribute",
     1,
     1,
     "\x1b[2J",
     {"attr 03", "clear"}},
    {"erase to the left of the cursor, the cursor cell kept", 5, 3, "\x1b[1K", {"fill 1,3-4,3  "}},
    {"delete a line, insert two",
     1,
     10,
     "\x1b[1M\x1b[2L",
     {"up 1,10-80,25 by 1", "down 1,10-80,25 by 2"}},
    {"delete and insert characters",
     7,
     2,
     "\x1b[2P\x1b[@",
     {"delete 7 2", "delete 7 2", "insert 7 2  "}},
    {"a character that ends nothing vanishes with the sequence",
     1,
     1,
     "\x1b[?25hX",
     {"write 25hX"}},
    {"escape that starts nothing shows both", 1, 1, "\x1bQ", {"write \x1bQ"}},
    {"Avatar repeat", 1, 1, "\x19x\x03", {"write xxx"}},
    {"Avatar attribute", 1, 1, "\x16\x01\x1f", {"attr 1F"}},
    {"Avatar clear area, the attribute for later text too",
     3,
     4,
     "\x16\x0c\x1f\x01\x02z",
     {"attr 1F", "fill 3,4-5,5  ", "write z"}},
    {"Avatar goto", 1, 1, "\x16\x08\x05\x0a", {"move 10 5"}},
    {"Avatar pattern, written without insert mode",
     1,
     1,
     "\x16\x09\x16\x19\x02"
     "abc\x02",
     {"text abc", "text abc"}},
    {"music plays at its end mark",
     1,
     1,
     "\x1b[MT120 l8 cde\x0e!",
     {"music T120 L8 CDE", "write !"}},
    {"music: a first F is the foreground mark, a carriage return plays",
     1,
     1,
     "\x1b[MFabc\rd\x0e",
     {"music ABC", "music D"}},
    {"music ends on a letter it does not know, which is lost", 1, 1, "\x1b[Mab h", {"music AB "}},
    {"tab to the next multiple of eight, a new line past 72",
     1,
     1,
     "\t\x1b[1;72H\t",
     {"move 8 1", "move 72 1", "newline"}},
};

TEST(AnsiInterface, EachSequenceMakesItsCalls) {
  for (const Case& c : kCases) {
    RecordingSink sink;
    ansi::AnsiInterpreter interpreter(sink);
    interpreter.Reset();
    sink.calls.clear();
    sink.column = c.column;
    sink.row = c.row;
    for (char ch : c.bytes) interpreter.PutChar(static_cast<std::uint8_t>(ch));
    EXPECT_EQ(sink.calls, c.calls) << c.name;
  }
}

// A sequence split across writes anywhere gives the calls it gives whole.
TEST(AnsiInterface, EverySplitOfTheInputGivesTheSameCalls) {
  const std::string bytes =
      "\x1b[1;33;44mHi\x1b[3;7H\x16\x01\x4e\x19-\x05\x1b[MT200cd\x0e\x1b[2K\x16\x0c\x07\x01\x01";
  RecordingSink whole;
  ansi::AnsiInterpreter reference(whole);
  reference.Write(bytes);
  for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
    RecordingSink split;
    ansi::AnsiInterpreter interpreter(split);
    interpreter.Write(bytes.substr(0, cut));
    interpreter.Write(bytes.substr(cut));
    EXPECT_EQ(split.calls, whole.calls) << "cut at " << cut;
  }
}

// The music player on its own: the speaker and the waits it asks for.
TEST(AnsiInterface, MusicPlaysThroughItsSink) {
  struct Speaker : ansi::MusicSink {
    std::vector<std::string> calls;
    void SpeakerOn(int freq_hz) override { calls.push_back("on " + std::to_string(freq_hz)); }
    void SpeakerOff() override { calls.push_back("off"); }
    void WaitMs(int ms) override { calls.push_back("wait " + std::to_string(ms)); }
    bool KeyWaiting() override { return false; }
    void SwitchBreakCheckOff() override { calls.push_back("break check off"); }
  } speaker;
  ansi::AnsiMusicPlayer player(speaker);
  player.Play("T120 L4 A MS C P8");
  // A quarter at 120 is 500 ms; normal style sounds 7/8 of it, staccato 6/8; A4 is 440 Hz.
  const std::vector<std::string> expected = {"break check off", "on 440", "wait 438", "off",
                                             "wait 62",         "on 262", "wait 375", "off",
                                             "wait 125",        "off",    "wait 240", "off"};
  EXPECT_EQ(speaker.calls, expected);
  EXPECT_EQ(player.MusicStyle(), 6);
}

}  // namespace
