#include "program/application/answers.h"

#include <algorithm>
#include <array>
#include <string>

#include "program/console/this_run.h"

namespace application {

namespace {

constexpr int kLabelColumn = 4;

// The first cell of every field follows its label at once.
constexpr bool FieldsFollowLabels(std::span<const FormField> fields) {
  for (const FormField& f : fields)
    if (f.column != kLabelColumn + static_cast<int>(f.label.size())) return false;
  return true;
}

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

static_assert(FieldsFollowLabels(kGeneralFields) && FieldsFollowLabels(kCoderFields) &&
              FieldsFollowLabels(kVgaArtistFields) && FieldsFollowLabels(kAnsiArtistFields) &&
              FieldsFollowLabels(kMusicianFields) && FieldsFollowLabels(kDistroFields) &&
              FieldsFollowLabels(kTraderFields));

constexpr std::array<std::span<const FormField>, kRoles> kRoleFields = {
    kCoderFields,    kVgaArtistFields, kAnsiArtistFields,
    kMusicianFields, kDistroFields,    kTraderFields,
};

}  // namespace

std::size_t RoleIndex(int role) {
  return static_cast<std::size_t>(std::clamp(role, 1, kRoles) - 1);
}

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

AnswerRecord& Answers() {
  return console::ThisRun<AnswerRecord>::Get();
}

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

std::span<const FormField> RoleFields(int role) {
  return kRoleFields[RoleIndex(role)];
}

}  // namespace application
