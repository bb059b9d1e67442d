// Bytes from a terminal (a tty, a pty, a board's socket) as the PC's keys: the BIOS entries of
// pc/keys.h, as the window makes them.
// The bytes are handed in rather than read here, so every kind of line works the same way, and
// the front end keeps control of its one wait.
//
// A caller may send anything, so the decoder is a state machine of the kind DEC's terminals and
// their emulators parse with: one small function per state, a fixed number of parameters,
// numbers that stop growing at a ceiling, and nothing kept but the sequence in hand. A sequence
// that is malformed, over a limit or not a key is dropped whole; strings (OSC, DCS, APC, PM, SOS)
// are swallowed up to their terminator, for a bounded number of bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "frontends/host/screen_encoder.h"
#include "pc/keys.h"

namespace tty {

struct KeyEvent {
  enum class Kind {
    Key,        // a key for the keyboard buffer
    Interrupt,  // Ctrl+C arrived as a byte (a door's line, or a terminal with ISIG off)
    Ack,        // the terminal's answer to kFrameAckRequest
  };
  Kind kind = Kind::Key;
  pc::KeyEntry key{};
};

// Asks the terminal for its device attributes (DA1). Every terminal answers (CSI ? ... c, or
// CSI = ... c from SyncTERM), and only after it has taken in every byte sent before: the
// decoder reports the answer as an Ack. Not DSR 6: its answer, CSI row ; column R, is also how
// xterm sends F3 with modifiers.
inline constexpr std::string_view kFrameAckRequest = "\x1B[c";

// The default wait for the rest of an escape sequence before an Esc counts as the Esc key, as
// curses programs wait on a local terminal. Lines with more delay (SSH, a board) want more.
inline constexpr int kLocalEscapeTimeoutMs = 50;
inline constexpr int kRemoteEscapeTimeoutMs = 150;

// The limits of one sequence. A device-attributes answer has the most parameters of anything a
// terminal sends (a dozen or so); a key has two at most. Intermediates are not kept at all: no
// sequence with one is a key.
inline constexpr int kMostParameters = 32;
inline constexpr int kLargestParameter = 65535;
inline constexpr int kLongestString = 4096;

class KeyDecoder {
 public:
  // charset: how typed characters arrive (UTF-8, or one byte per code page 437 code).
  explicit KeyDecoder(host::Charset charset, int escape_timeout_ms = kLocalEscapeTimeoutMs);

  // Takes bytes that arrived at now_ms (any monotonic clock in milliseconds) and returns the keys
  // they complete. An Esc that may begin a sequence waits for Expire.
  std::vector<KeyEvent> Feed(std::string_view bytes, std::int64_t now_ms);
  // What waits for more bytes, given up once the timeout has passed by now_ms: a lone Esc is the
  // Esc key, an unfinished sequence or character is dropped.
  std::vector<KeyEvent> Expire(std::int64_t now_ms);
  // When Expire has something to do; nothing while no bytes wait.
  std::optional<std::int64_t> Deadline() const;

 private:
  enum class State {
    Ground,              // between keys
    Utf8,                // inside a UTF-8 character
    Escape,              // after ESC
    EscapeIntermediate,  // ESC and intermediates, waiting for a final byte
    CsiEntry,            // after ESC [
    CsiParam,            // in a CSI's parameters
    CsiIntermediate,     // in a CSI's intermediates, waiting for its final byte
    CsiIgnore,           // a malformed CSI, dropped up to its final byte
    Ss3,                 // after ESC O: one byte names the key
    LinuxFunction,       // after ESC [ [: the Linux console's F1 to F5
    String,              // inside OSC, DCS, APC, PM or SOS
  };

  void Step(std::uint8_t byte, std::vector<KeyEvent>& events);
  void Ground(std::uint8_t byte, std::vector<KeyEvent>& events);
  void Utf8(std::uint8_t byte, std::vector<KeyEvent>& events);
  void Escape(std::uint8_t byte, std::vector<KeyEvent>& events);
  void EscapeIntermediate(std::uint8_t byte, std::vector<KeyEvent>& events);
  void CsiEntry(std::uint8_t byte, std::vector<KeyEvent>& events);
  void CsiParam(std::uint8_t byte, std::vector<KeyEvent>& events);
  void CsiIntermediate(std::uint8_t byte, std::vector<KeyEvent>& events);
  void CsiIgnore(std::uint8_t byte, std::vector<KeyEvent>& events);
  void Ss3(std::uint8_t byte, std::vector<KeyEvent>& events);
  void LinuxFunction(std::uint8_t byte, std::vector<KeyEvent>& events);
  void String(std::uint8_t byte, std::vector<KeyEvent>& events);

  // What every state does with a C0 control byte; false for a byte that is none.
  bool Control(std::uint8_t byte, std::vector<KeyEvent>& events);
  void BeginEscape();
  void BeginCsi();
  void DispatchCsi(std::uint8_t final_byte, std::vector<KeyEvent>& events);
  void Typed(std::uint8_t cp437, std::vector<KeyEvent>& events);

  host::Charset charset_;
  int timeout_ms_;
  State state_ = State::Ground;
  std::optional<std::int64_t> waiting_since_;
  bool after_cr_ = false;
  bool alt_ = false;  // the character being read came after an ESC

  // The sequence in hand.
  std::uint8_t marker_ = 0;  // a CSI's private marker (< = > ?), or 0
  std::array<int, kMostParameters> parameters_{};
  int parameter_count_ = 0;
  bool osc_ = false;  // the string is an OSC, which BEL also ends
  int string_length_ = 0;

  // The UTF-8 character in hand.
  char32_t code_point_ = 0;
  int continuations_left_ = 0;
  std::uint8_t next_lowest_ = 0x80, next_highest_ = 0xBF;  // what the next byte may be
};

}  // namespace tty
