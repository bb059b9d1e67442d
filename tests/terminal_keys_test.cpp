// The terminal front end's keys: what terminals send for each key, decoded into the
// BIOS entries the window makes.
#include "frontends/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace host;
using namespace tty;
using pc::KeyEntry;

// The entries as the BIOS has them, written out here rather than taken from pc/keys.h.
constexpr KeyEntry kEsc = {27, 1}, kEnter = {13, 28}, kBackspace = {8, 14}, kTab = {9, 15};
constexpr KeyEntry kUp = {0, 72}, kDown = {0, 80}, kLeft = {0, 75}, kRight = {0, 77};
constexpr KeyEntry kHome = {0, 71}, kEnd = {0, 79}, kPgUp = {0, 73}, kPgDn = {0, 81};
constexpr KeyEntry kIns = {0, 82}, kDel = {0, 83};

KeyEntry F(int n) {
  return {0, static_cast<std::uint8_t>(n <= 10 ? 58 + n : 122 + n)};
}

// Bytes fed at once, then the Esc timeout run out: every key they make.
std::vector<KeyEvent> Decode(const std::string& bytes, Charset charset = Charset::Utf8) {
  KeyDecoder decoder(charset);
  std::vector<KeyEvent> events = decoder.Feed(bytes, 1000);
  for (const KeyEvent& event : decoder.Expire(1000 + kLocalEscapeTimeoutMs))
    events.push_back(event);
  return events;
}

std::vector<KeyEvent> Keys(std::initializer_list<KeyEntry> keys) {
  std::vector<KeyEvent> events;
  for (KeyEntry key : keys) events.push_back({KeyEvent::Kind::Key, key});
  return events;
}

std::string Show(const std::vector<KeyEvent>& events) {
  std::string text;
  for (const KeyEvent& event : events) {
    if (event.kind == KeyEvent::Kind::Ack) text += "ack ";
    if (event.kind == KeyEvent::Kind::Interrupt) text += "interrupt ";
    if (event.kind == KeyEvent::Kind::Key)
      text += std::to_string(event.key.character) + "/" + std::to_string(event.key.scan) + " ";
  }
  return text;
}

struct Sequence {
  const char* terminal;
  const char* key;
  const char* bytes;
  KeyEntry expected;
};

// What each terminal sends for each key, as they send it by default (xterm and VTE also in
// application cursor mode, which a program left behind may have set).
const Sequence kSequences[] = {
    {"xterm", "Up", "\x1B[A", kUp},
    {"xterm", "Down", "\x1B[B", kDown},
    {"xterm", "Right", "\x1B[C", kRight},
    {"xterm", "Left", "\x1B[D", kLeft},
    {"xterm", "Home", "\x1B[H", kHome},
    {"xterm", "End", "\x1B[F", kEnd},
    {"xterm", "Insert", "\x1B[2~", kIns},
    {"xterm", "Delete", "\x1B[3~", kDel},
    {"xterm", "PageUp", "\x1B[5~", kPgUp},
    {"xterm", "PageDown", "\x1B[6~", kPgDn},
    {"xterm", "F1", "\x1BOP", F(1)},
    {"xterm", "F2", "\x1BOQ", F(2)},
    {"xterm", "F3", "\x1BOR", F(3)},
    {"xterm", "F4", "\x1BOS", F(4)},
    {"xterm", "F5", "\x1B[15~", F(5)},
    {"xterm", "F6", "\x1B[17~", F(6)},
    {"xterm", "F7", "\x1B[18~", F(7)},
    {"xterm", "F8", "\x1B[19~", F(8)},
    {"xterm", "F9", "\x1B[20~", F(9)},
    {"xterm", "F10", "\x1B[21~", F(10)},
    {"xterm", "F11", "\x1B[23~", F(11)},
    {"xterm", "F12", "\x1B[24~", F(12)},
    {"xterm", "Backspace", "\x7F", kBackspace},
    {"xterm", "Enter", "\r", kEnter},
    {"xterm", "Tab", "\t", kTab},
    {"xterm", "Shift+Tab", "\x1B[Z", kTab},
    {"xterm", "Ctrl+Up", "\x1B[1;5A", kUp},
    {"xterm", "Shift+F1", "\x1B[1;2P", F(1)},
    {"xterm", "Alt+Home", "\x1B[1;3H", kHome},
    {"xterm", "Ctrl+F10", "\x1B[21;5~", F(10)},
    {"xterm application", "Up", "\x1BOA", kUp},
    {"xterm application", "Down", "\x1BOB", kDown},
    {"xterm application", "Right", "\x1BOC", kRight},
    {"xterm application", "Left", "\x1BOD", kLeft},
    {"xterm application", "Home", "\x1BOH", kHome},
    {"xterm application", "End", "\x1BOF", kEnd},
    {"xterm application", "keypad Enter", "\x1BOM", kEnter},
    {"xterm VT220 keyboard", "Home", "\x1B[1~", kHome},
    {"xterm VT220 keyboard", "End", "\x1B[4~", kEnd},
    {"VTE", "Home", "\x1B[H", kHome},
    {"VTE", "End", "\x1B[F", kEnd},
    {"VTE", "F1", "\x1BOP", F(1)},
    {"VTE", "F12", "\x1B[24~", F(12)},
    {"rxvt", "Home", "\x1B[7~", kHome},
    {"rxvt", "End", "\x1B[8~", kEnd},
    {"rxvt", "F1", "\x1B[11~", F(1)},
    {"rxvt", "F2", "\x1B[12~", F(2)},
    {"rxvt", "F3", "\x1B[13~", F(3)},
    {"rxvt", "F4", "\x1B[14~", F(4)},
    {"rxvt", "Backspace", "\x08", kBackspace},
    {"Linux console", "Home", "\x1B[1~", kHome},
    {"Linux console", "End", "\x1B[4~", kEnd},
    {"Linux console", "Insert", "\x1B[2~", kIns},
    {"Linux console", "Delete", "\x1B[3~", kDel},
    {"Linux console", "PageUp", "\x1B[5~", kPgUp},
    {"Linux console", "PageDown", "\x1B[6~", kPgDn},
    {"Linux console", "F1", "\x1B[[A", F(1)},
    {"Linux console", "F2", "\x1B[[B", F(2)},
    {"Linux console", "F3", "\x1B[[C", F(3)},
    {"Linux console", "F4", "\x1B[[D", F(4)},
    {"Linux console", "F5", "\x1B[[E", F(5)},
    {"Linux console", "F6", "\x1B[17~", F(6)},
    {"Linux console", "F11", "\x1B[23~", F(11)},
    {"Linux console", "F12", "\x1B[24~", F(12)},
    {"tmux", "Home", "\x1B[1~", kHome},
    {"tmux", "End", "\x1B[4~", kEnd},
    {"tmux", "F1", "\x1BOP", F(1)},
    {"tmux", "Up", "\x1BOA", kUp},
    {"SyncTERM", "End", "\x1B[K", kEnd},
    {"SyncTERM", "Insert", "\x1B[@", kIns},
    {"SyncTERM", "Backspace", "\x08", kBackspace},
    {"PuTTY", "Enter", "\r\n", kEnter},
    {"telnet", "Enter", "\r", kEnter},
};

TEST(KeyDecoder, EveryTerminalsSequenceForEveryKey) {
  for (const Sequence& s : kSequences)
    EXPECT_EQ(Show(Decode(s.bytes)), Show(Keys({s.expected}))) << s.terminal << " " << s.key;
}

TEST(KeyDecoder, SequencesInARowAndSplitAcrossReads) {
  EXPECT_EQ(Show(Decode("\x1B[A\x1B[B\x1BOP\x1B[[Ex\x1B[6~")),
            Show(Keys({kUp, kDown, F(1), F(5), {'x', 45}, kPgDn})));
  // A sequence cut anywhere is put together again, if the rest comes before the timeout.
  const std::string bytes = "\x1B[21~";
  for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
    KeyDecoder decoder(Charset::Utf8);
    EXPECT_TRUE(decoder.Feed(bytes.substr(0, cut), 0).empty()) << cut;
    EXPECT_EQ(Show(decoder.Feed(bytes.substr(cut), 30)), Show(Keys({F(10)}))) << cut;
    EXPECT_FALSE(decoder.Deadline());
  }
}

TEST(KeyDecoder, EscAloneAfterTheTimeout) {
  KeyDecoder decoder(Charset::Utf8);
  EXPECT_TRUE(decoder.Feed("\x1B", 100).empty());
  ASSERT_TRUE(decoder.Deadline());
  EXPECT_EQ(*decoder.Deadline(), 100 + kLocalEscapeTimeoutMs);
  EXPECT_TRUE(decoder.Expire(100 + kLocalEscapeTimeoutMs - 1).empty());
  EXPECT_EQ(Show(decoder.Expire(100 + kLocalEscapeTimeoutMs)), Show(Keys({kEsc})));
  EXPECT_FALSE(decoder.Deadline());
  // After it, a [ and an A are typed characters, not the rest of a sequence.
  EXPECT_EQ(Show(decoder.Feed("[A", 200)), Show(Keys({{'[', 26}, {'A', 30}})));
}

TEST(KeyDecoder, LongerTimeoutForRemoteLines) {
  KeyDecoder decoder(Charset::Utf8, kRemoteEscapeTimeoutMs);
  decoder.Feed("\x1B", 0);
  EXPECT_TRUE(decoder.Expire(100).empty());
  EXPECT_EQ(Show(decoder.Feed("[B", 120)), Show(Keys({kDown})));
}

TEST(KeyDecoder, AltCombinations) {
  // As in the window: Alt with a character types nothing, Alt with a named key is that key.
  EXPECT_EQ(Show(Decode("\x1Bj")), "");
  EXPECT_EQ(Show(Decode("\x1B[1;3A")), Show(Keys({kUp})));
  // An ESC before another is an Esc key, never Alt: Esc Esc is two Escs, and an Esc followed
  // at once by Up, or by the terminal's answer to a frame request, is not lost.
  EXPECT_EQ(Show(Decode("\x1B\x1B")), Show(Keys({kEsc, kEsc})));
  EXPECT_EQ(Show(Decode("\x1B\x1B[A")), Show(Keys({kEsc, kUp})));
  EXPECT_EQ(Show(Decode("\x1B[6~\x1B\x1B[?1;2c")), "0/81 27/1 ack ");
  KeyDecoder decoder(Charset::Utf8);
  EXPECT_TRUE(decoder.Feed("\x1B", 0).empty());
  EXPECT_EQ(Show(decoder.Feed("\x1B[?1;2c", 10)), "27/1 ack ");
  // Ctrl+C is the interrupt, when it comes as a byte at all.
  EXPECT_EQ(Show(Decode("\x03")), "interrupt ");
  EXPECT_EQ(Show(Decode("\x01\x1A")), "");
}

TEST(KeyDecoder, TypedCharacters) {
  EXPECT_EQ(Show(Decode("aA1! ~")),
            Show(Keys({{'a', 30}, {'A', 30}, {'1', 2}, {'!', 2}, {' ', 57}, {'~', 41}})));
  // UTF-8 as code page 437: e acute is 130, the pound sign 156, a smiley code 1; a character
  // with no code (the euro sign) is not typed.
  EXPECT_EQ(Show(Decode("\xC3\xA9\xC2\xA3\xE2\x98\xBA\xE2\x82\xAC")),
            Show(Keys({{130, 0}, {156, 0}, {1, 0}})));
  // Code page 437 bytes are their codes, C1 look-alikes included (Å É ¢ ¥ are 8F 90 9B 9D).
  EXPECT_EQ(Show(Decode("\x82\x8F\x90\x9B\x9D\xE1", Charset::Cp437)),
            Show(Keys({{130, 0}, {143, 0}, {144, 0}, {155, 0}, {157, 0}, {225, 0}})));
  EXPECT_EQ(Show(Decode("\x1B[A\x82", Charset::Cp437)), Show(Keys({kUp, {130, 0}})));
}

TEST(KeyDecoder, EnterFromTelnetAndPipes) {
  EXPECT_EQ(Show(Decode("\r\n\r\0x\r", Charset::Utf8)), Show(Keys({kEnter, kEnter})));
  EXPECT_EQ(Show(Decode(std::string("\r\0x", 3))), Show(Keys({kEnter, {'x', 45}})));
  EXPECT_EQ(Show(Decode("\n\n")), Show(Keys({kEnter, kEnter})));
  // CR LF split across reads is still one Enter.
  KeyDecoder decoder(Charset::Utf8);
  EXPECT_EQ(Show(decoder.Feed("\r", 0)), Show(Keys({kEnter})));
  EXPECT_TRUE(decoder.Feed("\n", 1).empty());
}

TEST(KeyDecoder, TerminalAnswersAreAcksNotKeys) {
  EXPECT_EQ(Show(Decode("\x1B[?1;2c")), "ack ");
  EXPECT_EQ(Show(Decode("\x1B[?62;22c"
                        "a")),
            "ack 97/30 ");
  EXPECT_EQ(Show(Decode("\x1B[=67;84;101;114;109;2c")), "ack ");
}

TEST(KeyDecoder, APasteOfThousandsOfKeys) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += static_cast<char>('a' + i % 26);
  text += "\x1B[A";
  const std::vector<KeyEvent> events = Decode(text);
  ASSERT_EQ(events.size(), 3001u);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(events[i].key.character, 'a' + i % 26) << i;
  EXPECT_EQ(Show({events.back()}), Show(Keys({kUp})));
}

TEST(KeyDecoder, AnOverlongSequenceDoesNotStopTheKeys) {
  // A string that is never terminated: the ESC of the next key ends it.
  EXPECT_EQ(Show(Decode("\x1BP" + std::string(600, '0') + "\x1B[B")), Show(Keys({kDown})));
}

struct Hostile {
  const char* what;
  std::string bytes;
  std::string keys;  // as Show writes them
};

std::string Repeated(const std::string& part, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += part;
  return text;
}

// What callers sent to crash or confuse the decoder we had before, and what else a caller may
// send: each is dropped whole or yields only the keys it holds, and the key after it comes
// through as it should.
std::vector<Hostile> HostileInputs() {
  std::vector<Hostile> inputs = {
      {"an intermediate before A", "\x1B[$A", ""},
      {"an intermediate after a parameter", "\x1B[1$~", ""},
      {"two intermediates", "\x1B[ !A", ""},
      {"seventeen parameters", "\x1B[" + Repeated("1;", 16) + "12345A", ""},
      {"more parameters than kept", "\x1B[" + Repeated("1;", 40) + "c", ""},
      {"a private marker before Z", "\x1B[?Z", ""},
      {"an empty parameter before u", "\x1B[;u", ""},
      {"a parameter of twenty digits", "\x1B[99999999999999999999~", ""},
      {"a modifier of twenty digits", "\x1B[1;99999999999999999999A", "0/72 "},
      {"a sub-parameter", "\x1B[1:5A", ""},
      {"a marker after a parameter", "\x1B[1?A", ""},
      {"a marker with a key", "\x1B[>1;5A", ""},
      {"a byte past 7Fh in a CSI",
       "\x1B[1\xE9"
       "A",
       ""},
      {"CAN in a CSI",
       "\x1B[1\x18"
       "A",
       "65/30 "},
      {"Ctrl+C in a CSI",
       "\x1B[1\x03"
       "A",
       "interrupt 0/72 "},
      {"an escape sequence with intermediates", "\x1B(B\x1B#8\x1B %G", ""},
      {"ESC O and an unknown byte", "\x1BO!", ""},
      {"ESC [ [ and an unknown byte", "\x1B[[Z", ""},
      {"an OSC ended by BEL", "\x1B]0;pwned\x07", ""},
      {"an OSC ended by ST", "\x1B]52;c;AAAA\x1B\\", ""},
      {"a DCS, which BEL does not end", "\x1BP1$r\x07q\x1B\\", ""},
      {"an APC, a PM and an SOS", "\x1B_x\x1B\\\x1B^y\x1B\\\x1BXz\x1B\\", ""},
      {"a string cancelled",
       "\x1BPabc\x18"
       "d",
       "100/32 "},
      {"a string past its limit", "\x1B]" + std::string(kLongestString, ';') + "z", "122/44 "},
      {"8-bit CSI",
       "\x9B"
       "A",
       "155/0 65/30 "},
      {"8-bit CSI as UTF-8",
       "\xC2\x9B"
       "A",
       "65/30 "},
      {"8-bit OSC, DCS and ST", "\x9D\x90\x9C", "157/0 144/0 156/0 "},
  };
  // Any intermediate before any final that makes a key.
  for (char intermediate = 0x20; intermediate <= 0x2F; ++intermediate)
    for (char final_byte : std::string("ABCDEFHPQRSZ~K@"))
      inputs.push_back({"an intermediate", std::string("\x1B[") + intermediate + final_byte, ""});
  return inputs;
}

TEST(KeyDecoder, HostileSequencesAreDroppedWhole) {
  for (const Charset charset : {Charset::Utf8, Charset::Cp437}) {
    for (const Hostile& input : HostileInputs()) {
      const bool cp437 = charset == Charset::Cp437;
      if (cp437 && input.bytes.find("\xC2") != std::string::npos) continue;
      EXPECT_EQ(Show(Decode(input.bytes + "\x1B[B", charset)), input.keys + "0/80 ")
          << input.what << (cp437 ? " (code page 437)" : " (UTF-8)");
    }
  }
}

TEST(KeyDecoder, EverySplitGivesTheSameKeys) {
  std::string bytes;
  for (const Sequence& s : kSequences) bytes += s.bytes;
  for (const Hostile& input : HostileInputs()) bytes += input.bytes;
  bytes += "\x1B[?1;2c\xC3\xA9\xE2\x98\xBA\xF0\x9F\x98\x80\x1B\x1B[A\x1Bjx";
  for (const Charset charset : {Charset::Utf8, Charset::Cp437}) {
    KeyDecoder whole(charset);
    const std::string expected = Show(whole.Feed(bytes, 0));
    ASSERT_NE(expected, "");
    // Cut once anywhere, and cut into single bytes.
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
      KeyDecoder decoder(charset);
      std::vector<KeyEvent> events = decoder.Feed(bytes.substr(0, cut), 0);
      for (const KeyEvent& event : decoder.Feed(bytes.substr(cut), 0)) events.push_back(event);
      ASSERT_EQ(Show(events), expected) << "cut at byte " << cut;
    }
    KeyDecoder decoder(charset);
    std::vector<KeyEvent> events;
    for (char byte : bytes)
      for (const KeyEvent& event : decoder.Feed(std::string(1, byte), 0)) events.push_back(event);
    EXPECT_EQ(Show(events), expected) << "byte by byte";
  }
}

TEST(KeyDecoder, AnUnfinishedSequenceIsDroppedAfterTheTimeout) {
  for (const char* start :
       {"\x1B[", "\x1B[1;", "\x1B[?1;2", "\x1BO", "\x1B[[", "\x1B]0;title", "\x1B(", "\xE2\x98"}) {
    KeyDecoder decoder(Charset::Utf8);
    EXPECT_TRUE(decoder.Feed(start, 0).empty()) << start;
    ASSERT_TRUE(decoder.Deadline()) << start;
    EXPECT_TRUE(decoder.Expire(kLocalEscapeTimeoutMs).empty()) << start;
    EXPECT_FALSE(decoder.Deadline()) << start;
    // What comes next is read afresh: A is typed, not a sequence's end.
    EXPECT_EQ(Show(decoder.Feed("A", 100)), "65/30 ") << start;
  }
}

TEST(KeyDecoder, MalformedUtf8TypesNothingInItsPlace) {
  // A character cut short by another byte is dropped, and the byte read afresh.
  EXPECT_EQ(Show(Decode("\xE2\x98"
                        "a")),
            "97/30 ");
  EXPECT_EQ(Show(Decode("\xC3\x1B[A")), "0/72 ");
  // Overlong forms and surrogates are no characters: their bytes are not the characters they
  // would encode (a slash, an ESC), but code page 437 letters as bytes no character begins with.
  EXPECT_EQ(Show(Decode("\xC0\xAF")), "192/0 175/0 ");
  EXPECT_EQ(Show(Decode("\xE0\x80\x9B")), "128/0 155/0 ");
  EXPECT_EQ(Show(Decode("\xED\xA0\x80")), "160/0 128/0 ");
  // Past U+10FFFF.
  EXPECT_EQ(Show(Decode("\xF4\x90\x80\x80")), "144/0 128/0 128/0 ");
  // Alt with a character of several bytes types nothing, as Alt with a letter does.
  EXPECT_EQ(Show(Decode("\x1B\xC3\xA9x")), "120/45 ");
}

}  // namespace
