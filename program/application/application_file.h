// The application file: the answers of one application, framed in block characters under the
// group's banner, stamped with the date and time, with where to send it.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "program/console/console.h"

namespace application {

inline constexpr std::string_view kApplicationFileName = "zem.apl";

struct UploadBoard {
  std::string_view name;  // at most 18 characters
  std::string_view phone;
  std::string_view hours;  // HH:MM-HH:MM
};

// The 23 lines of the banner, 70 characters each.
std::array<std::string, 23> ApplicationBanner();
extern const std::array<std::string_view, 2> RecipientAddresses;
extern const std::array<UploadBoard, 3> UploadBoards;

// The whole file for the role as it stands in Answers, stamped with the date and time given.
std::string ApplicationFileText(int role, const console::DateParts& date,
                                const console::TimeParts& time);

// Shows the saving box and writes the file; a file that cannot be written is reported in the box
// and the old file, if any, stays as it was, and so is a file the host could only offer to the
// user. True when the file was written or offered, so that a form never closes over answers that
// were not saved.
bool SaveApplication(int role);

}  // namespace application
