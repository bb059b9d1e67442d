/*
 * Builds the application file as one string in memory and writes it while a box on the screen
 * tells the user what is happening. The text comes in three parts, in this order: banner and
 * general answers, the chosen role's answers with the date and time, then the addresses and boards
 * to send it to. Answers are read from the shared record when the text is built, so a form must
 * have stored its latest field before it asks for a save. The screen under the box is put away
 * first and brought back at the end, whatever the outcome.
 */
#include "program/application/application_file.h"

#include <algorithm>
#include <span>

#include "assets/application_banner_art.h"
#include "program/application/answers.h"
#include "program/console/files.h"
#include "program/main_screen/saved_screens.h"

namespace application {

namespace {

using namespace console;

// Code page 437.
constexpr std::uint8_t kLightShade = 176;
constexpr std::uint8_t kDarkShade = 178;
constexpr std::uint8_t kVertical = 179;
constexpr std::uint8_t kHorizontal = 196;
constexpr std::uint8_t kTopLeft = 218, kTopRight = 191, kBottomLeft = 192, kBottomRight = 217;
constexpr std::uint8_t kDoubleDownLeft = 184;
constexpr std::uint8_t kFullBlock = 219;
constexpr std::uint8_t kLowerHalf = 220, kLeftHalf = 221, kRightHalf = 222, kUpperHalf = 223;
constexpr std::uint8_t kSmallSquare = 254;
constexpr std::uint8_t kMediumShade = 177;

constexpr int kBannerLines = 23;
constexpr std::string_view kLineEnd = "\r\n";

// The side columns and the inside width belong together: 52 - 26 - 1 = 25 cells lie between the
// two verticals.
constexpr int kBoxLeft = 26, kBoxRight = 52, kBoxTop = 10, kBoxInside = 25;
constexpr int kBoxColour = 4;
constexpr int kBoxTextColour = 1;
constexpr int kBoxStandsMs = 2000;
// Exactly 25 characters, written without Centred: 6 spaces, 12 characters, 7 spaces. A shorter
// text would leave part of the old screen showing inside the box.
constexpr std::string_view kSavingText = "      ...SAViNG...       ";
constexpr std::string_view kNotSavedText = "...NOT SAVED...";
constexpr std::string_view kOfferedText = "...OFFERED...";

struct RoleSection {
  std::string_view title;
  int title_column = 0;
};

// In role order, since RoleIndex picks the entry. The column is that of the small square before
// the title, not of the title's first letter.
constexpr RoleSection kRoleSections[] = {
    {" CODER iNFO ", 33},    {" VGA ARTiST iNFO ", 32}, {" ANSi/ASCii ARTiST iNFO ", 28},
    {" MUSiCiAN iNFO ", 31}, {" DiSTRO iNFO ", 32},     {" TRADER/COURiER iNFO ", 28},
};

constexpr std::string_view kGeneralTitle = " GENERAL iNFORMATiON ";
constexpr int kGeneralTitleColumn = 29;

// One line of the file, built left to right; columns count from 1.
class Line {
 public:
  Line& Put(std::uint8_t ch, int count = 1) {
    text_.append(static_cast<std::size_t>(count), static_cast<char>(ch));
    return *this;
  }
  Line& Put(std::string_view text) {
    text_.append(text);
    return *this;
  }
  // The temporary string lives until the whole return expression is done, so the view on it is
  // still good while Put copies the characters.
  Line& PutNumber(int number) { return Put(std::string_view(std::to_string(number))); }
  // Spaces up to the column before the given one, so that what follows starts there.
  Line& PadTo(int column) {
    // After 5 spaces and 3 blocks the text has 8 characters; PadTo(14) brings it to 13, so the
    // next one lands in column 14. A line already that long is left alone, never cut, and what
    // follows simply starts further right.
    if (static_cast<int>(text_.size()) < column - 1) text_.resize(column - 1, ' ');
    return *this;
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// Joins lines with the line end between them, so the text does not finish with one.
class FileText {
 public:
  void Add(const Line& line) { Add(line.Text()); }
  void Add(std::string_view line = {}) {
    // A flag rather than a test for empty text, because the file's first line is itself empty:
    // Add() and then Add("x") must give a line end followed by x.
    if (!first_) text_.append(kLineEnd);
    first_ = false;
    text_.append(line);
  }
  // Moves the text out, so nothing should be added afterwards.
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
  bool first_ = true;
};

Line TitleLine(std::string_view title, int column) {
  // The chain yields a reference to the temporary Line; returning by value copies it before the
  // temporary is gone.
  return Line()
      .Put(' ', 5)
      .Put(kDarkShade, 2)
      .PadTo(column)
      .Put(kSmallSquare)
      .Put(title)
      .Put(kSmallSquare)
      .PadTo(73)
      .Put(kRightHalf)
      .Put(kDarkShade);
}

Line UnderTitleLine() {
  return Line().Put(' ', 5).Put(kFullBlock, 2).Put(' ', 65).Put(kDarkShade).Put(kFullBlock);
}

Line SectionBreakLine() {
  return Line().Put(' ', 6).Put(kDarkShade).Put(kLeftHalf).Put(' ', 65).Put(kDarkShade, 2);
}

// The file is read where codes below 32 and 127 are controls rather than the PC's glyphs (an
// ESC there would act on the reader's terminal): none stands in it but the line ends, and a
// typed one (a Tab, the one the form takes) is written as a space, which keeps the field's width.
char Printable(char c) {
  // Where char is signed, a code from 128 up would be negative and count as less than 32, turning
  // accented letters into spaces.
  const auto code = static_cast<std::uint8_t>(c);
  return code < 32 || code == 127 ? ' ' : c;
}

Line FieldLine(const FormField& field, std::string_view answer) {
  // A field keeps its width in the file whatever was typed.
  std::string cells(answer.substr(0, static_cast<std::size_t>(field.width)));
  // Cut above and filled here, so the cells number exactly field.width: "12" in a field of 4 gives
  // "12..", and "12345" gives "1234". Without this the "]" would move with the answer.
  cells.resize(static_cast<std::size_t>(field.width), '.');
  std::transform(cells.begin(), cells.end(), cells.begin(), Printable);
  return Line()
      .Put(' ', 5)
      .Put(field.file.left)
      .PadTo(14)
      .Put(field.file.label)
      .Put(std::string_view(cells))
      .Put(']')
      .PadTo(field.file.right_column)
      .Put(field.file.right);
}

// The head reads the general answers from the shared record; it does not depend on the role.
void AddHead(FileText& file) {
  file.Add();
  for (const std::string& line : ApplicationBanner()) file.Add(line);
  file.Add();
  file.Add(Line()
               .Put(' ', 5)
               .Put(kLowerHalf)
               .Put(kUpperHalf, 6)
               .Put(' ')
               .Put(kUpperHalf, 3)
               .Put(' ')
               .Put(kUpperHalf, 8)
               .Put(' ')
               .Put(kUpperHalf, 3)
               .Put(' ')
               .Put(kUpperHalf, 2)
               .Put(' ')
               .Put(kUpperHalf, 3)
               .Put(' ')
               .Put(kUpperHalf, 8)
               .Put(' ')
               .Put(kUpperHalf, 8)
               .Put(' ')
               .Put(kUpperHalf, 3)
               .Put(' ', 2)
               .Put(kUpperHalf, 3)
               .Put(kLightShade)
               .Put(kUpperHalf, 8)
               .Put(kDarkShade)
               .Put(kLowerHalf));
  file.Add(TitleLine(kGeneralTitle, kGeneralTitleColumn));
  file.Add(UnderTitleLine());
  const auto& general = Answers().generalAnswers;
  // Fields and answers are matched by index, so both must keep the same order and count.
  for (std::size_t k = 0; k < GeneralFields().size(); ++k)
    file.Add(FieldLine(GeneralFields()[k], general[k]));
  file.Add(
      Line().Put(' ', 6).Put(kSmallSquare).Put(kUpperHalf).Put(' ', 65).Put(kUpperHalf).Put(' '));
  file.Add(SectionBreakLine());
}

// The role picks title, fields and answers together. The stamp is passed in rather than read here,
// so the same arguments and answers give the same text. Hour 9, minute 4, second 7 comes out as
// 9:4:7, which makes this line's length vary.
void AddRoleSection(FileText& file, int role, const DateParts& date, const TimeParts& time) {
  const RoleSection& section = kRoleSections[RoleIndex(role)];
  file.Add(TitleLine(section.title, section.title_column));
  file.Add(UnderTitleLine());
  std::span<const AnswerText> answers = RoleAnswers(role);
  for (std::size_t k = 0; k < RoleFields(role).size(); ++k)
    file.Add(FieldLine(RoleFields(role)[k], answers[k]));
  file.Add(Line().Put(' ', 6).Put(kDarkShade).Put(' ', 66).Put(kDarkShade));
  file.Add(Line()
               .Put(' ', 6)
               .Put(kMediumShade)
               .Put(kLeftHalf)
               .Put(' ', 65)
               .Put(kLowerHalf)
               .Put(kLeftHalf));
  file.Add(SectionBreakLine());
  file.Add(Line().Put(' ', 5).Put(kRightHalf).Put(kUpperHalf, 68).Put(kFullBlock));
  file.Add(Line()
               .Put(' ', 7)
               .Put(kFullBlock)
               .Put(' ', 2)
               .Put(kUpperHalf)
               .Put(kDoubleDownLeft)
               .Put(' ', 61)
               .Put(kRightHalf)
               .Put(kUpperHalf));
  // The numbers as they come, without leading zeros.
  file.Add(Line()
               .Put(' ', 7)
               .Put(kLeftHalf)
               .Put(' ', 7)
               .Put("Date: ")
               .PutNumber(date.day)
               .Put('-')
               .PutNumber(date.month)
               .Put('-')
               .PutNumber(date.year)
               .Put(' ', 6)
               .Put("Time: ")
               .PutNumber(time.hour)
               .Put(':')
               .PutNumber(time.minute)
               .Put(':')
               .PutNumber(time.second));
}

void AddTail(FileText& file) {
  file.Add();
  file.Add(Line().Put(kHorizontal, 79));
  file.Add("   Now please send this application to the following addresses:");
  file.Add();
  file.Add(Line().Put(' ', 4).Put(RecipientAddresses[0]));
  file.Add("          or ");
  file.Add(Line().Put(' ', 4).Put(RecipientAddresses[1]));
  file.Add();
  file.Add("   Or you may upload to the one of the following boards: ");
  file.Add();
  // Four spaces and 18 columns for the name put the dash part at column 23. A 16-character name
  // ends in column 20 and gets two spaces; one over 18 would shift the phone and hours to the
  // right.
  for (const UploadBoard& board : UploadBoards)
    file.Add(Line()
                 .Put(' ', 4)
                 .Put(board.name)
                 .PadTo(4 + 18 + 1)
                 .Put(" - ")
                 .Put(board.phone)
                 .Put(' ', 3)
                 .Put("Time: ")
                 .Put(board.hours));
  file.Add();
  file.Add(Line().Put(kHorizontal, 79));
}

std::string Centred(std::string_view text, int width) {
  // Text longer than the width loses its end, so the subtraction below cannot wrap and the result
  // always fills the width.
  text = text.substr(0, static_cast<std::size_t>(width));
  std::string line(static_cast<std::size_t>(width), ' ');
  // An odd space goes to the right: 12 characters in 25 leave 13, split 6 and 7.
  line.replace((line.size() - text.size()) / 2, text.size(), text);
  return line;
}

// The host's words in the program's own spelling: capitals, with a small i.
std::string SceneStyle(std::string_view text) {
  std::string styled(text);
  for (char& ch : styled) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (ch == 'I') ch = 'i';
  }
  return styled;
}

// Draws only the frame; whoever calls it must fill the inside rows across all 25 cells. It leaves
// the text colour set for that.
void DrawBox(int bottom_row) {
  SetForeground(kBoxColour);
  MoveCursor(kBoxLeft, kBoxTop);
  ConWrite(kTopLeft);
  ConWrite(std::string(kBoxInside, static_cast<char>(kHorizontal)));
  ConWrite(kTopRight);
  for (int row = kBoxTop + 1; row < bottom_row; ++row) {
    MoveCursor(kBoxLeft, row);
    ConWrite(kVertical);
    MoveCursor(kBoxRight, row);
    ConWrite(kVertical);
  }
  MoveCursor(kBoxLeft, bottom_row);
  ConWrite(kBottomLeft);
  ConWrite(std::string(kBoxInside, static_cast<char>(kHorizontal)));
  ConWrite(kBottomRight);
  SetForeground(kBoxTextColour);
}

// The box grows a row for the host's words and stands as long as the saving box did.
void ReportInBox(std::string_view head, std::string_view words) {
  // The bottom moves from row 12 to row 13. The saving box's old bottom edge in row 12 is covered
  // by the new verticals and the second line of text, which Centred pads to the full inside width.
  DrawBox(kBoxTop + 3);
  MoveCursor(kBoxLeft + 1, kBoxTop + 1);
  ConWrite(Centred(head, kBoxInside));
  MoveCursor(kBoxLeft + 1, kBoxTop + 2);
  ConWrite(Centred(SceneStyle(words), kBoxInside));
  WaitMs(kBoxStandsMs);
}

}  // namespace

// The extern declaration in the header lets other sources use this array; const alone would keep
// it private to this one.
const std::array<std::string_view, 2> RecipientAddresses = {
    "Overlay of ZEM at 2:555/101.1 (FidoNet)",
    "Quasar of ZEM at 2:555/101 (FidoNet)",
};

const std::array<UploadBoard, 3> UploadBoards = {{
    {"The Entropy Well", "+44-1632-960142", "00:00-24:00"},
    {"Cold Fusion", "+44-1632-960187", "22:00-07:00"},
    {"Null Sector", "+44-1632-960113", "23:00-06:00"},
}};

std::array<std::string, 23> ApplicationBanner() {
  std::array<std::string, kBannerLines> lines{};
  std::size_t line = 0;
  // A piece may be only part of a line: text gathers on the current line until a piece marked
  // line_end moves on to the next.
  for (const ArtString& piece : assets::ApplicationBannerArt) {
    // Pieces after the last line are dropped rather than written past the array; with too few, the
    // remaining lines stay empty.
    if (line >= lines.size()) break;
    lines[line].append(piece.text);
    if (piece.line_end) ++line;
  }
  return lines;
}

std::string ApplicationFileText(int role, const DateParts& date, const TimeParts& time) {
  FileText file;
  AddHead(file);
  AddRoleSection(file, role, date, time);
  AddTail(file);
  return file.Take();
}

bool SaveApplication(int role) {
  // Uses screen B because the forms keep the role menu in screen A until they close; saving to A
  // here would lose that menu.
  SaveScreen(main_screen::SavedScreenB());
  DrawBox(kBoxTop + 2);
  MoveCursor(kBoxLeft + 1, kBoxTop + 1);
  ConWrite(kSavingText);
  // The answers are the caller's: a line dropped while the box stands still saves them.
  WaitMsThenSave(kBoxStandsMs);
  // Read after the wait, so the stamp tells when the file was written and not when the box
  // appeared.
  const DateParts date = TodayDate();
  const TimeParts time = NowTime();
  const FileSaved saved =
      WriteWholeFile(kApplicationFileName, ApplicationFileText(role, date, time));
  // A host that only hands the file over (a web page's download) cannot say it was written, and
  // the box does not say so either; the form goes on as after a save. A file not saved keeps the
  // form open with every answer as it was.
  if (saved.outcome == FileSaved::Outcome::Offered) ReportInBox(kOfferedText, saved.reason);
  if (saved.outcome == FileSaved::Outcome::NotSaved) ReportInBox(kNotSavedText, saved.reason);
  // Brings back the form under the box, also after a failure, so the user can go on editing.
  RestoreScreen(main_screen::SavedScreenB());
  return saved.outcome != FileSaved::Outcome::NotSaved;
}

}  // namespace application
