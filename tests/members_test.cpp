#include <gtest/gtest.h>

#include "assets/member_1_art.h"
#include "assets/member_2_art.h"
#include "assets/member_3_art.h"
#include "assets/member_4_art.h"
#include "assets/member_5_art.h"
#include "program/main_screen/menu.h"

#include <array>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "program/ansi/art.h"
#include "program/application/application_file.h"
#include "program/console/console.h"
#include "program/screens/boards.h"
#include "program/screens/members.h"
#include "program/screens/text_pager.h"
#include "program/shell/main_program.h"
#include "tests/support.h"

namespace {

using screens::MemberRows;
using test::AttrAt;
using test::CharAt;
using test::Press;
using test::ProgramRun;
using test::PulseLevels;
using test::Screen;
using Rgb = test::Dac::value_type;

// Item 2 of the menu; the list is up 84 frames after Enter (the white flash, then its fade-in).
const std::string kOpenList = "wait 130\nkey down\nwait 2\nkey enter\nwait 100\n";
// A card is up 63 + 22 frames after Enter; closing it takes 44.
const std::string kCardUp = "wait 100\n";
const std::string kCardClosed = "wait 60\n";

int SelectedMember(const pc::Machine& machine) {
  int selected = 0;
  for (int member = 1; member <= 5; ++member)
    if (AttrAt(machine, 4, 9 + member) == 0x03) selected = selected == 0 ? member : -1;
  return selected;
}

bool IsListPulse(const Rgb& entry) {
  return entry[0] >= 20 && entry[1] == 0 && entry[2] == 0;
}

TEST(MembersList, DrawsHeaderRuleAndRowsInGreyWithYellowSquares) {
  ProgramRun run(kOpenList, test::QuietConfig());
  ASSERT_EQ(run.status, 3);
  const pc::Machine& m = run.machine;
  EXPECT_EQ(test::Row(m, 8).substr(3, 48),
            " \xFE Handle:                            \xFE Status: ");
  EXPECT_EQ(AttrAt(m, 4, 8), 0x01);
  EXPECT_EQ(AttrAt(m, 5, 8), 0x0E);
  EXPECT_EQ(AttrAt(m, 42, 8), 0x0E);
  EXPECT_EQ(test::Row(m, 9).substr(3, 49), std::string(49, '\xC4'));
  for (int member = 1; member <= 5; ++member) {
    EXPECT_EQ(test::Row(m, 9 + member).substr(3, 49), std::string(MemberRows(member)));
    EXPECT_EQ(AttrAt(m, 4, 9 + member), member == 1 ? 0x03 : 0x01) << member;
  }
  EXPECT_EQ(m.Video().dac[1], (Rgb{21, 21, 21}));
}

TEST(MembersList, RowsHoldAHandleAndARightAlignedStatus) {
  for (int member = 1; member <= 5; ++member) {
    std::string_view row = MemberRows(member);
    ASSERT_EQ(row.size(), 49u);
    EXPECT_EQ(row[0], ' ');
    EXPECT_NE(row[1], ' ');
    EXPECT_EQ(row[13], ' ') << "a handle ends by position 13, where the card stops: " << row;
    EXPECT_NE(row[48], ' ') << row;
  }
}

TEST(MembersList, CursorKeysMoveTheHighlightWithinTheFiveAndGreyTheRowsLeft) {
  struct Case {
    std::string keys;
    int selected;
    std::array<int, 5> attrs;  // of rows 10 to 14
  };
  const Case cases[] = {
      {"", 1, {0x03, 0x01, 0x01, 0x01, 0x01}},
      {Press("down"), 2, {0x08, 0x03, 0x01, 0x01, 0x01}},
      {Press("up"), 1, {0x03, 0x01, 0x01, 0x01, 0x01}},
      {Press("up") + Press("down"), 2, {0x08, 0x03, 0x01, 0x01, 0x01}},
      {Press("down", 3) + Press("up"), 3, {0x08, 0x08, 0x03, 0x08, 0x01}},
      {Press("down", 7), 5, {0x08, 0x08, 0x08, 0x08, 0x03}},
      // Down on the last leaves its second character waiting; it is taken alone and does nothing.
      {Press("down", 5) + Press("up"), 4, {0x08, 0x08, 0x08, 0x03, 0x08}},
      {Press("x") + Press("f1") + Press("down"), 2, {0x08, 0x03, 0x01, 0x01, 0x01}},
  };
  for (const Case& c : cases) {
    ProgramRun run(kOpenList + c.keys + "wait 5\n", test::QuietConfig());
    EXPECT_EQ(run.status, 3) << c.keys;
    EXPECT_EQ(SelectedMember(run.machine), c.selected) << c.keys;
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(AttrAt(run.machine, 4, 10 + i), c.attrs[i]) << c.keys << " row " << 10 + i;
  }
}

// A cursor key that closes a card leaves its second character, which the list takes once the key
// is long released: it moves nothing, and the next key is read as itself.
TEST(MembersList, TheKeyThatClosesACardNeverLeavesTheList) {
  for (std::string close : {"esc", "enter", "x", "down", "up"}) {
    ProgramRun run(kOpenList + "key enter\n" + kCardUp + "key " + close + "\n" + kCardClosed +
                       "key x\nwait 5\n",
                   test::QuietConfig());
    EXPECT_EQ(run.status, 3) << close;
    EXPECT_NE(test::Row(run.machine, 8).find("Handle:"), std::string::npos) << close;
    EXPECT_EQ(SelectedMember(run.machine), 1) << close;
    EXPECT_EQ(run.machine.KeysBuffered(), 0) << close;
  }
  // Esc in the list itself goes back to the menu, not out of the program.
  ProgramRun back(
      kOpenList + "key enter\n" + kCardUp + "key esc\n" + kCardClosed + "key esc\nwait 100\n",
      test::QuietConfig());
  EXPECT_EQ(back.status, 3);
  EXPECT_NE(test::Row(back.machine, 9).find("Members List"), std::string::npos);
  EXPECT_EQ(AttrAt(back.machine, 17, 9), 0x30);
}

TEST(MembersList, CardsLeaveTheListExactlyAsItWas) {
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
  EXPECT_EQ(with_cards.machine.Video().dac[0], (Rgb{0, 0, 0}));
}

TEST(MembersList, PulsesRedAndCarriesTheLevelAcrossCards) {
  ProgramRun run(kOpenList + "wait 30\nkey enter\n" + kCardUp + "key x\n" + kCardClosed +
                     "wait 70\nkey enter\n" + kCardUp + "key x\n" + kCardClosed + "wait 40\n",
                 test::QuietConfig());
  ASSERT_EQ(run.status, 3);
  std::vector<int> shown;
  int card_frames = 0;
  for (const test::Dac& dac : run.recorder.dacs) {
    if (IsListPulse(dac[3]))
      shown.push_back(dac[3][0]);
    else if (!shown.empty())
      ++card_frames;
  }
  ASSERT_GT(shown.size(), 120u);
  EXPECT_GE(card_frames, 2 * (63 + 3 * 22)) << "both cards opened";
  EXPECT_EQ(shown, PulseLevels(shown.size()));
}

// Follows one card frame by frame: the flash fades under the picture, the labels fade in, and on
// the way out colour 3 is black while the list's colour 1 comes back.
TEST(MembersList, CardPaletteSteps) {
  ProgramRun run(kOpenList + "wait 20\nkey enter\n" + kCardUp + "wait 10\nkey x\n" + kCardClosed,
                 test::QuietConfig());
  ASSERT_EQ(run.status, 3);
  const auto& dacs = run.recorder.dacs;
  std::size_t f = 0;
  while (f < dacs.size() && !IsListPulse(dacs[f][3])) ++f;
  while (f < dacs.size() && dacs[f][1] != Rgb{0, 0, 42}) ++f;
  ASSERT_LT(f, dacs.size());
  const int last_level = dacs[f - 1][3][0];
  ASSERT_TRUE(IsListPulse(dacs[f - 1][3]));
  for (int level = 62; level >= 0; --level, ++f) {
    auto grey = static_cast<std::uint8_t>(level);
    ASSERT_EQ(dacs[f][0], (Rgb{grey, grey, grey})) << "flash " << level;
    EXPECT_EQ(dacs[f][1], (Rgb{0, 0, 42}));
    EXPECT_EQ(dacs[f][3], (Rgb{0, 0, 0}));
  }
  for (int level = 0; level <= 21; ++level, ++f) {
    auto grey = static_cast<std::uint8_t>(level);
    ASSERT_EQ(dacs[f][3], (Rgb{grey, grey, grey})) << "labels " << level;
  }
  while (dacs[f][3] == Rgb{21, 21, 21}) ++f;  // the card waits for its key
  for (int level = 20; level >= 0; --level, ++f) {
    auto grey = static_cast<std::uint8_t>(level);
    ASSERT_EQ(dacs[f][3], (Rgb{grey, grey, grey})) << "labels out " << level;
  }
  for (int level = 0; level <= 21; ++level, ++f) {
    auto grey = static_cast<std::uint8_t>(level);
    ASSERT_EQ(dacs[f][1], (Rgb{grey, grey, grey})) << "list back " << level;
    EXPECT_EQ(dacs[f][3], (Rgb{0, 0, 0}));
    EXPECT_EQ(dacs[f][0], (Rgb{0, 0, 0}));
  }
  // The pulse goes on from where the card interrupted it.
  std::vector<int> levels = PulseLevels(200);
  std::size_t at = 0;
  while (levels[at] != last_level) ++at;
  EXPECT_TRUE(IsListPulse(dacs[f][3]));
  EXPECT_EQ(dacs[f][3][0], levels[at + 1]);
}

TEST(MembersList, EscLeavesColourOneGreyAndColourThreeAtTheLastLevel) {
  ProgramRun run(kOpenList + "wait 37\nkey esc\nwait 100\n", test::QuietConfig());
  ASSERT_EQ(run.status, 3);
  const auto& dacs = run.recorder.dacs;
  std::size_t f = 0;
  while (f < dacs.size() && !IsListPulse(dacs[f][3])) ++f;
  while (f < dacs.size() && dacs[f][0] != Rgb{62, 62, 62}) ++f;
  ASSERT_LT(f + 63, dacs.size());
  // The menu's white flash follows at once, with the list's colours still standing.
  const Rgb last_level = dacs[f - 1][3];
  EXPECT_TRUE(IsListPulse(last_level));
  for (int frame = 0; frame < 63; ++frame) {
    EXPECT_EQ(dacs[f + frame][3], last_level) << frame;
    EXPECT_EQ(dacs[f + frame][1], (Rgb{21, 21, 21})) << frame;
  }
}

TEST(MemberCard, ShowsThePictureAndTheDetailsInTheirPlaces) {
  for (int member = 1; member <= 5; ++member) {
    ProgramRun run(kOpenList + Press("down", member - 1) + "key enter\n" + kCardUp,
                   test::QuietConfig());
    ASSERT_EQ(run.status, 3) << member;
    const pc::Machine& m = run.machine;
    const std::string row7 = test::Row(m, 7);
    EXPECT_EQ(row7.substr(27, 8 + 13), " Handle:" + std::string(MemberRows(member)).substr(0, 13));
    struct Label {
      int row;
      std::string text;
      int value_column, value_row;
    };
    const Label labels[] = {
        {7, " Handle:", 36, 7},    {8, " Real Name: ", 40, 8},         {9, " Age: ", 34, 9},
        {10, " Status: ", 37, 10}, {11, " Contact Address: ", 29, 12}, {14, " Comments: ", 29, 15}};
    for (const Label& l : labels) {
      EXPECT_EQ(test::Row(m, l.row).substr(27, l.text.size()), l.text) << member;
      EXPECT_EQ(AttrAt(m, 28, l.row), 0x03) << member << " " << l.text;
      EXPECT_EQ(AttrAt(m, l.value_column + 1, l.value_row), 0x0F) << member << " " << l.text;
      EXPECT_NE(CharAt(m, l.value_column + 1, l.value_row), ' ') << member << " " << l.text;
    }
    // The picture stays in columns 4 to 24; the content window around it is blank.
    for (int row = 7; row <= 17; ++row) {
      for (int column : {3, 25, 26, 27})
        EXPECT_EQ(CharAt(m, column, row), ' ') << member << " " << column << "," << row;
    }
    EXPECT_EQ(m.Video().dac[3], (Rgb{21, 21, 21}));
    EXPECT_EQ(m.Video().dac[1], (Rgb{0, 0, 42}));
    EXPECT_EQ(m.Video().dac[0], (Rgb{0, 0, 0}));
  }
}

std::string Trimmed(const std::string& text) {
  std::size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

struct Card {
  std::string handle, real_name, status, contact;
};

Card ReadCard(int member) {
  ProgramRun run(kOpenList + Press("down", member - 1) + "key enter\n" + kCardUp,
                 test::QuietConfig());
  const pc::Machine& m = run.machine;
  return {Trimmed(test::Row(m, 7).substr(35, 13)), Trimmed(test::Row(m, 8).substr(39, 8)),
          Trimmed(test::Row(m, 10).substr(36, 20)), Trimmed(test::Row(m, 12).substr(28, 30))};
}

// One member, one story: the card says what the list says, the addresses are those of a 1997
// FidoNet point or node (or its Internet gateway, which named a user by the real name the board
// knew him by), and the file sends applications to members at the addresses their cards give.
TEST(MemberCard, AgreesWithTheListAndWithTheApplicationFile) {
  const std::regex node(R"(2:555/\d+(\.\d+)?)");
  const std::regex contact(R"(2:555/\d+(\.\d+)?( aka 2:555/\d+(\.\d+)?)?)"
                           R"(|[A-Z][a-z]+[._][A-Z][a-z]+@(p\d+\.)?f\d+\.n555\.z2\.fidonet\.org)");
  std::vector<Card> cards;
  for (int member = 1; member <= 5; ++member) {
    cards.push_back(ReadCard(member));
    const Card& card = cards.back();
    EXPECT_EQ(card.status, Trimmed(std::string(MemberRows(member)).substr(13))) << member;
    EXPECT_TRUE(std::regex_match(card.contact, contact)) << member << ": " << card.contact;
    // A gateway named a user First.Last, by the name the board knew him by.
    if (card.contact.find('@') != std::string::npos) {
      EXPECT_TRUE(std::regex_search(card.contact, std::regex("^" + card.real_name + "[._][A-Z]")))
          << member << ": " << card.contact;
    }
  }
  for (std::string_view recipient : application::RecipientAddresses) {
    std::cmatch parts;
    ASSERT_TRUE(std::regex_search(recipient.begin(), recipient.end(), parts,
                                  std::regex(R"(^(\S+) of ZEM at (\S+) \(FidoNet\)$)")))
        << recipient;
    const std::string handle = parts[1], address = parts[2];
    EXPECT_TRUE(std::regex_match(address, node)) << recipient;
    bool found = false;
    for (const Card& card : cards) {
      if (card.handle != handle) continue;
      found = true;
      // The address stands whole in the contact, not as the start of a point of it.
      std::string field = " " + card.contact + " ";
      EXPECT_NE(field.find(" " + address + " "), std::string::npos)
          << recipient << " against " << card.contact;
    }
    EXPECT_TRUE(found) << recipient << " names no member";
  }
}

// Every node an address names is someone's in the data: a member's own node (a card's address
// with no point), or a board that the history names with its address.
TEST(MemberCard, EveryNodeAnAddressNamesIsAMembersOrABoards) {
  std::vector<Card> cards;
  for (int member = 1; member <= 5; ++member) cards.push_back(ReadCard(member));
  ProgramRun run("wait 10\n", test::QuietConfig());
  screens::LoadHistory();
  std::string history;
  for (int line = 1; line <= 37; ++line)
    history += std::string(screens::TextLines(line).View()) + " ";

  std::set<std::string> owners;
  const std::regex own_node(R"(^2:555/(\d+)( |$))");
  for (const Card& card : cards) {
    std::smatch node;
    if (std::regex_search(card.contact, node, own_node)) owners.insert(node[1]);
  }
  for (int board = 1; board <= screens::kBoardCount; ++board) {
    const std::string row(screens::BoardRows(board).View());
    const std::string name = row.substr(1, row.find("  ", 1) - 1);
    std::smatch named;
    ASSERT_TRUE(std::regex_search(history, named, std::regex(name + R"([^.]*?2:555/(\d+))")))
        << "the history gives no address for " << name;
    owners.insert(named[1]);
  }

  std::string addresses = history;
  for (const Card& card : cards) addresses += " " + card.contact;
  for (std::string_view recipient : application::RecipientAddresses)
    addresses += " " + std::string(recipient);
  const std::regex any_node(R"(2:555/(\d+)|f(\d+)\.n555)");
  int named = 0;
  for (auto it = std::sregex_iterator(addresses.begin(), addresses.end(), any_node);
       it != std::sregex_iterator(); ++it, ++named) {
    const std::string node = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
    EXPECT_TRUE(owners.count(node)) << "node " << node << " is no member's and no board's";
  }
  EXPECT_GE(named, 10);
}

// ---- the pictures ------------------------------------------------------------------------------

const console::Art& Picture(int member) {
  static const console::Art* pictures[] = {&assets::Member1Art, &assets::Member2Art,
                                           &assets::Member3Art, &assets::Member4Art,
                                           &assets::Member5Art};
  return *pictures[member - 1];
}

// The sequences of one row, each as its parameters and final character.
std::vector<std::string> Sequences(const std::string& row) {
  std::vector<std::string> found;
  for (std::size_t at = row.find('\x1B'); at != std::string::npos; at = row.find('\x1B', at + 1)) {
    std::size_t end = row.find_first_not_of("0123456789;", at + 2);
    found.push_back(row.substr(at + 2, end == std::string::npos ? end : end - at - 1));
  }
  return found;
}

std::vector<std::string> PictureRows(int member) {
  std::vector<std::string> rows(1);
  for (const console::ArtString& piece : Picture(member)) {
    rows.back() += piece.text;
    if (piece.line_end) rows.emplace_back();
  }
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

TEST(MemberPicture, TenRowsOfColourSequencesWithCursorForwardEndingsInPictureThree) {
  const std::regex forward_end("(.*)\x1B\\[([0-9]+)C\x1B\\[0m");
  for (int member = 1; member <= 5; ++member) {
    std::vector<std::string> rows = PictureRows(member);
    ASSERT_EQ(rows.size(), 10u) << member;
    for (int r = 1; r <= 10; ++r) {
      std::string row = rows[r - 1];
      std::smatch ending;
      bool forward = std::regex_match(row, ending, forward_end);
      EXPECT_EQ(forward, member == 3 && r >= 4) << member << " row " << r;
      if (forward) {
        int columns = std::stoi(ending[2]);
        EXPECT_GE(columns, 24) << member << " row " << r;
        EXPECT_LE(columns, 31) << member << " row " << r;
        row = ending[1];
      }
      for (const std::string& sequence : Sequences(row))
        EXPECT_EQ(sequence.back(), 'm') << member << " row " << r << ": " << sequence;
    }
  }
}

TEST(MemberPicture, RowsAreDrawnInTheirStrings) {
  const std::vector<int> first = {1, 1, 1, 2, 1, 2, 2, 1, 1, 1};
  for (int member = 1; member <= 5; ++member) {
    std::vector<int> strings(1);
    for (const console::ArtString& piece : Picture(member)) {
      ++strings.back();
      if (piece.line_end) strings.emplace_back();
    }
    if (strings.back() == 0) strings.pop_back();
    EXPECT_EQ(strings, member == 1 ? first : std::vector<int>(10, 1)) << member;
  }
}

class PictureTest : public ::testing::Test {
 protected:
  PictureTest() : machine(test::QuietConfig()) {}
  pc::Machine machine;
  shell::Program program{machine};
};

bool IsBox(std::uint8_t ch) {
  return ch == 0xDA || ch == 0xBF || ch == 0xC0 || ch == 0xD9 || ch == 0xB3 || ch == 0xC4;
}

std::uint8_t FrameChar(int column, int row) {
  bool top = row == 7, bottom = row == 16, left = column == 4, right = column == 24;
  if (top && left) return 0xDA;
  if (top && right) return 0xBF;
  if (bottom && left) return 0xC0;
  if (bottom && right) return 0xD9;
  if (top || bottom) return 0xC4;
  return 0xB3;
}

TEST_F(PictureTest, FramedImageInColumnsFourToTwentyFourEndingOnBlack) {
  for (int member = 1; member <= 5; ++member) {
    console::SetCurrentAttr(0x07);
    console::ClearWindow();
    screens::MemberPicture(member);
    EXPECT_EQ(console::CurrentAttr() & 0x70, 0) << member << ": the details follow on black";
    int frame_cells = 0, border_cells = 0;
    bool blue = false, cyan = false, blink = false;
    for (int row = 1; row <= 25; ++row)
      for (int column = 1; column <= 80; ++column) {
        std::uint8_t ch = CharAt(machine, column, row), attr = AttrAt(machine, column, row);
        bool inside = column >= 4 && column <= 24 && row >= 7 && row <= 16;
        if (!inside) {
          ASSERT_EQ(ch, ' ') << member << " drew outside at " << column << "," << row;
          continue;
        }
        bool border = column == 4 || column == 24 || row == 7 || row == 16;
        if (border) {
          ++border_cells;
          if (IsBox(ch)) {
            EXPECT_EQ(ch, FrameChar(column, row)) << member << " at " << column << "," << row;
            ++frame_cells;
          }
        } else {
          EXPECT_FALSE(IsBox(ch)) << member << " at " << column << "," << row;
        }
        bool shows_background = ch == ' ' || ch == 0xDC || ch == 0xDF;
        bool shows_foreground = ch != ' ';
        blue = blue || (shows_foreground && (attr & 0x0F) == 1) ||
               (shows_background && ((attr >> 4) & 7) == 1);
        cyan = cyan || (shows_foreground && (attr & 0x0F) == 3) ||
               (shows_background && ((attr >> 4) & 7) == 3);
        blink = blink || (attr & 0x80) != 0;
      }
    EXPECT_GE(frame_cells, border_cells / 3) << member << ": a frame, broken only in places";
    EXPECT_LT(frame_cells, border_cells) << member << ": the image breaks into the frame";
    EXPECT_EQ(blue, member == 1 || member == 4 || member == 5) << member;
    EXPECT_FALSE(cyan) << member << ": colour 3 is black while the picture shows";
    EXPECT_EQ(blink, member == 4) << member;
  }
}

// A portrait breaks out of its frame at the top and the sides; a picture drawn over the bottom
// line looks cut off instead. Only the artist's tag stands in that line.
TEST_F(PictureTest, TheBottomLineOfTheFrameStandsButForTheArtistsTag) {
  for (int member = 1; member <= 5; ++member) {
    console::SetCurrentAttr(0x07);
    console::ClearWindow();
    screens::MemberPicture(member);
    const std::string bottom = test::Row(machine, 16).substr(3, 21);
    EXPECT_EQ(bottom, "\xC0" + std::string(17, '\xC4') + "sL\xD9") << member;
  }
}

}  // namespace
