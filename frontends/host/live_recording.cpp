/*
 * Moves a recording's work to a second thread. Frame, Sound and ProgramEnded wrap copies of their
 * data in items, Push queues them, and Run takes them out in order and hands them to the wrapped
 * recording. mutex_ guards the queue and the flags: wake_ tells Run of work or of the end, room_
 * tells a waiting Push of space. Finish must let the thread drain the queue and join it before it
 * closes the recording.
 */
#include "frontends/host/live_recording.h"

#include <algorithm>
#include <cstdio>

#include "frontends/host/message_text.h"

namespace host {

namespace {

// Ten seconds of frames waiting, some 6 MB: an encoder that far behind will not catch up, and the
// recording is ended there rather than let memory grow.
constexpr std::int64_t kMostFramesQueued = 701;

}  // namespace

LiveRecording::LiveRecording(std::unique_ptr<Recording> recording, std::string path, Pace pace,
                             host::Sound* sound, std::int64_t from_sample)
    : recording_(std::move(recording)), path_(std::move(path)), pace_(pace) {
  takes_sound_ = recording_->TakesSound();
  // The thread uses the members at once, so it starts only after takes_sound_ is set.
  thread_ = std::thread([this] { Run(); });
  if (takes_sound_ && sound != nullptr) {
    sound_ = sound;
    sound_->SetTap([this](std::span<const std::int16_t> samples) { Sound(samples); }, from_sample);
  }
}

LiveRecording::~LiveRecording() {
  std::string ignored;
  // After an explicit Finish the thread is no longer joinable, so the recording is not finished
  // twice.
  if (thread_.joinable()) Finish(ignored);
}

void LiveRecording::Push(Item item) {
  {
    std::unique_lock lock(mutex_);
    // Only frames wait, as only they are counted. stopped_ ends the wait too, or a failed
    // recording would leave the caller blocked on a queue that no longer drains.
    if (pace_ == Pace::VirtualTime && item.kind == Item::Kind::Frame)
      room_.wait(lock, [this] { return frames_queued_ < kMostFramesQueued || stopped_; });
    if (ending_ || stopped_ || fell_behind_) return;
    if (item.kind == Item::Kind::Frame) {
      // With 701 frames waiting, the next one ends the recording; those already queued are still
      // encoded.
      if (frames_queued_ >= kMostFramesQueued) {
        fell_behind_ = true;
        return;
      }
      ++frames_queued_;
    }
    queue_.push_back(std::move(item));
  }
  wake_.notify_one();
}

void LiveRecording::Frame(const pc::VideoState& video, std::int64_t frame) {
  Item item;
  item.video = video;
  std::copy_n(video.text, pc::kScreenBytes, item.text.begin());
  item.kind = Item::Kind::Frame;
  item.frame = frame;
  Push(std::move(item));
}

void LiveRecording::ProgramEnded(const pc::VideoState& video) {
  Item item;
  item.video = video;
  std::copy_n(video.text, pc::kScreenBytes, item.text.begin());
  item.kind = Item::Kind::ProgramEnded;
  Push(std::move(item));
}

void LiveRecording::Sound(std::span<const std::int16_t> samples) {
  if (!takes_sound_) return;
  Item item;
  item.samples.assign(samples.begin(), samples.end());
  Push(std::move(item));
}

void LiveRecording::Run() {
  for (;;) {
    Item item;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !queue_.empty() || ending_; });
      // An empty queue here means ending_ is set, so the thread leaves only once all queued items
      // are done.
      if (queue_.empty()) return;
      item = std::move(queue_.front());
      queue_.pop_front();
      if (item.kind == Item::Kind::Frame) --frames_queued_;
    }
    room_.notify_one();
    // The copied pointer still refers to the caller's cells, and the move gave the array a new
    // address, so it is set here.
    item.video.text = item.text.data();
    switch (item.kind) {
      case Item::Kind::Frame:
        recording_->Frame(item.video, item.frame);
        ++frames_taken_;
        break;
      case Item::Kind::Sound:
        recording_->Sound(item.samples);
        break;
      case Item::Kind::ProgramEnded:
        recording_->ProgramEnded(item.video);
        break;
    }
    if (recording_->Stopped()) {
      {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        queue_.clear();
      }
      room_.notify_one();
    }
  }
}

bool LiveRecording::Finish(std::string& error) {
  if (sound_ != nullptr) sound_->SetTap({}, 0);
  sound_ = nullptr;
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  if (!recording_->Finish(error)) return false;
  // The join above makes fell_behind_ and frames_taken_ readable without the lock.
  if (fell_behind_) {
    char held[64];
    std::snprintf(held, sizeof held, "%.1f s", SecondsAt(frames_taken_));
    error = ShownInMessage(path_) + " stops after " + held +
            ": the encoder fell ten seconds behind the run";
    return false;
  }
  return true;
}

bool LiveRecording::Stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_ || fell_behind_;
}

}  // namespace host
