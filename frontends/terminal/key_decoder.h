// Bytes from a terminal (a tty, a pty, a board's socket) as the PC's keys, through libtermkey: the
// BIOS entries of pc/keys.h, as the window makes them.
// The bytes are handed in rather than read here, so every kind of line works the same way, and
// the front end keeps control of its one wait.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "frontends/terminal/screen_encoder.h"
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

// The default wait for the rest of an escape sequence before an Esc counts as the Esc key: what
// libtermkey waits on a local terminal. Lines with more delay (SSH, a board) want more.
inline constexpr int kLocalEscapeTimeoutMs = 50;
inline constexpr int kRemoteEscapeTimeoutMs = 150;

class KeyDecoder {
 public:
  // charset: how typed characters arrive (UTF-8, or one byte per code page 437 code).
  explicit KeyDecoder(Charset charset, int escape_timeout_ms = kLocalEscapeTimeoutMs);
  ~KeyDecoder();
  KeyDecoder(const KeyDecoder&) = delete;
  KeyDecoder& operator=(const KeyDecoder&) = delete;

  // Takes bytes that arrived at now_ms (any monotonic clock in milliseconds) and returns the keys
  // they complete. An Esc that may begin a sequence waits for Expire.
  std::vector<KeyEvent> Feed(std::string_view bytes, std::int64_t now_ms);
  // The keys held back for want of more bytes, once the timeout has passed by now_ms.
  std::vector<KeyEvent> Expire(std::int64_t now_ms);
  // When Expire has something to do; nothing while no bytes wait.
  std::optional<std::int64_t> Deadline() const;

 private:
  void Push(std::string_view input, std::vector<KeyEvent>& events);
  void Drain(bool force, std::vector<KeyEvent>& events);

  struct Library;
  std::unique_ptr<Library> termkey_;
  Charset charset_;
  int timeout_ms_;
  std::optional<std::int64_t> waiting_since_;
  bool after_cr_ = false;
};

}  // namespace tty
