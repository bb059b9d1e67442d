#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "program/application/forms.h"
#include "tests/support.h"

namespace {

using test::AttrAt;
using test::CharAt;
using test::ProgramRun;

// Each test runs in a directory of its own, where the program writes its zem.apl.
class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "zem_forms_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(directory_);
  }
  std::string Path(const std::string& name) const { return (directory_ / name).string(); }
  bool Saved() const { return std::filesystem::exists(directory_ / "zem.apl"); }
  std::vector<std::string> SavedLines() const {
    std::ifstream in(directory_ / "zem.apl", std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
      std::size_t end = bytes.find("\r\n", start);
      lines.push_back(bytes.substr(start, end == std::string::npos ? end : end - start));
      if (end == std::string::npos) break;
      start = end + 2;
    }
    return lines;
  }
  // The 25 screen rows of a dump the script took.
  std::vector<std::string> DumpRows(const std::string& name) const {
    std::ifstream in(directory_ / name);
    std::vector<std::string> rows;
    std::string line;
    while (rows.size() < 25 && std::getline(in, line)) rows.push_back(line);
    return rows;
  }

  std::filesystem::path directory_, previous_;
};

std::string Keys(const std::string& name, int times = 1) {
  std::string keys;
  for (int i = 0; i < times; ++i) keys += "key " + name + "\nwait 2\n";
  return keys;
}

std::string Type(const std::string& text) {
  return "type " + text + "\nwait 2\n";
}

// Main menu, role menu, Enter on the role: the general form is up and its first field waits.
std::string OpenRole(int role) {
  return "wait 130\n" + Keys("down", 3) + "key enter\nwait 70\n" + Keys("down", role - 1) +
         "key enter\nwait 90\n";
}

// Enter through the nine general fields; the role form fades in.
std::string ToRoleForm() {
  return Keys("enter", 9) + "wait 50\n";
}

// A save stands two seconds (141 frames).
const std::string kAfterSave = "wait 150\n";

struct CursorAt {
  int column, row;
};

CursorAt Cursor(const ProgramRun& run) {
  return {run.machine.Video().cursor_column + 1, run.machine.Video().cursor_row + 1};
}

struct Label {
  std::string text;
  int width;
};

struct FormCase {
  int role;  // 0: the General Information form
  std::string heading;
  std::vector<Label> labels;  // rows 9 on
  bool marked;                // the first letters in yellow
};

const FormCase kForms[] = {
    {0,
     " General Information         F10 - Save",
     {{"Handle: [", 26},
      {"Real Name: [", 29},
      {"BirthDay: [", 8},
      {"Contact Address: [", 38},
      {"Group(s) in: [", 29},
      {"Past Group(s) in: [", 31},
      {"Phone Number: [", 16},
      {"PC Config: [", 35},
      {"Comments: [", 38}},
     true},
    {1,
     " Coder Info                  F10 - Save",
     {{"Years experience : [", 2},
      {"Coding Language: [", 25},
      {"Toolz U are usually using : [", 25},
      {"Kind of coding: [", 25},
      {"Do U have any experience in coding gfx: [", 13},
      {"Anything to tell us: [", 30}},
     true},
    {2,
     " Vga Artist Info             F10 - Save",
     {{"Years experience: [", 2},
      {"GFX programs in use: [", 25},
      {"HandDrawn or Raytraced/Rendered: [", 20},
      {"Anything to tell us: [", 30}},
     true},
    {3,
     " ANSi/ASCii Artist Info      F10 - Save",
     {{"Years experience: [", 2},
      {"ANSi drawing programs : [", 25},
      {"ASCii art: [", 25},
      {"How much ANSi drawn: [", 25},
      {"Anything to tell us: [", 30}},
     true},
    {4,
     " Musician Info               F10 - Save",
     {{"Years experience: [", 2},
      {"Style of music: [", 25},
      {"Progrz in use: [", 25},
      {"Anything to tell us: [", 30}},
     false},
    {5,
     " DistroSite Info             F10 - Save",
     {{"Years experience: [", 2},
      {"Board Name: [", 30},
      {"BBS Soft: [", 25},
      {"Modem(s) Speed: [", 25},
      {"Work Time: [", 25},
      {"Gigz On-Line: [", 20},
      {"Total Users: [", 20},
      {"Callers per night: [", 20},
      {"Other groups U distribute: [", 30}},
     true},
    {6,
     " Trader/Courier Info         F10 - Save",
     {{"Years experience: [", 2},
      {"Progz in use: [", 25},
      {"Fastest Board: [", 25},
      {"Modem type: [", 25},
      {"How much time can U spend each day on trading: [", 4},
      {"Anything to tell us: [", 30}},
     true},
};

// Every field filled past its width: the row shows the label, the field's cells exactly and its
// bracket, in the form's colours.
TEST_F(FormsTest, EveryFormShowsItsHeadingLabelsAndFields) {
  const std::string overfull(40, 'x');
  for (const FormCase& form : kForms) {
    SCOPED_TRACE("role " + std::to_string(form.role));
    std::string script = OpenRole(form.role == 0 ? 1 : form.role);
    if (form.role != 0) script += ToRoleForm();
    for (std::size_t k = 0; k < form.labels.size(); ++k) {
      script += Type(overfull);
      if (k + 1 < form.labels.size()) script += Keys("down");
    }
    ProgramRun run(script + "wait 5\n", test::QuietConfig());
    ASSERT_EQ(run.status, 3) << run.message;
    EXPECT_EQ(CharAt(run.machine, 4, 7), 254);
    EXPECT_EQ(AttrAt(run.machine, 4, 7), 0x0E);
    EXPECT_EQ(test::Row(run.machine, 7).substr(4, 39), form.heading);
    for (int column = 5; column <= 43; ++column)
      EXPECT_EQ(AttrAt(run.machine, column, 7), column >= 34 && column <= 36 ? 0x0E : 0x01)
          << "heading column " << column;
    for (std::size_t k = 0; k < form.labels.size(); ++k) {
      const Label& label = form.labels[k];
      const int row = 9 + static_cast<int>(k);
      const int first_cell = 4 + static_cast<int>(label.text.size());
      EXPECT_EQ(test::Row(run.machine, row).substr(3, label.text.size() + label.width + 1),
                label.text + std::string(label.width, 'x') + "]")
          << "row " << row;
      EXPECT_NE(CharAt(run.machine, first_cell + label.width + 1, row), 'x') << "row " << row;
      EXPECT_EQ(AttrAt(run.machine, 4, row), form.marked ? 0x0E : 0x01) << "row " << row;
      for (int column = 5; column < first_cell; ++column)
        EXPECT_EQ(AttrAt(run.machine, column, row), 0x01) << "row " << row;
      EXPECT_EQ(AttrAt(run.machine, first_cell, row), 0x0E) << "row " << row;
      EXPECT_EQ(AttrAt(run.machine, first_cell + label.width, row), 0x01) << "row " << row;
    }
    // The form faded in to its dim grey.
    EXPECT_EQ(run.machine.Video().dac[1], (std::array<std::uint8_t, 3>{21, 21, 21}));
  }
}

TEST_F(FormsTest, FieldsMoveWithEnterDownAndUpAndNeverWrap) {
  struct Case {
    std::string keys;
    CursorAt cursor;
  };
  const Case cases[] = {
      {"", {13, 9}},
      {Keys("up"), {13, 9}},                              // Up in the first field edits it again
      {Type("ab") + Keys("down") + Keys("up"), {15, 9}},  // back at the end of its text
      {Keys("enter", 3), {22, 12}},
      {Keys("enter", 3) + Keys("up"), {15, 11}},
      {Keys("down", 8), {15, 17}},
      {Keys("down", 12), {15, 17}},  // Down in the last field stays there
      {ToRoleForm(), {24, 9}},
      {ToRoleForm() + Keys("down", 5), {26, 14}},
      {ToRoleForm() + Keys("down", 7), {26, 14}},
      {ToRoleForm() + Keys("down", 2) + Keys("up", 4), {24, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ProgramRun run(OpenRole(1) + c.keys + "wait 5\n", test::QuietConfig());
    ASSERT_EQ(run.status, 3) << run.message;
    EXPECT_EQ(Cursor(run).column, c.cursor.column);
    EXPECT_EQ(Cursor(run).row, c.cursor.row);
    EXPECT_FALSE(run.machine.Video().CursorHidden());
  }
  EXPECT_FALSE(Saved());
}

TEST_F(FormsTest, EnterInTheLastGeneralFieldGoesOnToTheRoleForm) {
  ProgramRun run(OpenRole(5) + Type("Vortex") + ToRoleForm(), test::QuietConfig());
  ASSERT_EQ(run.status, 3) << run.message;
  EXPECT_EQ(test::Row(run.machine, 7).substr(4, 39), " DistroSite Info             F10 - Save");
  // The general form went first: nothing of its last labels stays below the role's.
  EXPECT_EQ(test::Row(run.machine, 9).substr(3, 19), "Years experience: [");
  EXPECT_EQ(application::Answers().generalAnswers[0].View(), "Vortex" + std::string(20, '.'));
  // Colour 1 went out to black and came back for the role form.
  const auto& dacs = run.recorder.dacs;
  bool went_black = false;
  for (std::size_t i = 300; i < dacs.size(); ++i) went_black |= dacs[i][1][0] == 0;
  EXPECT_TRUE(went_black);
  EXPECT_EQ(run.machine.Video().dac[1][0], 21);
  EXPECT_FALSE(Saved());
}

TEST_F(FormsTest, EscInEitherFormRestoresTheRoleMenuWithoutSaving) {
  for (const std::string& form : {std::string(), ToRoleForm() + Type("7")}) {
    SCOPED_TRACE(form.empty() ? "general form" : "role form");
    ProgramRun run(OpenRole(2) + Type("Vortex") + form + "key esc\nwait 80\n", test::QuietConfig());
    ASSERT_EQ(run.status, 3) << run.message;
    EXPECT_EQ(test::Row(run.machine, 9).substr(16, 11), " VGA Artist");
    EXPECT_EQ(AttrAt(run.machine, 17, 9), 0x30);  // the bar is back on the role
    EXPECT_EQ(test::Row(run.machine, 7).find("Info"), std::string::npos);
    EXPECT_EQ(run.machine.Video().dac[0], (std::array<std::uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(run.machine.Video().dac[1], (std::array<std::uint8_t, 3>{21, 21, 21}));
    EXPECT_TRUE(run.machine.Video().CursorHidden());
    EXPECT_FALSE(Saved());
  }
}

TEST_F(FormsTest, EnterInTheLastRoleFieldSavesOnceAndCloses) {
  // One save stands 141 frames and the closing flash 63: at 230 frames the role menu is back, as
  // it could not be after two saves.
  ProgramRun run(OpenRole(2) + Type("Vortex") + ToRoleForm() + Type("7") + Keys("enter", 4) +
                     "wait 92\ndump box.txt\nwait 130\ndump after.txt\nwait 5\n",
                 test::QuietConfig());
  ASSERT_EQ(run.status, 3) << run.message;
  ASSERT_TRUE(Saved());
  std::vector<std::string> lines = SavedLines();
  EXPECT_EQ(lines.size(), 66u);
  EXPECT_NE(lines[28].find("Handle: [Vortex....................]"), std::string::npos);
  EXPECT_NE(lines[39].find(" VGA ARTiST iNFO "), std::string::npos);
  EXPECT_NE(lines[41].find("Years Experience: [7.]"), std::string::npos);
  std::vector<std::string> box = DumpRows("box.txt");
  ASSERT_EQ(box.size(), 25u);
  EXPECT_NE(box[10].find("      ...SAViNG...       "), std::string::npos);
  std::vector<std::string> after = DumpRows("after.txt");
  ASSERT_EQ(after.size(), 25u);
  EXPECT_EQ(after[10].find("SAViNG"), std::string::npos);
  EXPECT_NE(after[8].find(" VGA Artist"), std::string::npos);
  EXPECT_EQ(AttrAt(run.machine, 17, 9), 0x30);
}

TEST_F(FormsTest, F10SavesStaysInTheFieldAndEachSaveReplacesTheFile) {
  ProgramRun run(OpenRole(1) + Type("First") + "dump before.txt\n" + Keys("f10") + kAfterSave +
                     "dump between.txt\n" + Type("More") + Keys("f10") + kAfterSave,
                 test::QuietConfig());
  ASSERT_EQ(run.status, 3) << run.message;
  EXPECT_EQ(Cursor(run).column, 13 + 9);
  EXPECT_EQ(Cursor(run).row, 9);
  // The box is gone and the form is as it was, down to the colours.
  std::ifstream before(Path("before.txt")), between(Path("between.txt"));
  std::string a, b;
  for (int line = 0; line < 51; ++line) {
    std::getline(before, a);
    std::getline(between, b);
    EXPECT_EQ(a, b) << "dump line " << line + 1;
  }
  std::vector<std::string> lines = SavedLines();
  EXPECT_EQ(lines.size(), 68u);
  EXPECT_NE(lines[28].find("Handle: [FirstMore.................]"), std::string::npos);
}

TEST_F(FormsTest, F10InTheGeneralFormWritesTheRoleAsItsFormLastLeftIt) {
  // Never filled yet: the role's fields are written empty.
  {
    ProgramRun run(OpenRole(6) + Type("Vortex") + Keys("f10") + kAfterSave, test::QuietConfig());
    ASSERT_EQ(run.status, 3) << run.message;
    std::vector<std::string> lines = SavedLines();
    ASSERT_EQ(lines.size(), 68u);
    EXPECT_NE(lines[39].find(" TRADER/COURiER iNFO "), std::string::npos);
    const char* empty[] = {"[..]",
                           "[.........................]",
                           "[.........................]",
                           "[.........................]",
                           "[....]",
                           "[..............................]"};
    for (int k = 0; k < 6; ++k) EXPECT_NE(lines[41 + k].find(empty[k]), std::string::npos) << k;
  }
  // Filled and left with Esc: a later general form's save writes it as it was, and the next
  // visit of the role form starts empty again.
  ProgramRun run(OpenRole(2) + Type("Vortex") + ToRoleForm() + Type("7") + Keys("down") +
                     Type("Deluxe Paint") + "key esc\nwait 80\n" + "key enter\nwait 90\n" +
                     "dump general.txt\n" + Keys("f10") + kAfterSave + ToRoleForm(),
                 test::QuietConfig());
  ASSERT_EQ(run.status, 3) << run.message;
  std::vector<std::string> lines = SavedLines();
  ASSERT_EQ(lines.size(), 66u);
  EXPECT_NE(lines[28].find("Handle: [" + std::string(26, '.') + "]"), std::string::npos);
  EXPECT_NE(lines[41].find("Years Experience: [7.]"), std::string::npos);
  EXPECT_NE(lines[42].find("GFX Progz in use: [Deluxe Paint.............]"), std::string::npos);
  std::vector<std::string> general = DumpRows("general.txt");
  ASSERT_EQ(general.size(), 25u);
  EXPECT_NE(general[8].find("Handle: [" + std::string(26, '.') + "]"), std::string::npos);
  EXPECT_EQ(test::Row(run.machine, 9).substr(3, 22), "Years experience: [..]");
  EXPECT_EQ(test::Row(run.machine, 10).substr(3, 48),
            "GFX programs in use: [" + std::string(25, '.') + "]");
}

}  // namespace
