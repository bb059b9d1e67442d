#include "frontends/terminal/frame_gate.h"

#include <algorithm>

namespace tty {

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
  return in_flight_.size() < limits_.max_frames && in_flight_bytes_ < limits_.max_bytes;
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
  longest_wait_ms_ = std::max(longest_wait_ms_, now_ms - in_flight_.front().sent_ms);
  in_flight_bytes_ -= in_flight_.front().bytes;
  in_flight_.pop_front();
}

}  // namespace tty
