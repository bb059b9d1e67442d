// A script's outputs as files where the script names them: screenshots as PNG, dumps as text,
// each written whole as any output is (WriteOutput).
#pragma once

#include "frontends/host/script.h"

namespace host {

ScriptOutputs& OutputFiles();

}  // namespace host
