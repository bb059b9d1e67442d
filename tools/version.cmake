# The program's version line, as `zem --version` and the web page show it:
#
#   zem 1.0.0 (95006f1 2027-01-03)
#
# the release from project(), then the commit and its date: from git when the source is a checkout
# of its own (a "-dirty" commit has changes not committed yet), else from packaging/commit, which
# `git archive` fills in for a source release. Run at every build (cmake -P), it rewrites its
# outputs only when the line changed, so a build with nothing new compiles nothing again.
#
#   cmake -DSOURCE_DIR=... -DVERSION=1.0.0 -DOUTPUT=version.cpp [-DPAGE_OUTPUT=zem_version.js]
#         [-DMODULE_OUTPUT=video_module_build.cpp] -P tools/version.cmake
#
# The same line is the build the video module and the program check each other by.
cmake_minimum_required(VERSION 3.22)

set(commit "")
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --show-toplevel
                  OUTPUT_VARIABLE top RESULT_VARIABLE failed ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  # A tree exported into a checkout's build folder is no checkout of its own: the commit git finds
  # there is the outer tree's, not the one this source came from.
  if(NOT failed)
    file(REAL_PATH ${SOURCE_DIR} source)
    file(REAL_PATH ${top} top)
  endif()
  if(NOT failed AND top STREQUAL source)
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} log -1 --format=%h
                    OUTPUT_VARIABLE hash OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} log -1 --format=%cs
                    OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} diff --quiet HEAD --
                    RESULT_VARIABLE modified ERROR_QUIET)
    if(NOT hash STREQUAL "")
      if(modified)
        string(APPEND hash "-dirty")
      endif()
      set(commit "${hash} ${date}")
    endif()
  endif()
endif()
if(commit STREQUAL "" AND EXISTS ${SOURCE_DIR}/packaging/commit)
  file(STRINGS ${SOURCE_DIR}/packaging/commit exported LIMIT_COUNT 1)
  # Still the placeholder outside an archive.
  if(exported MATCHES "^[0-9a-f]+ [0-9-]+$")
    set(commit "${exported}")
  endif()
endif()

set(line "zem ${VERSION}")
if(NOT commit STREQUAL "")
  string(APPEND line " (${commit})")
endif()

function(write_if_changed path text)
  file(WRITE ${path}.new "${text}")
  file(COPY_FILE ${path}.new ${path} ONLY_IF_DIFFERENT)
  file(REMOVE ${path}.new)
endfunction()

write_if_changed(${OUTPUT} "// Made by tools/version.cmake at every build.
#include \"frontends/main/version.h\"

namespace version {
const char kVersionLine[] = \"${line}\";
}
")
if(DEFINED PAGE_OUTPUT)
  write_if_changed(${PAGE_OUTPUT} "// Made by tools/version.cmake at every build.
export const ZEM_VERSION = \"${line}\";
")
endif()
if(DEFINED MODULE_OUTPUT)
  write_if_changed(${MODULE_OUTPUT} "// Made by tools/version.cmake at every build.
#include \"frontends/host/video_module.h\"

namespace host {
const char kVideoModuleBuild[] = \"${line}\";
}
")
endif()
