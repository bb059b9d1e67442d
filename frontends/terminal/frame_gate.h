// When the terminal may be sent the next frame. Each frame goes out with a request the terminal
// answers (kFrameAckRequest) once it has taken in everything before it; the answer frees the
// frame's place. A slow line (a modem, a far board) so holds few frames at a time, however much
// the kernel, sshd or a board would buffer, and the front end, finding the gate shut, skips the
// frames in between: the newest one goes out when it opens.
//
// The answers also measure the line: how many bytes a second it carries (from frames big enough
// to time) and how quickly an answer comes back. Once known, no more goes out than the line
// carries in its round trip and behind_ms more, so that on a slow line (a modem) a key's effect
// waits behind a few pulse frames at most, not behind seconds of them.
//
// An answer not back in lost_after_ms is taken as lost. A terminal that has not answered at all
// within no_answer_ms of the first request is not asked again; the front end then paces by its
// output queue alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace tty {

class FrameGate {
 public:
  struct Limits {
    std::size_t max_frames = 8;         // unanswered frames at a time
    std::size_t max_bytes = 2048;       // their bytes, beyond the first frame
    std::int64_t lost_after_ms = 5000;  // an answer not back by then was lost
    std::int64_t no_answer_ms = 10000;  // never answered by then: stop asking
    std::int64_t behind_ms = 100;       // how far the line may run behind beyond its round trip
  };

  FrameGate() = default;
  explicit FrameGate(Limits limits) : limits_(limits) {}

  // Whether a frame may be sent at now_ms.
  bool Open(std::int64_t now_ms);
  // A frame of bytes, ending in a request if Asking(), went into the output queue at now_ms.
  void Sent(std::size_t bytes, std::int64_t now_ms);
  // The terminal answered the oldest request at now_ms.
  void Acked(std::int64_t now_ms);
  // The answers to the frames on their way were taken elsewhere (the line was given back and
  // taken again): none is waited for.
  void ForgetFramesOnTheirWay();
  // Whether frames are to be sent with a request.
  bool Asking() const { return asking_; }
  bool Answered() const { return answered_; }
  // Frames sent with a request whose answer has not come (and is not yet taken as lost).
  std::size_t Unanswered() const { return in_flight_.size(); }
  // The longest a frame waited for its answer: how far behind the program the line ran.
  std::int64_t LongestWaitMs() const { return longest_wait_ms_; }
  // What the line was measured to carry, in bytes a second (0: not measured yet).
  double LineBytesPerSecond() const { return bytes_per_second_; }
  // The bytes that may be on their way unanswered before a frame waits.
  std::size_t BytesAllowed() const;

 private:
  struct Frame {
    std::size_t bytes;
    std::int64_t sent_ms;
  };
  Limits limits_{};
  std::deque<Frame> in_flight_;
  std::size_t in_flight_bytes_ = 0;
  std::optional<std::int64_t> first_request_ms_;
  bool asking_ = true;
  bool answered_ = false;
  std::int64_t longest_wait_ms_ = 0;
  double bytes_per_second_ = 0;
  std::optional<std::int64_t> round_trip_ms_;  // the quickest answer, its frame's bytes taken off
  std::optional<std::int64_t> last_answer_ms_;
};

}  // namespace tty
