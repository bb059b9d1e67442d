// The application form's entry: the main menu turned into the six roles an applicant can choose.
#pragma once

namespace application {

// Runs the role menu and the forms of every role chosen in it until Esc on the menu itself.
void RoleMenu();

}  // namespace application
