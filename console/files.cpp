/*
 * Passes a whole-file save on under the host name that HostFileName gives.
 */
#include "console/files.h"

#include "console/console.h"
#include "pc/files.h"

namespace console {

std::string WriteWholeFile(std::string_view name, std::string_view bytes) {
  return pc::ReplaceFile(HostFileName(name), bytes);
}

}  // namespace console
