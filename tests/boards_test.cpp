#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "program/main_screen/menu.h"
#include "program/screens/boards.h"
#include "program/screens/members.h"
#include "program/screens/text_pager.h"
#include "program/shell/main_program.h"
#include "tests/support.h"

namespace {

using screens::BoardRows;
using test::AttrAt;
using test::CharAt;
using test::Press;
using test::ProgramRun;
using test::PulseLevels;
using test::Screen;
using Rgb = test::Dac::value_type;

// Item 3 of the menu; the list is up 84 frames after Enter (the white flash, then its fade-in).
const std::string kOpenList = "wait 130\nkey down\nwait 2\nkey down\nwait 2\nkey enter\nwait 100\n";
// A card is up 22 + 21 frames after Enter; closing it takes 43.
const std::string kCardUp = "wait 60\n";
const std::string kCardClosed = "wait 60\n";

int SelectedBoard(const pc::Machine& machine) {
  int selected = 0;
  for (int board = 1; board <= 3; ++board)
    if (AttrAt(machine, 4, 10 + board) == 0x03) selected = selected == 0 ? board : -1;
  return selected;
}

bool IsYellow(const Rgb& entry) {
  return entry[0] >= 20 && entry[1] == entry[0] && entry[2] == 0;
}

// The pulse from 63, falling, with runs of one level shown on several frames in a row counted once.
std::vector<int> Collapsed(const std::vector<int>& levels) {
  std::vector<int> runs;
  for (int level : levels)
    if (runs.empty() || runs.back() != level) runs.push_back(level);
  return runs;
}

TEST(BoardList, DrawsHeaderRuleAndRowsWithRowTenBlank) {
  ProgramRun run(kOpenList, test::QuietConfig());
  ASSERT_EQ(run.status, 3);
  const pc::Machine& m = run.machine;
  EXPECT_EQ(test::Row(m, 8).substr(3, 49),
            " \xFE Board Name:                         \xFE Status: ");
  EXPECT_EQ(AttrAt(m, 4, 8), 0x01);
  EXPECT_EQ(AttrAt(m, 5, 8), 0x0E);
  EXPECT_EQ(AttrAt(m, 43, 8), 0x0E);
  EXPECT_EQ(test::Row(m, 9).substr(3, 49), std::string(49, '\xC4'));
  EXPECT_EQ(test::Row(m, 10).substr(2, 57), std::string(57, ' '));
  for (int board = 1; board <= 3; ++board) {
    EXPECT_EQ(test::Row(m, 10 + board).substr(3, 49), std::string(BoardRows(board)));
    EXPECT_EQ(AttrAt(m, 4, 10 + board), board == 1 ? 0x03 : 0x01) << board;
  }
  EXPECT_EQ(m.Video().dac[1], (Rgb{21, 21, 21}));
}

TEST(BoardList, RowsEndTheirStatusUnderTheHeadersStatus) {
  for (int board = 1; board <= 3; ++board) {
    std::string_view row = BoardRows(board);
    ASSERT_EQ(row.size(), 49u);
    EXPECT_EQ(row[0], ' ');
    EXPECT_NE(row[1], ' ');
    EXPECT_NE(row[47], ' ') << row;
    EXPECT_EQ(row[48], ' ') << row;
  }
}

TEST(BoardList, CursorKeysMoveTheHighlightWithinTheThreeAndGreyTheRowsLeft) {
  struct Case {
    std::string keys;
    int selected;
    std::array<int, 3> attrs;  // of rows 11 to 13
  };
  const Case cases[] = {
      {"", 1, {0x03, 0x01, 0x01}},
      {Press("down"), 2, {0x08, 0x03, 0x01}},
      {Press("up"), 1, {0x03, 0x01, 0x01}},
      {Press("up") + Press("down"), 2, {0x08, 0x03, 0x01}},
      {Press("down", 5), 3, {0x08, 0x08, 0x03}},
      // Down on the last leaves its second character waiting; it is taken alone and does nothing.
      {Press("down", 3) + Press("up"), 2, {0x08, 0x03, 0x08}},
      {Press("x") + Press("f1") + Press("down"), 2, {0x08, 0x03, 0x01}},
  };
  for (const Case& c : cases) {
    ProgramRun run(kOpenList + c.keys + "wait 5\n", test::QuietConfig());
    EXPECT_EQ(run.status, 3) << c.keys;
    EXPECT_EQ(SelectedBoard(run.machine), c.selected) << c.keys;
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(AttrAt(run.machine, 4, 11 + i), c.attrs[i]) << c.keys << " row " << 11 + i;
  }
}

TEST(BoardList, TheKeyThatClosesACardNeverLeavesTheList) {
  for (std::string close : {"esc", "enter", "x", "up", "down"}) {
    ProgramRun run(kOpenList + "key enter\n" + kCardUp + "key " + close + "\n" + kCardClosed +
                       "key x\nwait 5\n",
                   test::QuietConfig());
    EXPECT_EQ(run.status, 3) << close;
    EXPECT_NE(test::Row(run.machine, 8).find("Board Name:"), std::string::npos) << close;
    EXPECT_EQ(SelectedBoard(run.machine), 1) << close;
  }
  ProgramRun back(
      kOpenList + "key enter\n" + kCardUp + "key esc\n" + kCardClosed + "key esc\nwait 100\n",
      test::QuietConfig());
  EXPECT_EQ(back.status, 3);
  EXPECT_NE(test::Row(back.machine, 10).find("Board Information"), std::string::npos);
  EXPECT_EQ(AttrAt(back.machine, 17, 10), 0x30);
}

TEST(BoardList, CardsLeaveTheListExactlyAsItWas) {
  ProgramRun plain(kOpenList + Press("down", 2) + "wait 5\n", test::QuietConfig());
  ProgramRun with_cards(kOpenList + "key enter\n" + kCardUp + "key x\n" + kCardClosed +
                            Press("down") + "key enter\n" + kCardUp + "key esc\n" + kCardClosed +
                            "key enter\n" + kCardUp + "key enter\n" + kCardClosed + Press("down") +
                            "key enter\n" + kCardUp + "key f1\n" + kCardClosed + "wait 5\n",
                        test::QuietConfig());
  ASSERT_EQ(plain.status, 3);
  ASSERT_EQ(with_cards.status, 3);
  EXPECT_EQ(Screen(with_cards.machine), Screen(plain.machine));
  EXPECT_EQ(with_cards.machine.Video().dac[1], (Rgb{21, 21, 21}));
}

// A board card leaves colour 3 alone: the highlight holds its level while the card is up and goes
// on from it afterwards.
TEST(BoardList, PulsesYellowAndHoldsTheLevelThroughCards) {
  ProgramRun run(kOpenList + "wait 30\nkey enter\n" + kCardUp + "key x\n" + kCardClosed +
                     "wait 70\nkey enter\n" + kCardUp + "key x\n" + kCardClosed + "wait 40\n",
                 test::QuietConfig());
  ASSERT_EQ(run.status, 3);
  const auto& dacs = run.recorder.dacs;
  std::size_t f = 0;
  while (f < dacs.size() && !IsYellow(dacs[f][3])) ++f;
  std::vector<int> shown;
  std::size_t longest_hold = 0, hold = 0;
  for (; f < dacs.size(); ++f) {
    ASSERT_TRUE(IsYellow(dacs[f][3])) << "frame " << f + 1;
    hold = !shown.empty() && shown.back() == dacs[f][3][0] ? hold + 1 : 1;
    longest_hold = std::max(longest_hold, hold);
    shown.push_back(dacs[f][3][0]);
  }
  EXPECT_GE(longest_hold, 22u + 21 + 22 + 21u) << "a card's frames";
  std::vector<int> runs = Collapsed(shown);
  std::vector<int> expected = Collapsed(PulseLevels(shown.size()));
  expected.resize(runs.size());
  EXPECT_EQ(runs, expected);
}

TEST(BoardList, CardPaletteStepsAndWhatEscLeaves) {
  ProgramRun run(kOpenList + "wait 20\nkey enter\n" + kCardUp + "wait 10\nkey x\n" + kCardClosed +
                     "wait 20\nkey esc\nwait 100\n",
                 test::QuietConfig());
  ASSERT_EQ(run.status, 3);
  const auto& dacs = run.recorder.dacs;
  std::size_t f = 0;
  while (f < dacs.size() && !IsYellow(dacs[f][3])) ++f;
  while (f < dacs.size() && dacs[f][1] == Rgb{21, 21, 21}) ++f;
  ASSERT_LT(f + 100, dacs.size());
  auto expect_grey = [&](int from, int to, const char* what) {
    for (int level = from;; level += from <= to ? 1 : -1, ++f) {
      auto grey = static_cast<std::uint8_t>(level);
      ASSERT_EQ(dacs[f][1], (Rgb{grey, grey, grey})) << what << " " << level;
      if (level == to) break;
    }
    ++f;
  };
  expect_grey(20, 0, "list out");
  expect_grey(1, 21, "card in");
  while (dacs[f][1] == Rgb{21, 21, 21}) ++f;  // the card waits for its key
  expect_grey(20, 0, "card out");
  expect_grey(1, 21, "list in");
  EXPECT_EQ(dacs[f][0], (Rgb{0, 0, 0}));
  // Esc: the menu's white flash follows the last pulse frame, with the list's colours standing.
  while (f < dacs.size() && dacs[f][0] != Rgb{62, 62, 62}) ++f;
  ASSERT_LT(f, dacs.size());
  EXPECT_TRUE(IsYellow(dacs[f - 1][3]));
  EXPECT_EQ(dacs[f][3], dacs[f - 1][3]);
  EXPECT_EQ(dacs[f][1], (Rgb{21, 21, 21}));
}

TEST(BoardCard, ShowsTheTitleRuleAndEightDetailsInTheirPlaces) {
  struct Label {
    int column, row;
    std::string text;
  };
  const Label labels[] = {{6, 10, "SysGod: "},        {6, 11, "Phone: "},
                          {6, 12, "Work Time: "},     {30, 10, "Speed: "},
                          {30, 11, "Gigz On-Line: "}, {30, 12, "Running: "},
                          {10, 14, "Oriented: "},     {10, 15, "Other Groups: "}};
  for (int board = 1; board <= 3; ++board) {
    ProgramRun run(kOpenList + Press("down", board - 1) + "key enter\n" + kCardUp,
                   test::QuietConfig());
    ASSERT_EQ(run.status, 3) << board;
    const pc::Machine& m = run.machine;
    EXPECT_EQ(test::Row(m, 8).substr(3, 49), std::string(BoardRows(board)));
    EXPECT_EQ(AttrAt(m, 4, 8), 0x0E);
    EXPECT_EQ(test::Row(m, 9).substr(3, 49), std::string(49, '\xC4'));
    EXPECT_EQ(AttrAt(m, 4, 9), 0x01);
    for (const Label& l : labels) {
      EXPECT_EQ(test::Row(m, l.row).substr(l.column - 1, l.text.size()), l.text) << board;
      EXPECT_EQ(AttrAt(m, l.column, l.row), 0x01) << board << " " << l.text;
      int value = l.column + static_cast<int>(l.text.size());
      EXPECT_NE(CharAt(m, value, l.row), ' ') << board << " " << l.text;
      int end = value;
      while (AttrAt(m, end + 1, l.row) == 0x0F) ++end;
      EXPECT_LE(end, 59) << board << " " << l.text << ": within the content window";
      for (int column = value; column <= end; ++column)
        EXPECT_EQ(AttrAt(m, column, l.row), 0x0F) << board << " " << l.text;
    }
    // Rows 7, 13, 16 and 17 of the window stay blank.
    for (int row : {7, 13, 16, 17})
      EXPECT_EQ(test::Row(m, row).substr(2, 57), std::string(57, ' ')) << board << " row " << row;
    EXPECT_EQ(m.Video().dac[1], (Rgb{21, 21, 21}));
  }
}

// The greetings and the boards tell one story: every group a board's card says it serves stands
// in the greetings' list of groups (lines 24 to 34), and every sysop a card names who is none of
// ours stands among the persons (lines 1 to 22).
TEST(BoardCard, EveryGroupABoardServesAndEverySysopOfOthersIsGreeted) {
  const auto trimmed = [](std::string text) {
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  };
  std::vector<std::string> served, sysops;
  for (int board = 1; board <= 3; ++board) {
    ProgramRun run(kOpenList + Press("down", board - 1) + "key enter\n" + kCardUp,
                   test::QuietConfig());
    sysops.push_back(trimmed(test::Row(run.machine, 10).substr(13, 12)));     // after "SysGod: "
    std::string groups = trimmed(test::Row(run.machine, 15).substr(23, 36));  // to column 59
    for (std::size_t at = 0; at <= groups.size();) {
      std::size_t comma = std::min(groups.find(", ", at), groups.size());
      served.push_back(groups.substr(at, comma - at));
      at = comma + 2;
    }
  }
  ProgramRun run("wait 10\n", test::QuietConfig());
  std::set<std::string> members;
  for (int member = 1; member <= 5; ++member)
    members.insert(trimmed(std::string(screens::MemberRows(member).View()).substr(0, 13)));
  screens::LoadGreetings();
  std::set<std::string> greeted;
  for (int line = 24; line <= 34; ++line)
    greeted.insert(trimmed(std::string(screens::TextLines(line).View())));
  std::set<std::string> persons;
  for (int line = 1; line <= 22; ++line) {
    const std::string person = trimmed(std::string(screens::TextLines(line).View()));
    persons.insert(person.substr(0, std::min(person.find(','), person.find('/'))));
  }
  EXPECT_GE(served.size(), 5u);
  for (const std::string& group : served) EXPECT_TRUE(greeted.count(group)) << group;
  int others = 0;
  for (const std::string& sysop : sysops) {
    if (members.count(sysop)) continue;
    ++others;
    EXPECT_TRUE(persons.count(sysop)) << sysop;
  }
  EXPECT_GE(others, 1);
}

}  // namespace
