// The host's writer of files: the program's own file (the application file) and the outputs a
// script or a command line names (screenshots, dumps, WAV files), each put in place whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/machine.h"

namespace host {

// A file written as a whole and put in place only once it is complete and flushed, so that a
// failure or a kill part way leaves the old file as it was and nothing beside it. The new content
// goes to a file with no name (O_TMPFILE) that is given one at the end; where the file system has
// no such files, to a name of this process's own beside the path. What writers killed part way
// left in the directory, of this file or of another run's file of its family (zem.apl and
// zem-CALLER-...apl), is cleared by the next one; nothing another running writer holds is touched.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // an unfinished file is dropped: the old one stays
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // An output the user named. A path that leads to something other than a regular file (a device,
  // a FIFO, standard output as /dev/stdout) is written into, never replaced; a symbolic link is
  // followed, and the file it names is replaced.
  bool Open(const std::string& path, std::string& error);
  // The program's own file: whatever stands at path is replaced, a symbolic link included.
  bool OpenReplacing(const std::string& path, std::string& error);

  bool Write(std::string_view bytes);
  // Only where Seekable: bytes written over what is at offset (a header whose sizes are known at
  // the end).
  bool WriteAt(std::int64_t offset, std::string_view bytes);
  bool Seekable() const { return seekable_; }
  // Flushes and puts the file in place; false with the reason when it did not come out whole.
  bool Finish(std::string& error);
  // Puts in place what was written before a write failed (a full disk, a reader gone), for an
  // output that is of use cut short, a recording whose every part plays on its own; false with the
  // reason when not even that could be done.
  bool FinishPartial(std::string& error);
  // Why the first write that failed did, if one did.
  int WriteError() const { return error_; }

 private:
  bool OpenTemporary(const std::string& path, std::string& error);
  bool LinkInPlace(std::string& error);

  int fd_ = -1;
  std::string path_;        // where the file ends up
  std::string temp_path_;   // the temporary's name, when it has one
  bool anonymous_ = false;  // written into a file with no name yet
  bool direct_ = false;     // written straight into what path names
  bool seekable_ = false;
  int error_ = 0;  // the first failed write's errno
};

// Makes bytes the whole content of the file at path through an OutputFile opened with
// OpenReplacing. Returns an empty text when done, else the host's reason why not.
std::string ReplaceFile(const std::string& path, std::string_view bytes);

// The program's file on the host's disk: the file of that name replaced whole (ReplaceFile).
pc::FileSaved SaveOnDisk(const std::string& path, std::string_view bytes);

// The same for an output the user named (OutputFile::Open).
std::string WriteOutput(const std::string& path, std::string_view bytes);

}  // namespace host
