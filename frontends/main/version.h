// The program's version line, as `zem --version` prints it: "zem 1.0.0", then the commit it was
// built from and its date where the build knew them. The definition is made at every build
// (tools/version.cmake).
#pragma once

namespace version {

extern const char kVersionLine[];

}  // namespace version
