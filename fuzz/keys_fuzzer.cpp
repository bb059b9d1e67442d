// Arbitrary bytes from a caller along the whole way they take into the program: a board's telnet
// framing, the terminal front end's key decoder, and a machine's keyboard buffer.
//
// The first byte sets up the line: bit 0 code page 437 (else UTF-8), bit 1 telnet, bit 2 the
// remote Esc timeout. The rest is what the caller sends. Checked: every key is an entry of the
// key table; no more events come out than bytes went in; the keys are the same whether the bytes
// come at once or one at a time; the Esc timeout does what Deadline says; and the keyboard
// buffer gives back, in order, what it took.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "frontends/terminal/door32.h"
#include "frontends/terminal/key_decoder.h"
#include "pc/keys.h"
#include "pc/machine.h"

namespace {

using tty::KeyEvent;

// The decoder's whole state is its object: nothing on the heap that a caller's bytes could grow.
static_assert(std::is_trivially_copyable_v<tty::KeyDecoder>);

constexpr std::size_t kBiosBufferKeys = 15;

[[noreturn]] void Fail(const char* what, long long detail) {
  std::fprintf(stderr, "keys_fuzzer: %s (%lld)\n", what, detail);
  std::abort();
}

int KeyIndex(pc::KeyEntry key) {
  return key.character << 8 | key.scan;
}

// The entries the key table can make: its named keys, and each code page 437 code typed.
const std::array<bool, 1 << 16>& TableEntries() {
  static const std::array<bool, 1 << 16> entries = [] {
    std::array<bool, 1 << 16> all{};
    for (const pc::NamedKey& key : pc::kNamedKeys) all[KeyIndex(key.entry)] = true;
    for (int code = 0; code < 256; ++code)
      all[KeyIndex(pc::TypedKey(static_cast<std::uint8_t>(code)))] = true;
    return all;
  }();
  return entries;
}

struct Line {
  host::Charset charset = host::Charset::Utf8;
  bool telnet = false;
  int timeout_ms = tty::kLocalEscapeTimeoutMs;
};

void Append(std::vector<KeyEvent>& to, const std::vector<KeyEvent>& events) {
  to.insert(to.end(), events.begin(), events.end());
}

bool SameEvents(const std::vector<KeyEvent>& a, const std::vector<KeyEvent>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].kind != b[i].kind || KeyIndex(a[i].key) != KeyIndex(b[i].key)) return false;
  return true;
}

void CheckKeys(const std::vector<KeyEvent>& events, std::size_t bytes) {
  if (events.size() > bytes) Fail("more events than bytes", static_cast<long long>(events.size()));
  for (const KeyEvent& event : events)
    if (event.kind == KeyEvent::Kind::Key && !TableEntries()[KeyIndex(event.key)])
      Fail("a key that is no entry of the key table", KeyIndex(event.key));
}

// The Esc timeout runs out at Deadline and not a millisecond before; after it nothing waits.
void ExpireAtDeadline(tty::KeyDecoder& decoder, std::vector<KeyEvent>& events) {
  const std::optional<std::int64_t> deadline = decoder.Deadline();
  if (!deadline) {
    if (!decoder.Expire(INT64_MAX / 2).empty()) Fail("Expire gave keys with no deadline", 0);
    return;
  }
  if (!decoder.Expire(*deadline - 1).empty()) Fail("Expire gave keys before the deadline", 0);
  if (decoder.Deadline() != deadline) Fail("the deadline moved without bytes", *deadline);
  const std::vector<KeyEvent> expired = decoder.Expire(*deadline);
  if (expired.size() > 1) Fail("more than an Esc at the timeout", expired.size());
  if (decoder.Deadline()) Fail("something still waits after the timeout", *decoder.Deadline());
  Append(events, expired);
}

// The line's bytes as they arrive, telnet framing taken off.
std::string Arrived(tty::TelnetFilter& telnet, const Line& line, std::string_view bytes) {
  return line.telnet ? telnet.Input(bytes) : std::string(bytes);
}

std::vector<KeyEvent> AllAtOnce(const Line& line, std::string_view bytes) {
  tty::TelnetFilter telnet;
  tty::KeyDecoder decoder(line.charset, line.timeout_ms);
  const std::string arrived = Arrived(telnet, line, bytes);
  std::vector<KeyEvent> events = decoder.Feed(arrived, 0);
  ExpireAtDeadline(decoder, events);
  CheckKeys(events, arrived.size());
  return events;
}

std::vector<KeyEvent> ByteByByte(const Line& line, std::string_view bytes) {
  tty::TelnetFilter telnet;
  tty::KeyDecoder decoder(line.charset, line.timeout_ms);
  std::vector<KeyEvent> events;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    Append(events, decoder.Feed(Arrived(telnet, line, bytes.substr(i, 1)), 0));
  ExpireAtDeadline(decoder, events);
  return events;
}

// Each byte after the timeout of the one before, as a slow typist's: whatever waits runs out.
void OneByteATimeout(const Line& line, std::string_view bytes) {
  tty::TelnetFilter telnet;
  tty::KeyDecoder decoder(line.charset, line.timeout_ms);
  std::vector<KeyEvent> events;
  std::size_t arrived = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::string byte = Arrived(telnet, line, bytes.substr(i, 1));
    arrived += byte.size();
    Append(events, decoder.Feed(byte, static_cast<std::int64_t>(i) * line.timeout_ms));
    ExpireAtDeadline(decoder, events);
  }
  CheckKeys(events, arrived);
}

pc::Machine& TheMachine() {
  static pc::Machine machine([] {
    pc::MachineConfig config;
    config.dos_prompt = false;
    config.clock = pc::DosDateTime{};
    return config;
  }());
  return machine;
}

// The keys into the machine's buffer as the front end pushes them, taken out as the program
// would when it is full. The machine is one for every input, as making one takes far longer than
// the rest; each input leaves its buffer empty.
void IntoTheKeyboardBuffer(const std::vector<KeyEvent>& events) {
  pc::Machine& machine = TheMachine();
  std::deque<pc::KeyEntry> buffered;
  auto take = [&] {
    const pc::KeyEntry key = machine.TakeKeyEntry();
    if (KeyIndex(key) != KeyIndex(buffered.front()))
      Fail("the buffer gave back another key", KeyIndex(key));
    buffered.pop_front();
  };
  for (const KeyEvent& event : events) {
    if (event.kind != KeyEvent::Kind::Key) continue;
    if (buffered.size() == kBiosBufferKeys) {
      if (machine.PushKey(event.key)) Fail("a full buffer took a key", KeyIndex(event.key));
      take();
    }
    if (!machine.PushKey(event.key)) Fail("the buffer dropped a key with room", buffered.size());
    buffered.push_back(event.key);
    if (machine.KeysBuffered() != static_cast<int>(buffered.size()))
      Fail("the buffer holds another number of keys", machine.KeysBuffered());
  }
  while (!buffered.empty()) take();
  if (machine.KeyAvailable()) Fail("a key left in an emptied buffer", machine.KeysBuffered());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Line line;
  line.charset = (data[0] & 1) != 0 ? host::Charset::Cp437 : host::Charset::Utf8;
  line.telnet = (data[0] & 2) != 0;
  line.timeout_ms = (data[0] & 4) != 0 ? tty::kRemoteEscapeTimeoutMs : tty::kLocalEscapeTimeoutMs;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::vector<KeyEvent> events = AllAtOnce(line, bytes);
  if (!SameEvents(ByteByByte(line, bytes), events))
    Fail("the keys differ when the bytes come one at a time", static_cast<long long>(size));
  OneByteATimeout(line, bytes);
  IntoTheKeyboardBuffer(events);
  return 0;
}
