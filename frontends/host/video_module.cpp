#include "frontends/host/video_module.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "frontends/host/message_text.h"

// The build gives the build tree's folder, the module's file name, and the folder the install puts
// the module in, relative to the one it puts the program in.
#ifndef ZEM_BUILD_DIR
#error "ZEM_BUILD_DIR, ZEM_VIDEO_MODULE_NAME and ZEM_VIDEO_MODULE_FROM_PROGRAM come from the build"
#endif

namespace host {

namespace {

// The path with every link resolved, or "" where it is not there.
std::string Resolved(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? resolved : "";
}

// Why dlopen failed: dlerror's text, which begins with the module's path when the fault is the
// module's own, and with the library's name when a library it needs is the one missing.
struct LoadFailure {
  bool module_itself = false;
  std::string reason;
};

LoadFailure LoadError(const std::string& path) {
  const char* text = dlerror();
  LoadFailure failure{false, text != nullptr ? text : "no reason given"};
  if (failure.reason.rfind(path + ": ", 0) == 0) {
    failure.module_itself = true;
    failure.reason.erase(0, path.size() + 2);
  }
  failure.reason = ShownInMessage(failure.reason, 160);
  return failure;
}

const VideoModule* Load(std::string& error) {
  char program[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
  if (length <= 0) {
    error = std::string(
                "cannot record a video: where the program is cannot be read "
                "(/proc/self/exe: ") +
            std::strerror(errno) + "), and its video module is beside it";
    return nullptr;
  }
  const std::string path = VideoModulePath(std::string(program, static_cast<std::size_t>(length)));
  const std::string shown = ShownInMessage(path, 160);
  struct stat file {};
  if (stat(path.c_str(), &file) != 0 && errno == ENOENT) {
    error = "cannot record a video: its module " + shown +
            " is missing; install zem again with it (--gif, --apng and --cast need no module)";
    return nullptr;
  }
  // Every library it needs is bound now, so that a missing one is said here, not mid-run; and
  // nothing of it is seen by what loads after.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const LoadFailure failure = LoadError(path);
    // A function it takes from the program is not there: it was built with another program.
    std::string what_to_do = "install zem again";
    if (failure.reason.find("undefined symbol") != std::string::npos)
      what_to_do = "install the program and its module together";
    else if (!failure.module_itself)
      what_to_do = "install the FFmpeg libraries it needs (ldd " + shown + " names them)";
    error = "cannot record a video: its module " + shown + " does not load (" + failure.reason +
            "); " + what_to_do;
    return nullptr;
  }
  // Never unloaded: the recordings it made run its code until they are gone, and FFmpeg's
  // libraries are not made to be unloaded.
  using Entry = const VideoModule* (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(handle, kVideoModuleEntry));
  if (entry == nullptr) {
    error = "cannot record a video: " + shown + " is not zem's video module (no " +
            kVideoModuleEntry + " in it); install zem again";
    return nullptr;
  }
  const VideoModule* module = entry();
  if (std::strcmp(module->build, kVideoModuleBuild) != 0 ||
      std::strcmp(module->compiler, __VERSION__) != 0) {
    error = "cannot record a video: its module " + shown + " is of another build (" +
            ShownInMessage(module->build) + " by " + ShownInMessage(module->compiler) +
            "; the program is " + kVideoModuleBuild + " by " + __VERSION__ +
            "); install the program and its module together";
    return nullptr;
  }
  return module;
}

// The module once it is loaded; a failure is tried again the next time (the window's key).
std::mutex loading;
const VideoModule* loaded = nullptr;

const VideoModule* Loaded(std::string& error) {
  const std::lock_guard<std::mutex> hold(loading);
  if (loaded == nullptr) loaded = Load(error);
  return loaded;
}

}  // namespace

std::string VideoModulePath(const std::string& program_path) {
  const std::filesystem::path directory = std::filesystem::path(program_path).parent_path();
  const std::string build_tree = Resolved(ZEM_BUILD_DIR);
  if (!build_tree.empty() && Resolved(directory) == build_tree)
    return directory / ZEM_VIDEO_MODULE_NAME;
  return (directory / ZEM_VIDEO_MODULE_FROM_PROGRAM / ZEM_VIDEO_MODULE_NAME).lexically_normal();
}

bool LoadVideoModule(std::string& error) {
  return Loaded(error) != nullptr;
}

std::unique_ptr<Recording> OpenVideo(const std::string& path, const VideoOptions& options,
                                     std::string& error) {
  const std::optional<VideoContainer> container = VideoContainerOf(path);
  if (!container) {
    error = "cannot write " + ShownInMessage(path) +
            ": a video's name ends in .mp4, .webm or .mkv, which says how it is made";
    return nullptr;
  }
  const VideoModule* module = Loaded(error);
  if (module == nullptr) return nullptr;
  return std::unique_ptr<Recording>(module->open(path, *container, options, error));
}

}  // namespace host
