#include "application/role_menu.h"

#include "application/field_editor.h"
#include "application/forms.h"
#include "shell/console.h"
#include "shell/main_program.h"
#include "shell/palette.h"

namespace application {

namespace {

using namespace shell;

constexpr int kRoles = 6;
constexpr int kFirstRoleItem = 6;  // role r is menu item 6 + r
constexpr int kBarColumn = 17;
constexpr int kFlashSteps = 63;

struct MenuState {
  int role = 1;
  int row = 8;
  PulseState pulse;
  bool entered = false;
};

std::string_view RoleLabel(int role) {
  return MenuItem(kFirstRoleItem + role);
}

void DrawRoleLabels() {
  SetDacColor(0, 63, 63, 63);
  SetBackground(0);
  SetForeground(8);
  for (int role = 1; role <= kRoles; ++role) {
    MoveCursor(kBarColumn, role + 7);
    ConWrite(RoleLabel(role));
  }
  for (int n = kFlashSteps - 1; n >= 0; --n) {
    auto level = static_cast<std::uint8_t>(n);
    SetDacColor(0, level, level, level);
    WaitRetrace(8);
  }
}

void DrawBar(const MenuState& menu) {
  SetForeground(0);
  SetBackground(3);
  MoveCursor(kBarColumn, menu.row);
  ConWriteLine(RoleLabel(menu.role));
}

void PulseUntilKey(PulseState& pulse) {
  do {
    auto level = static_cast<std::uint8_t>(pulse.level);
    SetDacColor(3, level, level, level);
    WaitRetrace(8);
    HighlightPulse(pulse);
  } while (!KeyWaiting());
}

void MoveBar(MenuState& menu, int step) {
  TakeKey();  // the cursor key's second character
  MoveCursor(kBarColumn, menu.row);
  SetBackground(0);
  SetForeground(8);
  ConWrite(RoleLabel(menu.role));
  menu.row += step;
  menu.role += step;
}

void RunForms(MenuState& menu) {
  // The role menu as the forms save it shows no bar.
  SetBackground(0);
  SetForeground(8);
  MoveCursor(kBarColumn, menu.row);
  ConWriteLine(RoleLabel(menu.role));
  GeneralForm(menu.role);
  if (FieldExitKey() != kExitEsc) RoleForm(menu.role);
  menu.entered = true;
  // The bar comes back out of black.
  menu.pulse = PulseState{1, false};
}

}  // namespace

void RoleMenu() {
  DrawRoleLabels();
  SetDacColor(3, 63, 63, 63);
  MenuState menu;
  while (true) {
    menu.entered = false;
    DrawBar(menu);
    PulseUntilKey(menu.pulse);
    TakeKey();
    if (LastScanCode() == ScanDown && menu.role < kRoles) MoveBar(menu, +1);
    if (LastScanCode() == ScanUp && menu.role > 1) MoveBar(menu, -1);
    if (LastScanCode() == ScanEnter) RunForms(menu);
    // The Esc that closed a form may still be the last key; it must not close the menu too.
    if (LastScanCode() == ScanEsc && !menu.entered) break;
  }
  ClearScanCode();
}

}  // namespace application
