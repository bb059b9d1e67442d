/*
 * Times, draws and closes the files a run is recorded to. Output frames come from integer
 * arithmetic on the VGA's exact rate, so a long recording gathers no rounding drift. ShownPicture
 * narrows a frame to the text rows whose pixels changed, in the same row bits that ChangedRect
 * takes to find the smallest rectangle to store. OpenRecordings makes the recorders a request
 * names, and FinishRecordingFile settles whether a file ends whole, partial or unwritten.
 */
#include "frontends/host/recording.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frontends/host/message_text.h"

namespace host {

namespace {

// Division truncates toward zero, which is already the ceiling for a negative quotient, so 1 is
// added only when a remainder is left and the signs agree: 7 / 2 gives 4, -7 / 2 gives -3.
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) {
  return a / b + (a % b != 0 && (a < 0) == (b < 0) ? 1 : 0);
}

// Only text is folded to lower case, so the suffix must be given in lower case: "RUN.MP4" ends
// with ".mp4".
bool EndsWith(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = text[text.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<VideoContainer> VideoContainerOf(std::string_view path) {
  if (EndsWith(path, ".mp4")) return VideoContainer::Mp4;
  if (EndsWith(path, ".webm")) return VideoContainer::Webm;
  if (EndsWith(path, ".mkv")) return VideoContainer::Mkv;
  return std::nullopt;
}

OutputFrames FramesShowing(std::int64_t index, std::int64_t rate_num, std::int64_t rate_den) {
  // Output frame j is at j x rate_den / rate_num s; VGA frame i begins at i x 4041 / 283220 s.
  const std::int64_t over = kFrameRateNum * rate_den, under = kFrameRateDen * rate_num;
  // One frame's end is the next one's first, so no output frame is lost or repeated. At 30 a
  // second, index 0 gives [0, 1), index 1 gives [1, 1), which is none, and index 2 gives [1, 2).
  return {CeilDiv(index * under, over), CeilDiv((index + 1) * under, over)};
}

std::uint32_t ShownPicture::Take(const pc::VideoState& video, std::int64_t frame) {
  if (!diff_.Changed(video, frame)) return 0;
  // Read before diff_.Take below, which hands the diff this frame.
  const bool first = !diff_.HasFrame();
  const std::uint32_t dirty = diff_.ChangedRows(video, frame);
  diff_.Take(video, frame);
  constexpr std::size_t kRowPixels = pc::kFrameWidth * pc::kCellHeight;
  std::uint32_t changed = 0;
  for (int row = 0; row < pc::kRows; ++row) {
    if ((dirty >> row & 1) == 0) continue;
    pc::Pixel* at = &pixels_[row * kRowPixels];
    // A row marked dirty can still draw the same pixels, so the old ones are kept to compare with.
    std::copy_n(at, kRowPixels, row_before_.begin());
    pc::RenderRows(video, frame, row, row + 1, pixels_);
    if (first || std::memcmp(at, row_before_.data(), kRowPixels * sizeof(pc::Pixel)) != 0)
      changed |= 1u << row;
  }
  return changed;
}

double SecondsAt(std::int64_t index) {
  return static_cast<double>(index) * kFrameRateDen / kFrameRateNum;
}

std::vector<std::unique_ptr<Recording>> OpenRecordings(const RecordingRequest& request,
                                                       std::string& error) {
  std::vector<std::unique_ptr<Recording>> recordings;
  if (request.video) {
    auto video = OpenVideo(*request.video, request.video_options, error);
    // Returning an empty list destroys the recordings opened before the one that failed.
    if (!video) return {};
    recordings.push_back(std::move(video));
  }
  if (request.gif) {
    auto gif = OpenGif(*request.gif, error);
    if (!gif) return {};
    recordings.push_back(std::move(gif));
  }
  if (request.apng) {
    auto apng = OpenApng(*request.apng, error);
    if (!apng) return {};
    recordings.push_back(std::move(apng));
  }
  if (request.cast) {
    auto cast = OpenCast(*request.cast, request.cast_options, error);
    if (!cast) return {};
    recordings.push_back(std::move(cast));
  }
  return recordings;
}

std::string RecordingName(const pc::DosDateTime& now, const std::string& directory,
                          const std::string& extension) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "zem-%04d%02d%02d-%02d%02d%02d", now.year, now.month, now.day,
                now.hour, now.minute, now.second);
  const std::string base = (directory.empty() ? "" : directory + "/") + stamp;
  std::string name = base + extension;
  // lstat looks at a link itself, so even a dangling link counts as a taken name.
  struct stat taken {};
  for (int n = 2; lstat(name.c_str(), &taken) == 0; ++n)
    name = base + "-" + std::to_string(n) + extension;
  return name;
}

Rect ChangedRect(std::span<const pc::Pixel> now, std::span<const pc::Pixel> before,
                 std::uint32_t rows) {
  // Starts inside out, so the first differing line sets every edge, and with no difference right
  // (0) stays below left.
  Rect rect{pc::kFrameWidth, pc::kFrameHeight, 0, 0};
  for (int row = 0; row < pc::kRows; ++row) {
    if ((rows >> row & 1) == 0) continue;
    for (int y = row * pc::kCellHeight; y < (row + 1) * pc::kCellHeight; ++y) {
      const pc::Pixel* a = &now[static_cast<std::size_t>(y) * pc::kFrameWidth];
      const pc::Pixel* b = &before[static_cast<std::size_t>(y) * pc::kFrameWidth];
      int left = 0;
      while (left < pc::kFrameWidth && a[left] == b[left]) ++left;
      if (left == pc::kFrameWidth) continue;
      // Needs no lower bound: the scan from the left found a differing pixel, and this one stops
      // there at the latest.
      int right = pc::kFrameWidth;
      while (a[right - 1] == b[right - 1]) --right;
      rect.left = std::min(rect.left, left);
      rect.right = std::max(rect.right, right);
      rect.top = std::min(rect.top, y);
      rect.bottom = y + 1;
    }
  }
  return rect;
}

bool FinishRecordingFile(OutputFile& file, const std::string& path, int failure, double seconds,
                         std::string& error) {
  std::string reason;
  // A partial file still returns false; the message gives the write error that cut it short.
  if (failure != 0) {
    if (!file.FinishPartial(reason)) {
      error = "cannot write " + ShownInMessage(path) + ": " + std::strerror(failure);
      return false;
    }
    error = PartialMessage(path, seconds, std::strerror(failure));
    return false;
  }
  if (!file.Finish(reason)) {
    error = "cannot write " + ShownInMessage(path) + ": " + reason;
    return false;
  }
  return true;
}

std::string PartialMessage(const std::string& path, double seconds, const std::string& reason) {
  char held[64];
  std::snprintf(held, sizeof held, "%.1f s", seconds);
  return ShownInMessage(path) + " is partial: it holds the first " + held + " of the run (" +
         reason + ")";
}

}  // namespace host
