// A run kept as a file while it goes: a video with its sound, an animation, a terminal cast. A
// front end hands a recording every frame the machine passes and the sound of the run as it is
// made; the recording keeps the frames' own timing, 70.087 a second, whatever pace the front end
// runs at, so a headless run in virtual time makes the same file as a live one.
#pragma once

#include <cstdint>
#include <memory>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/host/file_writer.h"
#include "frontends/host/frame_diff.h"
#include "frontends/host/screen_encoder.h"
#include "pc/machine.h"
#include "pc/render.h"

namespace host {

// The VGA's frame rate as a fraction: 28.322 MHz / (900 x 449) = 283220 / 4041 frames a second.
inline constexpr std::int64_t kFrameRateNum =
    pc::kDotClockHz / std::gcd(pc::kDotClockHz, pc::kDotsPerFrame);
inline constexpr std::int64_t kFrameRateDen =
    pc::kDotsPerFrame / std::gcd(pc::kDotClockHz, pc::kDotsPerFrame);

enum class VideoContainer { Mp4, Webm, Mkv };

// The container a video file's name asks for: .mp4, .webm or .mkv; nothing for any other name.
std::optional<VideoContainer> VideoContainerOf(std::string_view path);

struct VideoOptions {
  int scale = 2;            // each pixel shown as scale x scale
  bool aspect_4_3 = false;  // the lines repeated to fill 4:3, as the window shows them
  int fps = 0;              // 0: the VGA's own rate; else 60, 50 or 30, frames taken by their time
  bool sound = true;        // with the run's sound
};

class Recording {
 public:
  virtual ~Recording() = default;
  // The picture of the frame the machine has just passed (its FrameCount), in order. The first
  // frame handed begins the recording: it is shown from time 0.
  virtual void Frame(const pc::VideoState& video, std::int64_t frame) = 0;
  // Whether the recording keeps the run's sound, and the next samples of it, at the FM chip's
  // rate, the first of them at time 0.
  virtual bool TakesSound() const { return false; }
  virtual void Sound(std::span<const std::int16_t> samples) { (void)samples; }
  // The program has ended by its own exit, its closing lines on the screen: a cast shows them as
  // the terminal front end does, once the terminal is given back.
  virtual void ProgramEnded(const pc::VideoState& video) { (void)video; }
  // Closes the file and puts it in place. False with what happened when it did not come out
  // whole: not written at all, or cut short (a full disk), in which case the part that was
  // written is closed so that it plays, and the message says so.
  virtual bool Finish(std::string& error) = 0;
  // Set once a write has failed: the recording takes nothing more.
  virtual bool Stopped() const = 0;
};

// The output frames [first, end), at rate_num / rate_den a second, whose instants fall while the
// index-th VGA frame of the recording is shown (from index x 4041 / 283220 s for one frame's
// time): one each at the VGA's own rate, none or one at a slower rate.
struct OutputFrames {
  std::int64_t first = 0, end = 0;
};
OutputFrames FramesShowing(std::int64_t index, std::int64_t rate_num, std::int64_t rate_den);

// The picture a recording shows, 720x400, drawn again only where a frame changed it.
class ShownPicture {
 public:
  // Takes the frame's picture. Returns the text rows (bit r for row r) whose pixels differ from
  // the picture taken before: all of them the first time, none when nothing visible changed.
  std::uint32_t Take(const pc::VideoState& video, std::int64_t frame);
  std::span<const pc::Pixel> Pixels() const { return pixels_; }

 private:
  FrameDiff diff_;
  std::vector<pc::Pixel> pixels_ = std::vector<pc::Pixel>(pc::kFrameWidth * pc::kFrameHeight);
  std::vector<pc::Pixel> row_before_ = std::vector<pc::Pixel>(pc::kFrameWidth * pc::kCellHeight);
};

// A part of the 720x400 picture: [left, right) x [top, bottom).
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The smallest part of the picture that holds every pixel of the text rows given (bit r for row
// r) in which now differs from before: empty (right <= left) when none does.
Rect ChangedRect(std::span<const pc::Pixel> now, std::span<const pc::Pixel> before,
                 std::uint32_t rows);

// Seconds from the start of a recording to the start of its index-th VGA frame.
double SecondsAt(std::int64_t index);

// The run as a video (the container by the name), as an animated GIF, as an animated PNG; null
// with the reason in error when the file cannot be written.
std::unique_ptr<Recording> OpenVideo(const std::string& path, const VideoOptions& options,
                                     std::string& error);
std::unique_ptr<Recording> OpenGif(const std::string& path, std::string& error);
std::unique_ptr<Recording> OpenApng(const std::string& path, std::string& error);
// The run as an asciinema cast of what the terminal front end sends, in the encoder's colour mode
// and always in UTF-8, as the format is.
std::unique_ptr<Recording> OpenCast(const std::string& path, const EncoderOptions& options,
                                    std::string& error);

// The recordings a command line asks for, each opened, or none with the reason in error.
struct RecordingRequest {
  std::optional<std::string> video, gif, apng, cast;
  VideoOptions video_options;
  // A cast is drawn for a terminal that takes 24-bit colours unless a colour mode is asked for.
  EncoderOptions cast_options{.colours = ColourMode::TrueColour};
};
std::vector<std::unique_ptr<Recording>> OpenRecordings(const RecordingRequest& request,
                                                       std::string& error);

// A name of its own for a recording begun at the given time in the directory ("" for the current
// one): zem-YYYYMMDD-HHMMSS.EXT, with -2, -3... where that is taken.
std::string RecordingName(const pc::DosDateTime& now, const std::string& directory,
                          const std::string& extension);

// What the message of a recording cut short says of it: "FILE is partial: it holds the first
// 12.3 s (reason)".
std::string PartialMessage(const std::string& path, double seconds, const std::string& reason);

// Puts a recording's file in place once its last bytes are written: whole, or, after the write
// error failure (an errno), as the part held before it, the first seconds of the run, with the
// message that says so.
bool FinishRecordingFile(OutputFile& file, const std::string& path, int failure, double seconds,
                         std::string& error);

}  // namespace host
