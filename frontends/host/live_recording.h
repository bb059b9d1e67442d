// A recording on a thread of its own: the frame's picture is copied (its cells, colour table, font
// and cursor, some 9 KB) and queued, and the recording's thread draws and encodes it. A front end
// in real time never waits on an encoder or a disk; one in virtual time runs the machine and makes
// the sound while the frames before are encoded. The sound may come from another thread (an audio
// device's callback).
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frontends/host/recording.h"
#include "frontends/host/sound.h"

namespace host {

class LiveRecording : public Recording {
 public:
  // path: the file, for the messages. With sound, a recording that takes sound takes the stream
  // from from_sample on (Sound::SetTap: the sample of the machine's time it begins at) until it
  // finishes.
  // In virtual time a full queue waits for room; in real time the recording ends there instead.
  enum class Pace { RealTime, VirtualTime };
  LiveRecording(std::unique_ptr<Recording> recording, std::string path, Pace pace,
                host::Sound* sound = nullptr, std::int64_t from_sample = 0);
  ~LiveRecording() override;
  LiveRecording(const LiveRecording&) = delete;
  LiveRecording& operator=(const LiveRecording&) = delete;

  void Frame(const pc::VideoState& video, std::int64_t frame) override;
  void ProgramEnded(const pc::VideoState& video) override;
  bool TakesSound() const override { return takes_sound_; }
  void Sound(std::span<const std::int16_t> samples) override;
  // Waits for the queue to be encoded, then closes the file.
  bool Finish(std::string& error) override;
  bool Stopped() const override;

 private:
  struct Item {
    pc::VideoState video;
    std::array<std::uint8_t, pc::kScreenBytes> text{};
    enum class Kind { Frame, Sound, ProgramEnded };
    Kind kind = Kind::Sound;
    std::int64_t frame = -1;
    std::vector<std::int16_t> samples;
  };
  void Run();
  void Push(Item item);

  std::unique_ptr<Recording> recording_;
  std::string path_;
  host::Sound* sound_ = nullptr;
  bool takes_sound_ = false;
  mutable std::mutex mutex_;
  Pace pace_;
  std::condition_variable wake_, room_;
  std::deque<Item> queue_;
  std::int64_t frames_queued_ = 0;
  bool ending_ = false;
  bool stopped_ = false;      // the recording's file failed
  bool fell_behind_ = false;  // the encoder could not keep up, and the recording was ended
  std::int64_t frames_taken_ = 0;
  std::thread thread_;
};

}  // namespace host
