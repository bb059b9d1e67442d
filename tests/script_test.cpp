/*
 * Checks the script language from source text to its effects on a machine. Parsing gives either a
 * list of lines or an error with a line number and a reason; a player then feeds that list to the
 * machine, one Advance call for each frame. The tests call Advance through a host's Frame or by
 * hand, and read the keys from the machine's buffer. The others cover the character conversions
 * and the text dump of the screen.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "frontends/host/dump.h"
#include "frontends/host/output_files.h"
#include "frontends/host/script.h"
#include "pc/cp437.h"
#include "tests/support.h"

namespace {

TEST(Script, ParsesEveryCommand) {
  host::ScriptError error;
  auto lines =
      host::ParseScript("# a comment\n\nwait 3\nkey F10\nkey esc\ntype hi!\r\ndump d.txt\n", error);
  ASSERT_TRUE(lines);
  // The comment and the blank line leave no entry, and the carriage return after "hi!" does not
  // become part of the typed text.
  ASSERT_EQ(lines->size(), 5u);
  EXPECT_EQ((*lines)[0].frames, 3);
  EXPECT_EQ((*lines)[1].key.scan, 68);
  EXPECT_EQ((*lines)[1].key.character, 0);
  EXPECT_EQ((*lines)[2].key.character, 27);
  EXPECT_EQ((*lines)[3].kind, host::ScriptLine::Kind::Type);
  EXPECT_EQ((*lines)[3].text, "hi!");
  EXPECT_EQ((*lines)[4].kind, host::ScriptLine::Kind::Dump);
  EXPECT_EQ((*lines)[4].text, "d.txt");
}

// Typing is one key a frame, each with its US scan code, and what follows waits for the last.
TEST(Script, TypesOneCharacterAFrame) {
  host::ScriptError error;
  auto lines = host::ParseScript("type hi!\nkey esc\n", error);
  ASSERT_TRUE(lines);
  struct Typist : pc::Host {
    explicit Typist(std::vector<host::ScriptLine> script)
        : player(std::move(script), host::OutputFiles()) {}
    host::ScriptPlayer player;
    std::vector<std::pair<std::int64_t, pc::KeyEntry>> keys;  // the frame each key came in
    // Draining the buffer in the same call that fills it makes FrameCount the frame in which each
    // key arrived. The machine calls this again as WaitUntil passes later frames.
    void Frame(pc::Machine& machine) override {
      player.Advance(machine);
      while (machine.KeysBuffered() > 0)
        keys.push_back({machine.FrameCount(), machine.TakeKeyEntry()});
    }
  } typist(*lines);
  pc::Machine machine(test::QuietConfig(), &typist);
  typist.Frame(machine);  // as a front end starts the script, at frame 0
  for (int frame = 1; frame <= 6; ++frame) machine.WaitUntil(frame * pc::kDotsPerFrame);
  const std::vector<std::pair<std::int64_t, pc::KeyEntry>> expected = {
      {0, {'h', 35}}, {1, {'i', 23}}, {2, {'!', 2}}, {3, {27, 1}}};
  ASSERT_EQ(typist.keys.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(typist.keys[i].first, expected[i].first) << i;
    EXPECT_EQ(typist.keys[i].second.character, expected[i].second.character) << i;
    EXPECT_EQ(typist.keys[i].second.scan, expected[i].second.scan) << i;
  }
  EXPECT_TRUE(typist.player.Ended());
}

TEST(Script, BadLinesNameTheirNumberAndReason) {
  struct Case {
    const char* source;
    int line;
    const char* reason;
  };
  const Case cases[] = {
      {"wait 1\nwait x\n", 2, "wait takes"},
      {"wait -3\n", 1, "wait takes"},
      {"key\n", 1, "unknown key"},
      {"key f13\n", 1, "unknown key"},
      {"screenshot\n", 1, "takes a file"},
      {"\n\njump 3\n", 3, "unknown command"},
      // A character type cannot make is named, never left out.
      {"wait 1\ntype \tX\n", 2, "'\\x09' cannot be typed: key tab types a tab"},
      {"type Vortex\x01\n", 1, "'\\x01' cannot be typed: it is a control character"},
      {"type 5 \xE2\x82\xAC\n", 1, "'\xE2\x82\xAC' cannot be typed: code page 437 has no such"},
      {"type caf\xE9\n", 1, "'\\xe9' cannot be typed: it is not UTF-8"},
  };
  for (const Case& c : cases) {
    host::ScriptError error;
    EXPECT_FALSE(host::ParseScript(c.source, error)) << c.source;
    EXPECT_EQ(error.line_number, c.line) << c.source;
    EXPECT_NE(error.reason.find(c.reason), std::string::npos) << error.reason;
  }
}

// Shift does not change the scan code: 8 and * share key 9. A character without a US key, such as
// 0x82 (é), keeps its code and gets scan code 0.
TEST(Script, TypedCharactersGetTheirUsScanCodeWhateverTheirCase) {
  struct Case {
    std::uint8_t ch, scan;
  };
  for (Case c : {Case{'a', 30},
                 {'A', 30},
                 {'8', 9},
                 {'*', 9},
                 {' ', 57},
                 {'.', 52},
                 {'/', 53},
                 {'\\', 43},
                 {'`', 41},
                 {0x82, 0}}) {
    pc::KeyEntry key = pc::TypedKey(c.ch);
    EXPECT_EQ(key.character, c.ch);
    EXPECT_EQ(key.scan, c.scan) << static_cast<int>(c.ch);
  }
}

TEST(Script, Cp437AndUtf8ConvertBothWays) {
  EXPECT_EQ(pc::Utf8ToCp437("é█▄ ░x"), "\x82\xDB\xDC \xB0x");
  EXPECT_EQ(pc::Utf8ToCp437("€"), "");  // no code page 437 code: left out
  EXPECT_EQ(pc::Cp437ToUtf8(0xDB), "█");
  EXPECT_EQ(pc::Cp437ToUtf8(0x01), "☺");
  EXPECT_EQ(pc::Cp437ToUtf8('A'), "A");
  // Getting the same single byte back shows that no two codes from 1 to 255 share a character.
  for (int c = 1; c < 256; ++c) {
    std::string back = pc::Utf8ToCp437(pc::Cp437ToUtf8(static_cast<std::uint8_t>(c)));
    ASSERT_EQ(back.size(), 1u) << c;
    EXPECT_EQ(static_cast<std::uint8_t>(back[0]), c);
  }
}

TEST(Script, DumpHoldsScreenAttributesCursorPaletteAndFrame) {
  pc::Machine machine(test::QuietConfig());
  std::uint8_t* cell = machine.Memory(0xB800, 0);
  cell[0] = 0xDB;
  cell[1] = 0x4E;
  std::string dump = host::DumpText(machine);
  std::istringstream in(dump);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 25u + 1 + 25 + 1 + 3);
  EXPECT_EQ(lines[0].substr(0, 3), "█");
  // Two hex digits for each of 80 cells: first the 4E set above, then the 07 the machine started
  // with.
  EXPECT_EQ(lines[26].size(), 160u);
  EXPECT_EQ(lines[26].substr(0, 4), "4E07");
  EXPECT_EQ(lines[52], "cursor 1 1 shown");
  // After a four-character prefix come 256 entries of three components, two hex digits each: 256 *
  // 3 * 2 = 1536.
  EXPECT_EQ(lines[53].size(), 4u + 1536);
  EXPECT_EQ(lines[53].substr(4, 12), "00000000002A");
  EXPECT_EQ(lines[54], "frame 0");
}

TEST(Script, KeysArriveAtTheirFramesAndScreenshotsAreWritten) {
  std::string shot = testing::TempDir() + "script_shot.png";
  // A file left by an earlier run would otherwise satisfy the signature check at the end.
  std::remove(shot.c_str());
  host::ScriptError error;
  auto lines = host::ParseScript("key a\nwait 2\nkey b\nscreenshot " + shot + "\n", error);
  ASSERT_TRUE(lines);
  host::ScriptPlayer player(*lines, host::OutputFiles());
  pc::Machine machine(test::QuietConfig());
  player.Advance(machine);
  EXPECT_EQ(machine.KeysBuffered(), 1);
  machine.WaitStatus(pc::kStatusRetrace, false);  // frame 1
  player.Advance(machine);
  EXPECT_EQ(machine.KeysBuffered(), 1);
  // Retrace is already off here, so waiting for off alone would return at once, still in frame 1.
  // Waiting for on first carries the machine into frame 2.
  machine.WaitStatus(pc::kStatusRetrace, true);
  machine.WaitStatus(pc::kStatusRetrace, false);  // frame 2
  player.Advance(machine);
  EXPECT_EQ(machine.KeysBuffered(), 2);
  EXPECT_TRUE(player.Ended());
  std::ifstream png(shot, std::ios::binary);
  char magic[4] = {};
  // The PNG signature has one byte before its letters, hence magic + 1 below. If the file is
  // missing, the buffer stays zero and the comparison fails.
  png.read(magic, 4);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

}  // namespace
