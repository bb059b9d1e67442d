// Running the built program, or an X server, as a child of a test: spawned with its own
// environment and output files, waited for with a timeout, and never left behind.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test {

std::string Slurp(const std::filesystem::path& path);
bool OnPath(const std::string& program);

// The environment of this process with the given variables removed, then the given ones added.
std::vector<std::string> Environment(const std::vector<std::string>& remove,
                                     const std::vector<std::string>& add);

struct SpawnOptions {
  std::vector<std::string> env = Environment({}, {});
  std::filesystem::path cwd = ".";
  std::filesystem::path out_path = "/dev/null";
  std::filesystem::path err_path = "/dev/null";
  // Root writes into read-only directories; without these capabilities it cannot.
  bool without_permission_override = false;
};

// Children die with the test process, so that a test ended by its timeout leaves nothing behind.
pid_t Spawn(const std::vector<std::string>& argv, const SpawnOptions& options);
// The exit status of a child, or nothing if it still runs after timeout_ms; a child killed by a
// signal reads as -signal.
std::optional<int> WaitExit(pid_t pid, int timeout_ms);
void Stop(pid_t pid);

// The running test's name as a file name: parameterised cases have a slash in theirs.
std::string TestName();
// A file of the running test's own in the temporary directory: the test's name, the process id (two
// runs of the suite side by side, from two clones, share the directory), then suffix.
std::string TempPath(const std::string& suffix);
// A file the build wrote beside the program (a generator, zem.hsc, zem.psf).
std::string BuildFile(const std::string& name);

}  // namespace test
