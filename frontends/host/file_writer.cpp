#include "frontends/host/file_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace host {

namespace {

constexpr int kNameTries = 100;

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

std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The descriptor a name such as /dev/stdout or /dev/fd/3 stands for in this process, read from the
// link the system keeps for each descriptor. A socket (a service's connection, a test harness's
// pipe) cannot be opened again by its name, but this process holds it already.
std::optional<int> DescriptorNamed(const std::string& path) {
  char target[PATH_MAX];
  std::string name = path;
  for (int links = 0; links < 4; ++links) {
    for (const std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
      if (name.rfind(folder, 0) != 0) continue;
      const std::string number = name.substr(folder.size());
      char* end = nullptr;
      const long fd = std::strtol(number.c_str(), &end, 10);
      if (number.empty() || *end != 0 || fd < 0 || fd > INT_MAX) return std::nullopt;
      return static_cast<int>(fd);
    }
    const ssize_t length = readlink(name.c_str(), target, sizeof target - 1);
    if (length <= 0) return std::nullopt;
    target[length] = 0;
    name = target;
  }
  return std::nullopt;
}

std::string BaseNameOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Names no other process takes: instances side by side in one directory each have their own, and
// one left by a process that died is passed over. A ".tmp" name is only ever given to a nameless
// file whose writer holds a lock on it; a ".new" name, on a file system with no nameless files, to
// a file created under it and locked at once after, while its writer's process lives.
constexpr std::string_view kLinkedSuffix = ".tmp", kCreatedSuffix = ".new";
std::string TemporaryName(const std::string& path, std::string_view suffix) {
  static std::atomic<unsigned> sequence{0};
  return path + "." + std::to_string(getpid()) + "-" + std::to_string(sequence++) +
         std::string(suffix);
}

// The files whose leftovers one save clears: the same first word of the name (up to its first '-'
// or '.') and the same extension. "zem.apl" and "zem-kestrel-19970715-210005-n3-p4242.apl", the
// program's file of two runs, are one family; a file of another program is in none of them.
struct Family {
  std::string word, extension;
  friend bool operator==(const Family&, const Family&) = default;
};

Family FamilyOf(const std::string& base) {
  const std::size_t dot = base.rfind('.');
  const std::size_t word_end = base.find_first_of("-.");
  return {base.substr(0, word_end),
          dot == std::string::npos || dot == 0 ? std::string() : base.substr(dot)};
}

// A temporary of a writer of this file system: "NAME.PID-N.tmp" or "NAME.PID-N.new", NAME in
// the family. Its writer's process id, and whether it was created under its name.
struct Temporary {
  pid_t writer = 0;
  bool created = false;
};

std::optional<Temporary> TemporaryOf(const std::string& name, const Family& family) {
  const bool linked = name.ends_with(kLinkedSuffix), created = name.ends_with(kCreatedSuffix);
  if (!linked && !created) return std::nullopt;
  const std::string stem = name.substr(0, name.size() - kLinkedSuffix.size());
  const std::size_t dot = stem.rfind('.'), dash = stem.rfind('-');
  if (dot == std::string::npos || dot == 0 || dash == std::string::npos || dash < dot) {
    return std::nullopt;
  }
  const std::string pid = stem.substr(dot + 1, dash - dot - 1), sequence = stem.substr(dash + 1);
  auto digits = [](const std::string& text) {
    return !text.empty() && text.size() < 10 &&
           text.find_first_not_of("0123456789") == std::string::npos;
  };
  if (!digits(pid) || !digits(sequence) || !(FamilyOf(stem.substr(0, dot)) == family)) {
    return std::nullopt;
  }
  return Temporary{static_cast<pid_t>(std::stol(pid)), created};
}

bool ProcessLives(pid_t pid) {
  return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

// A writer killed while it wrote a named temporary, or between naming its finished file and
// putting it in place, leaves that name behind, and no later run may ever use the name again (a
// caller's file carries the caller's name and process). Its lock went with it: a temporary of the
// family in the directory that nobody holds, and whose writer no longer lives, is such a leftover
// and goes; one that is held belongs to a writer still at work and is left alone.
void SweepLeftoversBeside(const std::string& path) {
  const std::string directory = DirectoryOf(path);
  const Family family = FamilyOf(BaseNameOf(path));
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    const std::optional<Temporary> temporary = TemporaryOf(name, family);
    // A named one is not locked yet in the moment after it is made.
    if (!temporary || (temporary->created && ProcessLives(temporary->writer))) continue;
    const std::string stray = directory + "/" + name;
    int fd = open(stray.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {
    }, named{};
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        lstat(stray.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino)
      unlink(stray.c_str());
    close(fd);
  }
  closedir(dir);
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
  int fd = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

// O_EXCL never opens what is already there, a symbolic link included.
int CreateNamed(const std::string& path, std::string& temp_path) {
  for (int n = 0; n < kNameTries; ++n) {
    temp_path = TemporaryName(path, kCreatedSuffix);
    int fd = open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Held while it is written, as a nameless one is: a sweep leaves it alone.
    if (fd >= 0) flock(fd, LOCK_EX);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Gives the nameless file open at fd the name new_path; fails with EEXIST if the name is taken.
int LinkAnonymous(int fd, const std::string& new_path) {
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, new_path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno == EEXIST) return EEXIST;
  // Without /proc, the kernel links a descriptor itself for a process allowed to.
  if (linkat(fd, "", AT_FDCWD, new_path.c_str(), AT_EMPTY_PATH) == 0) return 0;
  return errno;
}

// A copy of everything written so far into a named file, for when a nameless one cannot be linked.
int CopyInto(int from, int to) {
  char buffer[1 << 16];
  for (off_t at = 0;;) {
    ssize_t got = pread(from, buffer, sizeof buffer, at);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    if (int error = WriteAll(to, std::string_view(buffer, static_cast<std::size_t>(got))))
      return error;
    at += got;
  }
}

}  // namespace

OutputFile::~OutputFile() {
  if (fd_ >= 0) close(fd_);
  if (!temp_path_.empty()) unlink(temp_path_.c_str());
}

bool OutputFile::OpenTemporary(const std::string& path, std::string& error) {
  path_ = path;
  fd_ = open(DirectoryOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd_ >= 0) {
    // Held while the file is open, so that the name it is given at the end is never taken for a
    // leftover while this writer lives.
    flock(fd_, LOCK_EX);
    anonymous_ = true;
  } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
    fd_ = CreateNamed(path, temp_path_);
    if (fd_ < 0) temp_path_.clear();
  }
  if (fd_ < 0) {
    error = std::strerror(errno);
    return false;
  }
  KeepPermissionsOf(path, fd_);
  seekable_ = true;
  return true;
}

bool OutputFile::OpenReplacing(const std::string& path, std::string& error) {
  return OpenTemporary(path, error);
}

bool OutputFile::Open(const std::string& path, std::string& error) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) {
      error = std::strerror(EISDIR);
      return false;
    }
    if (S_ISSOCK(st.st_mode)) {
      const std::optional<int> held = DescriptorNamed(path);
      fd_ = held ? fcntl(*held, F_DUPFD_CLOEXEC, 0) : -1;
      if (fd_ < 0) {
        error = "it is a socket, which only a descriptor this program holds can name";
        return false;
      }
      path_ = path;
      direct_ = true;
      return true;
    }
    // A FIFO nobody reads would hold the open for ever.
    fd_ = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
      error =
          errno == ENXIO && S_ISFIFO(st.st_mode) ? "nothing reads from it" : std::strerror(errno);
      return false;
    }
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    path_ = path;
    direct_ = true;
    return true;
  }
  // The file a link names is the one replaced; a link that names nothing is replaced itself.
  struct stat link {};
  if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (char* resolved = realpath(path.c_str(), nullptr)) {
      std::string target = resolved;
      std::free(resolved);
      return OpenTemporary(target, error);
    }
  }
  return OpenTemporary(path, error);
}

bool OutputFile::Write(std::string_view bytes) {
  if (fd_ < 0 || error_ != 0) return false;
  FileSizeSignalIgnored guard;
  error_ = WriteAll(fd_, bytes);
  return error_ == 0;
}

bool OutputFile::WriteAt(std::int64_t offset, std::string_view bytes) {
  // Bytes written over those already there take no new room: a header is still set right after a
  // write at the end has found the disk full, so that what was written can be kept.
  if (fd_ < 0 || !seekable_) return false;
  FileSizeSignalIgnored guard;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = pwrite(fd_, bytes.data() + done, bytes.size() - done,
                             static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (error_ == 0) error_ = written < 0 ? errno : ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  return true;
}

bool OutputFile::LinkInPlace(std::string& error) {
  int failure = 0;
  SweepLeftoversBeside(path_);
  if (anonymous_) {
    // A path nothing stands at yet is taken in one step, with no name in between.
    failure = LinkAnonymous(fd_, path_);
    if (failure == EEXIST) {
      for (int n = 0; n < kNameTries; ++n) {
        temp_path_ = TemporaryName(path_, kLinkedSuffix);
        failure = LinkAnonymous(fd_, temp_path_);
        if (failure != EEXIST) break;
      }
      if (failure != 0) {
        temp_path_.clear();
      } else if (rename(temp_path_.c_str(), path_.c_str()) != 0) {
        failure = errno;
      } else {
        temp_path_.clear();
      }
    } else if (failure != 0) {
      // No way to name the file: its content goes into a named one instead.
      int named = CreateNamed(path_, temp_path_);
      failure = named < 0 ? errno : CopyInto(fd_, named);
      if (named >= 0) {
        KeepPermissionsOf(path_, named);
        if (failure == 0 && fsync(named) != 0) failure = errno;
        close(named);
      } else {
        temp_path_.clear();
      }
      if (failure == 0 && rename(temp_path_.c_str(), path_.c_str()) != 0) failure = errno;
      if (failure == 0) temp_path_.clear();
    }
  } else if (rename(temp_path_.c_str(), path_.c_str()) != 0) {
    failure = errno;
  } else {
    temp_path_.clear();
  }
  if (failure != 0) {
    error = std::strerror(failure);
    return false;
  }
  SyncDirectoryOf(path_);
  return true;
}

bool OutputFile::Finish(std::string& error) {
  if (fd_ < 0) {
    error = std::strerror(EBADF);
    return false;
  }
  FileSizeSignalIgnored guard;
  int failure = error_;
  if (failure == 0 && !direct_ && fsync(fd_) != 0) failure = errno;
  if (failure != 0) {
    error = std::strerror(failure);
    return false;
  }
  // Everything is flushed before the link, so a late error of close changes nothing on disk.
  bool done = direct_ || LinkInPlace(error);
  close(fd_);
  fd_ = -1;
  return done;
}

bool OutputFile::FinishPartial(std::string& error) {
  if (fd_ < 0) {
    error = std::strerror(EBADF);
    return false;
  }
  FileSizeSignalIgnored guard;
  if (!direct_ && fsync(fd_) != 0) {
    error = std::strerror(errno);
    return false;
  }
  bool done = direct_ || LinkInPlace(error);
  close(fd_);
  fd_ = -1;
  return done;
}

std::string ReplaceFile(const std::string& path, std::string_view bytes) {
  OutputFile file;
  std::string error;
  if (!file.OpenReplacing(path, error)) return error;
  file.Write(bytes);
  if (!file.Finish(error)) return error;
  return {};
}

pc::FileSaved SaveOnDisk(const std::string& path, std::string_view bytes) {
  std::string reason = ReplaceFile(path, bytes);
  if (!reason.empty()) return {pc::FileSaved::Outcome::NotSaved, reason};
  return {pc::FileSaved::Outcome::Written, {}};
}

std::string WriteOutput(const std::string& path, std::string_view bytes) {
  OutputFile file;
  std::string error;
  if (!file.Open(path, error)) return error;
  file.Write(bytes);
  if (!file.Finish(error)) return error;
  return {};
}

}  // namespace host
