#include "frontends/terminal/frame_gate.h"

#include <algorithm>

namespace tty {

namespace {

// Smaller frames are not timed: their answers come within a tick of the clock on any line but a
// slow one, and one read a little late would make the line look many times faster than it is.
constexpr std::size_t kTimedFrameBytes = 256;

}  // namespace

bool FrameGate::Open(std::int64_t now_ms) {
  if (asking_ && !answered_ && first_request_ms_ &&
      now_ms - *first_request_ms_ >= limits_.no_answer_ms) {
    asking_ = false;
    in_flight_.clear();
    in_flight_bytes_ = 0;
  }
  while (!in_flight_.empty() && now_ms - in_flight_.front().sent_ms >= limits_.lost_after_ms) {
    in_flight_bytes_ -= in_flight_.front().bytes;
    in_flight_.pop_front();
  }
  if (in_flight_.empty()) return true;
  return in_flight_.size() < limits_.max_frames && in_flight_bytes_ < BytesAllowed();
}

std::size_t FrameGate::BytesAllowed() const {
  if (bytes_per_second_ <= 0) return limits_.max_bytes;
  const double ms = static_cast<double>(round_trip_ms_.value_or(0) + limits_.behind_ms);
  return std::min(limits_.max_bytes, static_cast<std::size_t>(bytes_per_second_ * ms / 1000));
}

void FrameGate::Sent(std::size_t bytes, std::int64_t now_ms) {
  if (!asking_) return;
  if (!first_request_ms_) first_request_ms_ = now_ms;
  in_flight_.push_back({bytes, now_ms});
  in_flight_bytes_ += bytes;
}

void FrameGate::Acked(std::int64_t now_ms) {
  answered_ = true;
  if (in_flight_.empty()) return;
  const Frame frame = in_flight_.front();
  in_flight_bytes_ -= frame.bytes;
  in_flight_.pop_front();
  const std::int64_t wait_ms = now_ms - frame.sent_ms;
  longest_wait_ms_ = std::max(longest_wait_ms_, wait_ms);
  // The answer's way there and back is what the wait leaves once the frame's bytes are sent at
  // the speed known so far.
  const double sending_ms =
      bytes_per_second_ > 0 ? static_cast<double>(frame.bytes) * 1000 / bytes_per_second_ : 0;
  const auto round_trip_ms =
      static_cast<std::int64_t>(std::max(0.0, static_cast<double>(wait_ms) - sending_ms));
  round_trip_ms_ = std::min(round_trip_ms_.value_or(round_trip_ms), round_trip_ms);
  // The line carried the frame from when it went out, or from the answer before if that came
  // later, to its answer. The fastest it was seen to go is what it can do.
  const std::int64_t carried_ms = now_ms - std::max(frame.sent_ms, last_answer_ms_.value_or(0));
  last_answer_ms_ = now_ms;
  if (frame.bytes >= kTimedFrameBytes && carried_ms > 0)
    bytes_per_second_ = std::max(bytes_per_second_, static_cast<double>(frame.bytes) * 1000 /
                                                        static_cast<double>(carried_ms));
}

void FrameGate::ForgetFramesOnTheirWay() {
  in_flight_.clear();
  in_flight_bytes_ = 0;
}

}  // namespace tty
