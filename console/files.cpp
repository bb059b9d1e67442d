#include "shell/files.h"

#include "pc/files.h"

namespace shell {

std::string WriteWholeFile(std::string_view name, std::string_view bytes) {
  return pc::ReplaceFile(std::string(name), bytes);
}

}  // namespace shell
