// Files of the host. The program writes one: its application file, in the current directory.
#pragma once

#include <string>
#include <string_view>

namespace pc {

// Makes bytes the whole content of the file at path. The new content is written beside the old
// file and put in its place with one rename once it is complete and flushed, so that a failure
// part way leaves the old file as it was; a symbolic link at path is replaced, not followed.
// Returns an empty text when done, else the host's reason why not.
std::string ReplaceFile(const std::string& path, std::string_view bytes);

}  // namespace pc
