#include "pc/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pc {

namespace {

constexpr int kSpareNames = 100;

// A file-size limit would otherwise kill the program at the write that crosses it; ignored, the
// write fails with EFBIG and is reported like any other failure.
class FileSizeSignalIgnored {
 public:
  FileSizeSignalIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    saved_ = sigaction(SIGXFSZ, &ignore, &previous_) == 0;
  }
  ~FileSizeSignalIgnored() {
    if (saved_) sigaction(SIGXFSZ, &previous_, nullptr);
  }
  FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
  FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

 private:
  struct sigaction previous_ {};
  bool saved_ = false;
};

std::string Reason(int error) {
  return std::strerror(error);
}

// O_EXCL never opens what is already there, a symbolic link included.
int CreateBeside(const std::string& path, std::string& temp_path, int& error) {
  for (int n = 0; n < kSpareNames; ++n) {
    temp_path = path + ".new" + (n == 0 ? std::string() : std::to_string(n));
    int fd = open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  error = errno;
  return -1;
}

int WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return ENOSPC;
    done += static_cast<std::size_t>(written);
  }
  return 0;
}

// So that the rename itself survives a power cut; a directory that cannot be synced is no
// reason to call the save failed.
void SyncDirectoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// The new file takes the old one's permissions, so that a file its owner had made private stays
// private. A symbolic link in its place is replaced, so its target's are not looked at.
void KeepPermissionsOf(const std::string& path, int fd) {
  struct stat old {};
  if (lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) fchmod(fd, old.st_mode & 0777);
}

}  // namespace

std::string ReplaceFile(const std::string& path, std::string_view bytes) {
  FileSizeSignalIgnored guard;
  std::string temp_path;
  int error = 0;
  int fd = CreateBeside(path, temp_path, error);
  if (fd < 0) return Reason(error);
  KeepPermissionsOf(path, fd);
  error = WriteAll(fd, bytes);
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temp_path.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temp_path.c_str());
    return Reason(error);
  }
  SyncDirectoryOf(path);
  return {};
}

}  // namespace pc
