/*
 * Draws and runs the application forms, one general and one for each of six roles, from tables
 * that give every field its label, place and width. Text is drawn while colour 1 is black and then
 * faded in, and RunFields passes the fields to EditField one at a time until a key closes the
 * form. The answers live in one file-wide record that the forms empty on opening and edit in
 * place. GeneralForm has to run before RoleForm: it saves the role menu's screen, which RoleForm
 * brings back when it closes.
 */
#include "application/forms.h"

#include <algorithm>
#include <array>
#include <string>

#include "application/application_file.h"
#include "shell/console.h"
#include "shell/main_program.h"
#include "shell/palette.h"

namespace application {

namespace {

using namespace shell;

constexpr int kRoles = 6;
constexpr int kLabelColumn = 4;
constexpr int kHeadingRow = 7;
constexpr int kHeadingColumn = 5;
constexpr int kKeyNameColumn = 34;
constexpr int kMarkColour = 14;
constexpr int kTextColour = 1;
constexpr int kMusicianRole = 4;
constexpr std::uint8_t kHeadingMark = 254;
constexpr int kTextLevel = 21;  // how bright colour 1 grows when a form fades in
// 63 is the brightest level of a VGA palette component, so the flash starts at full white.
constexpr int kFlashSteps = 63;

// The first cell of every field follows its label at once.
constexpr bool FieldsFollowLabels(std::span<const FormField> fields) {
  // "Handle: [" has 9 characters and starts in column 4, so its first cell has to be column 4 + 9
  // = 13.
  for (const FormField& f : fields)
    if (f.column != kLabelColumn + static_cast<int>(f.label.size())) return false;
  return true;
}

// Each entry holds label, row, column of the first cell, and width. Handle sits in row 9 with its
// 26 cells in columns 13 to 38, and the closing bracket falls in column 39.
constexpr std::array<FormField, 9> kGeneralFields = {{
    {"Handle: [", 9, 13, 26},
    {"Real Name: [", 10, 16, 29},
    {"BirthDay: [", 11, 15, 8},
    {"Contact Address: [", 12, 22, 38},
    {"Group(s) in: [", 13, 18, 29},
    {"Past Group(s) in: [", 14, 23, 31},
    {"Phone Number: [", 15, 19, 16},
    {"PC Config: [", 16, 16, 35},
    {"Comments: [", 17, 15, 38},
}};

constexpr std::array<FormField, 6> kCoderFields = {{
    {"Years experience : [", 9, 24, 2},
    {"Coding Language: [", 10, 22, 25},
    {"Toolz U are usually using : [", 11, 33, 25},
    {"Kind of coding: [", 12, 21, 25},
    {"Do U have any experience in coding gfx: [", 13, 45, 13},
    {"Anything to tell us: [", 14, 26, 30},
}};

constexpr std::array<FormField, 4> kVgaArtistFields = {{
    {"Years experience: [", 9, 23, 2},
    {"GFX programs in use: [", 10, 26, 25},
    {"HandDrawn or Raytraced/Rendered: [", 11, 38, 20},
    {"Anything to tell us: [", 12, 26, 30},
}};

constexpr std::array<FormField, 5> kAnsiArtistFields = {{
    {"Years experience: [", 9, 23, 2},
    {"ANSi drawing programs : [", 10, 29, 25},
    {"ASCii art: [", 11, 16, 25},
    {"How much ANSi drawn: [", 12, 26, 25},
    {"Anything to tell us: [", 13, 26, 30},
}};

constexpr std::array<FormField, 4> kMusicianFields = {{
    {"Years experience: [", 9, 23, 2},
    {"Style of music: [", 10, 21, 25},
    {"Progrz in use: [", 11, 20, 25},
    {"Anything to tell us: [", 12, 26, 30},
}};

constexpr std::array<FormField, 9> kDistroFields = {{
    {"Years experience: [", 9, 23, 2},
    {"Board Name: [", 10, 17, 30},
    {"BBS Soft: [", 11, 15, 25},
    {"Modem(s) Speed: [", 12, 21, 25},
    {"Work Time: [", 13, 16, 25},
    {"Gigz On-Line: [", 14, 19, 20},
    {"Total Users: [", 15, 18, 20},
    {"Callers per night: [", 16, 24, 20},
    {"Other groups U distribute: [", 17, 32, 30},
}};

constexpr std::array<FormField, 6> kTraderFields = {{
    {"Years experience: [", 9, 23, 2},
    {"Progz in use: [", 10, 19, 25},
    {"Fastest Board: [", 11, 20, 25},
    {"Modem type: [", 12, 17, 25},
    {"How much time can U spend each day on trading: [", 13, 52, 4},
    {"Anything to tell us: [", 14, 26, 30},
}};

// A label edited without moving its column stops the build here; otherwise the editor would work
// beside the dots that were drawn.
static_assert(FieldsFollowLabels(kGeneralFields) && FieldsFollowLabels(kCoderFields) &&
              FieldsFollowLabels(kVgaArtistFields) && FieldsFollowLabels(kAnsiArtistFields) &&
              FieldsFollowLabels(kMusicianFields) && FieldsFollowLabels(kDistroFields) &&
              FieldsFollowLabels(kTraderFields));

// Indexed by role - 1. The order must stay the same as in kRoleHeadings and in the switch of
// RoleAnswers.
constexpr std::array<std::span<const FormField>, kRoles> kRoleFields = {
    kCoderFields,    kVgaArtistFields, kAnsiArtistFields,
    kMusicianFields, kDistroFields,    kTraderFields,
};

// F10 stands 29 characters into each heading. Printed from column 5 it lands in column 34,
// kKeyNameColumn, where it is written again in the mark colour, so the padding must keep that
// distance.
constexpr std::string_view kGeneralHeading = " General Information         F10 - Save";
constexpr std::array<std::string_view, kRoles> kRoleHeadings = {
    " Coder Info                  F10 - Save", " Vga Artist Info             F10 - Save",
    " ANSi/ASCii Artist Info      F10 - Save", " Musician Info               F10 - Save",
    " DistroSite Info             F10 - Save", " Trader/Courier Info         F10 - Save",
};

// Roles count from 1, tables from 0. A role out of range takes the nearest entry: 0 gives index 0
// and 9 gives index 5.
std::size_t RoleIndex(int role) {
  return static_cast<std::size_t>(std::clamp(role, 1, kRoles) - 1);
}

// An empty answer is a full row of dots, 26 of them for Handle, matching what the form draws.
// There must be at least as many answers as fields.
void EmptyAnswers(std::span<AnswerText> answers, std::span<const FormField> fields) {
  for (std::size_t k = 0; k < fields.size(); ++k)
    answers[k].Assign(std::string(static_cast<std::size_t>(fields[k].width), '.'));
}

AnswerRecord EmptyRecord() {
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

// Filled before main runs; the field tables it reads are compile-time constants, so they are ready
// by then.
AnswerRecord answers = EmptyRecord();

void SetGrey(std::uint8_t index, int level) {
  auto n = static_cast<std::uint8_t>(level);
  SetDacColor(index, n, n, n);
}

void FadeTextIn() {
  for (int n = 1; n <= kTextLevel; ++n) {
    SetGrey(1, n);
    WaitRetrace(8);
  }
}

void FadeTextOut() {
  for (int n = kTextLevel; n >= 0; --n) {
    SetGrey(1, n);
    WaitRetrace(8);
  }
}

// The role menu comes back out of a white flash.
void RestoreRoleMenu() {
  // Colour 0 turns white before the saved screen is copied back, so the change of screens happens
  // inside the flash.
  SetDacColor(0, 63, 63, 63);
  RestoreScreen(SavedScreenA());
  // Starts at 62 because 63 is already set, and ends at 0, which leaves colour 0 black again.
  for (int n = kFlashSteps - 1; n >= 0; --n) {
    SetGrey(0, n);
    WaitRetrace(8);
  }
}

void DrawHeadingAndLabels(std::string_view heading, std::span<const FormField> fields,
                          bool marked) {
  MoveCursor(kLabelColumn, kHeadingRow);
  SetForeground(kMarkColour);
  // The mark fills column 4 and moves the cursor on to column 5, where the heading follows without
  // another MoveCursor.
  ConWrite(kHeadingMark);
  SetForeground(kTextColour);
  ConWrite(heading);
  SetForeground(kMarkColour);
  MoveCursor(kKeyNameColumn, kHeadingRow);
  ConWrite("F10");
  SetForeground(kTextColour);
  for (const FormField& f : fields) {
    MoveCursor(kLabelColumn, f.row);
    ConWrite(f.label);
    for (int i = 0; i < f.width; ++i) ConWrite('.');
    ConWrite(']');
  }
  // A second pass overwrites the first letter of each label in the mark colour.
  if (!marked) return;
  SetForeground(kMarkColour);
  for (const FormField& f : fields) {
    MoveCursor(kLabelColumn, f.row);
    ConWrite(static_cast<std::uint8_t>(f.label.front()));
  }
}

// Runs the fields from the first until the form closes; with save_at_end, Enter in the last field
// saves the application and closes the form, or, when the file could not be written, stays in the
// field: the answers would be emptied the next time the forms open.
void RunFields(std::span<const FormField> fields, std::span<AnswerText> form_answers, int role,
               bool save_at_end) {
  // The list must not be empty, or this subtraction would wrap round to a huge index.
  const std::size_t last = fields.size() - 1;
  std::size_t k = 0;
  while (true) {
    const FormField& f = fields[k];
    // The edited text is stored whichever key ended the field, so it is in the record before any
    // save below.
    form_answers[k] = EditField(f.column, f.row, f.width, form_answers[k]);
    switch (FieldExitKey()) {
      case kExitUp:
        if (k > 0) --k;
        break;
      case kExitDown:
        if (k < last) ++k;
        break;
      case kExitEnter:
        if (k < last) {
          ++k;
          break;
        }
        if (save_at_end && !SaveApplication(role)) break;
        return;
      // F10 saves and leaves the form open; k is unchanged, so editing goes on in the same field.
      case kExitF10:
        SaveApplication(role);
        break;
      case kExitEsc:
        return;
      default:
        break;
    }
  }
}

}  // namespace

AnswerRecord& Answers() {
  return answers;
}

// The span points into the shared record, so writing through it changes what SaveApplication and
// the forms work on.
std::span<AnswerText> RoleAnswers(int role) {
  switch (role) {
    case 1:
      return answers.coderAnswers;
    case 2:
      return answers.vgaArtistAnswers;
    case 3:
      return answers.ansiArtistAnswers;
    case 4:
      return answers.musicianAnswers;
    case 5:
      return answers.distroAnswers;
    default:
      return answers.traderAnswers;
  }
}

std::span<const FormField> GeneralFields() {
  return kGeneralFields;
}

std::span<const FormField> RoleFields(int role) {
  return kRoleFields[RoleIndex(role)];
}

void DrawGeneralForm() {
  SetBackground(0);
  // The copy has to be taken before the window is cleared, since RestoreRoleMenu brings this
  // picture back.
  SaveScreen(SavedScreenA());
  ClearContentWindow();
  DrawHeadingAndLabels(kGeneralHeading, kGeneralFields, true);
}

void DrawRoleForm(int role) {
  DrawHeadingAndLabels(kRoleHeadings[RoleIndex(role)], RoleFields(role), role != kMusicianRole);
}

void GeneralForm(int role) {
  // Colour 1 is black while the form is drawn, so the text stays unseen until FadeTextIn.
  SetGrey(1, 0);
  DrawGeneralForm();
  FadeTextIn();
  EmptyAnswers(answers.generalAnswers, kGeneralFields);
  // Enter in the last field closes this form without saving, and the caller can go on to the role
  // form.
  RunFields(kGeneralFields, answers.generalAnswers, role, false);
  // Esc goes back to the role menu; otherwise the text fades to black and the saved screen is kept
  // for RoleForm.
  if (FieldExitKey() == kExitEsc)
    RestoreRoleMenu();
  else
    FadeTextOut();
}

void RoleForm(int role) {
  BlankContentWindow();
  SetGrey(1, 0);
  DrawRoleForm(role);
  FadeTextIn();
  EmptyAnswers(RoleAnswers(role), RoleFields(role));
  RunFields(RoleFields(role), RoleAnswers(role), role, true);
  // Esc and a successful save both end here, with the screen that DrawGeneralForm saved.
  RestoreRoleMenu();
}

}  // namespace application
