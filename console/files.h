// The file service of the console: the program saves whole files and hears plainly when it could
// not.
#pragma once

#include <string>
#include <string_view>

namespace console {

// Replaces the whole content of the named file, or leaves the old one as it was; returns why
// not, or an empty text when it is done.
std::string WriteWholeFile(std::string_view name, std::string_view bytes);

}  // namespace console
