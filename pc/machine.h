// The emulated PC: a VGA in text mode 3, its BIOS, the keyboard buffer, the clocks and the speaker.
// Everything the system sees of the hardware goes through this class; front ends watch it through
// Host and the renderer. It knows nothing of menus, forms or windows, and nothing of the host's
// time: it runs as fast as it is asked to, and its front end paces it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/keys.h"
#include "pc/sound_device.h"
#include "pc/video_regs.h"

namespace pc {

// Time is counted in cycles of the VGA's 28.322 MHz dot clock, so that frames, scan lines and
// retraces fall on whole numbers.
inline constexpr Dots kDotClockHz = 28'322'000;
inline constexpr Dots kDotsPerMs = kDotClockHz / 1000;
inline constexpr Dots kDotsPerLine = 900;
inline constexpr Dots kLinesPerFrame = 449;
inline constexpr Dots kDotsPerFrame = kDotsPerLine * kLinesPerFrame;  // 14.268 ms, 70.087 Hz
inline constexpr Dots kVisibleDotsPerLine = 720;
inline constexpr Dots kVisibleLines = 400;
inline constexpr Dots kRetraceStartLine = 412;
inline constexpr Dots kRetraceEndLine = 414;

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;
inline constexpr int kScreenBytes = kColumns * kRows * 2;
inline constexpr int kFontBytes = 256 * 16;

// Input status register 1 (port 3DAh).
inline constexpr std::uint8_t kStatusDisplayOff = 0x01;
inline constexpr std::uint8_t kStatusRetrace = 0x08;

// How long a key counts as held after the program takes it: long enough for the reads that follow
// a take at once (a cursor key's second character, the tests of one pass), shorter than any fade.
// After it port 60h reports the key released, its scan code + 128, as a typist's key would be.
inline constexpr Dots kKeyHoldDots = 100 * kDotsPerMs;

// What the video BIOS answers when asked which adapter is there.
enum class Adapter { VgaColor, VgaMono, McgaColor, EgaColor, EgaMono, Cga, Mda };

// The days of a month (1-12) of the year, as the DOS calendar counts them.
int DaysInMonth(int year, int month);

struct DosDateTime {
  int year = 1997, month = 7, day = 15;
  int hour = 0, minute = 0, second = 0, hundredths = 0;
  int weekday = 2;  // 0 Sunday; filled in by the machine
};

struct SpeakerChange {
  Dots time = 0;
  int freq_hz = 0;  // 0: off
};

// What the renderer needs of the machine: the picture as the VGA would scan it out.
struct VideoState {
  std::uint8_t mode = 3;
  const std::uint8_t* text = nullptr;                  // 4000 bytes of cells
  std::array<std::array<std::uint8_t, 3>, 256> dac{};  // 6-bit red, green, blue
  std::array<std::uint8_t, 16> attribute_palette{};    // text colour -> DAC entry
  std::array<std::uint8_t, kFontBytes> font{};         // 16 scan lines per glyph
  bool blink_enabled = true;                           // attribute bit 7 blinks
  int cursor_column = 0, cursor_row = 0;               // 0-based
  int cursor_start = 13, cursor_end = 14;              // scan lines; start bit 5 hides it
  bool CursorHidden() const { return (cursor_start & 0x20) != 0 || cursor_start > cursor_end; }
};

class Machine;

// What became of one of the program's own files. A host that hands the file to the user in a way
// that does not report back (a browser's download) can only say it was offered.
struct FileSaved {
  enum class Outcome { Written, Offered, NotSaved };
  Outcome outcome = Outcome::NotSaved;
  std::string reason;  // NotSaved: why not; Offered: how, in the host's words
};

// A front end: shown each frame, asked for host input, told when the program is waiting.
class Host {
 public:
  virtual ~Host() = default;
  // At every frame boundary (the start of the vertical retrace): pace the machine (a real-time
  // host waits here until the frame is due), present the picture, deliver host keys into the
  // machine, notice a request to quit.
  virtual void Frame(Machine& machine) = 0;
  // Once, when the machine is ready and before the program runs (a script's first lines).
  virtual void Start(Machine& machine) { (void)machine; }
  // True once no key will ever arrive again (a script that has ended).
  virtual bool InputEnded() const { return false; }
  // The program's own file (the application file), whole: a host with a disk replaces the file of
  // that name; one without (a web page) gives it to the user its own way. The machine has no disk
  // of its own: a host that keeps no files says so.
  virtual FileSaved SaveFile(const std::string& name, std::string_view bytes);
};

// Thrown out of a wait when the run must end before the program's own exit: the host asked to
// quit, or a script ended while the program waits for a key.
struct RunEnded {
  int status = 0;
  std::string message;
};

// Where the files the program names are kept on the host. By default a name is a path of its own,
// in the current directory. A front end that serves many callers gives each run a directory and a
// tag of its own: the tag joins the name before its extension (zem.apl in DIR with tag T is
// DIR/zem-T.apl), so that two runs never write the same file.
struct DosFiles {
  std::string directory;  // empty: the current directory
  std::string tag;        // empty: the name as the program gives it
};

struct MachineConfig {
  Adapter adapter = Adapter::VgaColor;
  std::optional<std::uint8_t> display_code;  // overrides the display combination code (tests)
  DosDateTime clock;                         // DOS date and time at power-on (the CMOS clock)
  bool record_speaker = false;               // keep every speaker change for tests
  bool dos_prompt = true;                    // start with DOS's prompt line on the screen
  DosFiles files;
};

class Machine {
 public:
  explicit Machine(MachineConfig config = {}, Host* host = nullptr);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  void SetHost(Host* host) { host_ = host; }
  const MachineConfig& Config() const { return config_; }

  // Memory and I/O.
  std::uint8_t* Memory(std::uint16_t segment, std::uint16_t offset);
  std::uint8_t In(std::uint16_t port);
  void Out(std::uint16_t port, std::uint8_t value);
  void CallVideoBios(VideoRegs& regs);
  std::uint16_t EquipmentWord() const;
  // The whole megabyte, for checks that nothing outside a region was written.
  const std::vector<std::uint8_t>& AddressSpace() const { return memory_; }

  // Keyboard. PushKey is the front ends' side: a full buffer drops the key.
  bool PushKey(KeyEntry key);
  bool KeyAvailable();      // the program asks whether a key waits
  KeyEntry TakeKeyEntry();  // waits for a key; remembers its scan code
  int KeysBuffered() const { return key_count_; }

  // Time. Every wait runs the front end at each frame boundary it passes.
  Dots Now() const { return now_; }
  std::int64_t FrameCount() const { return frame_; }
  // A real-time host that stalled and skipped the machine time it missed keeps the DOS clock on
  // the host's time with this.
  void AdvanceDosClock(Dots skipped) { dos_clock_skipped_ += skipped; }
  void WaitMs(int ms);
  // As WaitMs, but a request to end the run that comes meanwhile ends the wait at once instead of
  // the run, which ends at the next wait: the program's wait before a save, so that a quit (a
  // dropped line, a signal) saves first.
  void WaitMsThenSave(int ms);
  void WaitUntil(Dots time);
  // Waits while (port 3DAh AND mask) is non-zero (while_set) or zero (!while_set).
  void WaitStatus(std::uint8_t mask, bool while_set);
  std::uint8_t StatusAt(Dots time) const;
  DosDateTime DosClock() const;

  // The sound hardware a front end plays (none: the machine is silent). The program's song player
  // is bound to it too.
  void AttachSound(SoundDevice* sound) { sound_ = sound; }
  SoundDevice* AttachedSound() const { return sound_; }

  // The PC speaker: a square wave at a frequency, or silence.
  void SetSpeaker(int freq_hz);
  int SpeakerHz() const { return speaker_hz_; }
  const std::vector<SpeakerChange>& SpeakerLog() const { return speaker_log_; }

  // The picture, for front ends and tests.
  const VideoState& Video() const { return video_; }
  const std::uint8_t* TextScreen() const { return video_.text; }

  // The host path of a file the program names, as DOS keeps it (MachineConfig::files).
  std::string HostPathOf(std::string_view dos_name) const;

  // A request from the host to end the run, seen at the next wait.
  void RequestQuit(int status, std::string message = {});

  // The program's own file, saved by the host, under the name the host keeps it by (HostPathOf).
  FileSaved SaveFile(const std::string& name, std::string_view bytes);

 private:
  void Boot();
  void SetMode(std::uint8_t mode);
  void LoadRomFont();
  void ScrollWindow(const VideoRegs& regs, bool up);
  void AdvanceTo(Dots time);
  void PassFrameBoundary();
  void NoteKeyPoll();
  void CheckQuit();
  std::uint8_t* CellAt(int column, int row);
  void SyncCursorFromBda();

  MachineConfig config_;
  Host* host_ = nullptr;
  std::vector<std::uint8_t> memory_;
  VideoState video_;

  // DAC port state: one address for reads, one for writes, a shared component counter.
  std::uint8_t dac_read_index_ = 0, dac_write_index_ = 0, dac_component_ = 0;
  bool dac_reading_ = false;
  std::array<std::uint8_t, 3> dac_latch_{};

  std::array<KeyEntry, 16> key_ring_{};  // one slot stays free, as in the BIOS: 15 keys
  int key_head_ = 0, key_count_ = 0;
  std::uint8_t last_scan_ = 0;
  bool last_scan_held_ = false;  // it came from a key taken, not from a write to port 60h
  Dots last_scan_taken_ = 0;
  std::int64_t last_poll_frame_ = -10, previous_poll_frame_ = -10;

  Dots now_ = 0;
  std::int64_t frame_ = 0;
  Dots next_boundary_ = kRetraceStartLine * kDotsPerLine;
  Dots dos_clock_skipped_ = 0;       // machine time a stalled real-time host did not run
  std::int64_t boot_ms_of_day_ = 0;  // DOS time of day at power-on, in ms
  int boot_days_ = 0;                // days since 1980-01-01 at power-on

  int speaker_hz_ = 0;
  std::vector<SpeakerChange> speaker_log_;
  SoundDevice* sound_ = nullptr;
  std::uint8_t fm_register_ = 0;

  bool quit_requested_ = false;
  bool quit_held_ = false;  // by WaitMsThenSave
  RunEnded quit_{};
};

}  // namespace pc
