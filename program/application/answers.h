// The application record: one fixed-width text per form field, and the fields of the General
// Information form and of each role's form, on the form and in the application file.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "program/application/field_editor.h"

namespace application {

// Role 1 (Coder) to 6 (Trader/Courier).
inline constexpr int kRoles = 6;
// The role's place in a table of the roles, from 0; a number out of range counts as the nearest.
std::size_t RoleIndex(int role);

using AnswerText = FieldText;

// Every answer is as long as its field; "." cells are empty.
struct AnswerRecord {
  std::array<AnswerText, 9> generalAnswers;
  std::array<AnswerText, 6> coderAnswers;
  std::array<AnswerText, 4> vgaArtistAnswers;
  std::array<AnswerText, 5> ansiArtistAnswers;
  std::array<AnswerText, 4> musicianAnswers;
  std::array<AnswerText, 9> distroAnswers;
  std::array<AnswerText, 6> traderAnswers;
};

// Every answer of every form as dots, as the record stands at program start.
AnswerRecord EmptyRecord();
// The one application of the run (a part of shell::Program).
AnswerRecord& Answers();
// The answers of role 1 (Coder) to 6 (Trader/Courier), in form order.
std::span<AnswerText> RoleAnswers(int role);

// Where every label of a form begins.
inline constexpr int kFormLabelColumn = 4;

// Where a field's answer stands in the application file: the frame's blocks at its left (from
// column 6), the file's own label (it differs in places from the form's), and the blocks at its
// right from right_column.
struct FileLine {
  std::string_view left;
  std::string_view label;
  std::string_view right;
  int right_column = 0;
};

// A field of a form and its line in the application file. The width is the field's cells on the
// form and its answer's in the file.
struct FormField {
  std::string_view label;  // drawn at kFormLabelColumn, up to and with the "["
  int row = 0;
  int width = 0;
  FileLine file;
  // The first cell follows the label at once.
  constexpr int Column() const { return kFormLabelColumn + static_cast<int>(label.size()); }
};

std::span<const FormField> GeneralFields();
std::span<const FormField> RoleFields(int role);

// Every answer of the fields set to dots, as wide as its field.
void EmptyAnswers(std::span<AnswerText> answers, std::span<const FormField> fields);

}  // namespace application
