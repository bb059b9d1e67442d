#include "frontends/window/window.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "frontends/audio/sdl_audio.h"
#include "frontends/host/frame_diff.h"
#include "frontends/host/live_recording.h"
#include "frontends/host/message_text.h"
#include "frontends/host/output_files.h"
#include "frontends/host/quit_signal.h"
#include "frontends/host/real_time.h"
#include "frontends/host/sound.h"
#include "frontends/window/window_keys.h"
#include "pc/render.h"

namespace window {

namespace {

using pc::kFrameHeight;
using pc::kFrameWidth;
using pc::Pixel;

// How far behind the program the speaker is heard in the window: room for two device buffers.
constexpr int kSpeakerLatencyMs = 60;

constexpr char kTitle[] = "ZEM - Zero Entropy Movement";
constexpr char kRunHeadless[] = "run `zem --frontend=headless --script=FILE` instead";

// A VGA monitor spread the 400 lines of text mode over the full height of its 4:3 tube. Shown at
// 4:3, each whole-number scale s gives 720s x 540s: the columns are repeated s times and each line
// 1.35s times on average (once or twice at 1x, twice or three times at 2x), nearest neighbour.
constexpr int kAspectHeight = 540;

// Where the picture lies on the window surface. Source line y covers the surface lines from
// top + y * height / kFrameHeight up to where line y + 1 begins.
struct Placement {
  int scale = 1;
  int width = kFrameWidth;
  int height = kFrameHeight;
  int left = 0;
  int top = 0;
};

// The largest whole-number scale that fits, centred; a surface smaller than the picture shows its
// top left part.
Placement PlacePicture(int surface_width, int surface_height, bool aspect_4_3) {
  const int height_per_scale = aspect_4_3 ? kAspectHeight : kFrameHeight;
  Placement placement;
  placement.scale =
      std::max(1, std::min(surface_width / kFrameWidth, surface_height / height_per_scale));
  placement.width = kFrameWidth * placement.scale;
  placement.height = height_per_scale * placement.scale;
  placement.left = std::max(0, (surface_width - placement.width) / 2);
  placement.top = std::max(0, (surface_height - placement.height) / 2);
  return placement;
}

int SurfaceLine(const Placement& placement, int source_line) {
  return placement.top + source_line * placement.height / kFrameHeight;
}

// A span of source lines whose pixels changed, and the columns that changed in any of them.
struct SourceRect {
  int top = 0, bottom = 0;  // lines [top, bottom)
  int left = 0, right = 0;  // columns [left, right)
};

// SDL's messages are one line as a rule; this keeps the error one line whatever they say.
std::string OneLine(const char* text) {
  std::string line = text != nullptr ? text : "";
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line;
}

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The video drivers to try, as SDL's driver hint: only those with a display named in the
// environment. Left to itself, SDL falls back to its offscreen driver, a window nobody sees, and
// its Wayland probe complains on stderr where there is no compositor. SDL_VIDEODRIVER, when set,
// is the user's choice and stands.
std::string VideoDriversToTry() {
  std::string drivers;
  if (!EnvironmentValue("DISPLAY").empty()) drivers = "x11";
  if (!EnvironmentValue("WAYLAND_DISPLAY").empty())
    drivers += drivers.empty() ? "wayland" : ",wayland";
  return drivers;
}

// Brings up SDL's video, or says in error why there is no display to show the window on.
bool InitVideo(std::string& error) {
  if (EnvironmentValue("SDL_VIDEODRIVER").empty()) {
    std::string drivers = VideoDriversToTry();
    if (drivers.empty()) {
      error = "neither DISPLAY nor WAYLAND_DISPLAY is set";
      return false;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = "SDL: " + OneLine(SDL_GetError());
    if (std::string display = EnvironmentValue("DISPLAY"); !display.empty())
      error += ", DISPLAY=" + display;
    return false;
  }
  return true;
}

// Xlib's own answer to an error, such as a request on a window that something else destroyed, is
// to print it and end the process. The program treats a window taken away like a window closed.
std::atomic<bool> window_lost{false};

int OnXError(void* /*display*/, void* /*event*/) {
  window_lost = true;
  return 0;
}

// SDL swaps Xlib's handler now and then and puts back the one it found, so ours is set again before
// every frame's calls into SDL.
void CatchXErrors() {
  using Handler = int (*)(void*, void*);
  using SetHandler = Handler (*)(Handler);
  static SetHandler set = [] {
    void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (xlib == nullptr) return SetHandler{nullptr};  // not on X11
    auto found = reinterpret_cast<SetHandler>(dlsym(xlib, "XSetErrorHandler"));
    dlclose(xlib);  // SDL keeps the library loaded
    return found;
  }();
  if (set != nullptr) set(&OnXError);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// libdbus, which SDL's video brings up, keeps a buffer that only dbus_shutdown frees, and SDL
// never calls it. The leak checker is told so, instead of failing every window run.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}
extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0";
}
#endif

struct WindowHost::Impl {
  WindowOptions options;
  std::optional<host::ScriptPlayer> player;
  host::RealTimeClock clock;
  std::unique_ptr<host::Sound> sound;
  std::unique_ptr<audio::SdlAudio> audio;
  std::unique_ptr<host::LiveRecording> recording;
  std::string recording_path;
  std::string recording_failed;  // what a recording of the whole run left unsaid, for Finish
  SDL_Window* window = nullptr;
  Placement placement;
  bool redraw_all = true;        // the surface is new, resized or exposed: draw everything
  std::uint32_t dirty_rows = 0;  // text rows drawn again in this frame
  int text_modifiers = 0;        // SDL_Keymod of the last key press
  host::FrameDiff shown;
  std::vector<Pixel> frame = std::vector<Pixel>(kFrameWidth * kFrameHeight, 0);
  std::vector<Pixel> previous = std::vector<Pixel>(kFrameWidth * kFrameHeight, 0);
  std::vector<Pixel> scaled_line;
  std::vector<SourceRect> changed;
  std::vector<SDL_Rect> updated;

  void PumpEvents(pc::Machine& machine);
  void OnKeyDown(const SDL_KeyboardEvent& event, pc::Machine& machine);
  void ToggleFullscreen();
  void StartRecording(const std::string& path, const pc::Machine& machine);
  std::string StopRecording();
  void Present(const pc::Machine& machine);
  void FindChangedRects();
  void DrawFullSurface(SDL_Surface* surface);
  void DrawRect(SDL_Surface* surface, const SourceRect& rect);
};

void WindowHost::Impl::PumpEvents(pc::Machine& machine) {
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    switch (event.type) {
      case SDL_QUIT:
        machine.RequestQuit(0, "");
        break;
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            machine.RequestQuit(0, "");
            break;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_RESTORED:
            redraw_all = true;
            break;
          default:
            break;
        }
        break;
      case SDL_KEYDOWN:
        // Text follows the key press that made it. The modifiers held at that press count, not
        // those of the moment the queue is read: a quick Alt+key is often released by then.
        text_modifiers = event.key.keysym.mod;
        OnKeyDown(event.key, machine);
        break;
      case SDL_TEXTINPUT:
        for (pc::KeyEntry key : WindowTextKeys(event.text.text, text_modifiers))
          machine.PushKey(key);
        break;
      default:
        break;
    }
  }
}

void WindowHost::Impl::OnKeyDown(const SDL_KeyboardEvent& event, pc::Machine& machine) {
  if (event.keysym.sym == SDLK_F12 && (event.keysym.mod & KMOD_SHIFT) != 0) {
    if (event.repeat != 0) return;
    if (recording) {
      if (std::string failed = StopRecording(); !failed.empty())
        std::fprintf(stderr, "zem: %s\n", failed.c_str());
    } else {
      StartRecording(host::RecordingName(host::HostLocalTime(), "", ".mp4"), machine);
    }
    return;
  }
  WindowKeyAction action =
      WindowKeyDown(event.keysym.sym, event.keysym.scancode, event.keysym.mod, event.repeat != 0);
  switch (action.kind) {
    case WindowKeyAction::Kind::Key:
      machine.PushKey(action.key);
      break;
    case WindowKeyAction::Kind::ToggleFullscreen:
      ToggleFullscreen();
      break;
    case WindowKeyAction::Kind::Ignored:
      break;
  }
}

// The video is encoded on a thread of its own, from copies of the frames: the window's frames
// keep their time whatever the encoder or the disk does.
void WindowHost::Impl::StartRecording(const std::string& path, const pc::Machine& machine) {
  host::VideoOptions video = options.video;
  video.scale = options.scale;
  video.aspect_4_3 = options.aspect_4_3;
  video.sound = sound != nullptr;
  std::string error;
  std::unique_ptr<host::Recording> file = host::OpenVideo(path, video, error);
  if (!file) {
    std::fprintf(stderr, "zem: no recording: %s\n", error.c_str());
    return;
  }
  recording = std::make_unique<host::LiveRecording>(
      std::move(file), path, host::LiveRecording::Pace::RealTime, sound.get(),
      sound ? sound->SampleAt(machine.Now()) : 0);
  recording_path = path;
  const std::string title = std::string(kTitle) + " - recording " + host::ShownInMessage(path) +
                            " (" + kRecordKeyName + " stops)";
  SDL_SetWindowTitle(window, title.c_str());
}

// Ends the recording and says where it is; what went wrong, if anything.
std::string WindowHost::Impl::StopRecording() {
  if (!recording) return {};
  std::string error;
  const bool whole = recording->Finish(error);
  recording.reset();
  SDL_SetWindowTitle(window, kTitle);
  if (whole)
    std::fprintf(stderr, "zem: the recording is in %s\n",
                 host::ShownInMessage(recording_path).c_str());
  return whole ? std::string() : error;
}

void WindowHost::Impl::ToggleFullscreen() {
  const bool fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
  if (SDL_SetWindowFullscreen(window, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return;
  SDL_ShowCursor(fullscreen ? SDL_ENABLE : SDL_DISABLE);
  redraw_all = true;
}

void WindowHost::Impl::Present(const pc::Machine& machine) {
  const pc::VideoState& video = machine.Video();
  const bool picture_changed = shown.Changed(video, machine.FrameCount());
  if (!picture_changed && !redraw_all) return;
  if (picture_changed) {
    dirty_rows = shown.ChangedRows(video, machine.FrameCount());
    for (int row = 0; row < pc::kRows; ++row) {
      if ((dirty_rows >> row & 1) == 0) continue;
      const std::size_t first = static_cast<std::size_t>(row) * pc::kCellHeight * kFrameWidth;
      std::copy_n(&frame[first], pc::kCellHeight * kFrameWidth, &previous[first]);
      pc::RenderRows(video, machine.FrameCount(), row, row + 1, frame);
    }
    shown.Take(video, machine.FrameCount());
  } else {
    dirty_rows = 0;
  }
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr) {
    redraw_all = true;
    return;
  }
  if (redraw_all) {
    placement = PlacePicture(surface->w, surface->h, options.aspect_4_3);
    DrawFullSurface(surface);
    SDL_UpdateWindowSurface(window);
    redraw_all = false;
    return;
  }
  FindChangedRects();
  if (changed.empty()) return;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  updated.clear();
  for (const SourceRect& rect : changed) DrawRect(surface, rect);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (!updated.empty())
    SDL_UpdateWindowSurfaceRects(window, updated.data(), static_cast<int>(updated.size()));
}

// Runs of consecutive lines that differ from the frame shown before, each with the columns that
// changed anywhere in the run.
void WindowHost::Impl::FindChangedRects() {
  changed.clear();
  bool in_run = false;
  for (int y = 0; y < kFrameHeight; ++y) {
    if ((dirty_rows >> (y / pc::kCellHeight) & 1) == 0) {
      in_run = false;
      continue;
    }
    const Pixel* now = &frame[static_cast<std::size_t>(y) * kFrameWidth];
    const Pixel* before = &previous[static_cast<std::size_t>(y) * kFrameWidth];
    if (std::memcmp(now, before, kFrameWidth * sizeof(Pixel)) == 0) {
      in_run = false;
      continue;
    }
    int left = 0;
    while (now[left] == before[left]) ++left;
    int right = kFrameWidth;
    while (now[right - 1] == before[right - 1]) --right;
    if (in_run) {
      SourceRect& run = changed.back();
      run.bottom = y + 1;
      run.left = std::min(run.left, left);
      run.right = std::max(run.right, right);
    } else {
      changed.push_back({y, y + 1, left, right});
      in_run = true;
    }
  }
}

void WindowHost::Impl::DrawFullSurface(SDL_Surface* surface) {
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  DrawRect(surface, {0, kFrameHeight, 0, kFrameWidth});
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
}

// Scales one changed rect of the frame onto the surface and notes the surface rect to update.
void WindowHost::Impl::DrawRect(SDL_Surface* surface, const SourceRect& rect) {
  const int scale = placement.scale;
  const int x_begin = placement.left + rect.left * scale;
  const int x_end = std::min(surface->w, placement.left + rect.right * scale);
  const int y_begin = SurfaceLine(placement, rect.top);
  const int y_end = std::min(surface->h, SurfaceLine(placement, rect.bottom));
  if (x_begin >= x_end || y_begin >= y_end) return;
  const int width = x_end - x_begin;
  const int bytes_per_pixel = surface->format->BytesPerPixel;
  // The surface of an X11 window at depth 24 has the renderer's own pixel layout; others are
  // converted line by line.
  const bool same_layout = surface->format->format == SDL_PIXELFORMAT_ARGB8888 ||
                           surface->format->format == SDL_PIXELFORMAT_RGB888;
  scaled_line.resize(static_cast<std::size_t>(rect.right - rect.left) * scale);
  auto* pixels = static_cast<std::uint8_t*>(surface->pixels);
  for (int y = rect.top; y < rect.bottom; ++y) {
    const int line_begin = SurfaceLine(placement, y);
    const int line_end = std::min(surface->h, SurfaceLine(placement, y + 1));
    if (line_begin >= line_end) continue;
    const Pixel* source = &frame[static_cast<std::size_t>(y) * kFrameWidth];
    Pixel* out = scaled_line.data();
    for (int x = rect.left; x < rect.right; ++x)
      for (int i = 0; i < scale; ++i) *out++ = source[x];
    std::uint8_t* first = pixels + static_cast<std::ptrdiff_t>(line_begin) * surface->pitch +
                          static_cast<std::ptrdiff_t>(x_begin) * bytes_per_pixel;
    if (same_layout) {
      std::memcpy(first, scaled_line.data(), static_cast<std::size_t>(width) * sizeof(Pixel));
    } else {
      SDL_ConvertPixels(width, 1, SDL_PIXELFORMAT_ARGB8888, scaled_line.data(),
                        width * static_cast<int>(sizeof(Pixel)), surface->format->format, first,
                        surface->pitch);
    }
    for (int line = line_begin + 1; line < line_end; ++line)
      std::memcpy(first + static_cast<std::ptrdiff_t>(line - line_begin) * surface->pitch, first,
                  static_cast<std::size_t>(width) * bytes_per_pixel);
  }
  updated.push_back({x_begin, y_begin, width, y_end - y_begin});
}

WindowHost::WindowHost() : impl_(std::make_unique<Impl>()) {}

WindowHost::~WindowHost() {
  impl_->audio.reset();
  // A window something else destroyed is not torn down again: SDL's shutdown would only raise X
  // errors about it, with Xlib's fatal handler back in place.
  if (window_lost) return;
  if (impl_->window != nullptr) SDL_DestroyWindow(impl_->window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // Audio may still be open by its own owner; SDL as a whole goes with the last subsystem.
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

std::unique_ptr<WindowHost> WindowHost::Open(const WindowOptions& options,
                                             std::optional<std::vector<host::ScriptLine>> script,
                                             std::string& error) {
  // The picture is drawn into the window surface by hand; a renderer would only add a copy.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // SIGINT and SIGTERM are the machine's to handle, so that a signal ends the run as a signal.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (std::string reason; !InitVideo(reason)) {
    error = "no display for the window (" + reason + "); " + kRunHeadless;
    return nullptr;
  }
  const int scale = std::max(1, options.scale);
  const int height_per_scale = options.aspect_4_3 ? kAspectHeight : kFrameHeight;
  Uint32 flags = SDL_WINDOW_RESIZABLE;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_Window* window = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        kFrameWidth * scale, height_per_scale * scale, flags);
  if (window == nullptr) {
    error = "cannot open the window (SDL: " + OneLine(SDL_GetError()) + "); " + kRunHeadless;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  SDL_SetWindowMinimumSize(window, kFrameWidth, height_per_scale);
  if (options.fullscreen) SDL_ShowCursor(SDL_DISABLE);
  SDL_StartTextInput();
  CatchXErrors();

  std::unique_ptr<WindowHost> front_end(new WindowHost());
  Impl& impl = *front_end->impl_;
  impl.options = options;
  impl.window = window;
  if (script) impl.player.emplace(std::move(*script), host::OutputFiles());
  impl.sound = std::make_unique<host::Sound>(kSpeakerLatencyMs);
  std::string reason;
  impl.audio = audio::SdlAudio::Open(*impl.sound, reason);
  if (!impl.audio) {
    std::fprintf(stderr, "zem: no audio device (%s); the program runs silent\n", reason.c_str());
    impl.sound.reset();
  }
  return front_end;
}

void WindowHost::Start(pc::Machine& machine) {
  if (impl_->options.video_path) impl_->StartRecording(*impl_->options.video_path, machine);
  if (impl_->player) impl_->player->Advance(machine);
}

void WindowHost::Frame(pc::Machine& machine) {
  impl_->clock.Pace(machine);
  CatchXErrors();
  if (window_lost) machine.RequestQuit(0, "");
  host::PassQuitSignalTo(machine);
  impl_->PumpEvents(machine);
  if (impl_->player) impl_->player->Advance(machine);
  impl_->Present(machine);
  if (impl_->recording) {
    impl_->recording->Frame(machine.Video(), machine.FrameCount());
    // A full disk ends the recording there, closed so that it plays, and the run goes on; the
    // title says so, and the run's last line says what the file holds.
    if (impl_->recording->Stopped()) {
      impl_->recording_failed = impl_->StopRecording();
      SDL_SetWindowTitle(impl_->window, (std::string(kTitle) + " - the recording stopped").c_str());
    }
  }
}

bool WindowHost::InputEnded() const {
  return impl_->player && impl_->player->Ended();
}

pc::SoundDevice* WindowHost::Sound() {
  return impl_->sound.get();
}

std::string WindowHost::Finish(pc::Machine& /*machine*/) {
  std::string failed = impl_->StopRecording();
  impl_->audio.reset();
  return failed.empty() ? impl_->recording_failed : failed;
}

std::string WindowHost::Stats(const pc::Machine& /*machine*/) const {
  std::string stats = ", " + std::to_string(impl_->clock.LateFrames()) + " late";
  if (impl_->audio) {
    char audio[160];
    std::snprintf(audio, sizeof audio, ", %lld audio buffers, %lld underruns, song clock %.2f s",
                  static_cast<long long>(impl_->audio->Callbacks()),
                  static_cast<long long>(impl_->audio->Underruns()),
                  static_cast<double>(impl_->sound->Ticks()) / host::kTimerTickHz);
    stats += audio;
  }
  return stats;
}

}  // namespace window
