#include "pc/window.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "pc/render.h"
#include "pc/window_keys.h"

namespace pc {

namespace {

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

// What the renderer reads of the machine, kept from the last frame drawn: when none of it has
// changed, neither has the picture.
struct VideoSnapshot {
  std::array<std::uint8_t, kScreenBytes> text{};
  std::array<std::array<std::uint8_t, 3>, 256> dac{};
  std::array<std::uint8_t, 16> attribute_palette{};
  std::array<std::uint8_t, kFontBytes> font{};
  bool blink_enabled = true;
  int cursor_column = 0, cursor_row = 0;
  int cursor_start = 0, cursor_end = 0;
  std::int64_t blink_phase = 0;
  std::array<Pixel, 16> colours{};

  bool Matches(const VideoState& video, std::int64_t phase) const {
    return phase == blink_phase && blink_enabled == video.blink_enabled &&
           cursor_column == video.cursor_column && cursor_row == video.cursor_row &&
           cursor_start == video.cursor_start && cursor_end == video.cursor_end &&
           std::memcmp(text.data(), video.text, text.size()) == 0 && dac == video.dac &&
           attribute_palette == video.attribute_palette && font == video.font;
  }

  void Take(const VideoState& video, std::int64_t phase) {
    std::memcpy(text.data(), video.text, text.size());
    dac = video.dac;
    attribute_palette = video.attribute_palette;
    font = video.font;
    blink_enabled = video.blink_enabled;
    cursor_column = video.cursor_column;
    cursor_row = video.cursor_row;
    cursor_start = video.cursor_start;
    cursor_end = video.cursor_end;
    blink_phase = phase;
    colours = TextColours(video);
  }
};

constexpr std::uint32_t kAllRows = (1u << kRows) - 1;

// The text rows whose pixels may differ from the snapshot's: rows whose cells changed, rows with a
// cell in a colour whose look changed (a pulse of one colour redraws one bar, not the screen),
// blinking rows when the phase turned, and the rows the cursor left and entered.
std::uint32_t ChangedRows(const VideoSnapshot& shown, const VideoState& video, std::int64_t phase) {
  if (shown.font != video.font || shown.attribute_palette != video.attribute_palette ||
      shown.blink_enabled != video.blink_enabled)
    return kAllRows;
  const std::array<Pixel, 16> colours = TextColours(video);
  std::uint16_t changed_colours = 0;
  for (int c = 0; c < 16; ++c)
    if (colours[c] != shown.colours[c]) changed_colours |= static_cast<std::uint16_t>(1u << c);
  const bool phase_turned = phase != shown.blink_phase;
  std::uint32_t rows = 0;
  for (int row = 0; row < kRows; ++row) {
    const std::uint8_t* now = video.text + 2 * row * kColumns;
    const std::uint8_t* before = shown.text.data() + 2 * row * kColumns;
    bool dirty = std::memcmp(now, before, 2 * kColumns) != 0;
    for (int column = 0; column < kColumns && !dirty; ++column) {
      const std::uint8_t ch = now[2 * column], attr = now[2 * column + 1];
      const int background = video.blink_enabled ? (attr >> 4) & 7 : attr >> 4;
      const bool blinks = video.blink_enabled && (attr & 0x80) != 0;
      const bool glyph_shows =
          std::any_of(&video.font[ch * 16], &video.font[ch * 16 + 16], [](auto b) { return b; });
      dirty = (changed_colours >> background & 1) ||
              (glyph_shows && (changed_colours >> (attr & 15) & 1)) || (blinks && phase_turned);
    }
    if (dirty) rows |= 1u << row;
  }
  const bool cursor_moved =
      shown.cursor_column != video.cursor_column || shown.cursor_row != video.cursor_row ||
      shown.cursor_start != video.cursor_start || shown.cursor_end != video.cursor_end;
  if (cursor_moved || phase_turned) {
    rows |= 1u << shown.cursor_row;
    rows |= 1u << video.cursor_row;
  }
  return rows;
}

constexpr std::int64_t kNoBlinkShown = -1;

// The blink phase of the frame, as far as the picture shows it: only the cursor and blinking
// cells show it, and a screen with neither is not drawn again when the phase turns.
std::int64_t ShownBlinkPhase(const VideoState& video, std::int64_t frame) {
  const std::int64_t phase = frame / kBlinkHalfPeriodFrames % 2;
  if (!video.CursorHidden()) return phase;
  if (video.blink_enabled)
    for (int i = 1; i < kScreenBytes; i += 2)
      if ((video.text[i] & 0x80) != 0) return phase;
  return kNoBlinkShown;
}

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
  std::optional<ScriptPlayer> player;
  SDL_Window* window = nullptr;
  Placement placement;
  bool redraw_all = true;  // the surface is new, resized or exposed: draw everything
  bool have_frame = false;
  std::uint32_t dirty_rows = 0;  // text rows drawn again in this frame
  int text_modifiers = 0;        // SDL_Keymod of the last key press
  VideoSnapshot shown;
  std::vector<Pixel> frame = std::vector<Pixel>(kFrameWidth * kFrameHeight, 0);
  std::vector<Pixel> previous = std::vector<Pixel>(kFrameWidth * kFrameHeight, 0);
  std::vector<Pixel> scaled_line;
  std::vector<SourceRect> changed;
  std::vector<SDL_Rect> updated;

  void PumpEvents(Machine& machine);
  void OnKeyDown(const SDL_KeyboardEvent& event, Machine& machine);
  void ToggleFullscreen();
  void Present(const Machine& machine);
  void FindChangedRects();
  void DrawFullSurface(SDL_Surface* surface);
  void DrawRect(SDL_Surface* surface, const SourceRect& rect);
};

void WindowHost::Impl::PumpEvents(Machine& machine) {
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
        for (KeyEntry key : WindowTextKeys(event.text.text, text_modifiers)) machine.PushKey(key);
        break;
      default:
        break;
    }
  }
}

void WindowHost::Impl::OnKeyDown(const SDL_KeyboardEvent& event, Machine& machine) {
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

void WindowHost::Impl::ToggleFullscreen() {
  const bool fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
  if (SDL_SetWindowFullscreen(window, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return;
  SDL_ShowCursor(fullscreen ? SDL_ENABLE : SDL_DISABLE);
  redraw_all = true;
}

void WindowHost::Impl::Present(const Machine& machine) {
  const VideoState& video = machine.Video();
  const std::int64_t phase = ShownBlinkPhase(video, machine.FrameCount());
  const bool picture_changed = !have_frame || !shown.Matches(video, phase);
  if (!picture_changed && !redraw_all) return;
  if (picture_changed) {
    dirty_rows = have_frame ? ChangedRows(shown, video, phase) : kAllRows;
    for (int row = 0; row < kRows; ++row) {
      if ((dirty_rows >> row & 1) == 0) continue;
      const std::size_t first = static_cast<std::size_t>(row) * kCellHeight * kFrameWidth;
      std::copy_n(&frame[first], kCellHeight * kFrameWidth, &previous[first]);
      RenderRows(video, machine.FrameCount(), row, row + 1, frame);
    }
    shown.Take(video, phase);
    have_frame = true;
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
    if ((dirty_rows >> (y / kCellHeight) & 1) == 0) {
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
  // A window something else destroyed is not torn down again: SDL's shutdown would only raise X
  // errors about it, with Xlib's fatal handler back in place.
  if (window_lost) return;
  if (impl_->window != nullptr) SDL_DestroyWindow(impl_->window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // Audio may still be open by its own owner; SDL as a whole goes with the last subsystem.
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

std::unique_ptr<WindowHost> WindowHost::Open(const WindowOptions& options,
                                             std::optional<std::vector<ScriptLine>> script,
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

  std::unique_ptr<WindowHost> host(new WindowHost());
  host->impl_->options = options;
  host->impl_->window = window;
  if (script) host->impl_->player.emplace(std::move(*script));
  return host;
}

void WindowHost::Start(Machine& machine) {
  if (impl_->player) impl_->player->Advance(machine);
}

void WindowHost::Frame(Machine& machine) {
  CatchXErrors();
  if (window_lost) machine.RequestQuit(0, "");
  impl_->PumpEvents(machine);
  if (impl_->player) impl_->player->Advance(machine);
  impl_->Present(machine);
}

bool WindowHost::InputEnded() const {
  return impl_->player && impl_->player->Ended();
}

}  // namespace pc
