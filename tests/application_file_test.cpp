#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "frontends/host/file_writer.h"
#include "frontends/host/script.h"
#include "program/application/application_file.h"
#include "program/application/forms.h"
#include "program/shell/main_program.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;
using application::ApplicationFileText;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Splits only at CR LF, so a lone CR or LF stays inside its line, where a test can find it. The
// piece after the last CR LF is kept even when empty: "a\r\nb" gives two lines, "a\r\n" gives "a"
// and "", and empty input gives one empty line.
std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t end = bytes.find("\r\n", start);
    lines.push_back(bytes.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) return lines;
    start = end + 2;
  }
}

// N comes from the answer array, so `fields` must have at least N entries. `texts` may be shorter:
// the answers it doesn't reach are treated as empty.
template <std::size_t N>
void Fill(std::array<application::AnswerText, N>& answers,
          std::span<const application::FormField> fields, const std::vector<std::string>& texts) {
  for (std::size_t k = 0; k < N; ++k) {
    std::string cells = k < texts.size() ? texts[k] : std::string();
    // Pads with dots to the field's width, as in an unfilled field, and would cut a longer text.
    // "Vortex" in the 26-wide Handle field becomes "Vortex" and 20 dots.
    cells.resize(static_cast<std::size_t>(fields[k].width), '.');
    answers[k].Assign(cells);
  }
}

// The application of the fixtures.
const std::vector<std::string> kGeneral = {"Vortex",
                                           "Mira",
                                           "12-03-79",
                                           "2:555/120.7",
                                           "",
                                           "Static Bloom, Hexfire",
                                           "+44-1632-960158",
                                           "486DX2/66, 8MB, SB16, S3 Trio64",
                                           "I want to code the next big ZEM intro!"};
// Indexed from 0, so role r is at `kRoles[r - 1]`. The scripted tests also type these lists, one
// Enter for each entry, so an empty string stands for a field passed over with Enter alone.
const std::vector<std::string> kRoles[6] = {
    {"6", "Pascal and Asm", "TASM, BP7, QEdit", "Intros and demo effects", "Yes, 3D & 2D!", ""},
    {"4", "Deluxe Paint IIe, POV-Ray", "Hand", "I draw logos too"},
    {"2", "TheDraw", "Some", "About 40 screens", "Looking for a crew"},
    {"10", "Chip tunes and trance", "Scream Tracker 3, FT2", "Moth taught me"},
    {"3", "Phase Garden", "RemoteAccess 2.50", "2x 28800", "23:00-07:00", "4", "120", "8",
     "Static Bloom, Hexfire"},
    {"5", "Telix, Zmodem", "Null Sector at 28800", "USR Courier 28.8", "4h", "I never sleep"},
};

// Fills all six role sections at once, so the fixture comparison also shows that answers of the
// other roles don't leak into the file of the role being written.
void FillFixtureAnswers() {
  auto& a = application::Answers();
  Fill(a.generalAnswers, application::GeneralFields(), kGeneral);
  Fill(a.coderAnswers, application::RoleFields(1), kRoles[0]);
  Fill(a.vgaArtistAnswers, application::RoleFields(2), kRoles[1]);
  Fill(a.ansiArtistAnswers, application::RoleFields(3), kRoles[2]);
  Fill(a.musicianAnswers, application::RoleFields(4), kRoles[3]);
  Fill(a.distroAnswers, application::RoleFields(5), kRoles[4]);
  Fill(a.traderAnswers, application::RoleFields(6), kRoles[5]);
}

fs::path Fixture(int role) {
  return fs::path(ZEM_SOURCE_DIR) / "tests" / "fixtures" /
         ("zem_role" + std::to_string(role) + ".apl");
}

// A program's state for the file's text alone: its record starts with every answer empty.
class ApplicationFile : public test::ProgramTest {};

constexpr console::DateParts kFifthOfJuly{1997, 7, 5, 6};
constexpr console::TimeParts kFiveToTen{9, 5, 7, 0};

TEST_F(ApplicationFile, EveryRoleIsWrittenAsItsFixture) {
  FillFixtureAnswers();
  for (int role = 1; role <= 6; ++role) {
    std::string expected = ReadBytes(Fixture(role));
    ASSERT_FALSE(expected.empty()) << Fixture(role);
    std::string text = ApplicationFileText(role, kFifthOfJuly, kFiveToTen);
    std::vector<std::string> got = SplitLines(text), want = SplitLines(expected);
    ASSERT_EQ(got.size(), want.size()) << "role " << role;
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(got[i], want[i]) << "role " << role << ", line " << i + 1;
    EXPECT_EQ(text, expected) << "role " << role;
  }
}

TEST_F(ApplicationFile, LinesEndInCrLfButTheLastAndOnlyTheRoleSectionChanges) {
  const std::size_t kLines[] = {68, 66, 67, 66, 71, 68};
  std::vector<std::string> first;
  for (int role = 1; role <= 6; ++role) {
    SCOPED_TRACE("role " + std::to_string(role));
    std::string text = ApplicationFileText(role, kFifthOfJuly, kFiveToTen);
    std::vector<std::string> lines = SplitLines(text);
    EXPECT_EQ(lines.size(), kLines[role - 1]);
    for (const std::string& line : lines) {
      EXPECT_EQ(line.find('\r'), std::string::npos);
      EXPECT_EQ(line.find('\n'), std::string::npos);
      EXPECT_LE(line.size(), 79u);
    }
    EXPECT_EQ(static_cast<std::uint8_t>(text.back()), 196);
    EXPECT_EQ(lines.back(), std::string(79, '\xC4'));
    // Lines 1 to 39: the banner and the general section, the same for every role.
    if (role == 1) first = lines;
    for (std::size_t i = 0; i < 39; ++i) EXPECT_EQ(lines[i], first[i]) << "line " << i + 1;
    // Every empty field is written as its dots.
    for (std::size_t i = 41; i < lines.size() - 21; ++i)
      EXPECT_TRUE(std::regex_search(lines[i], std::regex(R"(\[\.+\])"))) << "line " << i + 1;
  }
}

bool IsControl(std::uint8_t code) {
  return code < 32 || code == 127;
}

// "" when the file holds no control code but CR LF pairs, else where the first one stands.
std::string ControlCodeIn(const std::string& file) {
  for (std::size_t i = 0; i < file.size(); ++i) {
    const auto code = static_cast<std::uint8_t>(file[i]);
    const bool line_end = (code == '\r' && i + 1 < file.size() && file[i + 1] == '\n') ||
                          (code == '\n' && i > 0 && file[i - 1] == '\r');
    if (IsControl(code) && !line_end)
      return "code " + std::to_string(code) + " at byte " + std::to_string(i);
  }
  return "";
}

// Codes 0 to 255 one after another through every field of the general form and the role's, so
// that each role's file is given every code; controls made spaces first if asked.
void FillWithEveryCode(int role, bool controls_as_spaces) {
  int code = 0;
  auto fill = [&](application::AnswerText& answer, const application::FormField& field) {
    std::string cells;
    for (int k = 0; k < field.width; ++k, code = (code + 1) % 256) {
      const auto c = static_cast<std::uint8_t>(code);
      cells += static_cast<char>(controls_as_spaces && IsControl(c) ? ' ' : c);
    }
    answer.Assign(cells);
  };
  for (std::size_t k = 0; k < application::GeneralFields().size(); ++k)
    fill(application::Answers().generalAnswers[k], application::GeneralFields()[k]);
  for (std::size_t k = 0; k < application::RoleFields(role).size(); ++k)
    fill(application::RoleAnswers(role)[k], application::RoleFields(role)[k]);
}

// The file is read on terminals where those codes act (the README's iconv shows it on one): none
// stands in it but the CR LF of its line ends, whatever the answers hold. A control in an answer
// (a typed Tab is the one the form takes) is a space there, and every other code stands as typed.
TEST_F(ApplicationFile, NoControlCodeButTheLineEndsWhateverTheAnswersHold) {
  for (int role = 1; role <= 6; ++role) {
    SCOPED_TRACE("role " + std::to_string(role));
    FillWithEveryCode(role, false);
    const std::string text = ApplicationFileText(role, kFifthOfJuly, kFiveToTen);
    FillWithEveryCode(role, true);
    EXPECT_EQ(text, ApplicationFileText(role, kFifthOfJuly, kFiveToTen));
    EXPECT_EQ(ControlCodeIn(text), "");
    const std::set<std::uint8_t> codes(text.begin(), text.end());
    EXPECT_EQ(codes.size(), 256u - 33u + 2u) << "every code but the controls, and CR and LF";
  }
}

TEST_F(ApplicationFile, TheStampHasNoLeadingZeros) {
  struct Case {
    console::DateParts date;
    console::TimeParts time;
    std::string text;
  };
  const Case cases[] = {
      {{1997, 7, 5, 6}, {9, 5, 7, 0}, "Date: 5-7-1997      Time: 9:5:7"},
      {{1998, 12, 31, 4}, {23, 59, 58, 99}, "Date: 31-12-1998      Time: 23:59:58"},
      {{2000, 1, 1, 6}, {0, 0, 0, 0}, "Date: 1-1-2000      Time: 0:0:0"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = SplitLines(ApplicationFileText(1, c.date, c.time));
    EXPECT_EQ(lines[52], "       \xDD       " + c.text);
  }
}

TEST_F(ApplicationFile, BannerAddressesAndBoardsHaveTheirShapes) {
  const std::set<std::uint8_t> allowed = {' ', 176, 177, 178, 219, 220, 221, 222, 223};
  auto banner = application::ApplicationBanner();
  int drawn = 0;
  for (const std::string& line : banner) {
    EXPECT_EQ(line.size(), 70u);
    for (char c : line) {
      EXPECT_TRUE(allowed.count(static_cast<std::uint8_t>(c))) << static_cast<int>(c);
      drawn += c != ' ';
    }
  }
  EXPECT_GT(drawn, 500);
  for (std::string_view address : application::RecipientAddresses)
    EXPECT_TRUE(std::regex_search(std::string(address), std::regex(R"(\b2:555/\d+\b)"))) << address;
  for (const application::UploadBoard& board : application::UploadBoards) {
    EXPECT_LE(board.name.size(), 18u);
    // A dial-up number with its country and area code.
    EXPECT_TRUE(
        std::regex_match(std::string(board.phone), std::regex(R"(\+\d{1,3}-\d{2,5}-\d{4,8})")))
        << board.phone;
    EXPECT_TRUE(
        std::regex_match(std::string(board.hours),
                         std::regex(R"(([01]\d|2[0-3]):[0-5]\d-(([01]\d|2[0-3]):[0-5]\d|24:00))")))
        << board.hours;
  }
}

// ---- saving from the forms --------------------------------------------------------------------

std::string Keys(const std::string& name, int times = 1) {
  std::string keys;
  for (int i = 0; i < times; ++i) keys += "key " + name + "\nwait 2\n";
  return keys;
}

// Moves three entries down in the first menu and `role - 1` down in the second, so role 1 is taken
// without moving. The waits let each screen come up before the next key; keys sent earlier could
// land on the wrong one.
std::string OpenRole(int role) {
  return "wait 130\n" + Keys("down", 3) + "key enter\nwait 70\n" + Keys("down", role - 1) +
         "key enter\nwait 90\n";
}

// Every answer typed, then Enter; Enter in the last field of the role form saves.
std::string TypeAnswers(const std::vector<std::string>& answers) {
  std::string script;
  for (const std::string& answer : answers) {
    // An empty answer gets no type line, only the Enter that moves on to the next field.
    if (!answer.empty()) script += "type " + answer + "\nwait 2\n";
    script += Keys("enter");
  }
  return script;
}

const std::string kOldContent = "the application saved before\r\n";

// A box stands two seconds: 141 frames.
constexpr int kBoxFrames = 140;

// The frames a script's lines take.
int ScriptFrames(const std::string& script) {
  host::ScriptError error;
  int frames = 0;
  std::vector<host::ScriptLine> lines =
      host::ParseScript(script, error).value_or(std::vector<host::ScriptLine>{});
  for (const host::ScriptLine& line : lines) {
    if (line.kind == host::ScriptLine::Kind::Wait) frames += line.frames;
    if (line.kind == host::ScriptLine::Kind::Type) frames += static_cast<int>(line.text.size());
  }
  return frames;
}

// The index of the frame from which colour 0 runs down from 62 to 0, one step a frame, or -1.
int FlashStart(const test::ProgramRun& run, int from_frame) {
  const auto& dacs = run.recorder.dacs;
  // A full run needs 63 frames, from 62 down to 0, so the search stops where fewer remain. This
  // also keeps the inner loop inside the recording.
  for (std::size_t i = static_cast<std::size_t>(from_frame); i + 63 <= dacs.size(); ++i) {
    bool flash = true;
    for (int k = 0; k < 63 && flash; ++k)
      flash = dacs[i + static_cast<std::size_t>(k)][0][0] == 62 - k;
    if (flash) return static_cast<int>(i);
  }
  return -1;
}

// A directory of its own for each test; dumps and link targets go to a second one beside it.
class SaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "zem_save_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    case_dir_ = root_ / "case";
    aside_ = root_ / "aside";
    fs::create_directories(case_dir_);
    fs::create_directories(aside_);
    previous_ = fs::current_path();
    fs::current_path(case_dir_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    chmod(case_dir_.c_str(), 0755);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  void WriteOld() const { std::ofstream(case_dir_ / "zem.apl", std::ios::binary) << kOldContent; }
  // Takes every name, not just the expected file, so that a temporary file left behind by a save
  // shows up in the comparison.
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(case_dir_))
      names.insert(entry.path().filename().string());
    return names;
  }
  // Reads the first 25 lines of a dump, the rows of the screen. A missing or short dump gives
  // fewer, so callers check the size before indexing.
  std::vector<std::string> DumpRows(const std::string& name) const {
    std::ifstream in(aside_ / name);
    std::vector<std::string> rows;
    std::string line;
    while (rows.size() < 25 && std::getline(in, line)) rows.push_back(line);
    return rows;
  }

  // "Vortex" in the Handle field, F10, and the form again: the boxes are dumped while they stand.
  std::string FailingSave(bool dumps = true) const {
    std::string script = OpenRole(1) + "type Vortex\nwait 2\n" + Keys("f10");
    if (dumps)
      script += "wait 90\ndump " + (aside_ / "saving.txt").string() + "\nwait 141\ndump " +
                (aside_ / "failed.txt").string() + "\n";
    return script + "wait 300\n";
  }

  // The form goes on with the answer kept, the old file as it was and nothing left beside it.
  void ExpectFormGoesOn(const test::ProgramRun& run, const std::set<std::string>& entries) const {
    EXPECT_EQ(run.status, 3) << run.message;
    // 36 characters are "Handle: [" (9), "Vortex" (6), 20 dots and the closing bracket.
    EXPECT_EQ(test::Row(run.machine, 9).substr(3, 36),
              "Handle: [Vortex" + std::string(20, '.') + "]");
    // The cursor counts from 0. The row text starts at column 3, the answer at 3 + 9 = 12, and
    // after six letters the cursor is at 18, which is 19 counted from 1.
    EXPECT_EQ(run.machine.Video().cursor_column + 1, 19);
    EXPECT_EQ(run.machine.Video().cursor_row + 1, 9);
    EXPECT_FALSE(run.machine.Video().CursorHidden());
    EXPECT_EQ(application::Answers().generalAnswers[0].View(), "Vortex" + std::string(20, '.'));
    EXPECT_EQ(Entries(), entries);
  }
  // `reason` has to be spelled as the box shows it, in capitals except for the letter i. It is
  // looked for in the row below the heading.
  void ExpectBoxes(const std::string& reason) const {
    std::vector<std::string> saving = DumpRows("saving.txt"), failed = DumpRows("failed.txt");
    ASSERT_EQ(saving.size(), 25u);
    ASSERT_EQ(failed.size(), 25u);
    EXPECT_NE(saving[10].find("...SAViNG..."), std::string::npos) << saving[10];
    EXPECT_NE(failed[10].find("...NOT SAVED..."), std::string::npos) << failed[10];
    EXPECT_NE(failed[11].find(reason), std::string::npos) << failed[11];
    // The saving box must be gone by now, not still visible around or under the report.
    EXPECT_EQ(failed[10].find("SAViNG"), std::string::npos);
  }

  fs::path root_, case_dir_, aside_, previous_;
};

TEST_F(SaveTest, TheFileTheFormsWriteIsTheFixture) {
  // An older file is there first, so the test also covers replacing one.
  WriteOld();
  test::ProgramRun run(
      OpenRole(1) + TypeAnswers(kGeneral) + "wait 50\n" + TypeAnswers(kRoles[0]) + "wait 250\n",
      test::QuietConfig());
  EXPECT_EQ(run.status, 3) << run.message;
  EXPECT_EQ(Entries(), std::set<std::string>{"zem.apl"});
  std::vector<std::string> got = SplitLines(ReadBytes(case_dir_ / "zem.apl"));
  std::vector<std::string> want = SplitLines(ReadBytes(Fixture(1)));
  ASSERT_EQ(got.size(), want.size());
  // The clock ran on from 9:05:07 while the form was filled; the rest is the fixture's.
  EXPECT_TRUE(
      std::regex_match(got[52], std::regex("       \xDD       Date: 5-7-1997      "
                                           "Time: 9:([1-9]|[1-5][0-9]):([1-9]|[1-5][0-9]|0)")))
      << got[52];
  // The stamp has been checked by its pattern, so it is set equal to the fixture's and the loop
  // can compare every line the same way.
  got[52] = want[52];
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
}

// What a caller typed to take over the terminal of whoever reads the file: the glyphs of ESC
// (left arrows, as a UTF-8 terminal sends them) before a clear, a title and a cursor report; then
// a heart, a house (codes 3 and 127), a Tab and an X. The glyphs of control codes type nothing,
// so the form shows what the file holds; the Tab is typed and stored, and written as a space.
TEST_F(SaveTest, TypedControlCodesNeverReachTheFile) {
  const std::string typed =
      "\xE2\x86\x90[2J\xE2\x86\x90]0;pwned\xE2\x86\x90\\\xE2\x86\x90[6n\xE2\x99\xA5\xE2\x8C\x82";
  test::ProgramRun run(OpenRole(1) + "type " + typed + "\nwait 2\n" + Keys("tab") + "type X\n" +
                           "wait 2\ndump " + (aside_ / "form.txt").string() + "\n" + Keys("f10") +
                           "wait 250\n",
                       test::QuietConfig());
  EXPECT_EQ(run.status, 3) << run.message;
  const std::string stored = "[2J]0;pwned\\[6n\tX";
  EXPECT_EQ(application::Answers().generalAnswers[0].View(),
            stored + std::string(26 - stored.size(), '.'));
  // On the form, the Tab is its glyph, a circle. The dump's row is UTF-8, and the art at its
  // left edge takes more than a byte a cell, so the field is found by its label.
  const std::string form_row = DumpRows("form.txt")[8];
  const std::size_t handle = form_row.find("Handle: ");
  ASSERT_NE(handle, std::string::npos) << form_row;
  EXPECT_EQ(form_row.substr(handle, 38), "Handle: [[2J]0;pwned\\[6n\xE2\x97\x8BX.........]");
  const std::string file = ReadBytes(case_dir_ / "zem.apl");
  const std::vector<std::string> lines = SplitLines(file);
  ASSERT_GT(lines.size(), 28u);
  EXPECT_EQ(lines[28].substr(13, 36), "Handle: [[2J]0;pwned\\[6n X.........]");
  EXPECT_EQ(ControlCodeIn(file), "");
}

// A run that serves one caller of many writes to the directory and under the name its front end
// gave it, whole as ever; two such runs side by side each keep their own file.
TEST_F(SaveTest, ARunGivenItsOwnNameWritesThereAndNowhereElse) {
  const fs::path callers = root_ / "callers";
  fs::create_directories(callers);
  WriteOld();
  for (const char* tag : {"kestrel-n1", "quill-n2"}) {
    pc::MachineConfig config = test::QuietConfig();
    // The directory and the tag that goes into the file name. The tag is also typed as the handle,
    // so each file shows which run wrote it.
    config.files = {callers.string(), tag};
    test::ProgramRun run(OpenRole(1) + "type " + tag + "\nwait 2\n" + Keys("f10") + "wait 300\n",
                         config);
    EXPECT_EQ(run.status, 3) << run.message;
  }
  EXPECT_EQ(ReadBytes(case_dir_ / "zem.apl"), kOldContent) << "the current directory's file";
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(callers))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"zem-kestrel-n1.apl", "zem-quill-n2.apl"}));
  for (const char* tag : {"kestrel-n1", "quill-n2"}) {
    const std::string file = ReadBytes(callers / ("zem-" + std::string(tag) + ".apl"));
    EXPECT_NE(file.find(std::string("[") + tag), std::string::npos) << tag;
  }
}

TEST(DosFiles, TheTagJoinsTheNameBeforeItsExtension) {
  struct Case {
    pc::DosFiles files;
    const char* name;
    const char* path;
  };
  // The tag goes before the last dot, so "a.b.c" becomes "a.b-t.c". A dot at the very start is no
  // extension, and without one the tag goes at the end. An empty tag adds no hyphen, an empty
  // directory leaves the path relative, and a trailing slash isn't doubled.
  const Case cases[] = {
      {{}, "zem.apl", "zem.apl"},
      {{"/srv/apl", ""}, "zem.apl", "/srv/apl/zem.apl"},
      {{"/srv/apl/", "kestrel-n3"}, "zem.apl", "/srv/apl/zem-kestrel-n3.apl"},
      {{"", "t"}, "README", "README-t"},
      {{"d", "t"}, ".profile", "d/.profile-t"},
      {{"d", "t"}, "a.b.c", "d/a.b-t.c"},
  };
  for (const Case& c : cases) {
    pc::MachineConfig config = test::QuietConfig();
    config.files = c.files;
    pc::Machine machine(config);
    EXPECT_EQ(machine.HostPathOf(c.name), c.path) << c.name;
  }
}

TEST_F(SaveTest, ASymbolicLinkIsReplacedNotFollowed) {
  std::ofstream(aside_ / "target.txt", std::ios::binary) << kOldContent;
  fs::create_symlink(aside_ / "target.txt", case_dir_ / "zem.apl");
  test::ProgramRun run(OpenRole(1) + "type Vortex\nwait 2\n" + Keys("f10") + "wait 300\n",
                       test::QuietConfig());
  EXPECT_EQ(run.status, 3) << run.message;
  EXPECT_EQ(ReadBytes(aside_ / "target.txt"), kOldContent);
  // `symlink_status` looks at the entry itself. Plain `is_regular_file` on the path would follow a
  // link and pass even if it were still there.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(case_dir_ / "zem.apl")));
  EXPECT_EQ(SplitLines(ReadBytes(case_dir_ / "zem.apl")).size(), 68u);
  EXPECT_EQ(Entries(), std::set<std::string>{"zem.apl"});
}

TEST_F(SaveTest, ADirectoryNamedLikeTheFileIsLeftAndReported) {
  fs::create_directory(case_dir_ / "zem.apl");
  std::ofstream(case_dir_ / "zem.apl" / "inside.txt", std::ios::binary) << kOldContent;
  test::ProgramRun run(FailingSave(), test::QuietConfig());
  // The failed save must leave the directory as the only entry, with its contents intact.
  ExpectFormGoesOn(run, {"zem.apl"});
  EXPECT_EQ(ReadBytes(case_dir_ / "zem.apl" / "inside.txt"), kOldContent);
  ExpectBoxes("iS A DiRECTORY");
}

// Enter in the role form's last field saves and closes; when the save fails the form stays, in that
// field, since opening the forms again would empty every answer.
TEST_F(SaveTest, AFailedSaveOnTheLastEnterKeepsTheRoleFormOpen) {
  fs::create_directory(case_dir_ / "zem.apl");
  test::ProgramRun run(
      OpenRole(1) + TypeAnswers(kGeneral) + "wait 50\n" + TypeAnswers(kRoles[0]) + "wait 400\n",
      test::QuietConfig());
  EXPECT_EQ(run.status, 3) << run.message;
  const application::FormField& last = application::RoleFields(1).back();
  EXPECT_EQ(run.machine.Video().cursor_column + 1, last.Column());
  EXPECT_EQ(run.machine.Video().cursor_row + 1, last.row);
  EXPECT_FALSE(run.machine.Video().CursorHidden());
  EXPECT_EQ(application::Answers().generalAnswers[0].View(), "Vortex" + std::string(20, '.'));
  EXPECT_EQ(application::RoleAnswers(1)[1].View().substr(0, 14), "Pascal and Asm");
  EXPECT_TRUE(fs::is_directory(case_dir_ / "zem.apl"));
  EXPECT_EQ(Entries(), std::set<std::string>{"zem.apl"});
}

// A host with no disk of its own (a web page) hands the file to the user. When it can only offer
// it (a download, which browsers do not report on), the box says that and nothing more, and the
// forms close as after a save; when the browser refuses it, the box says so and the form stays.
TEST_F(SaveTest, TheBoxSaysWhatTheHostDidWithTheFile) {
  struct Case {
    pc::FileSaved answer;
    const char* head;
    const char* words;
    bool form_closes;
  };
  const Case cases[] = {
      {{pc::FileSaved::Outcome::Offered, "as a download"}, "...OFFERED...", "AS A DOWNLOAD", true},
      {{pc::FileSaved::Outcome::NotSaved, "the browser refused it"},
       "...NOT SAVED...",
       "THE BROWSER REFUSED iT",
       false},
  };
  const std::string answers =
      OpenRole(1) + TypeAnswers(kGeneral) + "wait 50\n" + TypeAnswers(kRoles[0]);
  for (const Case& c : cases) {
    std::vector<std::string> handed;
    test::ProgramRun run(answers + "wait 88\ndump " + (aside_ / "saving.txt").string() +
                             "\nwait 141\ndump " + (aside_ / "box.txt").string() + "\nwait 300\n",
                         test::QuietConfig(), [&](const std::string& name, std::string_view bytes) {
                           handed.push_back(name + ":" + std::string(bytes));
                           return c.answer;
                         });
    EXPECT_EQ(run.status, 3) << run.message;
    ASSERT_EQ(handed.size(), 1u) << c.head;
    std::vector<std::string> got = SplitLines(handed[0].substr(handed[0].find(':') + 1));
    EXPECT_EQ(handed[0].substr(0, handed[0].find(':')), "zem.apl");
    EXPECT_EQ(got.size(), SplitLines(ReadBytes(Fixture(1))).size()) << c.head;
    EXPECT_EQ(Entries(), std::set<std::string>{}) << "nothing is written to the disk";
    std::vector<std::string> saving = DumpRows("saving.txt"), box = DumpRows("box.txt");
    ASSERT_EQ(box.size(), 25u);
    EXPECT_NE(saving[10].find("...SAViNG..."), std::string::npos) << saving[10];
    EXPECT_NE(box[10].find(c.head), std::string::npos) << box[10];
    EXPECT_NE(box[11].find(c.words), std::string::npos) << box[11];
    if (c.answer.outcome == pc::FileSaved::Outcome::Offered) {
      for (int row = 9; row <= 12; ++row)
        EXPECT_EQ(box[row].find("SAV"), std::string::npos) << "claims a save: " << box[row];
    }
    const application::FormField& last = application::RoleFields(1).back();
    const bool in_last_field = run.machine.Video().cursor_column + 1 == last.Column() &&
                               run.machine.Video().cursor_row + 1 == last.row &&
                               !run.machine.Video().CursorHidden();
    EXPECT_EQ(in_last_field, !c.form_closes) << c.head;
  }
}

// Root writes into a read-only directory unless it gives up its override of file permissions,
// which it can take back afterwards.
class DacOverrideDropped {
 public:
  // Clears the two capabilities from the effective set only. They stay in the permitted set, which
  // is what lets the destructor raise them again. Both numbers are below 32, so they lie in the
  // first of the two data elements that version 3 uses.
  DacOverrideDropped() {
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct dropped[2] = {saved_[0], saved_[1]};
    dropped[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    active_ = syscall(SYS_capset, &header_, dropped) == 0;
  }
  ~DacOverrideDropped() {
    // Restores only what was really changed; after a failed read or set, `saved_` may not describe
    // the process.
    if (active_) syscall(SYS_capset, &header_, saved_);
  }
  DacOverrideDropped(const DacOverrideDropped&) = delete;
  DacOverrideDropped& operator=(const DacOverrideDropped&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

// Tries it instead of reading the mode bits, because privileges can override them. `O_EXCL` makes
// success mean that a new file was made, and the probe is removed so that it doesn't count as an
// entry.
bool CanCreateIn(const fs::path& directory) {
  fs::path probe = directory / "probe";
  int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return false;
  close(fd);
  unlink(probe.c_str());
  return true;
}

TEST_F(SaveTest, AReadOnlyDirectoryKeepsTheOldFile) {
  WriteOld();
  ASSERT_EQ(chmod(case_dir_.c_str(), 0555), 0);
  // The old file is written and the mode changed before this. The object lives to the end of the
  // test body, so the capabilities are back when `TearDown` removes the directory.
  DacOverrideDropped unprivileged;
  if (CanCreateIn(case_dir_)) GTEST_SKIP() << "this process writes into read-only directories";
  test::ProgramRun run(FailingSave(), test::QuietConfig());
  ExpectFormGoesOn(run, {"zem.apl"});
  EXPECT_EQ(ReadBytes(case_dir_ / "zem.apl"), kOldContent);
  ExpectBoxes("PERMiSSiON DENiED");
}

TEST_F(SaveTest, AFileSizeLimitKeepsTheOldFile) {
  WriteOld();
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Only the soft limit is lowered; the hard limit stays, so the old value can be set again
  // without privileges.
  small.rlim_cur = 1024;  // the application is about four times as long
  struct sigaction ignore {
  }, previous{};
  // With the signal ignored, a write past the limit fails with an error instead of ending the
  // process.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // No dumps here: they would cross the limit themselves.
  test::ProgramRun run(FailingSave(false), test::QuietConfig());
  // Restored before the checks, since the limit holds for every file the process writes, the
  // test's own output included.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);
  ExpectFormGoesOn(run, {"zem.apl"});
  EXPECT_EQ(ReadBytes(case_dir_ / "zem.apl"), kOldContent);

  // The report stands its two seconds after the saving box's: an Esc typed meanwhile is taken,
  // and the form's closing flash begins, only once both are over.
  const std::string to_f10 = OpenRole(1) + "type Vortex\nwait 2\n";
  sigaction(SIGXFSZ, &ignore, &previous);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // F10 comes at frame 304, and Esc at about 304 + 2 + 200 = 506, while the report still stands.
  test::ProgramRun closing(to_f10 + Keys("f10") + "wait 200\nkey esc\nwait 300\n",
                           test::QuietConfig());
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);
  // The bound is 304 + 2 * 140 - 10 = 574, where the 10 allows for small timing differences. A
  // flash that is never found gives -1 and fails here too.
  EXPECT_GT(FlashStart(closing, ScriptFrames(to_f10)), ScriptFrames(to_f10) + 2 * kBoxFrames - 10);
}

// Replacing the file keeps who may read it: the applicant's address and phone number stay private
// if they were.
TEST(HostFiles, TheReplacedFileKeepsTheOldOnesPermissions) {
  std::string pattern = ::testing::TempDir() + "zem_mode_XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path file = fs::path(pattern) / "zem.apl";
  std::ofstream(file, std::ios::binary) << kOldContent;
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  EXPECT_EQ(host::ReplaceFile(file.string(), "new\r\n"), "");
  struct stat after {};
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadBytes(file), "new\r\n");
  fs::remove_all(pattern);
}

// A file-size limit, left to its default action, would end the program in the middle of a save.
TEST(HostFiles, AFileSizeLimitIsReportedAndDoesNotEndTheProgram) {
  std::string pattern = ::testing::TempDir() + "zem_limit_XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path file = fs::path(pattern) / "zem.apl";
  std::fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_DFL);
    rlimit small{};
    getrlimit(RLIMIT_FSIZE, &small);
    small.rlim_cur = 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    std::string reason = host::ReplaceFile(file.string(), std::string(4000, 'x'));
    _exit(reason.empty() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal "
                                 << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  if (WIFEXITED(status)) {
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was not reported";
  }
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::is_empty(pattern)) << "something was left beside the file";
  fs::remove_all(pattern);
}

// An exit code apart from the child's 0 for passed and 1 for failed, so the parent can skip the
// test when the mount isn't possible.
constexpr int kCannotSimulate = 77;

// Writes the text in a single call and counts a partial write as failure, because the kernel takes
// an id map only as one whole write.
bool WriteText(const char* path, const std::string& text) {
  int fd = open(path, O_WRONLY);
  if (fd < 0) return false;
  bool done = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return done;
}

// A private mount namespace, so that the small file system over the test's directory goes away
// with the child; as an unprivileged user, inside a user namespace of its own.
bool MountSmallDisk(const fs::path& directory) {
  if (unshare(CLONE_NEWNS) != 0) {
    // Read before `unshare`, because inside a new user namespace without a map these calls no
    // longer return the outer ids.
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // An unprivileged process must deny setgroups before it may write its group map. The result
    // isn't checked here: if the denial was needed and failed, writing `gid_map` fails.
    WriteText("/proc/self/setgroups", "deny");
    // The map reads inner id, outer id, count: "0 1000 1" makes user 1000 root inside the
    // namespace and maps nobody else.
    if (!WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")) return false;
    if (!WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) return false;
  }
  // Cuts the propagation of mounts first; with shared mounts the small disk could otherwise appear
  // outside the child as well.
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (mount("tmpfs", directory.c_str(), "tmpfs", 0, "size=64k") != 0) return false;
  // The current directory still refers to the one now covered by the mount, so it has to be
  // entered again by path.
  return chdir(directory.c_str()) == 0;
}

void FillDisk() {
  int fd = open("filler", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string block(4096, 'f');
  // Writes until the file system takes no more. A short write counts as progress, and the next one
  // then fails and ends the loop.
  while (write(fd, block.data(), block.size()) > 0) {
  }
  close(fd);
}

TEST_F(SaveTest, AFullDiskKeepsTheOldFile) {
  std::fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!MountSmallDisk(case_dir_)) _exit(kCannotSimulate);
    // The old file has to be written before the disk is full. The dumps go to `aside_`, which is
    // outside the small disk and so still has room.
    WriteOld();
    FillDisk();
    {
      // The inner block ends the run before `_exit`, which would not call its destructor.
      test::ProgramRun run(FailingSave(), test::QuietConfig());
      ExpectFormGoesOn(run, {"zem.apl", "filler"});
      EXPECT_EQ(ReadBytes(case_dir_ / "zem.apl"), kOldContent);
      ExpectBoxes("NO SPACE LEFT ON DEViCE");
    }
    std::fflush(nullptr);
    // Leaves without `TearDown`, so the parent alone removes the directories.
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kCannotSimulate)
    GTEST_SKIP() << "no private small file system can be mounted here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's failures are printed above";
}

}  // namespace
