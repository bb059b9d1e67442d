/*
 * Runs the field editor on strings of keys and checks what it returns, draws and leaves behind.
 * KeyRules takes each row of kCases, draws an empty field, turns the row's keys into entries with
 * KeysOf, hands them to a Typist and calls EditField, then compares the outcome with the row. The
 * Typist is the machine's host, so it can refill the keyboard from Frame during the edit. The
 * second test puts a watching host in front of it to see the cursor.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "frontends/host/script.h"
#include "program/application/field_editor.h"
#include "program/console/console.h"
#include "program/shell/main_program.h"
#include "tests/support.h"

namespace {

using application::EditField;
using application::FieldExitKey;

// 1-based, as the console counts: a field of width 5 fills columns 10 to 14, and its closing
// bracket is in 15.
constexpr int kColumn = 10;
constexpr int kRow = 12;

// Hands the editor its keys as a typist would, a buffer-full at a time; once they are all taken
// the run ends, so an editor that wants more keys than the case gives fails instead of hanging.
class Typist : public pc::Host {
 public:
  void Frame(pc::Machine& machine) override { Feed(machine); }
  bool InputEnded() const override { return keys.empty(); }
  // A key leaves the queue only once PushKey has accepted it; a refused one stays in front for the
  // next frame, so none is lost and their order holds.
  void Feed(pc::Machine& machine) {
    while (!keys.empty() && machine.PushKey(keys.front())) keys.pop_front();
  }
  std::deque<pc::KeyEntry> keys;
};

// "ab<home>c": characters are typed, a name in angle brackets is a key.
std::deque<pc::KeyEntry> KeysOf(const std::string& sequence) {
  std::deque<pc::KeyEntry> keys;
  for (std::size_t i = 0; i < sequence.size(); ++i) {
    if (sequence[i] != '<') {
      keys.push_back(pc::TypedKey(static_cast<std::uint8_t>(sequence[i])));
      continue;
    }
    std::size_t close = sequence.find('>', i);
    std::string name = sequence.substr(i + 1, close - i - 1);
    i = close;
    if (name == "bs") name = "backspace";
    if (name == "ctrl-g") {
      // Character, then scan code: Ctrl-G is character 7 from the G key, 34. Ctrl-H and Ctrl-M
      // below give the characters of Backspace and Enter, but from the H and M keys, so only the
      // scan code tells them apart.
      keys.push_back({7, 34});
    } else if (name == "ctrl-h") {
      keys.push_back({8, 35});
    } else if (name == "ctrl-j") {
      keys.push_back({10, 36});
    } else if (name == "ctrl-m") {
      keys.push_back({13, 50});
    } else if (name == "alt-x") {
      keys.push_back({0, 45});
    } else if (name.rfind("code-", 0) == 0) {
      // A code page 437 character with no key of its own, as a terminal's or the window's text
      // gives it: <code-27> is a typed left arrow glyph, not the Esc key.
      keys.push_back(pc::TypedKey(static_cast<std::uint8_t>(std::stoi(name.substr(5)))));
    } else {
      std::optional<pc::KeyEntry> key = pc::KeyByName(name);
      EXPECT_TRUE(key.has_value()) << name;
      if (key) keys.push_back(*key);
    }
  }
  return keys;
}

// Colours of the field's cells: y yellow (entered), g dark grey (emptied), b the form's colour 1.
std::uint8_t ColourOf(char code) {
  switch (code) {
    case 'y':
      return 14;
    case 'g':
      return 8;
    default:
      return 1;
  }
}

// text and colours hold one character for each cell, so both are width long. position runs from 0
// to width: a full field of width 5 has position 5, with the cursor on the closing bracket.
struct Case {
  const char* what;
  std::string initial;  // "" for an empty field of width
  int width;
  std::string keys;
  std::string text;  // returned, and shown cell by cell
  int position;      // the cursor stands at column + position
  // 0 for Enter, 1 for Esc, 2 for down, 3 for up, 4 for F10.
  std::uint8_t exit;
  std::string colours;
};

// Two rules explain many rows. The cursor starts after as many cells as are not dots: a.b.. counts
// 2, so a typed x replaces the b in cell 3. The first left marks where the text ended, and right
// goes no further: after abcd the mark is 4, left goes to 3, xy fills cells 4 and 5 and moves to
// 5, the next left goes back to 4, and the two rights change nothing.
const Case kCases[] = {
    {"an empty field starts on cell 1", "", 5, "<enter>", ".....", 0, 0, "bbbbb"},
    {"entered cells are redrawn, the cursor after them", "abc..", 5, "<enter>", "abc..", 3, 0,
     "yyybb"},
    {"a full field takes no more", "", 5, "abcdefg<enter>", "abcde", 5, 0, "yyyyy"},
    {"backspace in a full field empties the last cell", "", 5, "abcde<bs><enter>", "abcd.", 4, 0,
     "yyyyg"},
    {"after it the next character lands in the last cell", "", 5, "abcde<bs>x<enter>", "abcdx", 5,
     0, "yyyyy"},
    {"three typed and backspace", "", 5, "abc<bs><enter>", "ab...", 2, 0, "yygbb"},
    {"backspace on cell 1 empties it whatever it held", "", 5, "abc<home><bs><enter>", ".bc..", 0,
     0, "gyybb"},
    {"backspace on an empty field redraws cell 1", "", 5, "<bs><enter>", ".....", 0, 0, "gbbbb"},
    {"home and typing overwrite cell 1; end then does nothing", "", 5, "abc<home>x<end><enter>",
     "xbc..", 1, 0, "yyybb"},
    {"home then end returns after the text", "", 8, "abcde<home><end><enter>", "abcde...", 5, 0,
     "yyyyybbb"},
    {"right goes no further than where left began", "", 8,
     "abc<left><left><right><right><right><enter>", "abc.....", 3, 0, "yyybbbbb"},
    {"right does nothing before home or left", "", 8, "abc<right><right><enter>", "abc.....", 3, 0,
     "yyybbbbb"},
    {"left takes the end mark only on its first press", "", 8,
     "abcd<left>xy<left><right><right><enter>", "abcxy...", 4, 0, "yyyyybbb"},
    {"home after left keeps the end mark left took", "", 8, "abcd<left><left><home><end><enter>",
     "abcd....", 4, 0, "yyyybbbb"},
    {"a second home keeps the end mark", "", 8, "abcd<home><home><end><enter>", "abcd....", 4, 0,
     "yyyybbbb"},
    {"backspace in a full field leaves moved set", "", 5, "abcde<left><right><bs><end><enter>",
     "abcd.", 5, 0, "yyyyg"},
    {"backspace elsewhere clears moved", "", 5, "abc<left><bs><end><enter>", "a.c..", 1, 0,
     "ygybb"},
    {"up leaves with the text as edited", "", 5, "ab<up>", "ab...", 2, 3, "yybbb"},
    {"down", "", 5, "ab<down>", "ab...", 2, 2, "yybbb"},
    {"f10", "", 5, "ab<f10>", "ab...", 2, 4, "yybbb"},
    {"esc undoes nothing", "", 5, "ab<esc>", "ab...", 2, 1, "yybbb"},
    {"tab is typed", "", 5, "a<tab>b<enter>", "a\tb..", 3, 0, "yyybb"},
    {"keys without an action are ignored", "", 5,
     "a<f1><f9><pgup><pgdn><ins><del><f11><f12><end>b<enter>", "ab...", 2, 0, "yybbb"},
    {"control characters the console acts on type nothing", "", 5,
     "a<ctrl-g><ctrl-h><ctrl-j><ctrl-m>b<enter>", "ab...", 2, 0, "yybbb"},
    {"nor do the other control characters: the glyphs of codes 1 to 31 and 127", "", 5,
     "a<code-27><code-3><code-127><code-1><code-31><code-12>b<enter>", "ab...", 2, 0, "yybbb"},
    {"an alt combination types nothing", "", 5, "a<alt-x>b<enter>", "ab...", 2, 0, "yybbb"},
    {"a typed dot is stored as typed", "", 5, "a.b<enter>", "a.b..", 3, 0, "yyybb"},
    {"after a stored dot each cell is drawn in its own place", "a.b..", 5, "<enter>", "a.b..", 2, 0,
     "ybybb"},
    {"and typing goes on at the counted position", "a.b..", 5, "x<enter>", "a.x..", 3, 0, "ybybb"},
};

TEST(FieldEditor, KeyRules) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Typist typist;
    pc::Machine machine(test::QuietConfig(), &typist);
    shell::Program program(machine);
    // The field as a form draws it: dots in colour 1, then the closing bracket.
    console::SetBackground(0);
    console::SetForeground(1);
    console::MoveCursor(kColumn, kRow);
    // Only dots are drawn, even where the row starts with text, so the entered cells have to be
    // drawn by the editor itself.
    for (int i = 0; i < c.width; ++i) console::ConWrite('.');
    console::ConWrite(']');
    std::string initial = c.initial.empty() ? std::string(c.width, '.') : c.initial;
    typist.keys = KeysOf(c.keys);
    typist.Feed(machine);
    std::string text;
    try {
      text = std::string(EditField(kColumn, kRow, c.width, initial).View());
    } catch (const pc::RunEnded&) {
      // The keys ran out before the editor returned, so there is no result to compare and the next
      // row follows.
      ADD_FAILURE() << "the editor still waits after the last key";
      continue;
    }
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(FieldExitKey(), c.exit);
    EXPECT_EQ(machine.Video().cursor_column + 1, kColumn + c.position);
    EXPECT_EQ(machine.Video().cursor_row + 1, kRow);
    EXPECT_TRUE(machine.Video().CursorHidden());
    EXPECT_EQ(console::CurrentAttr() & 0x0F, 14);
    for (int k = 1; k <= c.width; ++k) {
      EXPECT_EQ(test::CharAt(machine, kColumn + k - 1, kRow),
                static_cast<std::uint8_t>(c.text[k - 1]))
          << "cell " << k;
      EXPECT_EQ(test::AttrAt(machine, kColumn + k - 1, kRow), ColourOf(c.colours[k - 1]))
          << "cell " << k;
    }
    // The cells on either side of the field must survive, or the editor has drawn beyond its
    // width.
    EXPECT_EQ(test::CharAt(machine, kColumn + c.width, kRow), ']');
    EXPECT_EQ(test::CharAt(machine, kColumn - 1, kRow), ' ');
    // Writing character 7 to the console would sound the bell, so the editor has to drop Ctrl-G
    // before that.
    EXPECT_TRUE(machine.SpeakerLog().empty()) << "the bell rang";
  }
}

// While a field is edited the two-line field cursor shows; between fields it is off.
TEST(FieldEditor, ShowsTheFieldCursorOnlyWhileEditing) {
  Typist typist;
  pc::Machine machine(test::QuietConfig(), &typist);
  shell::Program program(machine);
  bool shown_while_editing = false;
  int start_line = -1;
  struct Watcher : pc::Host {
    Typist* typist = nullptr;
    bool* shown = nullptr;
    int* start = nullptr;
    void Frame(pc::Machine& m) override {
      if (!m.Video().CursorHidden()) {
        *shown = true;
        *start = m.Video().cursor_start;
      }
      // Unless the frame is passed on, the typist feeds no keys and the editor gets nothing to
      // read.
      typist->Frame(m);
    }
    bool InputEnded() const override { return typist->InputEnded(); }
  } watcher;
  watcher.typist = &typist;
  watcher.shown = &shown_while_editing;
  watcher.start = &start_line;
  machine.SetHost(&watcher);
  // No key is fed before the call, so the editor starts with none waiting and frames pass in which
  // its cursor can be seen. The 26 letters fit the field of 30.
  typist.keys = KeysOf("abcdefghijklmnopqrstuvwxyz<enter>");
  EditField(kColumn, kRow, 30, std::string(30, '.'));
  EXPECT_TRUE(shown_while_editing);
  EXPECT_EQ(start_line, 12);
  EXPECT_TRUE(machine.Video().CursorHidden());
}

}  // namespace
