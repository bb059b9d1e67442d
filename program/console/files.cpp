#include "program/console/files.h"

#include <string>

#include "program/console/console.h"
#include "program/console/this_run.h"

namespace console {

// The files are the host's, reached through the console's machine.
FileSaved WriteWholeFile(std::string_view name, std::string_view bytes) {
  return ThisRun<Console>::Get().Machine().SaveFile(std::string(name), bytes);
}

}  // namespace console
