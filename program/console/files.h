// The file service of the console: the program saves whole files and hears plainly what became of
// them.
#pragma once

#include <string_view>

#include "pc/machine.h"

namespace console {

using pc::FileSaved;

// Replaces the whole content of the named file, or leaves the old one as it was. Written, or
// offered to the user where the host cannot tell more (a web page's download), or not saved and
// why not.
FileSaved WriteWholeFile(std::string_view name, std::string_view bytes);

}  // namespace console
