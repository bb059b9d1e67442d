// The two forms of an application, the General Information form and the form of the role, drawn
// and run over the application record.
#pragma once

#include "program/application/answers.h"

namespace application {

void DrawGeneralForm();
void DrawRoleForm(int role);

// Ends with FieldExitKey Enter when the role's form is to follow, Esc when nothing follows.
void GeneralForm(int role);
void RoleForm(int role);

}  // namespace application
