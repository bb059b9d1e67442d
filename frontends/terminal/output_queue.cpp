#include "frontends/terminal/output_queue.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace tty {

bool OutputQueue::Flush() {
  while (written_ < pending_.size()) {
    const ssize_t n = write(fd_, pending_.data() + written_, pending_.size() - written_);
    if (n > 0) {
      written_ += static_cast<std::size_t>(n);
      total_ += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    return false;
  }
  // Keep the buffer from growing: drop what has gone once it is a good part of it.
  if (written_ == pending_.size()) {
    pending_.clear();
    written_ = 0;
  } else if (written_ > 65536) {
    pending_.erase(0, written_);
    written_ = 0;
  }
  return true;
}

void OutputQueue::Discard() {
  pending_.clear();
  written_ = 0;
}

void OutputQueue::Drain(int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Flush() && !Empty()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    struct pollfd fd = {fd_, POLLOUT, 0};
    poll(&fd, 1, static_cast<int>(left.count()));
  }
}

}  // namespace tty
