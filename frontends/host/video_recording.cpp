// The run as a video through FFmpeg's libraries: H.264 and AAC in MP4, VP9 and Opus in WebM, or
// lossless RGB FFV1 and FLAC in Matroska for archives. This is the video module, zem-video.so,
// which the program loads the first time it records a video (video_module.h).
//
// Only frames whose picture changed are encoded; each keeps its own time in the container (the
// MP4's clock counts 283220 a second, so every VGA frame lands on its own tick), and a frame lasts
// until the next one. An idle minute on a card is one frame. The picture is converted to the
// encoder's colours (swscale, BT.709, limited range for YUV) at its own size, row by changed text
// row, and only then scaled, pixel by pixel, so that text stays sharp.
//
// MP4 is written as fragments and Matroska as clusters, each of which plays on its own, so a file
// cut short by a full disk or a closed pipe still plays up to where it ends.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "frontends/host/file_writer.h"
#include "frontends/host/message_text.h"
#include "frontends/host/recording.h"
#include "frontends/host/sound.h"
#include "frontends/host/video_module.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace host {

namespace {

constexpr int kAudioRateHz = 48000;
constexpr int kIoBufferBytes = 1 << 16;
// A VGA monitor spread text mode's 400 lines over the height of its 4:3 tube.
constexpr int kAspectLines = 540;
// A key frame at least every two seconds of changing picture: where a player can seek to, and
// where an MP4 fragment ends.
constexpr int kKeyFrameInterval = 140;

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// What each container is made of.
struct Format {
  const char* muxer;
  const char* video_encoder;
  AVPixelFormat pixels;
  const char* audio_encoder;
};

Format FormatOf(VideoContainer container) {
  switch (container) {
    case VideoContainer::Mp4:
      return {"mp4", "libx264", AV_PIX_FMT_YUV420P, "aac"};
    case VideoContainer::Webm:
      return {"webm", "libvpx-vp9", AV_PIX_FMT_YUV420P, "libopus"};
    case VideoContainer::Mkv:
      break;
  }
  // The renderer's own pixels, 0xAARRGGBB: B, G, R and a byte left over, in memory.
  return {"matroska", "ffv1", AV_PIX_FMT_BGR0, "flac"};
}

// The encoders' settings: quick, with no frames reordered (each packet's duration is then the
// time to the next), and for the lossy ones a quality that keeps text edges clean.
void SetEncoderOptions(VideoContainer container, AVCodecContext* codec) {
  switch (container) {
    case VideoContainer::Mp4:
      // A constant quantiser: no look-ahead to keep, and text on flat colours needs no rate
      // control to come out clean.
      av_opt_set(codec->priv_data, "preset", "ultrafast", 0);
      av_opt_set_int(codec->priv_data, "qp", 18, 0);
      break;
    case VideoContainer::Webm:
      av_opt_set(codec->priv_data, "deadline", "realtime", 0);
      av_opt_set_int(codec->priv_data, "cpu-used", 8, 0);
      av_opt_set_int(codec->priv_data, "row-mt", 1, 0);
      av_opt_set_int(codec->priv_data, "lag-in-frames", 0, 0);
      av_opt_set_int(codec->priv_data, "crf", 20, 0);
      codec->bit_rate = 0;
      break;
    case VideoContainer::Mkv:
      av_opt_set_int(codec->priv_data, "slicecrc", 1, 0);
      codec->level = 3;
      codec->slices = 16;
      break;
  }
}

// libavformat's output: an OutputFile, so that the video is put in place whole like every other
// output, and the reason of a write that fails is kept.
class FileSink {
 public:
  ~FileSink() {
    if (io_ != nullptr) av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
  bool Open(const std::string& path, std::string& error) {
    if (!file_.Open(path, error)) return false;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    io_ = avio_alloc_context(buffer, kIoBufferBytes, 1, this, nullptr, &FileSink::Write,
                             file_.Seekable() ? &FileSink::Seek : nullptr);
    if (io_ == nullptr) {
      av_free(buffer);
      error = "out of memory";
      return false;
    }
    io_->seekable = file_.Seekable() ? AVIO_SEEKABLE_NORMAL : 0;
    return true;
  }
  AVIOContext* Io() { return io_; }
  OutputFile& File() { return file_; }
  bool Failed() const { return file_.WriteError() != 0; }

 private:
  static int Write(void* opaque, std::uint8_t* bytes, int size) {
    auto* sink = static_cast<FileSink*>(opaque);
    // Nothing goes after a write that failed: the file holds what it held then, and plays.
    if (sink->Failed()) return AVERROR(sink->file_.WriteError());
    const std::string_view data(reinterpret_cast<const char*>(bytes),
                                static_cast<std::size_t>(size));
    const bool written = sink->file_.Seekable() ? sink->file_.WriteAt(sink->position_, data)
                                                : sink->file_.Write(data);
    if (!written) return AVERROR(sink->file_.WriteError() != 0 ? sink->file_.WriteError() : EIO);
    sink->position_ += size;
    sink->size_ = std::max(sink->size_, sink->position_);
    return size;
  }
  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
    auto* sink = static_cast<FileSink*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE:
        return sink->size_;
      case SEEK_SET:
        sink->position_ = offset;
        break;
      case SEEK_CUR:
        sink->position_ += offset;
        break;
      case SEEK_END:
        sink->position_ = sink->size_ + offset;
        break;
      default:
        return AVERROR(EINVAL);
    }
    return sink->position_;
  }

  OutputFile file_;
  AVIOContext* io_ = nullptr;
  std::int64_t position_ = 0, size_ = 0;
};

class VideoRecording : public Recording {
 public:
  VideoRecording(std::string path, VideoContainer container, const VideoOptions& options)
      : path_(std::move(path)), container_(container), options_(options) {}
  ~VideoRecording() override;
  bool Open(std::string& error);

  void Frame(const pc::VideoState& video, std::int64_t frame) override;
  bool TakesSound() const override { return audio_ != nullptr; }
  void Sound(std::span<const std::int16_t> samples) override;
  bool Finish(std::string& error) override;
  bool Stopped() const override { return stopped_; }

 private:
  bool OpenVideo(const Format& format, std::string& error);
  bool OpenAudio(const Format& format, std::string& error);
  void ScaleRows(std::uint32_t rows);
  void ScaleRowsToRgb(int first_line, int end_line);
  void ScaleRowsToYuv(int first_line, int end_line);
  void EncodeVideo(AVFrame* frame);
  void EncodeAudio(AVFrame* frame);
  void SendAudioFrames(bool last);
  void WritePacket(AVPacket* packet);
  void Fail(int code);

  std::string path_;
  VideoContainer container_;
  VideoOptions options_;
  int width_ = 0, height_ = 0;
  std::vector<int> line_of_;  // the picture's line each output line shows
  // The picture's columns under the two output pixels of each chroma sample.
  std::vector<int> chroma_left_, chroma_right_;

  FileSink sink_;
  AVFormatContext* muxer_ = nullptr;
  bool header_written_ = false;
  AVCodecContext* video_ = nullptr;
  AVStream* video_stream_ = nullptr;
  AVFrame* picture_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVPacket* held_ = nullptr;  // the last video packet, until the next one gives its duration
  bool holding_ = false;
  SwsContext* converter_ = nullptr;   // one text row of the picture to 4:4:4 YUV
  std::vector<std::uint8_t> yuv_[3];  // the picture in 4:4:4 YUV at its own size

  AVCodecContext* audio_ = nullptr;
  AVStream* audio_stream_ = nullptr;
  SwrContext* resampler_ = nullptr;
  AVAudioFifo* fifo_ = nullptr;
  AVFrame* audio_frame_ = nullptr;
  std::int64_t audio_pts_ = 0;
  int unheard_ = 0;  // samples of the sound left out at the start, where the encoder's own go

  ShownPicture shown_;
  std::int64_t first_frame_ = -1;
  std::int64_t last_index_ = -1;    // the last VGA frame handed, from the first
  std::int64_t last_output_ = -1;   // the last output frame encoded
  std::int64_t written_until_ = 0;  // output frames the file holds whole
  bool stopped_ = false;
  int failure_ = 0;
};

VideoRecording::~VideoRecording() {
  avcodec_free_context(&video_);
  avcodec_free_context(&audio_);
  av_frame_free(&picture_);
  av_frame_free(&audio_frame_);
  av_packet_free(&packet_);
  av_packet_free(&held_);
  sws_freeContext(converter_);
  swr_free(&resampler_);
  if (fifo_ != nullptr) av_audio_fifo_free(fifo_);
  if (muxer_ != nullptr) muxer_->pb = nullptr;
  avformat_free_context(muxer_);
}

bool VideoRecording::Open(std::string& error) {
  const Format format = FormatOf(container_);
  const int scale = std::clamp(options_.scale, 1, 8);
  width_ = pc::kFrameWidth * scale;
  height_ = (options_.aspect_4_3 ? kAspectLines : pc::kFrameHeight) * scale;
  // Source line y covers the output lines from y x height / 400 up to where line y + 1 begins.
  line_of_.resize(static_cast<std::size_t>(height_));
  for (int y = 0; y < pc::kFrameHeight; ++y)
    for (int line = y * height_ / pc::kFrameHeight; line < (y + 1) * height_ / pc::kFrameHeight;
         ++line)
      line_of_[static_cast<std::size_t>(line)] = y;
  for (int cx = 0; cx < width_ / 2; ++cx) {
    chroma_left_.push_back(2 * cx / scale);
    chroma_right_.push_back((2 * cx + 1) / scale);
  }

  if (avformat_alloc_output_context2(&muxer_, nullptr, format.muxer, nullptr) < 0) {
    error = std::string("this system's FFmpeg has no ") + format.muxer + " muxer";
    return false;
  }
  if (!OpenVideo(format, error) || (options_.sound && !OpenAudio(format, error))) return false;
  std::string reason;
  if (!sink_.Open(path_, reason)) {
    error = "cannot write " + ShownInMessage(path_) + ": " + reason;
    return false;
  }
  muxer_->pb = sink_.Io();
  AVDictionary* settings = nullptr;
  // Fragments that each play on their own, a key frame beginning each; the index of them at the
  // end lets a player seek.
  if (container_ == VideoContainer::Mp4) {
    av_dict_set(&settings, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
  } else {
    // Opus's first 312 samples are its own too: Matroska says so in the track's CodecDelay, and
    // the clock of every stream stays where it is.
    av_dict_set(&settings, "avoid_negative_ts", "disabled", 0);
  }
  const int written = avformat_write_header(muxer_, &settings);
  av_dict_free(&settings);
  if (written < 0) {
    error = "cannot write " + ShownInMessage(path_) + ": " + AvError(written);
    return false;
  }
  header_written_ = true;
  packet_ = av_packet_alloc();
  held_ = av_packet_alloc();
  return packet_ != nullptr && held_ != nullptr;
}

bool VideoRecording::OpenVideo(const Format& format, std::string& error) {
  const AVCodec* codec = avcodec_find_encoder_by_name(format.video_encoder);
  if (codec == nullptr) {
    error = std::string("this system's FFmpeg has no ") + format.video_encoder + " encoder";
    return false;
  }
  video_ = avcodec_alloc_context3(codec);
  video_->width = width_;
  video_->height = height_;
  video_->pix_fmt = format.pixels;
  video_->time_base = options_.fps > 0 ? AVRational{1, options_.fps}
                                       : AVRational{static_cast<int>(kFrameRateDen),
                                                    static_cast<int>(kFrameRateNum)};
  video_->framerate = av_inv_q(video_->time_base);
  video_->gop_size = kKeyFrameInterval;
  video_->max_b_frames = 0;
  // Enough threads to keep up, not so many that each one's frames add up to hundreds of MB.
  video_->thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  if (format.pixels == AV_PIX_FMT_YUV420P) {
    video_->color_range = AVCOL_RANGE_MPEG;
    video_->colorspace = AVCOL_SPC_BT709;
    video_->color_primaries = AVCOL_PRI_BT709;
    video_->color_trc = AVCOL_TRC_BT709;
  } else {
    video_->color_range = AVCOL_RANGE_JPEG;
    video_->colorspace = AVCOL_SPC_RGB;
    video_->color_primaries = AVCOL_PRI_BT709;
    video_->color_trc = AVCOL_TRC_IEC61966_2_1;
  }
  if ((muxer_->oformat->flags & AVFMT_GLOBALHEADER) != 0)
    video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  SetEncoderOptions(container_, video_);
  if (int opened = avcodec_open2(video_, codec, nullptr); opened < 0) {
    error =
        std::string("cannot start the ") + format.video_encoder + " encoder: " + AvError(opened);
    return false;
  }
  video_stream_ = avformat_new_stream(muxer_, nullptr);
  video_stream_->time_base = video_->time_base;
  video_stream_->avg_frame_rate = video_->framerate;
  avcodec_parameters_from_context(video_stream_->codecpar, video_);

  picture_ = av_frame_alloc();
  picture_->format = video_->pix_fmt;
  picture_->width = width_;
  picture_->height = height_;
  picture_->color_range = video_->color_range;
  picture_->colorspace = video_->colorspace;
  picture_->color_primaries = video_->color_primaries;
  picture_->color_trc = video_->color_trc;
  if (av_frame_get_buffer(picture_, 0) < 0) {
    error = "out of memory for the picture";
    return false;
  }
  if (format.pixels == AV_PIX_FMT_YUV420P) {
    converter_ =
        sws_getContext(pc::kFrameWidth, pc::kCellHeight, AV_PIX_FMT_BGR0, pc::kFrameWidth,
                       pc::kCellHeight, AV_PIX_FMT_YUV444P, SWS_POINT, nullptr, nullptr, nullptr);
    if (converter_ == nullptr) {
      error = "swscale cannot convert the picture to YUV";
      return false;
    }
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // From full-range RGB to limited-range BT.709, as the stream is tagged.
    sws_setColorspaceDetails(converter_, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    for (auto& plane : yuv_) plane.resize(pc::kFrameWidth * pc::kFrameHeight);
  }
  return true;
}

bool VideoRecording::OpenAudio(const Format& format, std::string& error) {
  const AVCodec* codec = avcodec_find_encoder_by_name(format.audio_encoder);
  if (codec == nullptr) {
    error = std::string("this system's FFmpeg has no ") + format.audio_encoder + " encoder";
    return false;
  }
  audio_ = avcodec_alloc_context3(codec);
  audio_->sample_rate = kAudioRateHz;
  av_channel_layout_default(&audio_->ch_layout, 1);
  audio_->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  audio_->time_base = {1, kAudioRateHz};
  if (container_ != VideoContainer::Mkv) audio_->bit_rate = 128'000;
  if ((muxer_->oformat->flags & AVFMT_GLOBALHEADER) != 0)
    audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (int opened = avcodec_open2(audio_, codec, nullptr); opened < 0) {
    error =
        std::string("cannot start the ") + format.audio_encoder + " encoder: " + AvError(opened);
    return false;
  }
  audio_stream_ = avformat_new_stream(muxer_, nullptr);
  audio_stream_->time_base = audio_->time_base;
  avcodec_parameters_from_context(audio_stream_->codecpar, audio_);

  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  if (swr_alloc_set_opts2(&resampler_, &mono, audio_->sample_fmt, kAudioRateHz, &mono,
                          AV_SAMPLE_FMT_S16, kOplRateHz, 0, nullptr) < 0 ||
      swr_init(resampler_) < 0) {
    error = "swresample cannot take the sound from 49716 Hz to 48000 Hz";
    return false;
  }
  // AAC's decoders put 1024 samples of the encoder's own before the sound, and an edit list that
  // says to leave them out is not read in a fragmented MP4 by every player. The sound's first
  // 1024 samples (21 ms of the DOS prompt) give way to them instead: each sample after is heard
  // at its own time by every player, and no stream's clock starts below zero.
  if (container_ == VideoContainer::Mp4) {
    unheard_ = audio_->initial_padding;
    audio_pts_ = audio_->initial_padding;
  }
  fifo_ = av_audio_fifo_alloc(audio_->sample_fmt, 1, kAudioRateHz);
  audio_frame_ = av_frame_alloc();
  return fifo_ != nullptr && audio_frame_ != nullptr;
}

void VideoRecording::Fail(int code) {
  if (stopped_) return;
  stopped_ = true;
  failure_ = sink_.Failed() ? sink_.File().WriteError() : 0;
  if (failure_ == 0) failure_ = code < 0 ? AVUNERROR(code) : EIO;
}

void VideoRecording::WritePacket(AVPacket* packet) {
  if (stopped_) return;
  const bool video = packet->stream_index == video_stream_->index;
  const std::int64_t end = packet->pts + packet->duration;
  av_packet_rescale_ts(packet, video ? video_->time_base : audio_->time_base,
                       video ? video_stream_->time_base : audio_stream_->time_base);
  if (int written = av_interleaved_write_frame(muxer_, packet); written < 0 || sink_.Failed()) {
    Fail(written);
    return;
  }
  if (video) written_until_ = end;
}

void VideoRecording::EncodeVideo(AVFrame* frame) {
  if (avcodec_send_frame(video_, frame) < 0) return;
  while (avcodec_receive_packet(video_, packet_) == 0) {
    packet_->stream_index = video_stream_->index;
    if (holding_) {
      held_->duration = packet_->pts - held_->pts;
      WritePacket(held_);
    }
    av_packet_move_ref(held_, packet_);
    holding_ = true;
  }
}

void VideoRecording::EncodeAudio(AVFrame* frame) {
  if (avcodec_send_frame(audio_, frame) < 0) return;
  while (avcodec_receive_packet(audio_, packet_) == 0) {
    packet_->stream_index = audio_stream_->index;
    WritePacket(packet_);
    av_packet_unref(packet_);
  }
}

void VideoRecording::SendAudioFrames(bool last) {
  const int size = audio_->frame_size > 0 ? audio_->frame_size : 1024;
  while (!stopped_ &&
         (av_audio_fifo_size(fifo_) >= size || (last && av_audio_fifo_size(fifo_) > 0))) {
    const int count = std::min(size, av_audio_fifo_size(fifo_));
    av_frame_unref(audio_frame_);
    audio_frame_->nb_samples = count;
    audio_frame_->format = audio_->sample_fmt;
    audio_frame_->sample_rate = kAudioRateHz;
    av_channel_layout_copy(&audio_frame_->ch_layout, &audio_->ch_layout);
    if (av_frame_get_buffer(audio_frame_, 0) < 0) return;
    av_audio_fifo_read(fifo_, reinterpret_cast<void**>(audio_frame_->data), count);
    audio_frame_->pts = audio_pts_;
    audio_pts_ += count;
    EncodeAudio(audio_frame_);
  }
}

void VideoRecording::Sound(std::span<const std::int16_t> samples) {
  if (stopped_ || audio_ == nullptr) return;
  const int in = static_cast<int>(samples.size());
  const int room = swr_get_out_samples(resampler_, in);
  if (av_audio_fifo_realloc(fifo_, av_audio_fifo_size(fifo_) + room) < 0) return;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(room) *
                                av_get_bytes_per_sample(audio_->sample_fmt));
  std::uint8_t* out_planes[1] = {out.data()};
  const auto* in_planes = reinterpret_cast<const std::uint8_t*>(samples.data());
  const int made = swr_convert(resampler_, out_planes, room, &in_planes, in);
  const int dropped = std::clamp(unheard_, 0, std::max(made, 0));
  unheard_ -= dropped;
  std::uint8_t* kept[1] = {out.data() + static_cast<std::size_t>(dropped) *
                                            av_get_bytes_per_sample(audio_->sample_fmt)};
  if (made > dropped) av_audio_fifo_write(fifo_, reinterpret_cast<void**>(kept), made - dropped);
  SendAudioFrames(false);
}

// Each output line is the source line stretched by whole pixels; the lines that repeat one are
// copies of it.
template <typename Pixel>
void ScaleLines(const Pixel* source, int source_stride, const std::vector<int>& line_of, int scale,
                int first_line, int end_line, std::uint8_t* out, int out_stride) {
  for (int line = first_line; line < end_line; ++line) {
    auto* to = reinterpret_cast<Pixel*>(out + static_cast<std::ptrdiff_t>(line) * out_stride);
    if (line > first_line && line_of[line] == line_of[line - 1]) {
      std::memcpy(to, out + static_cast<std::ptrdiff_t>(line - 1) * out_stride,
                  static_cast<std::size_t>(pc::kFrameWidth) * scale * sizeof(Pixel));
      continue;
    }
    const Pixel* from = source + static_cast<std::ptrdiff_t>(line_of[line]) * source_stride;
    if (scale == 1) {
      std::memcpy(to, from, pc::kFrameWidth * sizeof(Pixel));
      continue;
    }
    // A plain loop: a library fill of two or three pixels costs more than the pixels.
    for (int x = 0; x < pc::kFrameWidth; ++x)
      for (int i = 0; i < scale; ++i) *to++ = from[x];
  }
}

void VideoRecording::ScaleRowsToRgb(int first_line, int end_line) {
  ScaleLines(shown_.Pixels().data(), pc::kFrameWidth, line_of_, width_ / pc::kFrameWidth,
             first_line, end_line, picture_->data[0], picture_->linesize[0]);
}

void VideoRecording::ScaleRowsToYuv(int first_line, int end_line) {
  const int scale = width_ / pc::kFrameWidth;
  ScaleLines(yuv_[0].data(), pc::kFrameWidth, line_of_, scale, first_line, end_line,
             picture_->data[0], picture_->linesize[0]);
  // Each chroma sample is the mean of the four output pixels it stands for: at an even scale
  // without the 4:3 lines, one pixel of the picture exactly.
  const int chroma_width = width_ / 2;
  for (int cy = first_line / 2; cy < (end_line + 1) / 2; ++cy) {
    const int top = line_of_[2 * cy], bottom = line_of_[std::min(2 * cy + 1, height_ - 1)];
    for (int plane = 1; plane < 3; ++plane) {
      const std::uint8_t* upper = &yuv_[plane][static_cast<std::size_t>(top) * pc::kFrameWidth];
      const std::uint8_t* lower = &yuv_[plane][static_cast<std::size_t>(bottom) * pc::kFrameWidth];
      std::uint8_t* out = picture_->data[plane] + cy * picture_->linesize[plane];
      if (scale == 2 && top == bottom) {
        std::memcpy(out, upper, pc::kFrameWidth);
        continue;
      }
      for (int cx = 0; cx < chroma_width; ++cx) {
        const int left = chroma_left_[cx], right = chroma_right_[cx];
        out[cx] = static_cast<std::uint8_t>(
            (upper[left] + upper[right] + lower[left] + lower[right] + 2) / 4);
      }
    }
  }
}

// The output lines that show the changed text rows, drawn anew from the picture.
void VideoRecording::ScaleRows(std::uint32_t rows) {
  const std::span<const pc::Pixel> pixels = shown_.Pixels();
  for (int row = 0; row < pc::kRows; ++row) {
    if ((rows >> row & 1) == 0) continue;
    const int first = row * pc::kCellHeight, end = first + pc::kCellHeight;
    if (converter_ != nullptr) {
      const std::size_t at = static_cast<std::size_t>(first) * pc::kFrameWidth;
      const std::uint8_t* in[1] = {reinterpret_cast<const std::uint8_t*>(&pixels[at])};
      const int in_stride[1] = {pc::kFrameWidth * static_cast<int>(sizeof(pc::Pixel))};
      std::uint8_t* out[3] = {&yuv_[0][at], &yuv_[1][at], &yuv_[2][at]};
      const int out_stride[3] = {pc::kFrameWidth, pc::kFrameWidth, pc::kFrameWidth};
      sws_scale(converter_, in, in_stride, 0, pc::kCellHeight, out, out_stride);
    }
    // The output lines of these source lines, and for 4:2:0 whole pairs of them.
    int first_line = first * height_ / pc::kFrameHeight;
    int end_line = end * height_ / pc::kFrameHeight;
    if (converter_ != nullptr) {
      first_line &= ~1;
      end_line = std::min(height_, (end_line + 1) & ~1);
      ScaleRowsToYuv(first_line, end_line);
    } else {
      ScaleRowsToRgb(first_line, end_line);
    }
  }
}

void VideoRecording::Frame(const pc::VideoState& video, std::int64_t frame) {
  if (stopped_) return;
  if (first_frame_ < 0) first_frame_ = frame;
  last_index_ = frame - first_frame_;
  const OutputFrames shows = options_.fps > 0 ? FramesShowing(last_index_, options_.fps, 1)
                                              : OutputFrames{last_index_, last_index_ + 1};
  // A frame no output instant falls in is never seen at this rate.
  if (shows.first == shows.end) return;
  const std::uint32_t rows = shown_.Take(video, frame);
  if (rows == 0) return;
  if (av_frame_make_writable(picture_) < 0) return;
  ScaleRows(rows);
  picture_->pts = shows.first;
  last_output_ = shows.first;
  EncodeVideo(picture_);
}

bool VideoRecording::Finish(std::string& error) {
  if (!stopped_) {
    if (audio_ != nullptr) {
      // What the resampler still holds, then what the encoder does.
      std::vector<std::uint8_t> out(static_cast<std::size_t>(kAudioRateHz) *
                                    av_get_bytes_per_sample(audio_->sample_fmt));
      std::uint8_t* planes[1] = {out.data()};
      const int made = swr_convert(resampler_, planes, kAudioRateHz, nullptr, 0);
      if (made > 0) av_audio_fifo_write(fifo_, reinterpret_cast<void**>(planes), made);
      SendAudioFrames(true);
      EncodeAudio(nullptr);
    }
    EncodeVideo(nullptr);
    // The last picture stays until the end of the last frame handed.
    const std::int64_t end =
        options_.fps > 0 ? FramesShowing(last_index_, options_.fps, 1).end : last_index_ + 1;
    if (holding_) {
      held_->duration = std::max<std::int64_t>(1, end - held_->pts);
      WritePacket(held_);
      holding_ = false;
    }
    if (!stopped_) {
      if (int trailer = av_write_trailer(muxer_); trailer < 0 || sink_.Failed()) Fail(trailer);
    }
    if (!stopped_) written_until_ = end;
  }
  if (!stopped_) {
    std::string reason;
    if (!sink_.File().Finish(reason)) {
      error = "cannot write " + ShownInMessage(path_) + ": " + reason;
      return false;
    }
    return true;
  }
  const double seconds = options_.fps > 0 ? static_cast<double>(written_until_) / options_.fps
                                          : SecondsAt(written_until_);
  std::string reason;
  if (!sink_.File().FinishPartial(reason)) {
    error = "cannot write " + ShownInMessage(path_) + ": " + std::strerror(failure_);
    return false;
  }
  error = PartialMessage(path_, seconds, std::strerror(failure_));
  return false;
}

// The module's VideoModule::open: the recording goes to the program, which deletes it.
Recording* OpenRecording(const std::string& path, VideoContainer container,
                         const VideoOptions& options, std::string& error) {
  // The reasons are said in the program's own one line; the libraries' chatter is not.
  av_log_set_level(AV_LOG_QUIET);
  auto recording = std::make_unique<VideoRecording>(path, container, options);
  if (!recording->Open(error)) return nullptr;
  return recording.release();
}

}  // namespace

}  // namespace host

// The module's one way in (video_module.h); everything else in it is its own.
extern "C" __attribute__((visibility("default"))) const host::VideoModule* zem_video_module_1() {
  static const host::VideoModule module{host::kVideoModuleBuild, __VERSION__, &host::OpenRecording};
  return &module;
}
