#include "program/console/files.h"

#include <string>

#include "pc/machine.h"

namespace console {

namespace {

pc::Machine* files_machine = nullptr;

}  // namespace

void FilesStart(pc::Machine& machine) {
  files_machine = &machine;
}

FileSaved WriteWholeFile(std::string_view name, std::string_view bytes) {
  return files_machine->SaveFile(std::string(name), bytes);
}

}  // namespace console
