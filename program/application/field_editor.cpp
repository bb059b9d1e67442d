#include "program/application/field_editor.h"

#include <algorithm>
#include <array>

#include "program/console/console.h"
#include "program/console/font.h"
#include "program/console/this_run.h"

namespace application {

namespace {

using namespace console;

constexpr int kEnteredColour = 14;
constexpr int kEmptyColour = 8;
constexpr char kEmptyCell = '.';

// Held for one call only.
struct Editor {
  int column = 0, row = 0, capacity = 0;
  std::array<char, kWidestField> buffer{};
  int position = 0;
  int end_mark = 0;
  int right_limit = 0;
  bool moved = false;
  bool left_used = false;
};

// Control characters type nothing: the console acts on some (a bell, a step back, a new line)
// instead of showing them, which would leave the cursor away from its cell, and none of them may
// stand in the application file, where they would act on the terminal of whoever reads it. Tab
// alone is typed, as the PC's editor typed it; the file writes it as a space.
bool IsControl(std::uint8_t ch) {
  return (ch < 32 && ch != '\t') || ch == 127;
}

void PlaceCursor(const Editor& e) {
  MoveCursor(e.column + e.position, e.row);
}

void Type(Editor& e, std::uint8_t ch) {
  const bool backspace = LastScanCode() == ScanBackspace;
  if (ch == 0) {
    // An Alt combination: its second character is the key's code, not something typed.
    TakeKey();
    return;
  }
  if (!backspace && IsControl(ch)) return;
  if (e.position >= e.capacity) return;
  e.moved = false;
  if (backspace) return;
  ConWrite(ch);
  ++e.position;
  e.buffer[e.position - 1] = static_cast<char>(ch);
}

void Backspace(Editor& e) {
  int cell = e.position == 0 ? 1 : e.position;
  e.buffer[cell - 1] = kEmptyCell;
  SetForeground(kEmptyColour);
  MoveCursor(e.column + cell - 1, e.row);
  ConWrite(static_cast<std::uint8_t>(kEmptyCell));
  e.position = cell - 1;
  PlaceCursor(e);
  SetForeground(kEnteredColour);
}

void Home(Editor& e) {
  TakeKey();
  if (e.position != 0 && !e.moved) e.end_mark = e.position;
  e.right_limit = e.end_mark;
  e.position = 0;
  PlaceCursor(e);
  e.moved = true;
}

void End(Editor& e) {
  if (!e.moved) return;
  e.position = e.end_mark;
  PlaceCursor(e);
  e.moved = false;
}

void Left(Editor& e) {
  TakeKey();
  if (!e.left_used) {
    e.end_mark = e.position;
    e.right_limit = e.position;
    e.left_used = true;
  }
  if (e.position != 0) {
    e.moved = true;
    --e.position;
    PlaceCursor(e);
  }
}

void Right(Editor& e) {
  TakeKey();
  if (e.position < e.right_limit) {
    ++e.position;
    PlaceCursor(e);
  }
}

// The key's action; the exit code when it leaves the field.
int Act(Editor& e) {
  switch (LastScanCode()) {
    case ScanBackspace:
      Backspace(e);
      return -1;
    case ScanHome:
      Home(e);
      return -1;
    case ScanEnd:
      End(e);
      return -1;
    case ScanLeft:
      Left(e);
      return -1;
    case ScanRight:
      Right(e);
      return -1;
    case ScanEsc:
      return kExitEsc;
    case ScanDown:
      TakeKey();
      return kExitDown;
    case ScanUp:
      TakeKey();
      return kExitUp;
    case ScanF10:
      TakeKey();
      return kExitF10;
    case ScanEnter:
      return kExitEnter;
    default:
      return -1;
  }
}

// Each entered character is drawn in its own cell, so that a "." typed before other characters
// does not pull them one cell to the left; the position still counts only the entered cells.
void RedrawEntered(Editor& e) {
  for (int cell = 1; cell <= e.capacity; ++cell) {
    char ch = e.buffer[cell - 1];
    if (ch == kEmptyCell) continue;
    MoveCursor(e.column + cell - 1, e.row);
    ConWrite(static_cast<std::uint8_t>(ch));
    ++e.position;
  }
  PlaceCursor(e);
}

}  // namespace

FieldText EditField(int column, int row, int capacity, std::string_view initial) {
  Editor e;
  e.column = column;
  e.row = row;
  e.capacity = std::clamp(capacity, 0, static_cast<int>(kWidestField));
  capacity = e.capacity;
  for (int cell = 1; cell <= capacity; ++cell)
    e.buffer[cell - 1] =
        static_cast<std::size_t>(cell) <= initial.size() ? initial[cell - 1] : kEmptyCell;
  ShowFieldCursor();
  MoveCursor(column, row);
  SetForeground(kEnteredColour);
  RedrawEntered(e);
  int code = -1;
  while (code < 0) {
    std::uint8_t ch = TakeKey();
    if (IsTypingKey(LastScanCode())) Type(e, ch);
    code = Act(e);
  }
  HideCursor();
  console::ThisRun<FieldEditorState>::Get().exit_key = static_cast<std::uint8_t>(code);
  return FieldText(std::string_view(e.buffer.data(), static_cast<std::size_t>(capacity)));
}

std::uint8_t FieldExitKey() {
  return console::ThisRun<FieldEditorState>::Get().exit_key;
}

}  // namespace application
