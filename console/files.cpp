#include "console/files.h"

#include "pc/files.h"

namespace console {

std::string WriteWholeFile(std::string_view name, std::string_view bytes) {
  return pc::ReplaceFile(std::string(name), bytes);
}

}  // namespace console
