#include "frontends/terminal/terminal.h"

#include <langinfo.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "frontends/audio/sdl_audio.h"
#include "frontends/host/frame_diff.h"
#include "frontends/host/live_recording.h"
#include "frontends/host/message_text.h"
#include "frontends/host/output_files.h"
#include "frontends/host/quit_signal.h"
#include "frontends/host/real_time.h"
#include "frontends/host/sound.h"
#include "frontends/terminal/door32.h"
#include "frontends/terminal/frame_gate.h"
#include "frontends/terminal/key_decoder.h"
#include "frontends/terminal/line.h"

namespace tty {

namespace {

// How far behind the program the speaker is heard: room for two device buffers, as in the window.
constexpr int kSpeakerLatencyMs = 60;
// How long the end of a run waits for a slow line to take the give-back and the closing lines.
constexpr int kGiveBackTimeoutMs = 1000;
// How long it waits for the terminal's answers to the last frames, which would otherwise reach the
// shell after the program and show there as typed.
constexpr std::int64_t kLastAnswersTimeoutNs = 1'000'000'000;
// Bytes read at one go before the frame goes on, so that a paste cannot hold the program.
constexpr std::size_t kMostReadAtOnce = 65536;
// Keys held for the program beyond its buffer: a long paste fits, a flood is cut off.
constexpr std::size_t kHeldKeysLimit = 4096;
constexpr std::size_t kLongestCallerName = 32;

std::int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Whether the user's locale takes UTF-8; the program's own locale is left as it was.
bool LocaleIsUtf8() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  std::setlocale(LC_CTYPE, "");
  const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

bool OverSsh() {
  return !EnvironmentValue("SSH_CONNECTION").empty() || !EnvironmentValue("SSH_TTY").empty();
}

std::string LoginName() {
  if (const passwd* user = getpwuid(geteuid()); user != nullptr && user->pw_name != nullptr)
    return user->pw_name;
  return EnvironmentValue("USER");
}

bool IsDirectory(const std::string& path, std::string& error) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    error = "--apl-dir: " + host::ShownInMessage(path) + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(status.st_mode)) {
    error = "--apl-dir: " + host::ShownInMessage(path) + " is not a directory";
    return false;
  }
  return true;
}

}  // namespace

host::ColourMode DefaultColours(const std::string& term, const std::string& colorterm,
                                bool inside_tmux) {
  auto starts = [&](const char* prefix) { return term.rfind(prefix, 0) == 0; };
  // tmux keeps 24-bit colours and shows them as well as the terminal outside it can.
  if (inside_tmux || starts("tmux")) return host::ColourMode::TrueColour;
  // The terminals known to take a new colour table (OSC 4, or the console's own sequence).
  if (term == "linux" || starts("xterm") || starts("vte") || starts("foot") ||
      starts("rxvt-unicode") || starts("alacritty") || starts("wezterm") || starts("contour"))
    return host::ColourMode::Palette;
  if (colorterm == "truecolor" || colorterm == "24bit") return host::ColourMode::TrueColour;
  if (term.find("256") != std::string::npos) return host::ColourMode::Colours256;
  return host::ColourMode::Colours16;
}

std::string CallerFileTag(const std::string& caller, const pc::DosDateTime& start, int node,
                          long process) {
  // Letters and digits as they stand; anything else (a space, a slash, a code page 437 letter)
  // would be a surprise in a file name.
  std::string name;
  for (char c : caller.substr(0, kLongestCallerName)) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= 'a' && byte <= 'z');
    name += plain ? c : '_';
  }
  if (name.find_first_not_of('_') == std::string::npos) name = "caller";
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "-%04d%02d%02d-%02d%02d%02d", start.year, start.month,
                start.day, start.hour, start.minute, start.second);
  std::string tag = name + stamp;
  if (node >= 0) tag += "-n" + std::to_string(node);
  return tag + "-p" + std::to_string(process);
}

struct TerminalHost::Impl {
  host::EncoderOptions encoder_options;
  std::unique_ptr<Line> line;
  std::unique_ptr<host::ScreenEncoder> encoder;
  std::unique_ptr<KeyDecoder> decoder;
  FrameGate gate;
  host::FrameDiff shown;
  host::RealTimeClock clock{SteadyNowNs, [this](std::int64_t ns) { WaitOnLine(ns); }};
  std::optional<host::ScriptPlayer> player;
  std::unique_ptr<host::Sound> sound;
  std::unique_ptr<audio::SdlAudio> audio;
  pc::DosFiles files;
  std::optional<CallersTime> callers_time;  // a door's caller's
  bool time_up = false;
  // From the line, for the machine: a paste outruns the PC's 15-key buffer, so what does not fit
  // waits here for the program to read, up to a bound no typist reaches.
  std::deque<pc::KeyEntry> keys;
  bool interrupted = false;  // Ctrl+C came as a byte
  bool line_gone = false;
  bool placed = false;
  bool too_small = false;
  std::int64_t frames_sent = 0, frames_skipped = 0;
  std::vector<std::unique_ptr<host::LiveRecording>> recordings;

  void WaitOnLine(std::int64_t ns);
  void ReadLine(std::int64_t now_ns);
  void Take(const std::vector<KeyEvent>& decoded, std::int64_t now_ns);
  void TakeEvents(pc::Machine& machine);
  void Place(const pc::Machine& machine);
  void Present(const pc::Machine& machine);
  void Send(std::string bytes);
  void NoteUnanswered();
  void GiveBack(std::string_view after);
};

// Waits ns for the frame to be due, reading keys and writing what is queued as the line allows.
void TerminalHost::Impl::WaitOnLine(std::int64_t ns) {
  const std::int64_t end_ns = SteadyNowNs() + ns;
  for (;;) {
    std::int64_t wake_ns = end_ns;
    if (std::optional<std::int64_t> deadline = decoder->Deadline())
      wake_ns = std::min(wake_ns, *deadline * 1'000'000);
    const std::int64_t left_ns = std::max<std::int64_t>(0, wake_ns - SteadyNowNs());
    struct pollfd fds[2] = {};
    nfds_t count = 0;
    if (!line_gone) {
      const short out = line->Queue().Empty() ? 0 : POLLOUT;
      fds[count++] = {line->InFd(),
                      static_cast<short>(POLLIN | (line->InFd() == line->OutFd() ? out : 0)), 0};
      if (out != 0 && line->InFd() != line->OutFd()) fds[count++] = {line->OutFd(), out, 0};
    }
    const timespec timeout = {static_cast<time_t>(left_ns / 1'000'000'000),
                              static_cast<long>(left_ns % 1'000'000'000)};
    if (ppoll(fds, count, &timeout, nullptr) > 0) {
      const std::int64_t now_ns = SteadyNowNs();
      if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) ReadLine(now_ns);
      const bool writable = (fds[0].revents & POLLOUT) != 0 ||
                            (count == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0);
      if (writable && !line_gone && !line->Flush()) line_gone = true;
    }
    Take(decoder->Expire(SteadyNowNs() / 1'000'000), SteadyNowNs());
    if (SteadyNowNs() >= end_ns) return;
  }
}

void TerminalHost::Impl::ReadLine(std::int64_t now_ns) {
  std::string bytes;
  Line::Read read = Line::Read::Some;
  while (read == Line::Read::Some && bytes.size() < kMostReadAtOnce) read = line->ReadInto(bytes);
  if (read == Line::Read::Ended) line_gone = true;
  if (bytes.empty()) return;
  Take(decoder->Feed(bytes, now_ns / 1'000'000), now_ns);
}

// An answer frees its frame's place at once, so that what the gate and a signal's handler count as
// unanswered is never one already read; keys wait for the machine.
void TerminalHost::Impl::Take(const std::vector<KeyEvent>& decoded, std::int64_t now_ns) {
  for (const KeyEvent& event : decoded) {
    if (event.kind == KeyEvent::Kind::Ack) {
      gate.Acked(now_ns / 1'000'000);
      NoteUnanswered();
    } else if (event.kind == KeyEvent::Kind::Interrupt) {
      interrupted = true;
    } else if (keys.size() < kHeldKeysLimit) {
      keys.push_back(event.key);
    }
  }
}

// A Ctrl+C ends the run at once, however many pasted keys still wait before it.
void TerminalHost::Impl::TakeEvents(pc::Machine& machine) {
  if (interrupted) machine.RequestQuit(128 + SIGINT, "stopped by Ctrl+C on the line");
  while (!keys.empty() && machine.PushKey(keys.front())) keys.pop_front();
  if (line_gone)
    machine.RequestQuit(128 + SIGHUP, "the line was dropped (" + line->GoneReason() + ")");
}

void TerminalHost::Impl::Send(std::string bytes) {
  const bool asking = gate.Asking();
  if (asking) bytes += kFrameAckRequest;
  line->Write(bytes);
  if (asking) gate.Sent(bytes.size(), SteadyNowNs() / 1'000'000);
  NoteUnanswered();
}

void TerminalHost::Impl::NoteUnanswered() {
  line->SetUnanswered(gate.Asking() ? static_cast<int>(gate.Unanswered()) : -1);
}

// The picture placed in the terminal as it is now: centred in a larger one, a note in a smaller.
void TerminalHost::Impl::Place(const pc::Machine& machine) {
  placed = true;
  const LineSize size = line->Size();
  too_small = size.columns < pc::kColumns || size.rows < pc::kRows;
  if (too_small) {
    Send(host::TooSmallMessage(size.columns, size.rows));
    encoder->Invalidate();
    return;
  }
  Send(encoder->Redraw(machine.Video(), machine.FrameCount(), (size.columns - pc::kColumns) / 2,
                       (size.rows - pc::kRows) / 2));
  shown.Take(machine.Video(), machine.FrameCount());
  ++frames_sent;
}

void TerminalHost::Impl::Present(const pc::Machine& machine) {
  if (line_gone) return;
  // Back from a stop: the terminal was the shell's meanwhile, and the answers on their way were
  // taken before it was given back.
  if (line->TakenAgain()) {
    gate.ForgetFramesOnTheirWay();
    line->Write(host::TerminalSetUp());
    placed = false;
  }
  if (line->Resized() || !placed) Place(machine);
  if (too_small) return;
  const pc::VideoState& video = machine.Video();
  if (!shown.Changed(video, machine.FrameCount())) return;
  // While the line has not taken the frames before, this one is not shown; the next frame that
  // goes out carries its changes.
  if (!line->Queue().Empty() || !gate.Open(SteadyNowNs() / 1'000'000)) {
    ++frames_skipped;
    return;
  }
  std::string bytes = encoder->Update(video, machine.FrameCount());
  shown.Take(video, machine.FrameCount());
  if (bytes.empty()) return;
  Send(std::move(bytes));
  ++frames_sent;
}

void TerminalHost::Impl::GiveBack(std::string_view after) {
  if (line->GivenBack()) return;
  const std::int64_t end_ns = SteadyNowNs() + kLastAnswersTimeoutNs;
  while (!line_gone && gate.Unanswered() > 0 && SteadyNowNs() < end_ns) {
    WaitOnLine(10'000'000);
    keys.clear();
  }
  line->GiveBack(after, kGiveBackTimeoutMs);
}

TerminalHost::TerminalHost() : impl_(std::make_unique<Impl>()) {}

TerminalHost::~TerminalHost() {
  if (impl_->line) impl_->GiveBack({});
  impl_->audio.reset();
}

std::unique_ptr<TerminalHost> TerminalHost::Open(
    const TerminalOptions& options, std::optional<std::vector<host::ScriptLine>> script,
    std::string& error) {
  if (options.application_dir && !IsDirectory(*options.application_dir, error)) return nullptr;
  std::optional<Door32> door;
  int in_fd = STDIN_FILENO, out_fd = STDOUT_FILENO;
  bool telnet = false;
  // A board's line, not a terminal of this machine's: the caller's terminal is far away.
  bool board_line = options.door_stdio;
  if (options.door_path) {
    door = ReadDoor32(*options.door_path, error);
    if (!door) return nullptr;
    if (door->emulation == Emulation::Ascii) {
      error = host::ShownInMessage(*options.door_path) +
              " line 10 (emulation): 0 is ASCII, and the program needs a terminal that speaks ANSI";
      return nullptr;
    }
    if (!options.door_stdio && door->comm_type != CommType::Local) {
      if (!CheckCommHandle(*door, host::ShownInMessage(*options.door_path), error)) return nullptr;
      in_fd = out_fd = door->comm_handle;
      telnet = door->comm_type == CommType::Telnet;
      board_line = true;
    }
  }
  if (!board_line && (isatty(in_fd) == 0 || isatty(out_fd) == 0)) {
    error =
        "standard input and output are not a terminal, which the terminal front end needs "
        "(a board's line on them: --door-stdio)";
    return nullptr;
  }

  const std::string term = EnvironmentValue("TERM");
  // A terminal that can only print lines (an editor's shell buffer, a serial console set up so)
  // would get a stream of sequences it shows as garbage, scrolling without end: it is told why
  // before anything is sent. A board's line is the caller's terminal, whatever TERM says here.
  if (!board_line && term == "dumb") {
    error =
        "TERM=dumb: this terminal cannot place its cursor or show colours, which the program "
        "needs; run it in one that can (xterm, the Linux console, tmux) or with --frontend=window";
    return nullptr;
  }

  std::unique_ptr<TerminalHost> front_end(new TerminalHost());
  Impl& impl = *front_end->impl_;
  const bool remote = board_line || OverSsh();
  host::EncoderOptions& encoder = impl.encoder_options;
  encoder.charset = options.charset.value_or(board_line       ? host::Charset::Cp437
                                             : LocaleIsUtf8() ? host::Charset::Utf8
                                                              : host::Charset::Cp437);
  // Board terminals all take the 16 colours; few are known to take more.
  encoder.colours =
      options.colours.value_or(board_line ? host::ColourMode::Colours16
                                          : DefaultColours(term, EnvironmentValue("COLORTERM"),
                                                           !EnvironmentValue("TMUX").empty()));
  encoder.family = !board_line && term == "linux" ? host::TerminalFamily::LinuxConsole
                                                  : host::TerminalFamily::Xterm;
  impl.encoder = std::make_unique<host::ScreenEncoder>(encoder);
  impl.decoder = std::make_unique<KeyDecoder>(
      encoder.charset, remote ? kRemoteEscapeTimeoutMs : kLocalEscapeTimeoutMs);

  if (options.application_dir || door) {
    std::string caller = LoginName();
    if (door) caller = !door->handle.empty() ? door->handle : door->real_name;
    impl.files.directory = options.application_dir.value_or("");
    impl.files.tag = CallerFileTag(caller, host::HostLocalTime(), door ? door->node : -1,
                                   static_cast<long>(getpid()));
  }
  if (door) impl.callers_time.emplace(door->minutes_left, SteadyNowNs);
  if (options.sound.value_or(!remote && !door)) {
    impl.sound = std::make_unique<host::Sound>(kSpeakerLatencyMs);
    std::string reason;
    {
      const SignalsForThisThreadOnly audio_thread_takes_none;
      impl.audio = audio::SdlAudio::Open(*impl.sound, reason);
    }
    if (!impl.audio) {
      // Only a user who asked for the sound hears why there is none.
      if (options.sound)
        std::fprintf(stderr, "zem: no audio device (%s); the program runs silent\n",
                     reason.c_str());
      impl.sound.reset();
    }
  }
  if (script) impl.player.emplace(std::move(*script), host::OutputFiles());
  // Each recording encodes on a thread of its own: the line keeps its pace.
  if (options.video_path) {
    host::VideoOptions video = options.video;
    video.sound = impl.sound != nullptr;
    std::unique_ptr<host::Recording> file = host::OpenVideo(*options.video_path, video, error);
    if (!file) return nullptr;
    impl.recordings.push_back(std::make_unique<host::LiveRecording>(
        std::move(file), *options.video_path, host::LiveRecording::Pace::RealTime, impl.sound.get(),
        impl.sound ? impl.sound->SampleAt(0) : 0));
  }
  if (options.cast_path) {
    std::unique_ptr<host::Recording> file = host::OpenCast(*options.cast_path, encoder, error);
    if (!file) return nullptr;
    impl.recordings.push_back(std::make_unique<host::LiveRecording>(
        std::move(file), *options.cast_path, host::LiveRecording::Pace::RealTime));
  }
  impl.line = std::make_unique<Line>(in_fd, out_fd, telnet, host::TerminalGiveBack(encoder.family));
  impl.line->Write(host::TerminalSetUp());
  return front_end;
}

void TerminalHost::ConfigureMachine(pc::MachineConfig& config) const {
  config.files = impl_->files;
}

void TerminalHost::Start(pc::Machine& machine) {
  if (impl_->player) impl_->player->Advance(machine);
  impl_->Present(machine);
  if (!impl_->line->Flush()) impl_->line_gone = true;
}

void TerminalHost::Frame(pc::Machine& machine) {
  Impl& impl = *impl_;
  impl.clock.Pace(machine);
  impl.WaitOnLine(0);
  host::PassQuitSignalTo(machine);
  impl.TakeEvents(machine);
  if (impl.callers_time && impl.callers_time->Up() && !impl.time_up) {
    impl.time_up = true;
    const long minutes = impl.callers_time->Minutes();
    machine.RequestQuit(0, "the caller's time is up (" + std::to_string(minutes) +
                               (minutes == 1 ? " minute)" : " minutes)"));
  }
  if (impl.player) impl.player->Advance(machine);
  impl.Present(machine);
  for (const auto& recording : impl.recordings)
    recording->Frame(machine.Video(), machine.FrameCount());
  if (!impl.line_gone && !impl.line->Flush()) {
    impl.line_gone = true;
    machine.RequestQuit(128 + SIGHUP, "the line was dropped (" + impl.line->GoneReason() + ")");
  }
}

bool TerminalHost::InputEnded() const {
  return impl_->player && impl_->player->Ended();
}

pc::SoundDevice* TerminalHost::Sound() {
  return impl_->sound.get();
}

bool TerminalHost::ShowClosingLines(const pc::Machine& machine) {
  const pc::VideoState& video = machine.Video();
  for (const auto& recording : impl_->recordings) recording->ProgramEnded(video);
  impl_->GiveBack(host::ClosingLines(video, 0, video.cursor_row, impl_->encoder_options));
  return true;
}

std::string TerminalHost::Finish(pc::Machine& /*machine*/) {
  impl_->GiveBack(impl_->time_up ? "Your time is up.\r\n" : "");
  std::string failed;
  for (const auto& recording : impl_->recordings) {
    std::string error;
    if (!recording->Finish(error)) failed += (failed.empty() ? "" : "; ") + error;
  }
  impl_->recordings.clear();
  impl_->audio.reset();
  return failed;
}

std::string TerminalHost::Stats(const pc::Machine& /*machine*/) const {
  std::string stats =
      ", " + std::to_string(impl_->clock.LateFrames()) + " late, " +
      std::to_string(impl_->frames_sent) + " shown, " + std::to_string(impl_->frames_skipped) +
      " skipped, " + std::to_string(impl_->line->Queue().TotalWritten()) +
      " bytes to the line, longest answer " + std::to_string(impl_->gate.LongestWaitMs()) + " ms";
  if (impl_->audio) {
    char audio[96];
    std::snprintf(audio, sizeof audio, ", %lld audio buffers, %lld underruns",
                  static_cast<long long>(impl_->audio->Callbacks()),
                  static_cast<long long>(impl_->audio->Underruns()));
    stats += audio;
  }
  return stats;
}

}  // namespace tty
