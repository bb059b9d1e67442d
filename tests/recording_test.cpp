// The parts of the recordings that need no encoder: the queue a live recording keeps, and the
// sound a recording taps from the stream the device plays.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "frontends/host/live_recording.h"
#include "frontends/host/sound.h"
#include "tests/expected_screen.h"

namespace {

// A recording that takes its time over each frame, as an encoder on a loaded machine would.
class SlowRecording : public host::Recording {
 public:
  explicit SlowRecording(std::atomic<int>& frames) : frames_(frames) {}
  void Frame(const pc::VideoState& video, std::int64_t frame) override {
    (void)video;
    (void)frame;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    ++frames_;
  }
  bool Finish(std::string& error) override {
    (void)error;
    return true;
  }
  bool Stopped() const override { return false; }

 private:
  std::atomic<int>& frames_;
};

// In real time a queue ten seconds long ends the recording instead of growing; in virtual time
// the machine waits for room, and every frame is taken.
TEST(LiveRecording, AFullQueueEndsARealTimeRecordingAndHoldsUpAVirtualOne) {
  const test::Picture picture;
  for (const auto pace :
       {host::LiveRecording::Pace::RealTime, host::LiveRecording::Pace::VirtualTime}) {
    std::atomic<int> taken{0};
    host::LiveRecording recording(std::make_unique<SlowRecording>(taken), "run.mp4", pace);
    for (int frame = 1; frame <= 1000; ++frame) recording.Frame(picture.Video(), frame);
    std::string error;
    const bool whole = recording.Finish(error);
    if (pace == host::LiveRecording::Pace::RealTime) {
      EXPECT_FALSE(whole);
      EXPECT_NE(error.find("run.mp4 stops after "), std::string::npos) << error;
      EXPECT_NE(error.find("fell ten seconds behind"), std::string::npos) << error;
      EXPECT_LT(taken, 1000);
      EXPECT_GE(taken, 701);
    } else {
      EXPECT_TRUE(whole) << error;
      EXPECT_EQ(taken, 1000);
    }
  }
}

// A tap takes the stream from the sample it asks for: silence for those made before it came, and
// nothing of those before a sample still to come.
TEST(SoundTap, TakesTheStreamFromTheSampleItAsksFor) {
  host::Sound sound;
  sound.Speaker(0, 1000);  // a square wave from the start, so that no sample is silence
  std::vector<std::int16_t> block(1000);
  sound.Render(block.data(), 1000);
  struct Case {
    std::int64_t from;
    std::size_t silent, taken;  // of the next 1000 samples made
  };
  for (const Case c : {Case{600, 400, 1000}, Case{2000, 0, 1000}, Case{3500, 0, 500}}) {
    std::vector<std::int16_t> tapped;
    sound.SetTap(
        [&](std::span<const std::int16_t> samples) {
          tapped.insert(tapped.end(), samples.begin(), samples.end());
        },
        c.from);
    const std::int64_t start = sound.Position();
    sound.Render(block.data(), 1000);
    sound.SetTap({}, 0);
    ASSERT_EQ(tapped.size(), c.silent + c.taken) << "from " << c.from << " at " << start;
    for (std::size_t i = 0; i < c.silent; ++i) EXPECT_EQ(tapped[i], 0) << i;
    // The samples taken are the stream's own, from the one asked for.
    const std::size_t skipped = 1000 - c.taken;
    for (std::size_t i = 0; i < c.taken; ++i)
      ASSERT_EQ(tapped[c.silent + i], block[skipped + i]) << "from " << c.from << ", sample " << i;
  }
}

}  // namespace
