#include "frontends/terminal/key_decoder.h"

#include <termkey.h>

#include <cstring>
#include <string>

#include "pc/cp437.h"

namespace tty {

namespace {

using pc::KeyEntry;

// Sequences libtermkey's own CSI driver does not know, given to its terminfo driver: the Linux
// console's F1-F5. Every other key of xterm, VTE, rxvt, tmux and the console is in the CSI driver,
// so no terminfo entry is read and the result does not depend on $TERM.
const char* ExtraSequence(const char* name, const char* value, void* data) {
  (void)data;
  static constexpr const char* kLinuxFunctionKeys[] = {"\x1B[[A", "\x1B[[B", "\x1B[[C", "\x1B[[D",
                                                       "\x1B[[E"};
  if (std::strncmp(name, "key_f", 5) == 0 && name[5] >= '1' && name[5] <= '5' && name[6] == 0)
    return kLinuxFunctionKeys[name[5] - '1'];
  return value;
}

std::optional<KeyEntry> NamedKey(TermKeySym sym) {
  switch (sym) {
    case TERMKEY_SYM_ESCAPE:
      return pc::kKeyEsc;
    case TERMKEY_SYM_ENTER:
    case TERMKEY_SYM_KPENTER:
      return pc::kKeyEnter;
    // Terminals send DEL (127) for the Backspace key.
    case TERMKEY_SYM_BACKSPACE:
    case TERMKEY_SYM_DEL:
      return pc::kKeyBackspace;
    case TERMKEY_SYM_TAB:
      return pc::kKeyTab;
    case TERMKEY_SYM_UP:
      return pc::kKeyUp;
    case TERMKEY_SYM_DOWN:
      return pc::kKeyDown;
    case TERMKEY_SYM_LEFT:
      return pc::kKeyLeft;
    case TERMKEY_SYM_RIGHT:
      return pc::kKeyRight;
    // The Linux console, tmux and xterm's VT220 keyboard send Home and End as the VT220's Find
    // and Select (ESC [ 1 ~, ESC [ 4 ~).
    case TERMKEY_SYM_HOME:
    case TERMKEY_SYM_FIND:
      return pc::kKeyHome;
    case TERMKEY_SYM_END:
    case TERMKEY_SYM_SELECT:
      return pc::kKeyEnd;
    case TERMKEY_SYM_PAGEUP:
      return pc::kKeyPgUp;
    case TERMKEY_SYM_PAGEDOWN:
      return pc::kKeyPgDn;
    case TERMKEY_SYM_INSERT:
      return pc::kKeyIns;
    case TERMKEY_SYM_DELETE:
      return pc::kKeyDel;
    default:
      return std::nullopt;
  }
}

std::optional<KeyEntry> FunctionKey(int number) {
  if (number >= 1 && number <= 10)
    return KeyEntry{0, static_cast<std::uint8_t>(pc::kKeyF1.scan + number - 1)};
  if (number == 11) return pc::kKeyF11;
  if (number == 12) return pc::kKeyF12;
  return std::nullopt;
}

KeyEvent Key(KeyEntry key) {
  return {KeyEvent::Kind::Key, key};
}

}  // namespace

struct KeyDecoder::Library {
  TermKey* tk = nullptr;
  ~Library() {
    if (tk != nullptr) termkey_destroy(tk);
  }
};

KeyDecoder::KeyDecoder(Charset charset, int escape_timeout_ms)
    : termkey_(std::make_unique<Library>()), charset_(charset), timeout_ms_(escape_timeout_ms) {
  // Code page 437 bytes are handed to libtermkey as UTF-8: in raw mode it would take 8Fh, 90h,
  // 9Bh and 9Dh (Å, É, ¢, ¥) for C1 controls.
  termkey_->tk = termkey_new_abstract(
      "zem-keys", TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_NOSTART | TERMKEY_FLAG_CONVERTKP);
  if (termkey_->tk == nullptr) return;
  termkey_hook_terminfo_getstr(termkey_->tk, ExtraSequence, nullptr);
  termkey_start(termkey_->tk);
}

KeyDecoder::~KeyDecoder() = default;

std::vector<KeyEvent> KeyDecoder::Feed(std::string_view bytes, std::int64_t now_ms) {
  std::vector<KeyEvent> events;
  if (termkey_->tk == nullptr) return events;
  std::string input;
  for (char byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    // Enter comes as CR LF or CR NUL from telnet clients and some terminals: one key.
    const bool after_cr = after_cr_;
    after_cr_ = b == '\r';
    if (after_cr && (b == '\n' || b == 0)) continue;
    if (b == 0x1B) {
      // An ESC ends whatever came before it: an Esc key waiting for its timeout is the Esc key
      // when the next sequence begins (the terminal's answer to a frame request comes often,
      // and must not turn a pressed Esc into Alt).
      Push(input, events);
      input.clear();
      if (termkey_get_buffer_remaining(termkey_->tk) != termkey_get_buffer_size(termkey_->tk))
        Drain(true, events);
    }
    if (charset_ == Charset::Cp437 && b >= 0x80)
      pc::AppendUtf8(pc::kCp437ToUnicode[b], input);
    else
      input += byte;
  }
  Push(input, events);
  if (termkey_get_buffer_remaining(termkey_->tk) == termkey_get_buffer_size(termkey_->tk))
    waiting_since_.reset();
  else
    waiting_since_ = now_ms;
  return events;
}

void KeyDecoder::Push(std::string_view input, std::vector<KeyEvent>& events) {
  while (!input.empty()) {
    std::size_t taken = termkey_push_bytes(termkey_->tk, input.data(), input.size());
    if (taken == static_cast<std::size_t>(-1)) taken = 0;  // its buffer is full
    input.remove_prefix(taken);
    // A full buffer (a paste) is emptied before more goes in; what is still in it is the start
    // of a sequence that the next bytes may complete.
    Drain(taken == 0, events);
  }
  Drain(false, events);
}

std::vector<KeyEvent> KeyDecoder::Expire(std::int64_t now_ms) {
  std::vector<KeyEvent> events;
  if (!waiting_since_ || now_ms - *waiting_since_ < timeout_ms_) return events;
  Drain(true, events);
  waiting_since_.reset();
  return events;
}

std::optional<std::int64_t> KeyDecoder::Deadline() const {
  if (!waiting_since_) return std::nullopt;
  return *waiting_since_ + timeout_ms_;
}

void KeyDecoder::Drain(bool force, std::vector<KeyEvent>& events) {
  TermKeyKey key;
  for (;;) {
    const TermKeyResult result =
        force ? termkey_getkey_force(termkey_->tk, &key) : termkey_getkey(termkey_->tk, &key);
    if (result != TERMKEY_RES_KEY) return;
    const bool alt = (key.modifiers & TERMKEY_KEYMOD_ALT) != 0;
    const bool ctrl = (key.modifiers & TERMKEY_KEYMOD_CTRL) != 0;
    switch (key.type) {
      case TERMKEY_TYPE_KEYSYM:
        if (std::optional<KeyEntry> bios = NamedKey(key.code.sym)) {
          events.push_back(Key(*bios));
        } else if (key.code.sym == TERMKEY_SYM_SPACE && !alt && !ctrl) {
          events.push_back(Key(pc::kKeySpace));
        }
        break;
      case TERMKEY_TYPE_FUNCTION:
        if (std::optional<KeyEntry> bios = FunctionKey(key.code.number))
          events.push_back(Key(*bios));
        break;
      case TERMKEY_TYPE_UNICODE:
        if (ctrl && !alt) {
          if (key.code.codepoint == 'c') events.push_back({KeyEvent::Kind::Interrupt, {}});
          // Some terminals send ^H for Backspace, and a bare LF is an Enter from a pipe.
          if (key.code.codepoint == 'h') events.push_back(Key(pc::kKeyBackspace));
          if (key.code.codepoint == 'j') events.push_back(Key(pc::kKeyEnter));
        } else if (!alt && !ctrl) {
          // As in the window, Alt combinations type nothing.
          if (std::optional<std::uint8_t> code =
                  pc::UnicodeToCp437(static_cast<char32_t>(key.code.codepoint)))
            events.push_back(Key(pc::TypedKey(*code)));
        }
        break;
      case TERMKEY_TYPE_UNKNOWN_CSI: {
        long args[16];
        std::size_t count = 16;
        unsigned long command = 0;
        if (termkey_interpret_csi(termkey_->tk, &key, args, &count, &command) != TERMKEY_RES_KEY)
          break;
        if (command == ('c' | '?' << 8) || command == ('c' | '=' << 8))
          events.push_back({KeyEvent::Kind::Ack, {}});
        // Board terminals (SyncTERM) send End and Insert as ANSI-BBS has them.
        if (command == 'K') events.push_back(Key(pc::kKeyEnd));
        if (command == '@') events.push_back(Key(pc::kKeyIns));
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace tty
