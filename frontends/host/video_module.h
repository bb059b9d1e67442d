// Videos are made by a module of their own, zem-video.so, the one part of the program that uses
// FFmpeg's libraries. The program loads it the first time a video is recorded, and a run that
// records none never maps those libraries (some 160 of them with what they pull in): a door's
// caller does not pay their memory and start-up for a feature the door never uses.
//
// The program and the module are built together from the same sources by the same compiler, so
// the module hands back the program's own Recording, and the program refuses a module of another
// build. The module calls back into the program for what every recording shares (the output file,
// the shown picture, the messages): the program exports the functions of its own namespaces, host
// and pc, and nothing of the library code built into it (video_module.list).
#pragma once

#include <string>

#include "frontends/host/recording.h"

namespace host {

// What the module gives the program.
struct VideoModule {
  const char* build;     // the kVideoModuleBuild of the build that made it
  const char* compiler;  // the compiler that made it (__VERSION__)
  // The run as a video in the container, to path: as OpenVideo.
  Recording* (*open)(const std::string& path, VideoContainer container, const VideoOptions& options,
                     std::string& error);
};

// The module's one symbol: an extern "C" function of no arguments returning its VideoModule. The
// name changes with the table's layout, so that a module of an older layout is not read as this.
inline constexpr char kVideoModuleEntry[] = "zem_video_module_1";

// The build the program and its module are made by: the version line, with its commit (made at
// every build by tools/version.cmake).
extern const char kVideoModuleBuild[];

// Where the program at program_path (its executable, links resolved) takes the module from: beside
// it when it is the build tree's own program, else where the install puts it, at the same place
// relative to the program (PREFIX/bin/zem takes PREFIX/lib/zem/zem-video.so). Never a place a
// caller could name: no search path, no environment, not the current directory.
std::string VideoModulePath(const std::string& program_path);

// Loads the module, the first time it is asked for; true once it is loaded, else false with one
// line saying which file and what to do.
bool LoadVideoModule(std::string& error);

}  // namespace host
