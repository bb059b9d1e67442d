/*
 * Holds the question tables for the General Information form and the six role forms, and hands out
 * the stored answers that go with them. Tables and answers are tied together by position alone:
 * answer k belongs to entry k of the table, and a role's number picks both its table and its
 * answers. The answers live in one record per run, reached by reference, so what a form writes
 * there is what the file builder later reads. The tables are constants, so the spans given out
 * stay valid throughout the run.
 */
#include "program/application/answers.h"

#include <algorithm>
#include <array>
#include <string>

#include "program/console/this_run.h"

namespace application {

namespace {

// Each field once, for the form that draws it and the file that writes its answer: the form's
// label, row and width, then the file's line. The labels of the file differ in places from those
// of the forms; both are as the program has them.
constexpr std::array<FormField, 9> kGeneralFields = {{
    {"Handle: [", 9, 26, {"\xDF \xB1", "Handle: [", "\xDB\xDD", 74}},
    {"Real Name: [", 10, 29, {"\xDE\xDC", "Real Name: [", "\xDE\xDC", 73}},
    {"BirthDay: [", 11, 8, {"\xDC\xDF\xDF", "BirthDay: [", "\xDF\xB1", 73}},
    {"Contact Address: [", 12, 38, {"\xDC\xDC\xB1", "Contact Address: [", "\xB2\xDF", 74}},
    {"Group(s) in: [", 13, 29, {" \xB0", "Group(s) in: [", "\xDE\xB2 ", 73}},
    {"Past Group(s) in: [", 14, 31, {" \xB2\xDD", "Past Group(s) in: [", "\xB0 ", 74}},
    {"Phone Number: [", 15, 16, {"\xDE\xDE", "Phone Number: [", "\xDE\xB1\xDF", 73}},
    {"PC Config: [", 16, 35, {" \xDF\xB1", "PC Config: [", "\xB2 ", 74}},
    {"Comments: [", 17, 38, {" \xDE", "Comments: [", "\xDE ", 74}},
}};

// Form and file place the same answer differently. The third label here has 29 characters, so on
// the form its 25 cells run from column 4 + 29 = 33 to 57 with the "]" at 58. In the file the
// 14-character label starts at column 14, the cells run from 28 to 52, and spaces lead up to the
// right-hand blocks at 73.
constexpr std::array<FormField, 6> kCoderFields = {{
    {"Years experience : [", 9, 2, {"\xDF \xB1", "Years Experience: [", "\xDB\xDD", 74}},
    {"Coding Language: [", 10, 25, {"\xDE\xDC", "Coding Language: [", "\xDE\xDC", 73}},
    {"Toolz U are usually using : [", 11, 25, {"\xDC\xDF\xDF", "Toolz using: [", "\xDF\xB1", 73}},
    {"Kind of coding: [", 12, 25, {"\xDC\xDC\xB1", "Kind of Coding: [", "\xB2\xDF", 74}},
    {"Do U have any experience in coding gfx: [",
     13,
     13,
     {" \xB0", "Do U have any experience in coding GFX: [", "\xDE\xB2", 73}},
    {"Anything to tell us: [", 14, 30, {" \xB2\xDD", "Anything to tell us: [", "\xB0", 74}},
}};

constexpr std::array<FormField, 4> kVgaArtistFields = {{
    {"Years experience: [", 9, 2, {"\xDF \xB1", "Years Experience: [", "\xDB\xDD", 74}},
    {"GFX programs in use: [", 10, 25, {"\xDE\xDC", "GFX Progz in use: [", "\xDE\xDC", 73}},
    {"HandDrawn or Raytraced/Rendered: [",
     11,
     20,
     {"\xDC\xDF\xDF", "Hand or Raytracing : [", "\xDF\xB1", 73}},
    {"Anything to tell us: [", 12, 30, {" \xB2\xDD", "Anything to tell us: [", "\xB0", 74}},
}};

constexpr std::array<FormField, 5> kAnsiArtistFields = {{
    {"Years experience: [", 9, 2, {"\xDF \xB1", "Years Experience: [", "\xDB\xDD", 74}},
    {"ANSi drawing programs : [",
     10,
     25,
     {"\xDE\xDC", "ANSi drawing programz : [", "\xDE\xDC", 73}},
    {"ASCii art: [", 11, 25, {"\xDC\xDF\xDF", "ASCii art: [", "\xDF\xB1", 73}},
    {"How much ANSi drawn: [", 12, 25, {"\xDC\xDC\xB1", "How much ansi drawn: [", "\xB2\xDF", 74}},
    {"Anything to tell us: [", 13, 30, {" \xB2\xDD", "Anything to tell us: [", "\xB0", 74}},
}};

constexpr std::array<FormField, 4> kMusicianFields = {{
    {"Years experience: [", 9, 2, {"\xDF \xB1", "Years Experience: [", "\xDB\xDD", 74}},
    {"Style of music: [", 10, 25, {"\xDE\xDC", "Style of music: [", "\xDE\xDC", 73}},
    {"Progrz in use: [", 11, 25, {"\xDC\xDF\xDF", "Progz in use: [", "\xDF\xB1", 73}},
    {"Anything to tell us: [", 12, 30, {" \xB2\xDD", "Anything to tell us: [", "\xB0", 74}},
}};

// The last entry shows how much room a file line has: label from column 14 to 41, 30 cells from 42
// to 71, "]" at 72, blocks at 74. A label or width longer by two or more would push the blocks out
// of the frame, because padding only adds spaces.
constexpr std::array<FormField, 9> kDistroFields = {{
    {"Years experience: [", 9, 2, {"\xDF \xB1", "Years Experience: [", "\xDB\xDD", 74}},
    {"Board Name: [", 10, 30, {"\xDE\xDC", "Board Name: [", "\xDE\xDC", 73}},
    {"BBS Soft: [", 11, 25, {"\xDC\xDF\xDF", "BBS Soft: [", "\xDF\xB1", 73}},
    {"Modem(s) Speed: [", 12, 25, {"\xDC\xDC\xB1", "Modem(s) Speed: [", "\xB2\xDF", 74}},
    {"Work Time: [", 13, 25, {" \xB0", "Work Time: [", "\xDE\xB2", 73}},
    {"Gigz On-Line: [", 14, 20, {" \xB2\xDD", "Gigz On-Line: [", "\xB0", 74}},
    {"Total Users: [", 15, 20, {"\xDE\xDE", "Total Users: [", "\xDE\xB1\xDF", 73}},
    {"Callers per night: [", 16, 20, {" \xDF\xB1", "Caller per night: [", "\xB2", 74}},
    {"Other groups U distribute: [",
     17,
     30,
     {"\xDE\xDB\xB2", "Other groups U distribute: [", "\xDB\xDD", 74}},
}};

// The 48-character label leaves its field starting at column 52 of the form, so its four cells end
// at 55.
constexpr std::array<FormField, 6> kTraderFields = {{
    {"Years experience: [", 9, 2, {"\xDF \xB1", "Years Experience: [", "\xDB\xDD", 74}},
    {"Progz in use: [", 10, 25, {"\xDE\xDC", "Progz in use: [", "\xDE\xDC", 73}},
    {"Fastest Board: [", 11, 25, {"\xDC\xDF\xDF", "Fastest Board: [", "\xDF\xB1", 73}},
    {"Modem type: [", 12, 25, {"\xDC\xDC\xB1", "Modem type: [", "\xB2\xDF", 74}},
    {"How much time can U spend each day on trading: [",
     13,
     4,
     {" \xB0", "How much time can U spend each day on trading: [", "\xDE\xB2", 73}},
    {"Anything to tell us: [", 14, 30, {" \xB2\xDD", "Anything to tell us: [", "\xB0", 74}},
}};

// In role order, looked up through RoleIndex. The cases of RoleAnswers follow the same order, and
// a role's table must have as many entries as its array in AnswerRecord.
constexpr std::array<std::span<const FormField>, kRoles> kRoleFields = {
    kCoderFields,    kVgaArtistFields, kAnsiArtistFields,
    kMusicianFields, kDistroFields,    kTraderFields,
};

}  // namespace

// Role 1 gives 0 and role 6 gives 5; 0 also gives 0 and 9 gives 5, so the result always fits a
// table of kRoles entries.
std::size_t RoleIndex(int role) {
  return static_cast<std::size_t>(std::clamp(role, 1, kRoles) - 1);
}

// The loop counts the fields, so answers must hold at least as many elements. A field of width 2
// becomes "..", and the widest, at 38 cells, just fills an AnswerText.
void EmptyAnswers(std::span<AnswerText> answers, std::span<const FormField> fields) {
  for (std::size_t k = 0; k < fields.size(); ++k)
    answers[k].Assign(std::string(static_cast<std::size_t>(fields[k].width), '.'));
}

AnswerRecord EmptyRecord() {
  // Each array is paired with its own table here; a new form needs its line too, or its answers
  // would not start as dots.
  AnswerRecord record;
  EmptyAnswers(record.generalAnswers, kGeneralFields);
  EmptyAnswers(record.coderAnswers, kCoderFields);
  EmptyAnswers(record.vgaArtistAnswers, kVgaArtistFields);
  EmptyAnswers(record.ansiArtistAnswers, kAnsiArtistFields);
  EmptyAnswers(record.musicianAnswers, kMusicianFields);
  EmptyAnswers(record.distroAnswers, kDistroFields);
  EmptyAnswers(record.traderAnswers, kTraderFields);
  return record;
}

AnswerRecord& Answers() {
  return console::ThisRun<AnswerRecord>::Get();
}

// The span looks into the shared record, so writing through it changes what the next save puts in
// the file.
std::span<AnswerText> RoleAnswers(int role) {
  switch (role) {
    case 1:
      return Answers().coderAnswers;
    case 2:
      return Answers().vgaArtistAnswers;
    case 3:
      return Answers().ansiArtistAnswers;
    case 4:
      return Answers().musicianAnswers;
    case 5:
      return Answers().distroAnswers;
    default:
      return Answers().traderAnswers;
  }
}

std::span<const FormField> GeneralFields() {
  return kGeneralFields;
}

// Goes through RoleIndex, so a number out of range still yields a table.
std::span<const FormField> RoleFields(int role) {
  return kRoleFields[RoleIndex(role)];
}

}  // namespace application
