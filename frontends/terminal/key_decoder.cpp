#include "frontends/terminal/key_decoder.h"

#include <algorithm>

#include "pc/cp437.h"

namespace tty {

namespace {

using pc::KeyEntry;

constexpr std::uint8_t kEsc = 0x1B, kCan = 0x18, kSub = 0x1A, kDel = 0x7F, kBel = 0x07;

KeyEvent Key(KeyEntry key) {
  return {KeyEvent::Kind::Key, key};
}

KeyEntry FunctionKey(int number) {
  if (number == 11) return pc::kKeyF11;
  if (number == 12) return pc::kKeyF12;
  return KeyEntry{0, static_cast<std::uint8_t>(pc::kKeyF1.scan + number - 1)};
}

bool IsIntermediate(std::uint8_t byte) {
  return byte >= 0x20 && byte <= 0x2F;
}

bool IsCsiFinal(std::uint8_t byte) {
  return byte >= 0x40 && byte <= 0x7E;
}

// The key of a C0 control byte or DEL, wherever it stands.
std::optional<KeyEvent> ControlKey(std::uint8_t byte) {
  switch (byte) {
    case '\r':
    case '\n':  // a bare LF is an Enter from a pipe
      return Key(pc::kKeyEnter);
    case 0x08:  // some terminals send ^H for Backspace, most DEL
    case kDel:
      return Key(pc::kKeyBackspace);
    case '\t':
      return Key(pc::kKeyTab);
    case 0x03:
      return KeyEvent{KeyEvent::Kind::Interrupt, {}};
    default:
      return std::nullopt;
  }
}

// CSI n ~: the VT220's editing and function keys, and rxvt's Home and End.
std::optional<KeyEntry> TildeKey(int number) {
  switch (number) {
    case 1:  // Find: the Linux console's, tmux's and xterm's VT220 keyboard's Home
    case 7:
      return pc::kKeyHome;
    case 2:
      return pc::kKeyIns;
    case 3:
      return pc::kKeyDel;
    case 4:  // Select: their End
    case 8:
      return pc::kKeyEnd;
    case 5:
      return pc::kKeyPgUp;
    case 6:
      return pc::kKeyPgDn;
    default:
      break;
  }
  if (number >= 11 && number <= 15) return FunctionKey(number - 10);
  if (number >= 17 && number <= 21) return FunctionKey(number - 11);
  if (number == 23 || number == 24) return FunctionKey(number - 12);
  return std::nullopt;
}

// The final byte of a cursor or F1-F4 key, after CSI [1 ; modifiers] or after SS3.
std::optional<KeyEntry> CursorKey(std::uint8_t final_byte) {
  switch (final_byte) {
    case 'A':
      return pc::kKeyUp;
    case 'B':
      return pc::kKeyDown;
    case 'C':
      return pc::kKeyRight;
    case 'D':
      return pc::kKeyLeft;
    case 'H':
      return pc::kKeyHome;
    case 'F':
      return pc::kKeyEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return FunctionKey(final_byte - 'P' + 1);
    default:
      return std::nullopt;
  }
}

std::optional<KeyEntry> CsiKey(std::uint8_t final_byte, int number) {
  switch (final_byte) {
    case '~':
      return TildeKey(number);
    case 'Z':  // Shift+Tab
      return pc::kKeyTab;
    case 'K':  // ANSI-BBS terminals (SyncTERM) send End and Insert so
      return pc::kKeyEnd;
    case '@':
      return pc::kKeyIns;
    default:
      return CursorKey(final_byte);
  }
}

// ESC O final: xterm's cursor keys in application mode, F1 to F4, and the keypad in application
// mode, whose keys type their characters as the main block's do.
std::optional<KeyEntry> Ss3Key(std::uint8_t final_byte) {
  static constexpr std::string_view kKeypad = "*+,-./0123456789";  // j to y
  if (final_byte >= 'j' && final_byte <= 'y') return pc::TypedKey(kKeypad[final_byte - 'j']);
  if (final_byte == 'X') return pc::TypedKey('=');
  if (final_byte == 'M') return pc::kKeyEnter;
  return CursorKey(final_byte);
}

}  // namespace

KeyDecoder::KeyDecoder(host::Charset charset, int escape_timeout_ms)
    : charset_(charset), timeout_ms_(escape_timeout_ms) {}

std::vector<KeyEvent> KeyDecoder::Feed(std::string_view bytes, std::int64_t now_ms) {
  std::vector<KeyEvent> events;
  for (char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    // Enter comes as CR LF or CR NUL from telnet clients and some terminals: one key.
    const bool after_cr = after_cr_;
    after_cr_ = byte == '\r';
    if (after_cr && (byte == '\n' || byte == 0)) continue;
    Step(byte, events);
  }
  if (state_ == State::Ground)
    waiting_since_.reset();
  else
    waiting_since_ = now_ms;
  return events;
}

std::vector<KeyEvent> KeyDecoder::Expire(std::int64_t now_ms) {
  std::vector<KeyEvent> events;
  if (!waiting_since_ || now_ms - *waiting_since_ < timeout_ms_) return events;
  if (state_ == State::Escape) events.push_back(Key(pc::kKeyEsc));
  state_ = State::Ground;
  alt_ = false;
  waiting_since_.reset();
  return events;
}

std::optional<std::int64_t> KeyDecoder::Deadline() const {
  if (!waiting_since_) return std::nullopt;
  return *waiting_since_ + timeout_ms_;
}

void KeyDecoder::Step(std::uint8_t byte, std::vector<KeyEvent>& events) {
  switch (state_) {
    case State::Ground:
      return Ground(byte, events);
    case State::Utf8:
      return Utf8(byte, events);
    case State::Escape:
      return Escape(byte, events);
    case State::EscapeIntermediate:
      return EscapeIntermediate(byte, events);
    case State::CsiEntry:
      return CsiEntry(byte, events);
    case State::CsiParam:
      return CsiParam(byte, events);
    case State::CsiIntermediate:
      return CsiIntermediate(byte, events);
    case State::CsiIgnore:
      return CsiIgnore(byte, events);
    case State::Ss3:
      return Ss3(byte, events);
    case State::LinuxFunction:
      return LinuxFunction(byte, events);
    case State::String:
      return String(byte, events);
  }
}

void KeyDecoder::Ground(std::uint8_t byte, std::vector<KeyEvent>& events) {
  if (byte == kEsc) return BeginEscape();
  if (byte < 0x20 || byte == kDel) {
    if (std::optional<KeyEvent> key = ControlKey(byte)) events.push_back(*key);
    return;
  }
  // 80h to 9Fh are letters of code page 437 (Å, É, ¢, ¥...), never C1 controls, in either
  // charset: a UTF-8 terminal does not send them bare, so when one comes it is taken as the
  // letter a code page 437 terminal means by it, as is any other byte no UTF-8 character
  // begins with.
  if (byte < 0x80 || charset_ == host::Charset::Cp437) return Typed(byte, events);
  continuations_left_ = byte >= 0xC2 && byte <= 0xDF   ? 1
                        : byte >= 0xE0 && byte <= 0xEF ? 2
                        : byte >= 0xF0 && byte <= 0xF4 ? 3
                                                       : 0;
  if (continuations_left_ == 0) return Typed(byte, events);
  // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
  next_lowest_ = byte == 0xE0 ? 0xA0 : byte == 0xF0 ? 0x90 : 0x80;
  next_highest_ = byte == 0xED ? 0x9F : byte == 0xF4 ? 0x8F : 0xBF;
  code_point_ = byte & (0x3F >> continuations_left_);
  state_ = State::Utf8;
}

void KeyDecoder::Utf8(std::uint8_t byte, std::vector<KeyEvent>& events) {
  if (byte < next_lowest_ || byte > next_highest_) {
    // The character is cut short: it is dropped, and the byte read afresh.
    state_ = State::Ground;
    alt_ = false;
    return Ground(byte, events);
  }
  code_point_ = code_point_ << 6 | (byte & 0x3F);
  next_lowest_ = 0x80;
  next_highest_ = 0xBF;
  if (--continuations_left_ > 0) return;
  state_ = State::Ground;
  // A character with no code page 437 code (the euro sign) is not typed.
  if (std::optional<std::uint8_t> code = pc::UnicodeToCp437(code_point_))
    return Typed(*code, events);
  alt_ = false;
}

void KeyDecoder::Escape(std::uint8_t byte, std::vector<KeyEvent>& events) {
  if (byte == kEsc) {
    // An ESC before another is the Esc key, never Alt: Esc Esc is two Escs, and an Esc followed
    // at once by a cursor key or by the terminal's answer to a frame request is not lost.
    events.push_back(Key(pc::kKeyEsc));
    return BeginEscape();
  }
  state_ = State::Ground;
  // As in the window, Alt with a named key is that key, and Alt with a character types nothing.
  if (byte < 0x20 || byte == kDel) {
    if (std::optional<KeyEvent> key = ControlKey(byte)) events.push_back(*key);
    return;
  }
  if (IsIntermediate(byte)) {
    state_ = State::EscapeIntermediate;
    return;
  }
  switch (byte) {
    case '[':
      return BeginCsi();
    case 'O':
      state_ = State::Ss3;
      return;
    case ']':  // OSC
    case 'P':  // DCS
    case 'X':  // SOS
    case '^':  // PM
    case '_':  // APC
      osc_ = byte == ']';
      string_length_ = 0;
      state_ = State::String;
      return;
    default:
      break;
  }
  if (byte >= 0x80) {
    alt_ = true;
    Ground(byte, events);
  }
}

void KeyDecoder::EscapeIntermediate(std::uint8_t byte, std::vector<KeyEvent>& events) {
  if (Control(byte, events) || IsIntermediate(byte)) return;
  // A final byte ends it, and so does a byte that has no place in it.
  state_ = State::Ground;
}

void KeyDecoder::CsiEntry(std::uint8_t byte, std::vector<KeyEvent>& events) {
  if (Control(byte, events)) return;
  if (byte >= '<' && byte <= '?') {
    marker_ = byte;
    state_ = State::CsiParam;
    return;
  }
  // ESC [ [ is not a CSI: the Linux console's F1 to F5 follow.
  if (byte == '[') {
    state_ = State::LinuxFunction;
    return;
  }
  CsiParam(byte, events);
}

void KeyDecoder::CsiParam(std::uint8_t byte, std::vector<KeyEvent>& events) {
  if (Control(byte, events)) return;
  if (byte >= '0' && byte <= '9') {
    if (parameter_count_ == 0) parameter_count_ = 1;
    int& parameter = parameters_[parameter_count_ - 1];
    parameter = std::min(parameter * 10 + (byte - '0'), kLargestParameter);
    state_ = State::CsiParam;
  } else if (byte == ';') {
    if (parameter_count_ == 0) parameter_count_ = 1;
    if (parameter_count_ == kMostParameters) {
      state_ = State::CsiIgnore;
      return;
    }
    ++parameter_count_;
    state_ = State::CsiParam;
  } else if (IsIntermediate(byte)) {
    state_ = State::CsiIntermediate;
  } else if (IsCsiFinal(byte)) {
    DispatchCsi(byte, events);
  } else {
    // A sub-parameter (:), a private marker after the first byte, or a byte past 7Fh.
    state_ = State::CsiIgnore;
  }
}

void KeyDecoder::CsiIntermediate(std::uint8_t byte, std::vector<KeyEvent>& events) {
  if (Control(byte, events) || IsIntermediate(byte)) return;
  state_ = IsCsiFinal(byte) ? State::Ground : State::CsiIgnore;
}

void KeyDecoder::CsiIgnore(std::uint8_t byte, std::vector<KeyEvent>& events) {
  if (Control(byte, events)) return;
  if (IsCsiFinal(byte)) state_ = State::Ground;
}

void KeyDecoder::Ss3(std::uint8_t byte, std::vector<KeyEvent>& events) {
  if (Control(byte, events)) return;
  state_ = State::Ground;
  if (std::optional<KeyEntry> key = Ss3Key(byte)) events.push_back(Key(*key));
}

void KeyDecoder::LinuxFunction(std::uint8_t byte, std::vector<KeyEvent>& events) {
  if (Control(byte, events)) return;
  state_ = State::Ground;
  if (byte >= 'A' && byte <= 'E') events.push_back(Key(FunctionKey(byte - 'A' + 1)));
}

void KeyDecoder::String(std::uint8_t byte, std::vector<KeyEvent>& events) {
  // ESC ends the string: ESC \ is its terminator, and anything else after the ESC is a new
  // sequence, which an unterminated string does not swallow.
  if (byte == kEsc) return BeginEscape();
  if (byte == kCan || byte == kSub || (osc_ && byte == kBel)) {
    state_ = State::Ground;
  } else if (string_length_ == kLongestString) {
    // Longer than any terminal's answer: given up, so that it cannot hold back keys for good.
    state_ = State::Ground;
    Ground(byte, events);
  } else {
    ++string_length_;
  }
}

bool KeyDecoder::Control(std::uint8_t byte, std::vector<KeyEvent>& events) {
  if (byte >= 0x20 && byte != kDel) return false;
  // As on a DEC terminal: ESC begins a new sequence, CAN and SUB cancel this one, DEL is
  // ignored, and any other control acts at once (here as its key) while the sequence goes on.
  if (byte == kEsc) {
    BeginEscape();
  } else if (byte == kCan || byte == kSub) {
    state_ = State::Ground;
  } else if (byte != kDel) {
    if (std::optional<KeyEvent> key = ControlKey(byte)) events.push_back(*key);
  }
  return true;
}

void KeyDecoder::BeginEscape() {
  state_ = State::Escape;
  alt_ = false;
}

void KeyDecoder::BeginCsi() {
  state_ = State::CsiEntry;
  marker_ = 0;
  parameters_.fill(0);
  parameter_count_ = 0;
}

void KeyDecoder::DispatchCsi(std::uint8_t final_byte, std::vector<KeyEvent>& events) {
  state_ = State::Ground;
  if ((marker_ == '?' || marker_ == '=') && final_byte == 'c') {
    events.push_back({KeyEvent::Kind::Ack, {}});
    return;
  }
  // A key has a number and a modifier at most; the modifier is not told apart, as the window
  // does not tell Ctrl+Up from Up.
  if (marker_ != 0 || parameter_count_ > 2) return;
  if (std::optional<KeyEntry> key = CsiKey(final_byte, parameters_[0])) events.push_back(Key(*key));
}

void KeyDecoder::Typed(std::uint8_t cp437, std::vector<KeyEvent>& events) {
  if (!alt_) events.push_back(Key(pc::TypedKey(cp437)));
  alt_ = false;
}

}  // namespace tty
