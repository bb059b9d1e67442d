// The wall clock a real-time front end paces the machine by: a frame is shown when it is due, never
// before, and a host that stalls (a stopped process, a suspended laptop) picks up from the present
// instead of racing through the frames it missed, with the DOS clock kept on the host's time.
#pragma once

#include <cstdint>
#include <functional>

#include "pc/machine.h"

namespace host {

using pc::Dots;

// A real-time host that falls this far behind picks up from the present.
inline constexpr std::int64_t kMaxLagNs = 250'000'000;

// The host's local date and time, as a PC's CMOS clock would give it at power-on.
pc::DosDateTime HostLocalTime();

class RealTimeClock {
 public:
  using NowNs = std::function<std::int64_t()>;
  using SleepNs = std::function<void(std::int64_t)>;
  // The host's monotonic clock and sleep unless a test gives its own.
  RealTimeClock();
  RealTimeClock(NowNs now, SleepNs sleep);

  // Sleeps until the machine time is due. Returns the machine time the host skipped when it had
  // fallen too far behind: the machine does not catch up on it, but its DOS clock must.
  Dots WaitUntilDue(Dots time);
  // At a frame boundary: waits until the frame is due and keeps the machine's DOS clock on time.
  void Pace(pc::Machine& machine) { machine.AdvanceDosClock(WaitUntilDue(machine.Now())); }
  // Frames shown more than a frame period after they were due.
  std::int64_t LateFrames() const { return late_frames_; }

 private:
  NowNs now_;
  SleepNs sleep_;
  std::int64_t anchor_ns_ = 0;  // the wall time of machine time 0
  std::int64_t late_frames_ = 0;
};

}  // namespace host
