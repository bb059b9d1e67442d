// The run kept as a video, a GIF and an APNG, judged by clients of their own: ffprobe and ffmpeg
// decode the videos, Pillow the animations. The frames they give are held against the same run's
// frames rendered here, every one of them: the lossless video and the animations pixel for
// pixel, the lossy videos by PSNR, the sound against the run's WAV file by cross-correlation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frontends/host/machine_options.h"
#include "frontends/host/output_files.h"
#include "frontends/host/recording.h"
#include "frontends/host/script.h"
#include "pc/render.h"
#include "program/shell/main_program.h"
#include "tests/child_process.h"
#include "tests/support.h"
#include "tests/vterm_client.h"

namespace {

constexpr char kClock[] = "1997-07-15T21:00:00";
// The opening, the menu's pulse, a section's flash and fade in and out, its text standing still,
// the way back: every kind of change there is, in about 11 s.
constexpr char kTour[] =
    "wait 150\nkey down\nwait 20\nkey down\nwait 30\nkey up\nwait 40\nkey enter\nwait 200\n"
    "key esc\nwait 150\nkey esc\nwait 200\n";
// The rate the VGA's frames come at, as the recordings count it.
constexpr double kFrameSeconds = 4041.0 / 283220.0;

struct Result {
  int status = -1;
  std::string err;
};

Result Shell(const std::string& command) {
  const std::string err = test::TempPath("_err.txt");
  const int raw = std::system(("{ " + command + "; } 2>" + err).c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test::Slurp(err)};
}

std::string Quote(const std::string& text) {
  return "'" + text + "'";
}

std::string TourScript() {
  const std::string path = test::TempPath("_tour.txt");
  std::ofstream(path) << kTour;
  return path;
}

// zem, headless, on the tour, with the options given.
Result RunZem(const std::string& options, const std::string& limits = "") {
  return Shell((limits.empty() ? "" : limits + "; ") + std::string(ZEM_BINARY) +
               " --frontend=headless --script=" + TourScript() + " --clock=" + kClock + " " +
               options + " >/dev/null");
}

std::string Output(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      out.append(buffer, got);
    pclose(pipe);
  }
  return out;
}

// One value ffprobe reads of the file: "stream=codec_name" of the first video stream, say.
std::string Probe(const std::string& path, const std::string& entry, const char* stream = "v") {
  std::string out = Output(std::string("ffprobe -v error -select_streams ") + stream +
                           " -show_entries " + entry + " -of default=nw=1:nk=1 " + Quote(path));
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::uint32_t Crc(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// A frame as RGB bytes, each pixel scale x scale (the lines to 4:3 as the window spreads them).
std::string RgbBytes(const std::vector<pc::Pixel>& pixels, int scale = 1, bool aspect = false) {
  const int width = pc::kFrameWidth * scale;
  const int height = (aspect ? 540 : pc::kFrameHeight) * scale;
  std::string out;
  out.reserve(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < pc::kFrameHeight; ++y) {
    std::string line;
    for (int x = 0; x < pc::kFrameWidth; ++x) {
      const pc::Pixel p = pixels[static_cast<std::size_t>(y) * pc::kFrameWidth + x];
      for (int i = 0; i < scale; ++i) {
        line += static_cast<char>(p >> 16 & 0xFF);
        line += static_cast<char>(p >> 8 & 0xFF);
        line += static_cast<char>(p & 0xFF);
      }
    }
    const int repeat = (y + 1) * height / pc::kFrameHeight - y * height / pc::kFrameHeight;
    for (int i = 0; i < repeat; ++i) out += line;
  }
  return out;
}

// The tour run here, as the headless front end runs it: every frame's picture, hashed as RGB
// bytes at the scale asked for, and the pictures of every 25th frame kept whole.
struct Reference {
  std::vector<std::uint32_t> crc;  // crc[k]: the k-th frame shown, from 0
  std::vector<std::string> kept;   // kept[k / 25]
  std::int64_t Frames() const { return static_cast<std::int64_t>(crc.size()); }
  // The frame on screen t seconds into the run.
  std::int64_t FrameAt(double seconds) const {
    return static_cast<std::int64_t>(std::floor(seconds / kFrameSeconds + 1e-6));
  }
};

class TourHost : public pc::Host {
 public:
  TourHost(Reference& reference, int scale, bool aspect)
      : player_(*host::ParseScript(kTour, error_), host::OutputFiles()),
        reference_(reference),
        scale_(scale),
        aspect_(aspect) {}
  void Start(pc::Machine& machine) override { player_.Advance(machine); }
  void Frame(pc::Machine& machine) override {
    pc::RenderFrame(machine.Video(), machine.FrameCount(), pixels_);
    const std::string rgb = RgbBytes(pixels_, scale_, aspect_);
    if (reference_.crc.size() % 25 == 0) reference_.kept.push_back(rgb);
    reference_.crc.push_back(Crc(rgb));
    player_.Advance(machine);
  }
  bool InputEnded() const override { return player_.Ended(); }

 private:
  host::ScriptError error_;
  host::ScriptPlayer player_;
  Reference& reference_;
  int scale_;
  bool aspect_;
  std::vector<pc::Pixel> pixels_ = std::vector<pc::Pixel>(pc::kFrameWidth * pc::kFrameHeight);
};

Reference RunReference(int scale = 1, bool aspect = false) {
  Reference reference;
  TourHost tour(reference, scale, aspect);
  pc::MachineConfig config;
  config.clock = *host::ParseDosClock(kClock);
  pc::Machine machine(config, &tour);
  tour.Start(machine);
  try {
    shell::RunZem(machine);
  } catch (const pc::RunEnded&) {
  }
  return reference;
}

// When each frame of a video begins, in seconds, as ffprobe reads them.
std::vector<double> FrameTimes(const std::string& path, bool quiet = false) {
  std::istringstream lines(
      Output("ffprobe -v error -select_streams v -show_entries "
             "frame=pts_time -of csv=p=0 " +
             Quote(path) + (quiet ? " 2>/dev/null" : "")));
  std::vector<double> times;
  // A frame with side data is followed by a line of its own for them.
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && (std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '-'))
      times.push_back(std::strtod(line.c_str(), nullptr));
  return times;
}

// A video's frames as ffmpeg decodes them, one by one, in RGB, each with the VGA frame it begins
// at (its time in frames of the VGA).
class DecodedVideo {
 public:
  // A file cut short ends with a complaint of ffmpeg's, which quiet leaves unsaid.
  DecodedVideo(const std::string& path, int width, int height, bool quiet = false)
      : frame_bytes_(static_cast<std::size_t>(width) * height * 3) {
    for (double t : FrameTimes(path, quiet)) starts_.push_back(std::llround(t / kFrameSeconds));
    pipe_ = popen(("ffmpeg -v error -i " + Quote(path) +
                   " -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -" +
                   (quiet ? " 2>/dev/null" : ""))
                      .c_str(),
                  "r");
  }
  ~DecodedVideo() {
    if (pipe_ != nullptr) pclose(pipe_);
  }
  const std::vector<std::int64_t>& Starts() const { return starts_; }
  bool Next(std::string& frame) {
    frame.resize(frame_bytes_);
    return pipe_ != nullptr && std::fread(frame.data(), 1, frame_bytes_, pipe_) == frame_bytes_;
  }

 private:
  std::size_t frame_bytes_;
  std::vector<std::int64_t> starts_;
  std::FILE* pipe_ = nullptr;
};

double Psnr(const std::string& a, const std::string& b) {
  double error = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
    error += d * d;
  }
  if (error == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / error);
}

// The 720x400 picture a scaled frame shows: the pixel each block of scale x scale (the lines to
// 4:3 as the window spreads them) stands for, once every pixel of the block is found equal to it;
// empty when one is not.
std::string PictureOf(const std::string& frame, int scale, bool aspect) {
  if (scale == 1 && !aspect) return frame;
  const int width = pc::kFrameWidth * scale;
  const int height = (aspect ? 540 : pc::kFrameHeight) * scale;
  std::string picture;
  picture.reserve(pc::kFrameWidth * pc::kFrameHeight * 3);
  for (int y = 0; y < pc::kFrameHeight; ++y) {
    const int first = y * height / pc::kFrameHeight, end = (y + 1) * height / pc::kFrameHeight;
    const std::size_t top = static_cast<std::size_t>(first) * width * 3;
    for (int line = first + 1; line < end; ++line)
      if (frame.compare(static_cast<std::size_t>(line) * width * 3, width * 3, frame, top,
                        width * 3) != 0)
        return {};
    for (int x = 0; x < pc::kFrameWidth; ++x) {
      const std::size_t at = top + static_cast<std::size_t>(x) * scale * 3;
      for (int i = 1; i < scale; ++i)
        if (frame.compare(at + i * 3, 3, frame, at, 3) != 0) return {};
      picture.append(frame, at, 3);
    }
  }
  return picture;
}

// Every change of the run's picture is a frame of the file, at its own VGA frame, and no frame is
// there that is not one: the frames between two of the file's show what the first shows.
void ExpectEveryChangeOnce(const std::vector<std::int64_t>& starts, const Reference& reference) {
  ASSERT_FALSE(starts.empty());
  EXPECT_EQ(starts.front(), 0);
  for (std::size_t j = 0; j < starts.size(); ++j) {
    const std::int64_t begin = starts[j];
    const std::int64_t end = j + 1 < starts.size() ? starts[j + 1] : reference.Frames();
    ASSERT_LT(begin, end) << "frame " << j << " is not after the one before";
    if (j > 0) {
      EXPECT_NE(reference.crc[begin], reference.crc[begin - 1]) << "frame " << begin << " doubled";
    }
    for (std::int64_t k = begin + 1; k < end; ++k)
      ASSERT_EQ(reference.crc[k], reference.crc[begin]) << "the change at frame " << k << " lost";
  }
}

TEST(Recording, OutputFramesAreTheVgaFramesOnScreenAtTheirInstants) {
  struct Case {
    std::int64_t index, rate;
    host::OutputFrames frames;
  };
  // Frame 6 (85.6 to 99.9 ms) holds no instant of 60 Hz: 83.3 ms is frame 5's, 100 ms frame 7's.
  const Case cases[] = {
      {0, 60, {0, 1}}, {5, 60, {5, 6}}, {6, 60, {6, 6}},    {7, 60, {6, 7}},    {0, 50, {0, 1}},
      {1, 50, {1, 2}}, {3, 50, {3, 3}}, {69, 30, {30, 30}}, {70, 30, {30, 31}}, {70, 1, {1, 2}},
  };
  for (const Case& c : cases) {
    const host::OutputFrames got = host::FramesShowing(c.index, c.rate, 1);
    EXPECT_EQ(got.first, c.frames.first) << c.index << " at " << c.rate;
    EXPECT_EQ(got.end, c.frames.end) << c.index << " at " << c.rate;
  }
  // Over an hour every output instant is in exactly one VGA frame.
  for (int rate : {60, 50, 30}) {
    std::int64_t next = 0;
    for (std::int64_t index = 0; index < 70 * 3600; ++index) {
      const host::OutputFrames got = host::FramesShowing(index, rate, 1);
      ASSERT_EQ(got.first, next) << index << " at " << rate;
      ASSERT_LE(got.end - got.first, 1) << index << " at " << rate;
      next = got.end;
    }
    EXPECT_NEAR(static_cast<double>(next), 70 * 3600 * kFrameSeconds * rate, 1.0) << rate;
  }
}

// The archive: decoded, every frame is the run's, pixel for pixel, at its own time.
TEST(Recording, LosslessVideoHoldsEveryFrameExactly) {
  struct Case {
    int scale;
    bool aspect;
  };
  const Reference reference = RunReference();
  for (const Case c : {Case{1, false}, Case{2, true}}) {
    const std::string path = test::TempPath("_" + std::to_string(c.scale) + ".mkv");
    const Result r = RunZem("--video=" + path + " --scale=" + std::to_string(c.scale) +
                            (c.aspect ? " --aspect" : ""));
    ASSERT_EQ(r.status, 0) << r.err;
    const int width = 720 * c.scale, height = (c.aspect ? 540 : 400) * c.scale;
    EXPECT_EQ(Probe(path, "stream=codec_name,width,height,pix_fmt"),
              "ffv1\n" + std::to_string(width) + "\n" + std::to_string(height) + "\nbgr0");
    EXPECT_EQ(Probe(path, "stream=codec_name,sample_rate", "a"), "flac\n48000");
    DecodedVideo video(path, width, height);
    ExpectEveryChangeOnce(video.Starts(), reference);
    std::string frame;
    std::size_t decoded = 0;
    for (; video.Next(frame); ++decoded) {
      ASSERT_LT(decoded, video.Starts().size());
      ASSERT_EQ(Crc(PictureOf(frame, c.scale, c.aspect)), reference.crc[video.Starts()[decoded]])
          << "frame " << video.Starts()[decoded] << " at scale " << c.scale;
    }
    EXPECT_EQ(decoded, video.Starts().size());
    EXPECT_NEAR(std::stod(Probe(path, "format=duration")), reference.Frames() * kFrameSeconds,
                0.02);
    std::remove(path.c_str());
  }
}

// The sound of a video, as ffmpeg decodes it, against the run's WAV file taken to the same rate by
// ffmpeg: the lag of the best match, in samples at 48 kHz, over two seconds of the song.
int SoundLag(const std::string& video, const std::string& wav, double& match) {
  auto samples = [](const std::string& command) {
    const std::string bytes = Output(command);
    std::vector<double> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    return out;
  };
  const std::string raw = " -ac 1 -ar 48000 -f s16le -";
  const std::vector<double> got = samples("ffmpeg -v error -i " + Quote(video) + " -map 0:a" + raw);
  const std::vector<double> want = samples("ffmpeg -v error -i " + Quote(wav) + raw);
  constexpr int kFrom = 3 * 48000, kLength = 2 * 48000, kMostLag = 480;
  if (got.size() < kFrom + kLength + kMostLag || want.size() < kFrom + kLength + kMostLag)
    return 1 << 20;
  // Pearson's correlation: Opus takes the sound's small DC offset away.
  auto mean = [](const std::vector<double>& v, int from) {
    double sum = 0;
    for (int i = from; i < from + kLength; ++i) sum += v[i];
    return sum / kLength;
  };
  const double want_mean = mean(want, kFrom);
  int best_lag = 0;
  match = -1;
  for (int lag = -kMostLag; lag <= kMostLag; ++lag) {
    const double got_mean = mean(got, kFrom + lag);
    double dot = 0, a = 0, b = 0;
    for (int i = kFrom; i < kFrom + kLength; ++i) {
      const double x = got[i + lag] - got_mean, y = want[i] - want_mean;
      dot += x * y;
      a += x * x;
      b += y * y;
    }
    const double correlation = dot / std::sqrt(a * b + 1e-9);
    if (correlation > match) {
      match = correlation;
      best_lag = lag;
    }
  }
  return best_lag;
}

class LossyVideo : public testing::TestWithParam<const char*> {};

// What a browser or a phone plays: the colours tagged as they are made, the frames at their own
// times, sampled frames close to the run's (PSNR, on text), the sound in step with the WAV.
TEST_P(LossyVideo, KeepsThePictureAndTheSoundInStep) {
  const std::string extension = GetParam();
  const Reference reference = RunReference(2);
  const std::string path = test::TempPath("." + extension);
  const std::string wav = test::TempPath(".wav");
  const Result r = RunZem("--video=" + path + " --wav=" + wav);
  ASSERT_EQ(r.status, 0) << r.err;
  const bool mp4 = extension == "mp4";
  EXPECT_EQ(Probe(path, "stream=codec_name,pix_fmt,color_range,color_space,color_primaries"),
            std::string(mp4 ? "h264" : "vp9") + "\nyuv420p\ntv\nbt709\nbt709");
  EXPECT_EQ(Probe(path, "stream=codec_name,sample_rate", "a"),
            std::string(mp4 ? "aac" : "opus") + "\n48000");
  // MP4 keeps the VGA's own clock; Matroska's counts milliseconds.
  if (mp4) {
    EXPECT_EQ(Probe(path, "stream=r_frame_rate,time_base"), "283220/4041\n1/283220");
  }
  EXPECT_NEAR(std::stod(Probe(path, "format=duration")), reference.Frames() * kFrameSeconds, 0.03);

  DecodedVideo video(path, 1440, 800);
  ExpectEveryChangeOnce(video.Starts(), reference);
  std::string frame;
  int compared = 0;
  double worst = 99;
  for (std::size_t j = 0; video.Next(frame); ++j) {
    const std::int64_t begin = video.Starts()[j];
    const std::int64_t end =
        j + 1 < video.Starts().size() ? video.Starts()[j + 1] : reference.Frames();
    for (std::int64_t k = (begin + 24) / 25 * 25; k < end; k += 25) {
      worst = std::min(worst, Psnr(frame, reference.kept[static_cast<std::size_t>(k / 25)]));
      ++compared;
    }
  }
  EXPECT_GT(compared, 20);
  EXPECT_GE(worst, 40.0) << "the worst of " << compared << " frames";

  double match = 0;
  const int lag = SoundLag(path, wav, match);
  EXPECT_LE(std::abs(lag), 48) << "the sound is " << lag << " samples off the WAV's";
  EXPECT_GT(match, 0.9);
  std::remove(path.c_str());
  std::remove(wav.c_str());
}

INSTANTIATE_TEST_SUITE_P(Containers, LossyVideo, testing::Values("mp4", "webm"));

// At a rate of its own, each frame of the video is the VGA frame on screen at its instant.
TEST(Recording, VideoAtSixtyFramesShowsTheFrameOnScreenAtEachInstant) {
  const Reference reference = RunReference(1);
  const std::string path = test::TempPath(".mkv");
  ASSERT_EQ(RunZem("--video=" + path + " --scale=1 --video-fps=60").status, 0);
  EXPECT_EQ(Probe(path, "stream=avg_frame_rate"), "60/1");
  std::vector<std::int64_t> ticks;
  for (double t : FrameTimes(path)) ticks.push_back(std::llround(t * 60));
  DecodedVideo video(path, 720, 400);
  std::string frame;
  for (std::size_t j = 0; video.Next(frame); ++j) {
    ASSERT_LT(j, ticks.size());
    // Until the next frame of the file, every 60th of a second shows this picture.
    const std::int64_t end = j + 1 < ticks.size() ? ticks[j + 1] : ticks[j] + 1;
    for (std::int64_t tick = ticks[j]; tick < end; ++tick) {
      const std::int64_t k = reference.FrameAt(tick / 60.0);
      if (k >= reference.Frames()) break;
      ASSERT_EQ(Crc(frame), reference.crc[k]) << "tick " << tick << ", VGA frame " << k;
    }
  }
  std::remove(path.c_str());
}

// Pillow's view of an animation: each frame's duration in ms and the crc32 of its RGB bytes, the
// frames laid over one another as a viewer shows them.
std::vector<std::pair<double, std::uint32_t>> PillowFrames(const std::string& path,
                                                           bool cut_short = false) {
  const std::string script = test::TempPath("_frames.py");
  std::ofstream(script) << "import sys, zlib\n"
                           "from PIL import Image, ImageFile, ImageSequence\n"
                        << (cut_short ? "ImageFile.LOAD_TRUNCATED_IMAGES = True\n" : "")
                        << "image = Image.open(sys.argv[1])\n"
                           "for frame in ImageSequence.Iterator(image):\n"
                           "    rgb = frame.convert('RGB').tobytes()\n"
                           "    print(frame.info.get('duration', 0), zlib.crc32(rgb))\n";
  std::istringstream lines(Output("/usr/bin/python3 " + script + " " + Quote(path)));
  std::vector<std::pair<double, std::uint32_t>> frames;
  double duration = 0;
  for (std::uint32_t crc = 0; lines >> duration >> crc;) frames.emplace_back(duration, crc);
  std::remove(script.c_str());
  return frames;
}

// The GIF: every 20 ms (the shortest delay browsers keep) shows the VGA frame on screen then, its
// colours exact; the delays add up to the run.
TEST(Recording, GifShowsThePictureOfEvery20Milliseconds) {
  const Reference reference = RunReference();
  const std::string path = test::TempPath(".gif");
  const Result r = RunZem("--gif=" + path);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto frames = PillowFrames(path);
  ASSERT_GT(frames.size(), 50u);
  double start_ms = 0;
  for (std::size_t j = 0; j < frames.size(); ++j) {
    const double end_ms = start_ms + frames[j].first;
    EXPECT_GE(frames[j].first, 20) << "frame " << j;
    for (double t = start_ms; t < end_ms - 1e-6; t += 20) {
      const std::int64_t k = reference.FrameAt(t / 1000);
      if (k >= reference.Frames()) break;
      ASSERT_EQ(frames[j].second, reference.crc[k]) << "GIF frame " << j << " at " << t << " ms";
    }
    if (j > 0) {
      EXPECT_NE(frames[j].second, frames[j - 1].second) << "frame " << j << " doubled";
    }
    start_ms = end_ms;
  }
  EXPECT_NEAR(start_ms, reference.Frames() * kFrameSeconds * 1000, 10);
  std::remove(path.c_str());
}

// The APNG: every change of the picture, at the time of its VGA frame.
TEST(Recording, ApngHoldsEveryChangeAtItsOwnTime) {
  const Reference reference = RunReference();
  const std::string path = test::TempPath(".png");
  const Result r = RunZem("--apng=" + path);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto frames = PillowFrames(path);
  std::vector<std::int64_t> starts;
  double start_ms = 0;
  for (const auto& [duration, crc] : frames) {
    const std::int64_t k = std::llround(start_ms / 1000 / kFrameSeconds);
    EXPECT_NEAR(start_ms, k * kFrameSeconds * 1000, 0.2) << "frame " << starts.size();
    ASSERT_LT(k, reference.Frames());
    EXPECT_EQ(crc, reference.crc[k]) << "APNG frame " << starts.size() << ", VGA frame " << k;
    starts.push_back(k);
    start_ms += duration;
  }
  ExpectEveryChangeOnce(starts, reference);
  EXPECT_NEAR(start_ms, reference.Frames() * kFrameSeconds * 1000, 1);
  std::remove(path.c_str());
}

// A name that says no video, a place nothing can be written, a file the disk has no room for, a
// pipe: one line saying what happened, a status, and never a cut-short file passed off as whole.
TEST(Recording, BadOutputsAreSaidInOneLineAndNothingCutShortPassesAsWhole) {
  const Result unknown = RunZem("--video=" + test::TempPath(".avi"));
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find(".mp4, .webm or .mkv"), std::string::npos) << unknown.err;
  for (const char* option : {"--video=/nonexistent/run.mp4", "--gif=/nonexistent/run.gif",
                             "--apng=/nonexistent/run.png"}) {
    const Result r = RunZem(option);
    EXPECT_EQ(r.status, 1) << option;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("cannot write /nonexistent/run."), std::string::npos) << r.err;
  }
  EXPECT_EQ(RunZem("--video-fps=60").status, 2);
}

// A file size limit stands for a disk that fills: the part written is kept, closed so that it
// plays, the frames it holds are the run's, and the line says it is partial and how much it holds.
TEST(Recording, ARecordingCutShortByAFullDiskStillPlaysAndSaysSo) {
  const Reference reference = RunReference(1);
  for (const char* extension : {"mkv", "mp4", "webm", "gif"}) {
    const std::string path = test::TempPath(std::string(".") + extension);
    const std::string option =
        std::string(extension) == "gif" ? "--gif=" + path : "--video=" + path + " --scale=1";
    // ulimit -f counts blocks of 1024 bytes.
    const Result r = RunZem(option, "ulimit -f 300");
    EXPECT_EQ(r.status, 1) << extension;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(" is partial: it holds the first "), std::string::npos) << r.err;
    struct stat file {};
    ASSERT_EQ(stat(path.c_str(), &file), 0) << extension << ": nothing kept";
    EXPECT_GT(file.st_size, 100'000) << extension;
    EXPECT_LE(file.st_size, 300 * 1024) << extension;
    if (std::string(extension) == "gif") {
      const auto frames = PillowFrames(path, true);
      EXPECT_GT(frames.size(), 10u);
      for (std::size_t j = 0; j + 1 < frames.size(); ++j) EXPECT_GE(frames[j].first, 20);
    } else if (std::string(extension) == "mkv") {
      // Every frame that is there is whole and the run's.
      DecodedVideo video(path, 720, 400, true);
      std::string frame;
      std::size_t decoded = 0;
      for (; video.Next(frame); ++decoded)
        ASSERT_EQ(Crc(frame), reference.crc[video.Starts()[decoded]]) << "frame " << decoded;
      EXPECT_GT(decoded, 10u);
    } else {
      // ffmpeg reads it to its end, if not to the run's.
      const std::string frames = Output(
          "ffprobe -v error -count_frames -select_streams v -show_entries "
          "stream=nb_read_frames -of csv=p=0 " +
          Quote(path) + " 2>/dev/null");
      EXPECT_GT(std::atoi(frames.c_str()), 10) << extension;
    }
    std::remove(path.c_str());
  }
}

// Into a pipe: a reader that takes all gets the whole video, which plays; one that goes away
// early leaves a line saying the recording is partial, and the run still ends as it should.
TEST(Recording, VideosGoIntoPipes) {
  const std::string fifo = test::TempPath(".fifo");
  std::remove(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const char* extension : {"mkv", "mp4"}) {
    const std::string kept = test::TempPath(std::string("_from_pipe.") + extension);
    const std::string into = std::string("--video=") + fifo + "." + extension;
    std::remove((fifo + "." + extension).c_str());
    ASSERT_EQ(mkfifo((fifo + "." + extension).c_str(), 0600), 0);
    const Result whole =
        Shell("cat " + Quote(fifo + "." + extension) + " >" + Quote(kept) + " & " +
              std::string(ZEM_BINARY) + " --frontend=headless --script=" + TourScript() +
              " --clock=" + kClock + " --scale=1 " + into + " >/dev/null; status=$?; wait; " +
              "exit $status");
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_GT(std::atoi(Output("ffprobe -v error -count_frames -select_streams v -show_entries "
                               "stream=nb_read_frames -of csv=p=0 " +
                               Quote(kept))
                            .c_str()),
              100)
        << extension;
    const Result early =
        Shell("head -c 20000 " + Quote(fifo + "." + extension) + " >/dev/null & " +
              std::string(ZEM_BINARY) + " --frontend=headless --script=" + TourScript() +
              " --clock=" + kClock + " --scale=1 " + into + " >/dev/null; status=$?; wait; " +
              "exit $status");
    EXPECT_EQ(early.status, 1) << early.err;
    EXPECT_NE(early.err.find(" is partial: it holds the first "), std::string::npos) << early.err;
    std::remove(kept.c_str());
    std::remove((fifo + "." + extension).c_str());
  }
  std::remove(fifo.c_str());
}

// The terminal front end keeps the same recordings as headless, every frame in real time whatever
// the line lets through: its cast is the headless cast of its colour mode byte for byte, and its
// video the headless video frame for frame.
TEST(Recording, TheTerminalKeepsTheHeadlessRecordings) {
  const std::string cast = test::TempPath("_terminal.cast"),
                    video = test::TempPath("_terminal.mkv");
  const std::string headless_cast = test::TempPath("_headless.cast"),
                    headless_video = test::TempPath("_headless.mkv");
  ASSERT_EQ(RunZem("--scale=1 --video=" + headless_video + " --cast=" + headless_cast +
                   " --colours=palette")
                .status,
            0);
  test::VtermClient terminal(
      {ZEM_BINARY, "--frontend=terminal", "--sound=off", std::string("--clock=") + kClock,
       "--script=" + TourScript(), "--scale=1", "--video=" + video, "--cast=" + cast},
      {});
  ASSERT_EQ(terminal.WaitExit(60'000), 0);
  EXPECT_TRUE(test::Slurp(cast) == test::Slurp(headless_cast))
      << "the terminal's cast differs from the headless one";
  auto frames = [](const std::string& path) {
    return Output("ffmpeg -v error -i " + Quote(path) + " -map 0:v -f framemd5 - | grep -v '^#'");
  };
  const std::string terminal_frames = frames(video);
  EXPECT_GT(terminal_frames.size(), 1000u);
  EXPECT_TRUE(terminal_frames == frames(headless_video))
      << "the terminal's video differs from the headless one";
  for (const std::string& path : {cast, video, headless_cast, headless_video})
    std::remove(path.c_str());
}

}  // namespace
