#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>

#include "program/console/console.h"
#include "program/screens/text_pager.h"
#include "program/shell/main_program.h"
#include "tests/support.h"

namespace {

using screens::TextLines;
using test::Press;
using test::ProgramRun;

// The main screen pulses from frame 129; a pager is ready 84 frames after Enter (the white flash of
// the content window, then the text's fade-in).
const std::string kMenu = "wait 130\n";
const std::string kOpenHistory = kMenu + "key enter\nwait 100\n";

std::string OpenGreetings() {
  return kMenu + Press("down", 4) + "key enter\nwait 100\n";
}

std::string Padded(std::string_view line) {
  std::string text(line);
  text.resize(56, ' ');
  return text;
}

class TextPager : public test::ProgramTest {};

// The eleven rows of the window show table lines first to first + 10, from column 3.
void ExpectView(const pc::Machine& machine, int first, const std::string& context) {
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(test::Row(machine, 7 + i).substr(2, 57), Padded(TextLines(first + i)) + " ")
        << context << ", window row " << i + 1;
    EXPECT_EQ(test::AttrAt(machine, 3, 7 + i), 0x01) << context;
  }
}

TEST_F(TextPager, HistoryTableHasItsShape) {
  screens::LoadHistory();
  for (int line : {32, 36}) EXPECT_EQ(TextLines(line).Length(), 0u) << line;
  for (int line : {31, 35}) {
    EXPECT_GT(TextLines(line).Length(), 0u) << line;
    EXPECT_LT(TextLines(line).Length(), 46u) << line;
  }
  int full_lines = 0;
  for (int line = 1; line <= 37; ++line)
    if (TextLines(line).Length() >= 46) ++full_lines;
  EXPECT_GE(full_lines, 30);
  const std::string signature(TextLines(37).View());
  EXPECT_TRUE(std::regex_match(signature, std::regex(R"( {4,}\S.*\(\d\d-\d\d-\d\d \d\d:\d\d\))")))
      << signature;
}

TEST_F(TextPager, GreetingsAreIndentedNamesWithTheFirstLineCut) {
  screens::LoadGreetings();
  EXPECT_EQ(TextLines(1).Length(), 56u);  // stored with 71 characters
  for (int line = 1; line <= 35; ++line) {
    std::string_view text = TextLines(line).View();
    std::size_t indent = text.find_first_not_of(' ');
    ASSERT_NE(indent, std::string_view::npos) << line;
    EXPECT_GE(indent, 20u) << line;
    EXPECT_LE(indent, 29u) << line;
    bool ellipsis = text.substr(indent) == "...";
    EXPECT_EQ(ellipsis, line == 23 || line == 35) << line;
  }
}

// One name a line, and the two lists told apart in one colour: a group stands in capitals (with
// the scene's small i), centred on one axis with the closing ellipsis, the widest first in the
// last view; a person stands once, by a handle that is not in capitals, and names a group only as
// a scener signs, after a slash, and then one greeted below.
TEST_F(TextPager, GreetingsNameEachPersonAndGroupOnce) {
  screens::LoadGreetings();
  const auto name = [](int line) {
    std::string text(TextLines(line).View());
    text.erase(0, text.find_first_not_of(' '));
    return text.substr(0, text.find_last_not_of(' ') + 1);
  };
  std::set<std::size_t> axes;
  std::set<std::string> groups;
  for (int line = 24; line <= 35; ++line) {
    std::string_view text = TextLines(line).View();
    std::size_t indent = text.find_first_not_of(' ');
    axes.insert(indent + (text.size() - indent - 1) / 2);
    if (line == 35) continue;
    EXPECT_TRUE(std::regex_match(name(line), std::regex("[A-Z0-9i ]+"))) << line;
    EXPECT_TRUE(groups.insert(name(line)).second) << line << " greets a group again";
    if (line > 25) {
      EXPECT_LE(name(line).size(), name(line - 1).size()) << line;
    }
  }
  EXPECT_EQ(axes.size(), 1u);
  std::set<std::string> persons;
  int signed_with_a_group = 0;
  for (int line = 1; line <= 22; ++line) {
    const std::string person = name(line);
    const std::size_t slash = person.find('/');
    const std::string handle = person.substr(0, std::min(slash, person.find(',')));
    EXPECT_FALSE(std::regex_match(handle, std::regex("[A-Z0-9i ]+"))) << line;
    EXPECT_TRUE(persons.insert(handle).second) << line;
    if (slash != std::string::npos) {
      ++signed_with_a_group;
      EXPECT_TRUE(groups.count(person.substr(slash + 1)))
          << line << " signs with a group not greeted";
    }
    for (const std::string& group : groups)
      EXPECT_EQ(handle.find(group), std::string::npos) << line << " greets " << group << " again";
  }
  EXPECT_GE(signed_with_a_group, 1);
}

TEST_F(TextPager, GreetingsLeaveTheHistorysLastLinesInTheTable) {
  screens::LoadHistory();
  const std::string signature(TextLines(37).View());
  screens::LoadGreetings();
  EXPECT_EQ(TextLines(36).Length(), 0u);
  EXPECT_EQ(TextLines(37).View(), signature);
}

TEST_F(TextPager, CursorKeysScrollWithinTheText) {
  struct Case {
    std::string keys;
    int first;
  };
  const Case cases[] = {
      {"", 1},
      {Press("down"), 2},
      {Press("down", 3) + Press("up"), 3},
      {Press("up"), 1},
      // Up on the first view changes nothing, and the keys after it are read as typed.
      {Press("up") + Press("down"), 2},
      {Press("down", 26), 27},
      {Press("down", 30), 27},
      {Press("down", 30) + Press("up"), 26},
      // Other keys are ignored; a function key's second character too.
      {Press("x") + Press("f1") + Press("enter") + Press("down"), 2},
  };
  for (const Case& c : cases) {
    ProgramRun run(kOpenHistory + c.keys + "wait 5\n", test::QuietConfig());
    EXPECT_EQ(run.status, 3) << c.keys;
    screens::LoadHistory();
    ExpectView(run.machine, c.first, c.keys);
  }
}

TEST_F(TextPager, FadesTheFirstViewInAndEscLeavesColourOneGrey) {
  ProgramRun run(kOpenHistory + "key esc\nwait 100\n", test::QuietConfig());
  EXPECT_EQ(run.status, 3);
  const auto& dacs = run.recorder.dacs;
  std::size_t start = 0;
  while (start < dacs.size() && dacs[start][1] != test::Dac::value_type{1, 1, 1}) ++start;
  ASSERT_LT(start + 21, dacs.size());
  // One level a frame, up to the grey that colour 8 has in the standard palette.
  for (int level = 1; level <= 21; ++level) {
    auto grey = static_cast<std::uint8_t>(level);
    EXPECT_EQ(dacs[start + level - 1][1], (test::Dac::value_type{grey, grey, grey}));
  }
  // Back on the main menu, with the bar where it was and colour 1 still the pager's grey.
  EXPECT_NE(test::Row(run.machine, 8).find("Group History"), std::string::npos);
  EXPECT_EQ(test::AttrAt(run.machine, 17, 8), 0x30);
  EXPECT_EQ(run.machine.Video().dac[1], (test::Dac::value_type{21, 21, 21}));
}

TEST_F(TextPager, GreetingsNeverShowTheHistoryLeftBehind) {
  ProgramRun run(kOpenHistory + "key esc\nwait 100\n" + Press("down", 4) + "key enter\nwait 100\n" +
                     Press("down", 30) + "wait 5\n",
                 test::QuietConfig());
  EXPECT_EQ(run.status, 3);
  screens::LoadHistory();
  const std::string signature(TextLines(37).View());
  screens::LoadGreetings();
  ExpectView(run.machine, 25, "last view of the greetings");
  for (int row = 1; row <= 25; ++row)
    EXPECT_EQ(test::Row(run.machine, row).find(signature.substr(signature.find_first_not_of(' '))),
              std::string::npos)
        << row;
}

TEST_F(TextPager, OpensOnTheGreetingsFromItemFive) {
  ProgramRun run(OpenGreetings(), test::QuietConfig());
  EXPECT_EQ(run.status, 3);
  screens::LoadGreetings();
  ExpectView(run.machine, 1, "greetings");
}

class PagerTest : public ::testing::Test {
 protected:
  PagerTest() : machine(test::QuietConfig()) {}
  pc::Machine machine;
  shell::Program program{machine};
};

// A text of three lines leaves the rest of the window to whatever the table held before, and never
// scrolls.
TEST_F(PagerTest, ShortTextShowsTheLinesLeftOverAndDoesNotScroll) {
  screens::LoadHistory();
  TextLines(1).Assign("alpha");
  TextLines(2).Clear();
  TextLines(3).Assign("gamma");
  machine.PushKey({0, console::ScanDown});
  machine.PushKey({0, console::ScanDown});
  machine.PushKey({27, console::ScanEsc});
  screens::TextPager(3);
  EXPECT_EQ(machine.KeysBuffered(), 0);
  EXPECT_EQ(test::Row(machine, 7).substr(2, 56), Padded("alpha"));
  EXPECT_EQ(test::Row(machine, 8).substr(2, 56), Padded(""));
  EXPECT_EQ(test::Row(machine, 9).substr(2, 56), Padded("gamma"));
  screens::LoadHistory();
  for (int line = 4; line <= 11; ++line)
    EXPECT_EQ(test::Row(machine, 6 + line).substr(2, 56), Padded(TextLines(line))) << line;
  EXPECT_EQ(machine.Video().dac[1], (test::Dac::value_type{21, 21, 21}));
}

}  // namespace
