// Bytes for the terminal, written without ever waiting for it: what the line does not take now
// stays queued for the next try.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tty {

class OutputQueue {
 public:
  // fd must be non-blocking (O_NONBLOCK): on a tty, set it while the program runs and put the
  // old flags back on the way out, as the shell shares the open file.
  explicit OutputQueue(int fd) : fd_(fd) {}

  void Append(std::string_view bytes) { pending_.append(bytes); }
  // Writes as much as the line takes now. False once the line is gone (hung up, closed); the
  // caller ends the run. Needs SIGPIPE ignored.
  bool Flush();
  // At the end of a run: waits up to timeout_ms for the line to take the rest.
  void Drain(int timeout_ms);
  // Drops what the line has not taken yet. A sequence may be left cut short on the line: what
  // follows has to end it (CAN).
  void Discard();
  bool Empty() const { return pending_.size() == written_; }
  std::size_t Pending() const { return pending_.size() - written_; }
  // Bytes handed to the line since the start.
  std::size_t TotalWritten() const { return total_; }

 private:
  int fd_;
  std::string pending_;
  std::size_t written_ = 0;  // of pending_, already gone
  std::size_t total_ = 0;
};

}  // namespace tty
