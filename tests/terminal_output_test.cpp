// Output that never waits for the line: the queue keeps what a full line does not take, and the
// gate holds frames back while the terminal has not answered for enough of those before.
#include "frontends/terminal/output_queue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <deque>
#include <numeric>
#include <optional>
#include <string>

#include "frontends/terminal/frame_gate.h"

namespace {

using namespace tty;

class OutputQueueTest : public testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    ASSERT_EQ(pipe(ends_), 0);
    fcntl(ends_[1], F_SETPIPE_SZ, 4096);
    fcntl(ends_[1], F_SETFL, O_NONBLOCK);
    fcntl(ends_[0], F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    for (int fd : ends_)
      if (fd >= 0) close(fd);
  }
  std::string ReadAvailable() {
    std::string text;
    char buffer[8192];
    ssize_t n;
    while ((n = read(ends_[0], buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }
  int ends_[2] = {-1, -1};
};

TEST_F(OutputQueueTest, AFullLineKeepsTheRestWithoutWaiting) {
  OutputQueue queue(ends_[1]);
  std::string sent;
  for (int i = 0; i < 100000; ++i) sent += static_cast<char>('A' + i % 23);
  queue.Append(sent);
  ASSERT_TRUE(queue.Flush());  // returns at once although the pipe holds 4 KB
  EXPECT_FALSE(queue.Empty());
  EXPECT_LT(queue.TotalWritten(), sent.size());
  std::string received;
  while (!queue.Empty()) {
    received += ReadAvailable();
    queue.Append("");
    ASSERT_TRUE(queue.Flush());
  }
  received += ReadAvailable();
  EXPECT_EQ(received, sent);
  EXPECT_EQ(queue.TotalWritten(), sent.size());
  EXPECT_EQ(queue.Pending(), 0u);
}

TEST_F(OutputQueueTest, BytesAppendedWhileWaitingFollowInOrder) {
  OutputQueue queue(ends_[1]);
  const std::string first(6000, 'x'), second = "the rest";
  queue.Append(first);
  ASSERT_TRUE(queue.Flush());
  queue.Append(second);
  std::string received;
  while (!queue.Empty()) {
    received += ReadAvailable();
    ASSERT_TRUE(queue.Flush());
  }
  received += ReadAvailable();
  EXPECT_EQ(received, first + second);
}

TEST_F(OutputQueueTest, AGoneLineIsReported) {
  OutputQueue queue(ends_[1]);
  close(ends_[0]);
  ends_[0] = -1;
  queue.Append("hello");
  EXPECT_FALSE(queue.Flush());
}

TEST_F(OutputQueueTest, DiscardDropsOnlyWhatTheLineHasNotTaken) {
  OutputQueue queue(ends_[1]);
  const std::string frame(10000, 'f');
  queue.Append(frame);
  ASSERT_TRUE(queue.Flush());
  const std::size_t taken = queue.TotalWritten();
  ASSERT_LT(taken, frame.size());
  queue.Discard();
  queue.Append(
      "\x18"
      "end");
  std::string received;
  while (!queue.Empty()) {
    received += ReadAvailable();
    ASSERT_TRUE(queue.Flush());
  }
  received += ReadAvailable();
  EXPECT_EQ(received, std::string(taken, 'f') +
                          "\x18"
                          "end");
}

TEST_F(OutputQueueTest, DrainGivesUpAfterItsTime) {
  OutputQueue queue(ends_[1]);
  queue.Append(std::string(10000, 'y'));
  queue.Drain(50);  // nobody reads: it must come back
  EXPECT_FALSE(queue.Empty());
  EXPECT_GT(queue.TotalWritten(), 0u);
}

FrameGate AnsweringGate(FrameGate::Limits limits) {
  FrameGate gate(limits);
  gate.Sent(10, 0);
  gate.Acked(0);
  return gate;
}

TEST(FrameGate, AnsweredFramesFreeTheirPlace) {
  FrameGate gate = AnsweringGate({.max_frames = 3, .max_bytes = 1000});
  EXPECT_TRUE(gate.Open(0));
  gate.Sent(100, 0);
  EXPECT_TRUE(gate.Open(1));
  gate.Sent(100, 1);
  gate.Sent(100, 2);
  EXPECT_FALSE(gate.Open(3));  // three frames unanswered
  gate.Acked(4);
  EXPECT_TRUE(gate.Open(4));
}

TEST(FrameGate, ABigFrameGoesAloneAndHoldsTheRest) {
  FrameGate gate = AnsweringGate({.max_frames = 8, .max_bytes = 2048});
  gate.Sent(9000, 0);  // a full redraw
  EXPECT_FALSE(gate.Open(10));
  gate.Acked(20);
  EXPECT_TRUE(gate.Open(20));
  gate.Sent(1000, 20);
  gate.Sent(1000, 21);
  EXPECT_TRUE(gate.Open(22));
  gate.Sent(100, 22);
  EXPECT_FALSE(gate.Open(23));  // 2100 bytes on their way
}

TEST(FrameGate, TheFirstPictureIsWaitedForOnASlowLine) {
  FrameGate gate({.max_frames = 4, .max_bytes = 100, .lost_after_ms = 5000, .no_answer_ms = 9000});
  gate.Sent(5000, 0);  // the first picture takes a slow line seconds
  EXPECT_FALSE(gate.Open(100));
  EXPECT_FALSE(gate.Open(4000));
  gate.Acked(4001);
  EXPECT_TRUE(gate.Open(4001));
  EXPECT_TRUE(gate.Answered());
  EXPECT_EQ(gate.LongestWaitMs(), 4001);
}

TEST(FrameGate, ATerminalThatNeverAnswersIsNoLongerAsked) {
  FrameGate gate({.max_frames = 1, .max_bytes = 100, .lost_after_ms = 500, .no_answer_ms = 3000});
  gate.Sent(50, 0);
  EXPECT_FALSE(gate.Open(499));
  EXPECT_TRUE(gate.Open(500));  // taken as lost
  gate.Sent(50, 2600);
  EXPECT_FALSE(gate.Open(2999));
  EXPECT_TRUE(gate.Asking());
  EXPECT_TRUE(gate.Open(3000));
  EXPECT_FALSE(gate.Asking());
  gate.Sent(50, 3001);  // sent without a request: nothing to wait for
  EXPECT_TRUE(gate.Open(3002));
}

TEST(FrameGate, AnAnswerLostOnceDoesNotStopThePacing) {
  FrameGate gate = AnsweringGate({.max_frames = 1, .max_bytes = 2048, .lost_after_ms = 500});
  gate.Sent(50, 10);
  EXPECT_FALSE(gate.Open(100));
  EXPECT_TRUE(gate.Open(510));  // given up on
  EXPECT_TRUE(gate.Asking());
  gate.Sent(50, 600);
  EXPECT_FALSE(gate.Open(700));
}

// A line in virtual time, a millisecond a step: it carries bytes_per_second to the terminal,
// whose answer to a frame comes back round_trip_ms after the frame's last byte. The program has a
// frame every 14 ms (the pulse's, 58 bytes) and sends it when the gate is open; its first is the
// opening's picture, 4000 bytes. Eight seconds in a key is pressed: the first frame sent after it
// carries the key's effect (126 bytes).
struct LineRun {
  std::int64_t key_ms = -1;        // from the key to the last byte of its frame on the terminal
  std::size_t frames_sent = 0;     // in the second before the key
  std::size_t most_in_flight = 0;  // bytes unanswered, at most, in that second
};

LineRun RunLine(double bytes_per_second, std::int64_t round_trip_ms) {
  constexpr std::int64_t kKeyAt = 8000;
  FrameGate gate;
  struct OnLine {
    double left;
    bool key;
  };
  std::deque<OnLine> line;
  std::deque<std::int64_t> answers;  // when each answer arrives
  LineRun run;
  bool key_sent = false;
  for (std::int64_t now = 0; now < 20'000 && run.key_ms < 0; ++now) {
    while (!answers.empty() && answers.front() <= now) {
      gate.Acked(now);
      answers.pop_front();
    }
    if (now % 14 == 0 && gate.Open(now)) {
      const bool key = now >= kKeyAt && !key_sent;
      key_sent = key_sent || key;
      const std::size_t bytes = now == 0 ? 4000 : key ? 126 : 58;
      gate.Sent(bytes, now);
      line.push_back({static_cast<double>(bytes), key});
      if (now >= kKeyAt - 1000 && now < kKeyAt) ++run.frames_sent;
    }
    if (now >= kKeyAt - 1000 && now < kKeyAt)
      run.most_in_flight = std::max(run.most_in_flight,
                                    static_cast<std::size_t>(std::accumulate(
                                        line.begin(), line.end(), 0.0,
                                        [](double sum, const OnLine& f) { return sum + f.left; })));
    for (double budget = bytes_per_second / 1000; budget > 0 && !line.empty();) {
      const double taken = std::min(budget, line.front().left);
      line.front().left -= taken;
      budget -= taken;
      if (line.front().left > 0) break;
      if (line.front().key) run.key_ms = now - kKeyAt;
      answers.push_back(now + round_trip_ms);
      line.pop_front();
    }
  }
  return run;
}

// On a line of 9,600 bit/s the line's speed is measured and the frames on their way kept to what
// it carries in about a tenth of a second: a key's effect is on the terminal a quarter of a second
// later, not behind half a second of pulse frames. A fast line far away keeps many frames on
// their way, and a fast line near by is paced by the frame limits alone.
TEST(FrameGate, TheLineIsMeasuredAndAKeyIsNotHeldUp) {
  const LineRun modem = RunLine(960, 5);
  EXPECT_GE(modem.key_ms, 0);
  EXPECT_LE(modem.key_ms, 300);
  EXPECT_LE(modem.most_in_flight, 200u);
  const LineRun far = RunLine(1e6, 150);
  EXPECT_GE(far.frames_sent, 40u) << "a far line is not driven frame by frame";
  EXPECT_LE(far.key_ms, 20);
  const LineRun near = RunLine(1e7, 1);
  EXPECT_GE(near.frames_sent, 71u);
  EXPECT_LE(near.key_ms, 20);
}

}  // namespace
