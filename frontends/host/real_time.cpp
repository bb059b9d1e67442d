#include "frontends/host/real_time.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace host {

using pc::kDotClockHz;
using pc::kDotsPerFrame;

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

pc::DosDateTime HostLocalTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  pc::DosDateTime start;
  start.year = local.tm_year + 1900;
  start.month = local.tm_mon + 1;
  start.day = local.tm_mday;
  start.hour = local.tm_hour;
  start.minute = local.tm_min;
  start.second = local.tm_sec;
  start.hundredths = static_cast<int>(now.tv_nsec / 10'000'000);
  return start;
}

RealTimeClock::RealTimeClock() : RealTimeClock(SteadyNowNs, SleepForNs) {}

RealTimeClock::RealTimeClock(NowNs now, SleepNs sleep)
    : now_(std::move(now)), sleep_(std::move(sleep)), anchor_ns_(now_()) {}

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

}  // namespace host
