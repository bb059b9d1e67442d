/*
 * Draws the General Information form and the role forms, and moves the user through their fields
 * with the field editor. A form is drawn while its text colour is black and then fades in, after
 * which its answers are reset to dots and editing starts. The general form puts the role menu's
 * screen away, and the role form only brings it back, so the general form has to come first. The
 * key that ended the last edit decides both the next field and how the general form closes.
 */
#include "program/application/forms.h"

#include <algorithm>
#include <array>
#include <string>

#include "program/application/application_file.h"
#include "program/console/console.h"
#include "program/console/palette.h"
#include "program/main_screen/content_window.h"
#include "program/main_screen/fades.h"
#include "program/main_screen/saved_screens.h"

namespace application {

namespace {

using namespace console;
using main_screen::FadeGrey;

constexpr int kHeadingRow = 7;
// The mark takes column 4 and the heading starts in 5, so "F10", 29 characters into each heading,
// falls in column 34. It is written again there in the mark colour; a changed heading must keep
// that position.
constexpr int kKeyNameColumn = 34;
constexpr int kMarkColour = 14;
constexpr int kTextColour = 1;
constexpr int kMusicianRole = 4;
constexpr std::uint8_t kHeadingMark = 254;
constexpr int kTextLevel = 21;  // how bright colour 1 grows when a form fades in

constexpr std::string_view kGeneralHeading = " General Information         F10 - Save";
constexpr std::array<std::string_view, kRoles> kRoleHeadings = {
    " Coder Info                  F10 - Save", " Vga Artist Info             F10 - Save",
    " ANSi/ASCii Artist Info      F10 - Save", " Musician Info               F10 - Save",
    " DistroSite Info             F10 - Save", " Trader/Courier Info         F10 - Save",
};

void SetGrey(std::uint8_t index, int level) {
  auto n = static_cast<std::uint8_t>(level);
  SetDacColor(index, n, n, n);
}

void FadeTextIn() {
  FadeGrey(1, 1, kTextLevel);
}

void FadeTextOut() {
  FadeGrey(1, kTextLevel, 0);
}

// The role menu comes back out of a white flash.
void RestoreRoleMenu() {
  main_screen::FlashWhite();
  RestoreScreen(main_screen::SavedScreenA());
  main_screen::FadeWhiteFlash();
}

void DrawHeadingAndLabels(std::string_view heading, std::span<const FormField> fields,
                          bool marked) {
  MoveCursor(kFormLabelColumn, kHeadingRow);
  SetForeground(kMarkColour);
  ConWrite(kHeadingMark);
  SetForeground(kTextColour);
  ConWrite(heading);
  SetForeground(kMarkColour);
  MoveCursor(kKeyNameColumn, kHeadingRow);
  ConWrite("F10");
  SetForeground(kTextColour);
  for (const FormField& f : fields) {
    MoveCursor(kFormLabelColumn, f.row);
    ConWrite(f.label);
    for (int i = 0; i < f.width; ++i) ConWrite('.');
    ConWrite(']');
  }
  if (!marked) return;
  SetForeground(kMarkColour);
  for (const FormField& f : fields) {
    MoveCursor(kFormLabelColumn, f.row);
    // Rewrites just the first letter over the label already drawn, so every label needs at least
    // one character.
    ConWrite(static_cast<std::uint8_t>(f.label.front()));
  }
}

// Runs the fields from the first until the form closes; with save_at_end, Enter in the last field
// saves the application and closes the form, or, when the file could not be written, stays in the
// field: the answers would be emptied the next time the forms open.
void RunFields(std::span<const FormField> fields, std::span<AnswerText> form_answers, int role,
               bool save_at_end) {
  // Needs at least one field: with none, the subtraction would wrap round to a huge index.
  const std::size_t last = fields.size() - 1;
  std::size_t k = 0;
  while (true) {
    const FormField& f = fields[k];
    // Stored before the exit key is looked at, so a save on this key already includes the field
    // just left.
    form_answers[k] = EditField(f.Column(), f.row, f.width, form_answers[k]);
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
        // Without save_at_end, Enter in the last field closes the form with nothing written.
        if (save_at_end && !SaveApplication(role)) break;
        return;
      case kExitF10:
        // The result is not needed, since F10 keeps the form open on the same field either way.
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

void DrawGeneralForm() {
  SetBackground(0);
  // Must come before the window is cleared, as this copy is what RestoreRoleMenu shows.
  SaveScreen(main_screen::SavedScreenA());
  main_screen::ClearContentWindow();
  DrawHeadingAndLabels(kGeneralHeading, GeneralFields(), true);
}

void DrawRoleForm(int role) {
  DrawHeadingAndLabels(kRoleHeadings[RoleIndex(role)], RoleFields(role), role != kMusicianRole);
}

void GeneralForm(int role) {
  // Colour 1 goes black first, so the labels are drawn unseen and appear only with the fade.
  SetGrey(1, 0);
  DrawGeneralForm();
  FadeTextIn();
  EmptyAnswers(Answers().generalAnswers, GeneralFields());
  // The role is passed on because F10 can save from this form too, and the file always carries a
  // role section.
  RunFields(GeneralFields(), Answers().generalAnswers, role, false);
  // Still the key of the last field edited, as a save does not change it.
  if (FieldExitKey() == kExitEsc)
    RestoreRoleMenu();
  else
    FadeTextOut();
}

void RoleForm(int role) {
  main_screen::BlankContentWindow();
  SetGrey(1, 0);
  DrawRoleForm(role);
  FadeTextIn();
  EmptyAnswers(RoleAnswers(role), RoleFields(role));
  RunFields(RoleFields(role), RoleAnswers(role), role, true);
  // Esc and a successful save both end here, back at the menu.
  RestoreRoleMenu();
}

}  // namespace application
