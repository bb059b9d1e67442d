#include "frontends/web/web_host.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "frontends/host/dump.h"
#include "frontends/host/machine_options.h"
#include "frontends/host/message_text.h"
#include "frontends/host/real_time.h"
#include "frontends/web/page.h"
#include "frontends/web/page_options.h"
#include "frontends/web/web_keys.h"

namespace web {

namespace {

// The page keeps about 50 ms of sound queued ahead of what plays; a speaker change is heard this
// far behind the machine's time, so that it lands on its own sample ahead of the queue's end.
constexpr int kSpeakerLatencyMs = 80;
// The longest key name the browser gives ("ArrowRight", "Backspace") with room to spare.
constexpr int kKeyNameBytes = 32;
// The most keys taken at one frame boundary: more than the BIOS buffer holds.
constexpr int kKeysPerFrame = 32;

// A text the page allocated for us, taken over whole, NUL bytes and all.
std::optional<std::string> TakePageText(char* text, int length) {
  if (text == nullptr) return std::nullopt;
  std::string copy(text, static_cast<std::size_t>(length));
  std::free(text);
  return copy;
}

std::optional<std::string> PageOption(const char* name) {
  int length = 0;
  char* text = zem_option(name, &length);
  return TakePageText(text, length);
}

// The script the address names, as the browser fetched it: at most one byte more than a script
// may have, which is enough to refuse it.
std::optional<std::string> FetchScript(const std::string& url, std::string& reason) {
  const int kept = zem_fetch(url.c_str(), static_cast<int>(host::kLargestScriptBytes) + 1);
  if (kept < 0) {
    char why[256] = {};
    zem_fetched(why, sizeof why);
    reason = why;
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(kept), '\0');
  zem_fetched(text.data(), kept);
  if (kept > host::kLargestScriptBytes) {
    reason = host::ScriptTooLarge();
    return std::nullopt;
  }
  return text;
}

// The canvas takes the bytes red, green, blue, alpha: 0xAABBGGRR read as a little-endian word.
std::uint32_t CanvasPixel(pc::Pixel pixel) {
  return 0xFF000000u | (pixel & 0x00FF00u) | (pixel >> 16 & 0xFFu) | (pixel & 0xFFu) << 16;
}

const std::uint8_t* Bytes(std::string_view text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

}  // namespace

std::string CheckPageQuery() {
  int length = 0;
  char* text = zem_page_query(&length);
  return CheckPageAddress(TakePageText(text, length).value_or(""));
}

std::optional<std::vector<host::ScriptLine>> PageScript(std::string& error) {
  // A test hands its script over; the address names one by its URL, and calls it by that.
  std::string name = "script";
  int length = 0;
  char* given = zem_script_text(&length);
  std::optional<std::string> source = TakePageText(given, length);
  if (!source) {
    std::optional<std::string> url = PageOption("script");
    if (!url) return std::nullopt;
    name = *url;
    std::string reason;
    source = FetchScript(*url, reason);
    if (!source) {
      error = host::ScriptUnreadable(name, reason);
      return std::nullopt;
    }
  } else if (source->size() > static_cast<std::size_t>(host::kLargestScriptBytes)) {
    error = host::ScriptUnreadable(name, host::ScriptTooLarge());
    return std::nullopt;
  }
  host::ScriptError parse_error;
  auto lines = host::ParseScript(*source, parse_error);
  if (!lines) error = host::ScriptRefused(name, parse_error);
  return lines;
}

pc::MachineConfig PageMachineConfig(std::string& error) {
  pc::MachineConfig config;
  config.clock = host::HostLocalTime();
  if (std::optional<std::string> clock = PageOption("clock")) {
    std::optional<pc::DosDateTime> parsed = host::ParseDosClock(*clock);
    if (!parsed) {
      error = host::MalformedValue("clock=" + *clock) + "; " + PageUsage();
      return config;
    }
    config.clock = *parsed;
  }
  if (std::optional<std::string> adapter = PageOption("adapter")) {
    std::optional<pc::Adapter> parsed = host::AdapterByName(*adapter);
    if (!parsed) {
      error = host::MalformedValue("adapter=" + *adapter) + "; " + PageUsage();
      return config;
    }
    config.adapter = *parsed;
  }
  return config;
}

WebHost::WebHost(std::optional<std::vector<host::ScriptLine>> script)
    : sound_(script ? 0 : kSpeakerLatencyMs),
      frame_(pc::kFrameWidth * pc::kFrameHeight, 0),
      canvas_(pc::kFrameWidth * pc::kFrameHeight, 0) {
  if (script) player_.emplace(std::move(*script), static_cast<host::ScriptOutputs&>(*this));
  hash_frames_ = PageOption("frame_hashes").value_or("") == "1";
}

void WebHost::Start(pc::Machine& machine) {
  if (player_) player_->Advance(machine);
  Present(machine);
}

void WebHost::Frame(pc::Machine& machine) {
  if (hash_frames_) HashFrame(machine);
  if (player_)
    ScriptFrame(machine);
  else
    PersonFrame(machine);
}

// As the headless front end runs a script: the frame's sound, the script's lines, and then the
// picture, with no waiting but the browser's turn now and then.
void WebHost::ScriptFrame(pc::Machine& machine) {
  SoundUpTo(machine);
  TakeQuitRequest(machine);
  player_->Advance(machine);
  AnswerRequests(machine);
  Present(machine);
  zem_wait_frame();
}

// Paced by the page's clock: the frame is shown when it is due, with the keys pressed meanwhile.
void WebHost::PersonFrame(pc::Machine& machine) {
  const int skipped_ms = zem_wait_frame();
  machine.AdvanceDosClock(static_cast<pc::Dots>(skipped_ms) * pc::kDotsPerMs);
  TakeKeys(machine);
  TakeQuitRequest(machine);
  AnswerRequests(machine);
  Present(machine);
  SoundAsWanted();
}

// The frame as the golden record of the tours has it, before anything of the frame boundary.
void WebHost::HashFrame(const pc::Machine& machine) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx",
                static_cast<unsigned long long>(host::FrameHash(machine)));
  zem_frame_hash(hex);
}

bool WebHost::InputEnded() const {
  return player_ && player_->Ended();
}

void WebHost::Present(const pc::Machine& machine) {
  const pc::VideoState& video = machine.Video();
  const std::int64_t frame = machine.FrameCount();
  if (!shown_.Changed(video, frame)) return;
  const std::uint32_t rows = shown_.ChangedRows(video, frame);
  rows_changed_.fill(0);
  for (int row = 0; row < pc::kRows; ++row) {
    if ((rows >> row & 1) == 0) continue;
    pc::RenderRows(video, frame, row, row + 1, frame_);
    const std::size_t first = static_cast<std::size_t>(row) * pc::kCellHeight * pc::kFrameWidth;
    for (std::size_t i = first; i < first + pc::kCellHeight * pc::kFrameWidth; ++i)
      canvas_[i] = CanvasPixel(frame_[i]);
    for (int line = 0; line < pc::kCellHeight; ++line)
      rows_changed_[row * pc::kCellHeight + line] = 1;
  }
  shown_.Take(video, frame);
  zem_present(canvas_.data(), rows_changed_.data());
}

void WebHost::SoundUpTo(const pc::Machine& machine) {
  std::int64_t left = sound_.SampleAt(machine.Now()) - sound_.Position();
  while (left > 0) {
    const int count = static_cast<int>(std::min<std::int64_t>(left, 4096));
    samples_.resize(static_cast<std::size_t>(count));
    sound_.Render(samples_.data(), count);
    zem_audio(samples_.data(), count);
    left -= count;
  }
}

// The song's timer counts the samples made, so the song goes at the pace the page takes them.
void WebHost::SoundAsWanted() {
  const int wanted = zem_audio_wanted();
  if (wanted <= 0) return;
  samples_.resize(static_cast<std::size_t>(wanted));
  sound_.Render(samples_.data(), wanted);
  zem_audio(samples_.data(), wanted);
}

void WebHost::TakeKeys(pc::Machine& machine) {
  char name[kKeyNameBytes];
  for (int taken = 0; taken < kKeysPerFrame && zem_take_key(name, sizeof name) != 0; ++taken)
    if (std::optional<pc::KeyEntry> key = WebKey(name)) machine.PushKey(*key);
}

// A script the user stops ends as one stopped from the keyboard does on a terminal (SIGINT, 130).
void WebHost::TakeQuitRequest(pc::Machine& machine) {
  const int request = zem_quit_requested();
  if (request == 0) return;
  if (request == 1) {
    machine.RequestQuit(0);
    return;
  }
  machine.RequestQuit(130, std::string("the script was stopped by ") +
                               (request == 2 ? "a click" : "Esc held") + " at frame " +
                               std::to_string(machine.FrameCount()));
}

void WebHost::AnswerRequests(pc::Machine& machine) {
  if (zem_dump_requested() == 0) return;
  const std::string dump = host::DumpText(machine);
  zem_output("dump", Bytes(dump), static_cast<int>(dump.size()));
}

pc::FileSaved WebHost::SaveFile(const std::string& name, std::string_view bytes) {
  switch (zem_save_file(name.c_str(), Bytes(bytes), static_cast<int>(bytes.size()))) {
    case 1:
      return {pc::FileSaved::Outcome::Written, {}};
    case 2:
      return {pc::FileSaved::Outcome::Offered, "as a download"};
    default:
      return {pc::FileSaved::Outcome::NotSaved, "the browser refused it"};
  }
}

std::string WebHost::Screenshot(const std::string& name, std::span<const pc::Pixel> pixels) {
  zem_output_screenshot(name.c_str(), pixels.data());
  return {};
}

std::string WebHost::Dump(const std::string& name, const std::string& text) {
  zem_output(name.c_str(), Bytes(text), static_cast<int>(text.size()));
  return {};
}

std::string WebHost::Finish(pc::Machine& machine) {
  if (player_) SoundUpTo(machine);
  Present(machine);
  return {};
}

}  // namespace web
