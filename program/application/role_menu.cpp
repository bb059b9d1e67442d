#include "program/application/role_menu.h"

#include "program/application/field_editor.h"
#include "program/application/forms.h"
#include "program/console/console.h"
#include "program/console/palette.h"
#include "program/main_screen/fades.h"
#include "program/main_screen/menu.h"

namespace application {

namespace {

using namespace console;
using main_screen::MenuBar;
using main_screen::MenuItem;

constexpr int kFirstRoleItem = 6;  // role r is menu item 6 + r
constexpr int kBarColumn = 17;

struct MenuState {
  MenuBar bar{kFirstRoleItem + 1, 8};
  main_screen::PulseState pulse;
  bool entered = false;
  int Role() const { return bar.item - kFirstRoleItem; }
};

std::string_view RoleLabel(int role) {
  return MenuItem(kFirstRoleItem + role);
}

void DrawRoleLabels() {
  main_screen::FlashWhite();
  SetBackground(0);
  SetForeground(8);
  for (int role = 1; role <= kRoles; ++role) {
    MoveCursor(kBarColumn, role + 7);
    ConWrite(RoleLabel(role));
  }
  main_screen::FadeWhiteFlash();
}

void RunForms(MenuState& menu) {
  // The role menu as the forms save it shows no bar.
  SetBackground(0);
  SetForeground(8);
  MoveCursor(kBarColumn, menu.bar.row);
  ConWriteLine(RoleLabel(menu.Role()));
  GeneralForm(menu.Role());
  if (FieldExitKey() != kExitEsc) RoleForm(menu.Role());
  menu.entered = true;
  // The bar comes back out of black.
  menu.pulse = main_screen::PulseState{1, false};
}

}  // namespace

void RoleMenu() {
  DrawRoleLabels();
  SetDacColor(3, 63, 63, 63);
  MenuState menu;
  while (true) {
    menu.entered = false;
    menu.bar.Draw();
    main_screen::PulseUntilKey(menu.pulse, main_screen::PulseTint::Grey);
    TakeKey();
    if (LastScanCode() == ScanDown && menu.Role() < kRoles) menu.bar.Move(+1);
    if (LastScanCode() == ScanUp && menu.Role() > 1) menu.bar.Move(-1);
    if (LastScanCode() == ScanEnter) RunForms(menu);
    // The Esc that closed a form may still be the last key; it must not close the menu too.
    if (LastScanCode() == ScanEsc && !menu.entered) break;
  }
  ClearScanCode();
}

}  // namespace application
