// Texts from outside (an option's value, a script's line, a path) as a one-line message may show
// them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// The length of the well-formed UTF-8 character at the start of text, or 0.
std::size_t Utf8Length(std::string_view text);

// Control bytes escaped (C1 ones and stray bytes too), cut after max_length with the whole length
// said, so that what a user typed or a file held can neither flood the terminal nor command it.
std::string ShownInMessage(std::string_view text, std::size_t max_length = 60);

// How an option is refused, in the same words wherever options are given (the command line, a web
// page's address); what was typed is shown as ShownInMessage shows it.
std::string UnknownOption(std::string_view option);   // unknown option 'OPTION'
std::string MalformedValue(std::string_view option);  // malformed value in 'OPTION'
std::string GivenTwice(std::string_view name);        // 'NAME' is given twice

}  // namespace host
