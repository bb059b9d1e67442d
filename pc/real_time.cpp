/*
 * Holds the machine to the host's steady clock by measuring both from one anchor, so sleep errors
 * do not add up from frame to frame.
 */
#include "pc/real_time.h"

#include <chrono>
#include <thread>

namespace pc {

namespace {

std::int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SleepForNs(std::int64_t ns) {
  std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}

constexpr std::int64_t kNsPerFrame = kDotsPerFrame * 1'000'000'000LL / kDotClockHz;

std::int64_t DotsToNs(Dots dots) {
  return dots * 1'000'000'000LL / kDotClockHz;
}

Dots NsToDots(std::int64_t ns) {
  return ns * kDotClockHz / 1'000'000'000LL;
}

}  // namespace

RealTimeClock::RealTimeClock() : RealTimeClock(SteadyNowNs, SleepForNs) {}

RealTimeClock::RealTimeClock(NowNs now, SleepNs sleep)
    : now_(std::move(now)), sleep_(std::move(sleep)), anchor_ns_(now_()) {}

// When early it sleeps and returns 0; a small lag also returns 0, and later frames catch up by
// sleeping less. Past kMaxLagNs the anchor moves so that this moment is due now, and the dots
// skipped are returned, which a host can hand to AdvanceDosClock.
Dots RealTimeClock::WaitUntilDue(Dots time) {
  const std::int64_t due_ns = anchor_ns_ + DotsToNs(time);
  const std::int64_t wall_ns = now_();
  const std::int64_t behind_ns = wall_ns - due_ns;
  if (behind_ns > kNsPerFrame) ++late_frames_;
  if (behind_ns > kMaxLagNs) {
    anchor_ns_ += behind_ns;
    return NsToDots(behind_ns);
  }
  if (behind_ns < 0) sleep_(-behind_ns);
  return 0;
}

}  // namespace pc
