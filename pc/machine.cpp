#include "pc/machine.h"

#include <algorithm>
#include <cstring>

#include "pc/adapter_font.h"

namespace pc {

namespace {

// BIOS data area, segment 40h.
constexpr std::uint32_t kBda = 0x400;
constexpr std::uint32_t kBdaEquipment = kBda + 0x10;
constexpr std::uint32_t kBdaVideoMode = kBda + 0x49;
constexpr std::uint32_t kBdaColumns = kBda + 0x4A;
constexpr std::uint32_t kBdaPageSize = kBda + 0x4C;
constexpr std::uint32_t kBdaCursorPage0 = kBda + 0x50;
constexpr std::uint32_t kBdaCursorShape = kBda + 0x60;
constexpr std::uint32_t kBdaCrtcPort = kBda + 0x63;
constexpr std::uint32_t kBdaRowsMinusOne = kBda + 0x84;
constexpr std::uint32_t kBdaCharHeight = kBda + 0x85;

constexpr std::uint32_t kColourText = 0xB8000;
constexpr std::uint32_t kMonoText = 0xB0000;

// Equipment word bits 4-5, the initial video mode: 00 an adapter with a BIOS of its own (EGA, VGA),
// 10 80x25 colour, 11 80x25 monochrome.
constexpr std::uint16_t kEquipmentColour80 = 0x20;
constexpr std::uint16_t kEquipmentMono80 = 0x30;
constexpr std::uint16_t kEquipmentBase = 0x0001;  // a floppy drive

constexpr std::uint8_t kBlankAttr = 0x07;

// The machine has no disk: its files are its host's.
constexpr char kNoFilesKept[] = "this machine keeps no files";

bool IsMono(Adapter adapter) {
  return adapter == Adapter::Mda || adapter == Adapter::EgaMono || adapter == Adapter::VgaMono;
}

bool HasDisplayCombination(Adapter adapter) {
  return adapter == Adapter::VgaColor || adapter == Adapter::VgaMono ||
         adapter == Adapter::McgaColor;
}

bool HasEgaInformation(Adapter adapter) {
  return adapter == Adapter::VgaColor || adapter == Adapter::VgaMono ||
         adapter == Adapter::EgaColor || adapter == Adapter::EgaMono;
}

// Every BIOS from the EGA's on answers the font-information call; the CGA's and the MDA's do not.
bool HasFontInformation(Adapter adapter) {
  return adapter != Adapter::Cga && adapter != Adapter::Mda;
}

std::uint8_t DisplayCode(Adapter adapter) {
  switch (adapter) {
    case Adapter::VgaColor:
      return 0x08;
    case Adapter::VgaMono:
      return 0x07;
    case Adapter::McgaColor:
      return 0x0C;
    case Adapter::EgaColor:
      return 0x04;
    case Adapter::EgaMono:
      return 0x05;
    case Adapter::Cga:
      return 0x02;
    case Adapter::Mda:
      return 0x01;
  }
  return 0;
}

// The 64 colours of the EGA: bits 0-2 are blue, green and red at two thirds, bits 3-5 the same
// at one third.
std::array<std::uint8_t, 3> EgaColour(int index) {
  auto level = [index](int high_bit, int low_bit) {
    return static_cast<std::uint8_t>(((index >> high_bit) & 1) * 42 +
                                     ((index >> low_bit) & 1) * 21);
  };
  return {level(2, 5), level(1, 4), level(0, 3)};
}

// Mode 3's attribute controller: colours 0-5 and 7 show DAC entries 0-5 and 7, colour 6 shows
// entry 20 (brown), colours 8-15 show entries 56-63.
constexpr std::array<std::uint8_t, 16> kMode3AttributePalette = {0,  1,  2,  3,  4,  5,  20, 7,
                                                                 56, 57, 58, 59, 60, 61, 62, 63};

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInYear(int year) {
  return IsLeapYear(year) ? 366 : 365;
}

int DaysFrom1980(int year, int month, int day) {
  int days = 0;
  for (int y = 1980; y < year; ++y) days += DaysInYear(y);
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  return days + day - 1;
}

DosDateTime DateFromDays(int days) {
  DosDateTime d;
  d.weekday = (days + 2) % 7;  // 1980-01-01 was a Tuesday
  int year = 1980;
  for (; days >= DaysInYear(year); ++year) days -= DaysInYear(year);
  int month = 1;
  for (; days >= DaysInMonth(year, month); ++month) days -= DaysInMonth(year, month);
  d.year = year;
  d.month = month;
  d.day = days + 1;
  return d;
}

}  // namespace

int DaysInMonth(int year, int month) {
  static constexpr int kLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kLength[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

Machine::Machine(MachineConfig config, Host* host)
    : config_(config), host_(host), memory_(1 << 20, 0) {
  if (config_.record_speaker) speaker_log_.reserve(1024);
  const DosDateTime& start = config_.clock;
  boot_days_ = DaysFrom1980(std::clamp(start.year, 1980, 2099), std::clamp(start.month, 1, 12),
                            std::clamp(start.day, 1, 31));
  boot_ms_of_day_ =
      ((start.hour * 60 + start.minute) * 60 + start.second) * 1000LL + start.hundredths * 10LL;
  Boot();
}

void Machine::Boot() {
  std::uint16_t equipment = kEquipmentBase;
  if (config_.adapter == Adapter::Cga) equipment |= kEquipmentColour80;
  if (config_.adapter == Adapter::Mda) equipment |= kEquipmentMono80;
  memory_[kBdaEquipment] = equipment & 0xFF;
  memory_[kBdaEquipment + 1] = equipment >> 8;
  SetMode(IsMono(config_.adapter) ? 7 : 3);
  if (!config_.dos_prompt) return;
  // As DOS leaves the screen after the user typed the program's name at the prompt.
  static constexpr char kPrompt[] = "C:\\ZEM>zem";
  for (int i = 0; kPrompt[i] != 0; ++i) {
    std::uint8_t* cell = CellAt(i, 0);
    cell[0] = static_cast<std::uint8_t>(kPrompt[i]);
    cell[1] = kBlankAttr;
  }
  memory_[kBdaCursorPage0] = 0;
  memory_[kBdaCursorPage0 + 1] = 1;
  SyncCursorFromBda();
}

void Machine::SetMode(std::uint8_t mode) {
  if (mode != 7) mode = 3;  // the only modes this PC shows
  std::uint32_t base = mode == 7 ? kMonoText : kColourText;
  video_.mode = mode;
  video_.text = &memory_[base];
  for (int i = 0; i < kColumns * kRows; ++i) {
    memory_[base + 2 * i] = ' ';
    memory_[base + 2 * i + 1] = kBlankAttr;
  }
  for (int i = 0; i < 256; ++i)
    video_.dac[i] = i < 64 ? EgaColour(i) : std::array<std::uint8_t, 3>{};
  video_.attribute_palette = kMode3AttributePalette;
  LoadRomFont();
  video_.blink_enabled = true;
  memory_[kBdaVideoMode] = mode;
  memory_[kBdaColumns] = kColumns;
  memory_[kBdaColumns + 1] = 0;
  memory_[kBdaPageSize] = 0x00;
  memory_[kBdaPageSize + 1] = 0x10;
  memory_[kBdaCursorPage0] = 0;
  memory_[kBdaCursorPage0 + 1] = 0;
  // The BIOS keeps the CGA-style shape 6-7 and emulates it on the 16-line cell as lines 13-14.
  memory_[kBdaCursorShape] = 7;
  memory_[kBdaCursorShape + 1] = 6;
  memory_[kBdaCrtcPort] = mode == 7 ? 0xB4 : 0xD4;
  memory_[kBdaCrtcPort + 1] = 0x03;
  memory_[kBdaRowsMinusOne] = kRows - 1;
  memory_[kBdaCharHeight] = 16;
  memory_[kBdaCharHeight + 1] = 0;
  video_.cursor_start = 13;
  video_.cursor_end = 14;
  dac_read_index_ = dac_write_index_ = dac_component_ = 0;
  dac_reading_ = false;
  SyncCursorFromBda();
}

void Machine::LoadRomFont() {
  std::memcpy(video_.font.data(), kAdapterFont.data(), kFontBytes);
}

std::uint8_t* Machine::Memory(std::uint16_t segment, std::uint16_t offset) {
  std::uint32_t linear = (static_cast<std::uint32_t>(segment) << 4) + offset;
  return &memory_[linear & 0xFFFFF];
}

std::uint8_t* Machine::CellAt(int column, int row) {
  std::uint32_t base = video_.mode == 7 ? kMonoText : kColourText;
  return &memory_[base + 2 * (row * kColumns + column)];
}

void Machine::SyncCursorFromBda() {
  video_.cursor_column = std::min<int>(memory_[kBdaCursorPage0], kColumns - 1);
  video_.cursor_row = std::min<int>(memory_[kBdaCursorPage0 + 1], kRows - 1);
}

std::uint16_t Machine::EquipmentWord() const {
  return static_cast<std::uint16_t>(memory_[kBdaEquipment] | memory_[kBdaEquipment + 1] << 8);
}

// ---- ports ------------------------------------------------------------------------------------

std::uint8_t Machine::In(std::uint16_t port) {
  switch (port) {
    case 0x3C7:  // DAC state: 3 after a read index was set, 0 after a write index
      return dac_reading_ ? 3 : 0;
    case 0x3C8:
      return dac_write_index_;
    case 0x3C9: {
      std::uint8_t value = video_.dac[dac_read_index_][dac_component_];
      if (++dac_component_ == 3) {
        dac_component_ = 0;
        ++dac_read_index_;
      }
      return value;
    }
    case 0x3DA:
      return StatusAt(now_);
    case 0x60:
      if (last_scan_held_ && now_ - last_scan_taken_ >= kKeyHoldDots) return last_scan_ | 0x80;
      return last_scan_;
    case 0x388:  // FM status: both timers idle
      return 0x00;
    default:
      return 0xFF;
  }
}

void Machine::Out(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case 0x3C7:
      dac_read_index_ = value;
      dac_component_ = 0;
      dac_reading_ = true;
      break;
    case 0x3C8:
      dac_write_index_ = value;
      dac_component_ = 0;
      dac_reading_ = false;
      break;
    case 0x3C9:
      // The DAC holds six bits a component; the upper two are not stored.
      dac_latch_[dac_component_] = value & 0x3F;
      if (++dac_component_ == 3) {
        video_.dac[dac_write_index_] = dac_latch_;
        dac_component_ = 0;
        ++dac_write_index_;
      }
      break;
    case 0x60:
      // Writing the keyboard controller's data port is how the program forgets the last key.
      last_scan_ = value;
      last_scan_held_ = false;
      break;
    case 0x388:
      fm_register_ = value;
      break;
    case 0x389:
      if (sound_ != nullptr) sound_->WriteFm(now_, fm_register_, value);
      break;
    default:
      break;
  }
}

std::uint8_t Machine::StatusAt(Dots time) const {
  Dots position = time % kDotsPerFrame;
  Dots line = position / kDotsPerLine;
  Dots dot = position % kDotsPerLine;
  std::uint8_t status = 0;
  if (line >= kVisibleLines || dot >= kVisibleDotsPerLine) status |= kStatusDisplayOff;
  if (line >= kRetraceStartLine && line < kRetraceEndLine) status |= kStatusRetrace;
  return status;
}

// ---- video BIOS -------------------------------------------------------------------------------

void Machine::CallVideoBios(VideoRegs& r) {
  switch (r.ah) {
    case 0x00:  // set video mode
      SetMode(r.al & 0x7F);
      break;
    case 0x01:  // set cursor shape
      memory_[kBdaCursorShape] = r.cl;
      memory_[kBdaCursorShape + 1] = r.ch;
      video_.cursor_start = r.ch & 0x3F;
      video_.cursor_end = r.cl & 0x1F;
      break;
    case 0x02:  // set cursor position
      if (r.bh == 0) {
        memory_[kBdaCursorPage0] = r.dl;
        memory_[kBdaCursorPage0 + 1] = r.dh;
        SyncCursorFromBda();
      }
      break;
    case 0x03:  // get cursor position and shape
      r.dl = memory_[kBdaCursorPage0];
      r.dh = memory_[kBdaCursorPage0 + 1];
      r.cl = memory_[kBdaCursorShape];
      r.ch = memory_[kBdaCursorShape + 1];
      break;
    case 0x06:
    case 0x07:
      ScrollWindow(r, r.ah == 0x06);
      break;
    case 0x08: {  // read character and attribute at the cursor
      const std::uint8_t* cell = CellAt(video_.cursor_column, video_.cursor_row);
      r.al = cell[0];
      r.ah = cell[1];
      break;
    }
    case 0x09: {  // write character and attribute CX times at the cursor, cursor unmoved
      int count = r.ch << 8 | r.cl;
      int index = video_.cursor_row * kColumns + video_.cursor_column;
      for (int i = 0; i < count && index + i < kColumns * kRows; ++i) {
        std::uint8_t* cell = CellAt(0, 0) + 2 * (index + i);
        cell[0] = r.al;
        cell[1] = r.bl;
      }
      break;
    }
    case 0x0F:  // get video mode
      r.al = video_.mode;
      r.ah = kColumns;
      r.bh = 0;
      break;
    case 0x11:
      if (r.al == 0x10 || r.al == 0x00) {  // load a user font (0x10: and recompute the height)
        if (r.table == nullptr || r.bh != 16 || r.bl != 0) break;
        int first = r.dh << 8 | r.dl;
        int count = r.ch << 8 | r.cl;
        for (int i = 0; i < count && first + i < 256; ++i)
          std::memcpy(&video_.font[(first + i) * 16], r.table + i * 16, 16);
        memory_[kBdaRowsMinusOne] = kRows - 1;
        memory_[kBdaCharHeight] = 16;
      } else if (r.al == 0x30 && HasFontInformation(config_.adapter)) {
        // Font information: the character height, the rows less one, and the font itself.
        r.cl = memory_[kBdaCharHeight];
        r.ch = 0;
        r.dl = memory_[kBdaRowsMinusOne];
        r.table = video_.font.data();
      }
      break;
    case 0x12:
      if (r.bl == 0x10 && HasEgaInformation(config_.adapter)) {
        r.bh = IsMono(config_.adapter) ? 1 : 0;
        r.bl = 3;  // 256 KB
        r.ch = 0;
        r.cl = 9;  // switch setting of an enhanced colour display
      }
      break;
    case 0x1A:
      if (r.al == 0x00 && HasDisplayCombination(config_.adapter)) {
        r.al = 0x1A;
        r.bl = config_.display_code.value_or(DisplayCode(config_.adapter));
        r.bh = 0;
      }
      break;
    default:
      break;
  }
}

void Machine::ScrollWindow(const VideoRegs& r, bool up) {
  int top = r.ch, left = r.cl, bottom = std::min<int>(r.dh, kRows - 1),
      right = std::min<int>(r.dl, kColumns - 1);
  // An upside-down rectangle scrolls nothing.
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  int lines = r.al == 0 || r.al > height ? height : r.al;
  int width = right - left + 1;
  auto row_at = [this, left](int row) { return CellAt(left, row); };
  if (up) {
    for (int row = top; row + lines <= bottom; ++row)
      std::memmove(row_at(row), row_at(row + lines), 2 * width);
  } else {
    for (int row = bottom; row - lines >= top; --row)
      std::memmove(row_at(row), row_at(row - lines), 2 * width);
  }
  int blank_first = up ? bottom - lines + 1 : top;
  for (int row = blank_first; row < blank_first + lines; ++row) {
    std::uint8_t* cell = row_at(row);
    for (int i = 0; i < width; ++i) {
      cell[2 * i] = ' ';
      cell[2 * i + 1] = r.bh;
    }
  }
}

// ---- keyboard ---------------------------------------------------------------------------------

bool Machine::PushKey(KeyEntry key) {
  if (key_count_ == static_cast<int>(key_ring_.size()) - 1) return false;
  key_ring_[(key_head_ + key_count_) % key_ring_.size()] = key;
  ++key_count_;
  return true;
}

bool Machine::KeyAvailable() {
  if (key_count_ > 0) return true;
  NoteKeyPoll();
  return false;
}

KeyEntry Machine::TakeKeyEntry() {
  while (key_count_ == 0) {
    if (host_ != nullptr && host_->InputEnded())
      throw RunEnded{3, "the script ended while the program waits for a key (frame " +
                            std::to_string(frame_) + ")"};
    WaitUntil(next_boundary_);
  }
  KeyEntry key = key_ring_[key_head_];
  key_head_ = (key_head_ + 1) % key_ring_.size();
  --key_count_;
  last_scan_ = key.scan;
  last_scan_held_ = true;
  last_scan_taken_ = now_;
  // A key taken starts the watch for a program stuck waiting afresh.
  last_poll_frame_ = previous_poll_frame_ = -10;
  return key;
}

void Machine::NoteKeyPoll() {
  if (last_poll_frame_ == frame_) return;
  previous_poll_frame_ = last_poll_frame_;
  last_poll_frame_ = frame_;
}

// ---- time -------------------------------------------------------------------------------------

void Machine::WaitMs(int ms) {
  if (ms > 0) WaitUntil(now_ + ms * kDotsPerMs);
  CheckQuit();
}

void Machine::WaitMsThenSave(int ms) {
  CheckQuit();
  quit_held_ = true;
  const Dots end = now_ + std::max(ms, 0) * kDotsPerMs;
  while (!quit_requested_ && next_boundary_ <= end) AdvanceTo(next_boundary_);
  if (!quit_requested_) AdvanceTo(end);
  quit_held_ = false;
}

void Machine::WaitUntil(Dots time) {
  CheckQuit();
  AdvanceTo(time);
}

void Machine::WaitStatus(std::uint8_t mask, bool while_set) {
  CheckQuit();
  auto waiting = [&](Dots t) { return ((StatusAt(t) & mask) != 0) == while_set; };
  if (!waiting(now_)) return;
  // The status bits change only at the start of a line or where its visible part ends.
  Dots t = now_;
  for (Dots limit = now_ + 2 * kDotsPerFrame; t < limit;) {
    Dots line_start = t - t % kDotsPerLine;
    Dots next = t % kDotsPerLine < kVisibleDotsPerLine ? line_start + kVisibleDotsPerLine
                                                       : line_start + kDotsPerLine;
    if ((mask & kStatusDisplayOff) == 0) {
      // Only the retrace bit counts: jump straight to the next retrace edge.
      Dots position = t % kDotsPerFrame;
      Dots frame_start = t - position;
      Dots start = kRetraceStartLine * kDotsPerLine, end = kRetraceEndLine * kDotsPerLine;
      if (position < start)
        next = frame_start + start;
      else if (position < end)
        next = frame_start + end;
      else
        next = frame_start + kDotsPerFrame + start;
    }
    t = next;
    if (!waiting(t)) break;
  }
  AdvanceTo(t);
}

void Machine::AdvanceTo(Dots time) {
  while (next_boundary_ <= time) {
    now_ = next_boundary_;
    next_boundary_ += kDotsPerFrame;
    PassFrameBoundary();
  }
  now_ = std::max(now_, time);
}

void Machine::PassFrameBoundary() {
  ++frame_;
  if (host_ != nullptr) host_->Frame(*this);
  if (!quit_held_) CheckQuit();
  // A program that has asked for a key on each of the last two frames, with none buffered and none
  // to come, would wait for ever.
  if (host_ != nullptr && host_->InputEnded() && key_count_ == 0 &&
      last_poll_frame_ == frame_ - 1 && previous_poll_frame_ == frame_ - 2)
    throw RunEnded{3, "the script ended while the program waits for a key (frame " +
                          std::to_string(frame_) + ")"};
}

FileSaved Host::SaveFile(const std::string& /*name*/, std::string_view /*bytes*/) {
  return {FileSaved::Outcome::NotSaved, kNoFilesKept};
}

FileSaved Machine::SaveFile(const std::string& name, std::string_view bytes) {
  if (host_ == nullptr) return {FileSaved::Outcome::NotSaved, kNoFilesKept};
  return host_->SaveFile(HostPathOf(name), bytes);
}

std::string Machine::HostPathOf(std::string_view dos_name) const {
  std::string name(dos_name);
  if (!config_.files.tag.empty()) {
    const std::size_t dot = name.rfind('.');
    const std::size_t stem_end = dot == std::string::npos || dot == 0 ? name.size() : dot;
    name.insert(stem_end, "-" + config_.files.tag);
  }
  if (config_.files.directory.empty()) return name;
  const std::string& directory = config_.files.directory;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

void Machine::RequestQuit(int status, std::string message) {
  if (quit_requested_) return;
  quit_requested_ = true;
  quit_ = RunEnded{status, std::move(message)};
}

void Machine::CheckQuit() {
  if (quit_requested_) {
    // A quit in the middle of a note must not leave the speaker sounding into the end of the run.
    if (speaker_hz_ != 0) SetSpeaker(0);
    throw quit_;
  }
}

DosDateTime Machine::DosClock() const {
  std::int64_t ms = boot_ms_of_day_ + (now_ + dos_clock_skipped_) / kDotsPerMs;
  int days = boot_days_ + static_cast<int>(ms / 86'400'000);
  ms %= 86'400'000;
  DosDateTime d = DateFromDays(days);
  d.hour = static_cast<int>(ms / 3'600'000);
  d.minute = static_cast<int>(ms / 60'000 % 60);
  d.second = static_cast<int>(ms / 1000 % 60);
  d.hundredths = static_cast<int>(ms / 10 % 100);
  return d;
}

void Machine::SetSpeaker(int freq_hz) {
  if (freq_hz < 0) freq_hz = 0;
  speaker_hz_ = freq_hz;
  if (config_.record_speaker) speaker_log_.push_back({now_, freq_hz});
  if (sound_ != nullptr) sound_->Speaker(now_, freq_hz);
}

}  // namespace pc
