/*
 * Interprets a byte stream of ANSI escape sequences, Avatar commands and ANSI music one byte at a
 * time, and turns it into cursor, cell, attribute and music calls on a sink. Text enters through
 * Write or WriteLn, and PutChar hands each byte to the handler of the current state, which acts or
 * moves to another state. State lives between calls, so a sequence may be split over several
 * writes. CSI parameters, repeat arguments and Avatar arguments share one params_ array from slot
 * 1 up, so each sequence has to fill or clear its slots before reading them.
 */
#include "program/ansi/ansi.h"

#include <array>
#include <string_view>

namespace ansi {

namespace {

using State = AnsiStateKind;

constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kFormFeed = 12;
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kMusicEnd = 14;
constexpr std::uint8_t kAvatarCommand = 22;
constexpr std::uint8_t kRepeat = 25;
constexpr std::uint8_t kEscape = 27;
constexpr std::uint8_t kBlank = 32;

// The attribute byte holds blink in bit 7, background in bits 4 to 6, bright in bit 3 and
// foreground in bits 0 to 2. So 0x1E is bright colour 6 on background 1.
constexpr std::uint8_t kSgrNormalAttr = 7;
constexpr std::uint8_t kBlinkBit = 0x80;
constexpr std::uint8_t kBrightBit = 0x08;
constexpr std::uint8_t kForegroundBits = 0x07;
constexpr std::uint8_t kBackgroundBits = 0x70;

// From this column on a tab starts a new line instead of moving to a stop.
constexpr int kLastTabColumn = 72;
// CSI parameters use slots 1 to 10. The index stops at 10, so digits stay within the slots that
// the opening bracket cleared.
constexpr std::uint8_t kCsiParamCount = 10;
// The n + 1 pattern bytes and the count have to fit in Params 2 to 199.
constexpr std::uint8_t kLongestPattern = 196;
constexpr std::size_t kShortStringLength = 255;

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white) to PC colours.
constexpr std::array<std::uint8_t, 8> kPcColour = {0, 4, 2, 6, 1, 5, 3, 7};

std::uint8_t UpperCase(std::uint8_t ch) {
  return (ch >= 'a' && ch <= 'z') ? static_cast<std::uint8_t>(ch - 'a' + 'A') : ch;
}

// The characters that end a CSI sequence, or for the semicolon continue it. Case counts.
constexpr std::string_view CsiFinals = ";@ABCDHJKLMPfmsu";
// The characters a music sequence takes, after upper-casing; M is not among them.
constexpr std::string_view MusicChars = " #+-.0123456789<>ABCDEFGLNOPST";

bool IsIn(std::string_view set, std::uint8_t ch) {
  return set.find(static_cast<char>(ch)) != std::string_view::npos;
}

// The cell operations take bytes: a sum such as col + columns wraps as the byte it is passed as.
std::uint8_t Byte(int value) {
  return static_cast<std::uint8_t>(value);
}

// A missing CSI parameter and a typed 0 both read as 0, and for moves and counts both mean 1.
std::uint8_t AtLeastOne(std::uint8_t n) {
  return n == 0 ? 1 : n;
}

}  // namespace

AnsiInterpreter::AnsiInterpreter(AnsiSink& sink) : sink_(sink) {}

std::uint8_t AnsiInterpreter::Col() {
  return Byte(sink_.CursorColumn());
}
std::uint8_t AnsiInterpreter::Row() {
  return Byte(sink_.CursorRow());
}

// attr_ is the interpreter's own copy of the attribute. Changing it has no effect on the sink
// until it is passed on here.
void AnsiInterpreter::CopyAttr() {
  sink_.SetCurrentAttr(attr_);
}

void AnsiInterpreter::EmitChar(std::uint8_t ch) {
  // The insertion comes first because the write may move the cursor, and the cell has to be
  // inserted where the character goes.
  if (insert_mode_) sink_.InsertCell(Col(), Row(), ch);
  sink_.Write(ch);
}

void AnsiInterpreter::AnsiResetScreen() {
  state_ = State::Ground;
  attr_ = kResetAttr;
  // The attribute goes to the sink before the clear, since ClearWindow takes none of its own. The
  // saved cursor position is kept, unlike in Reset.
  CopyAttr();
  sink_.ClearWindow();
  insert_mode_ = false;
}

void AnsiInterpreter::PlayMusicBuffer() {
  if (music_enabled_) sink_.PlayMusic(music_buffer_.View());
  // The buffer is emptied even when music is off, so that unplayed notes do not pile up.
  music_buffer_.length = 0;
}

void AnsiInterpreter::Tab() {
  int col = sink_.CursorColumn();
  if (col >= kLastTabColumn) {
    sink_.NewLine();
  } else {
    // Columns count from 1 and the stops are the multiples of 8: column 1 goes to 8, 8 to 16 and
    // 71 to 72.
    sink_.MoveCursor((col / 8 + 1) * 8, sink_.CursorRow());
  }
}

// ---- SGR ----------------------------------------------------------------------------------------

void AnsiInterpreter::SetForegroundBits(std::uint8_t colour) {
  // Bright and blink survive a colour change. The colour must be 0 to 7, as a larger one would
  // spill into the bright bit.
  attr_ = Byte((attr_ & ~kForegroundBits) | colour);
}

void AnsiInterpreter::SetBackgroundBits(std::uint8_t colour) {
  // The shift binds before the OR. With attribute 0x0F, colour 1 gives 0x1F; a colour above 7
  // would reach the blink bit.
  attr_ = Byte((attr_ & ~kBackgroundBits) | colour << 4);
}

// Changes attr_ only; ExecuteCsi passes the result on after the last code. Codes build on each
// other from left to right: from attribute 7, code 1 gives 0x0F and code 31 then gives 0x0C.
// Unlisted codes are ignored.
void AnsiInterpreter::ApplySgr(std::uint8_t code) {
  if (code >= 30 && code <= 37) {
    SetForegroundBits(kPcColour[code - 30]);
    return;
  }
  if (code >= 40 && code <= 47) {
    SetBackgroundBits(kPcColour[code - 40]);
    return;
  }
  switch (code) {
    case 0:
      attr_ = kSgrNormalAttr;
      break;
    case 1:
      attr_ |= kBrightBit;
      break;
    case 4:  // underline: a colour card has none, so blue as on a monochrome one
      SetForegroundBits(1);
      break;
    case 5:
      attr_ |= kBlinkBit;
      break;
    case 7: {
      // Both colours are read before either is written. Bright and blink stay in place, so 0x1E
      // becomes 0x69, and a second code 7 swaps the colours back.
      std::uint8_t foreground = attr_ & kForegroundBits;
      std::uint8_t background = Byte((attr_ & kBackgroundBits) >> 4);
      SetForegroundBits(background);
      SetBackgroundBits(foreground);
      break;
    }
    case 8:
      SetForegroundBits(0);
      SetBackgroundBits(0);
      break;
    default:
      break;
  }
}

// ---- CSI commands -------------------------------------------------------------------------------

void AnsiInterpreter::EraseInDisplay(std::uint8_t n) {
  std::uint8_t col = Col(), row = Row();
  switch (n) {
    case 0:
      sink_.ClearLineEnd();
      // Regions are given as left, top, right, bottom, counted from 1 with both corners included.
      // On the last row the top passed here lies one below the bottom.
      sink_.FillRegion(1, Byte(row + 1), sink_.ScreenColumns(), sink_.ScreenRows(), kBlank);
      break;
    case 1:
      sink_.FillRegion(1, 1, sink_.ScreenColumns(), Byte(row - 1), kBlank);
      // The erased part ends one column before the cursor.
      sink_.FillRegion(1, row, Byte(col - 1), row, kBlank);
      break;
    case 2:
      // ClearWindow takes no attribute, so the current one is set first.
      CopyAttr();
      sink_.ClearWindow();
      break;
    default:
      break;
  }
}

void AnsiInterpreter::EraseInLine(std::uint8_t n) {
  std::uint8_t col = Col(), row = Row();
  switch (n) {
    case 0:
      sink_.ClearLineEnd();
      break;
    case 1:
      sink_.FillRegion(1, row, Byte(col - 1), row, kBlank);
      break;
    case 2:
      sink_.FillRegion(1, row, sink_.ScreenColumns(), row, kBlank);
      break;
    default:
      break;
  }
}

void AnsiInterpreter::ExecuteCsi(std::uint8_t final) {
  std::uint8_t n = params_[1];
  int col = sink_.CursorColumn(), row = sink_.CursorRow();
  // Ground is the default outcome. Only the semicolon and the start of music choose another state
  // below, so this has to come before the switch.
  state_ = State::Ground;
  switch (final) {
    case ';':
      if (param_index_ < kCsiParamCount) ++param_index_;
      state_ = State::CsiParams;
      break;
    case 'A':  // CUU
      n = AtLeastOne(n);
      // A move that would pass the top is dropped whole, not shortened: from row 5, a count of 4
      // reaches row 1 and a count of 5 does nothing.
      if (n < row) sink_.MoveCursor(col, row - n);
      break;
    case 'B':  // CUD
      sink_.MoveCursor(col, row + AtLeastOne(n));
      break;
    case 'C':  // CUF
      sink_.MoveCursor(col + AtLeastOne(n), row);
      break;
    case 'D':  // CUB
      n = AtLeastOne(n);
      if (n < col) sink_.MoveCursor(col - n, row);
      break;
    case 'H':  // CUP
    case 'f':  // HVP
      // The sequence gives the row first, while MoveCursor takes the column first: parameters
      // 12;40 become MoveCursor(40, 12).
      sink_.MoveCursor(AtLeastOne(params_[2]), AtLeastOne(n));
      break;
    case 'J':  // ED
      EraseInDisplay(n);
      break;
    case 'K':  // EL
      EraseInLine(n);
      break;
    case 'L':  // IL
      sink_.ScrollRegionDown(1, Byte(row), sink_.ScreenColumns(), sink_.ScreenRows(),
                             AtLeastOne(n));
      break;
    case 'M':  // ANSI music, or DL
      // A lone parameter that is absent or 0 starts music. Any other count deletes lines, and so
      // does a single semicolon before the M, as it raises the index to 2.
      if (param_index_ == 1 && n == 0) {
        music_buffer_.length = 0;
        state_ = State::MusicFirst;
      } else {
        sink_.ScrollRegionUp(1, Byte(row), sink_.ScreenColumns(), sink_.ScreenRows(),
                             AtLeastOne(n));
      }
      break;
    case 'P':  // DCH
      // Each deletion is at the same cell, because the rest of the line closes up to it.
      for (int i = AtLeastOne(n); i > 0; --i) sink_.DeleteCell(Byte(col), Byte(row));
      break;
    case '@':  // ICH
      for (int i = AtLeastOne(n); i > 0; --i) sink_.InsertCell(Byte(col), Byte(row), kBlank);
      break;
    case 'm':  // SGR
      // With no parameters the index is still 1 and slot 1 holds 0, so a bare m acts as code 0.
      for (int i = 1; i <= param_index_; ++i) ApplySgr(params_[i]);
      CopyAttr();
      break;
    case 's':  // SCP
      saved_column_ = Byte(col);
      saved_row_ = Byte(row);
      break;
    case 'u':  // RCP
      sink_.MoveCursor(saved_column_, saved_row_);
      break;
    default:
      break;
  }
}

// ---- Avatar argument commands -------------------------------------------------------------------

void AnsiInterpreter::WritePattern() {
  std::uint8_t length = params_[1];
  if (length > kLongestPattern) return;  // the pattern did not fit: its bytes are swallowed
  // The length byte is one less than the pattern's size. For length 2 the pattern fills slots 2 to
  // 4 and the repeat count is in slot 5; a count of 0 writes nothing.
  std::string_view pattern(reinterpret_cast<const char*>(&params_[2]), length + 1u);
  pattern_repeats_ = params_[length + 3];
  while (pattern_repeats_ > 0) {
    sink_.WriteText(pattern);
    --pattern_repeats_;
  }
}

void AnsiInterpreter::CarryOutAvatarOp() {
  std::uint8_t col = Col(), row = Row();
  state_ = State::Ground;
  switch (avatar_op_) {
    case AvatarOpKind::ScrollUp:
      // The arguments arrive as lines, top, left, bottom, right, and are reordered here to left,
      // top, right, bottom, lines.
      sink_.ScrollRegionUp(params_[3], params_[2], params_[5], params_[4], params_[1]);
      break;
    case AvatarOpKind::ScrollDown:
      sink_.ScrollRegionDown(params_[3], params_[2], params_[5], params_[4], params_[1]);
      break;
    case AvatarOpKind::ClearArea:
      // The attribute goes straight to the sink and attr_ keeps its value, so the next CopyAttr
      // brings the earlier colours back.
      sink_.SetCurrentAttr(params_[1]);
      sink_.FillRegion(col, row, Byte(col + params_[3]), Byte(row + params_[2]), kBlank);
      break;
    case AvatarOpKind::FillArea:
      sink_.SetCurrentAttr(params_[1]);
      sink_.FillRegion(col, row, Byte(col + params_[4]), Byte(row + params_[3]), params_[2]);
      break;
    case AvatarOpKind::PatternLength:
      // What follows is length + 1 pattern bytes and one count byte: length 2 means 4 more bytes.
      // Length 255 gives 257, which is why the counter is wider than a byte.
      args_left_ = static_cast<std::uint16_t>(params_[1] + 2);
      avatar_op_ = AvatarOpKind::PatternBody;
      state_ = State::AvatarArgs;
      break;
    case AvatarOpKind::PatternBody:
      WritePattern();
      break;
  }
}

// The count must be at least 1, because AdvanceAvatarArgs decrements before it tests for zero.
void AnsiInterpreter::StartAvatarArgs(AvatarOpKind op, std::uint8_t count) {
  avatar_op_ = op;
  args_left_ = count;
  param_index_ = 1;
  state_ = State::AvatarArgs;
}

// ---- music collection ---------------------------------------------------------------------------

bool AnsiInterpreter::InMusic() const {
  return state_ == State::MusicFirst || state_ == State::MusicBody;
}

// Expects an upper-cased character. A carriage return plays what is collected but stays in music,
// while an escape, the end byte or a foreign character leaves it. The foreign character itself is
// dropped.
void AnsiInterpreter::CollectMusicChar(std::uint8_t ch) {
  if (ch == kEscape) {
    state_ = State::Escape;
  } else if (ch == kMusicEnd) {
    state_ = State::Ground;
  } else if (ch == kCarriageReturn) {
    if (music_buffer_.length > 0) PlayMusicBuffer();
  } else if (ch == kLineFeed) {
    // a line end inside a sequence is a CR LF pair; the CR has done the work
  } else if (IsIn(MusicChars, ch)) {
    // The check comes before the append, so a full buffer is played and emptied to make room.
    if (music_buffer_.length > kMusicBufferFull) PlayMusicBuffer();
    music_buffer_.chars[music_buffer_.length++] = static_cast<char>(ch);
  } else {
    state_ = State::Ground;
  }
  // Leaving music plays the rest, whichever branch ended it. After the sequence's M, the bytes F C
  // D E and 14 play CDE: the F is taken as the mode letter.
  if (!InMusic() && music_buffer_.length > 0) PlayMusicBuffer();
}

// ---- states -------------------------------------------------------------------------------------

void AnsiInterpreter::AdvanceGround(std::uint8_t ch) {
  switch (ch) {
    case kTab:
      Tab();
      break;
    case kEscape:
      state_ = State::Escape;
      break;
    case kFormFeed:
      AnsiResetScreen();
      break;
    case kRepeat:
      state_ = State::RepeatChar;
      break;
    case kAvatarCommand:
      state_ = State::AvatarPrefix;
      break;
    default:
      // Carriage return and line feed have no case here and reach the sink as ordinary characters.
      EmitChar(ch);
      break;
  }
}

void AnsiInterpreter::AdvanceEscape(std::uint8_t ch) {
  switch (ch) {
    case kEscape:
      // One of the two escapes is printed, and the state stays Escape, so the second can still
      // open a sequence.
      EmitChar(kEscape);
      break;
    case '[':  // CSI
      param_index_ = 1;
      // Slots may hold values from an earlier sequence or Avatar command, and digits are added
      // onto what is there.
      for (std::uint8_t i = 1; i <= kCsiParamCount; ++i) params_[i] = 0;
      state_ = State::CsiParams;
      break;
    case kFormFeed:
      AnsiResetScreen();
      break;
    case kRepeat:
      EmitChar(kEscape);
      state_ = State::RepeatChar;
      break;
    case kAvatarCommand:
      EmitChar(kEscape);
      state_ = State::AvatarPrefix;
      break;
    default:
      // The escape was held back until now; as no sequence follows, it is printed along with the
      // character.
      EmitChar(kEscape);
      EmitChar(ch);
      state_ = State::Ground;
      break;
  }
}

void AnsiInterpreter::AddParamDigit(std::uint8_t digit) {
  // Values wrap at 256, so 300 is stored as 44.
  params_[param_index_] = Byte(params_[param_index_] * 10 + digit);
}

void AnsiInterpreter::AdvanceCsiParams(std::uint8_t ch) {
  if (ch == kEscape) {
    // An escape breaks off the sequence and starts another. The held escape and bracket are
    // printed, but digits already read are not.
    EmitChar(kEscape);
    EmitChar('[');
    state_ = State::Escape;
  } else if (ch >= '0' && ch <= '9') {
    AddParamDigit(Byte(ch - '0'));
  } else if (IsIn(CsiFinals, ch)) {
    ExecuteCsi(ch);
  } else {
    state_ = State::Ground;
  }
}

void AnsiInterpreter::AdvanceRepeatChar(std::uint8_t ch) {
  params_[1] = ch;
  state_ = State::RepeatCount;
}

void AnsiInterpreter::AdvanceRepeatCount(std::uint8_t count) {
  state_ = State::Ground;
  // Goes through EmitChar, so insert mode applies, but a control byte is not interpreted. A count
  // of 0 prints nothing.
  for (int i = 0; i < count; ++i) EmitChar(params_[1]);
}

// Cases that break end insert mode and return to ground below. Those that return have set their
// own state, or wait for another command byte.
void AnsiInterpreter::AdvanceAvatarPrefix(std::uint8_t command) {
  int col = sink_.CursorColumn(), row = sink_.CursorRow();
  switch (command) {
    case 1:  // set attribute
      state_ = State::AvatarAttr;
      return;
    case 2:  // blink on
      attr_ |= kBlinkBit;
      break;
    case 3:  // up
      if (row > 1) sink_.MoveCursor(col, row - 1);
      break;
    case 4:  // down
      sink_.MoveCursor(col, row + 1);
      break;
    case 5:  // right
      sink_.MoveCursor(col + 1, row);
      break;
    case 6:  // left
      if (col > 1) sink_.MoveCursor(col - 1, row);
      break;
    case 7:  // clear to end of line
      sink_.ClearLineEnd();
      break;
    case 8:  // goto
      state_ = State::AvatarRow;
      return;
    case 9:  // insert mode on
      // Returns at once, as the common ending would switch insert mode off again.
      insert_mode_ = true;
      state_ = State::Ground;
      return;
    case 10:  // scroll up
      StartAvatarArgs(AvatarOpKind::ScrollUp, 5);
      insert_mode_ = false;
      return;
    case 11:  // scroll down
      StartAvatarArgs(AvatarOpKind::ScrollDown, 5);
      insert_mode_ = false;
      return;
    case 12:  // clear area
      StartAvatarArgs(AvatarOpKind::ClearArea, 3);
      insert_mode_ = false;
      return;
    case 13:  // fill area
      StartAvatarArgs(AvatarOpKind::FillArea, 4);
      insert_mode_ = false;
      return;
    case 14:  // delete character
      sink_.DeleteCell(Byte(col), Byte(row));
      break;
    case kRepeat:  // repeat pattern; insert mode stays as it is
      StartAvatarArgs(AvatarOpKind::PatternLength, 1);
      return;
    default:  // not a command: keep waiting for one
      return;
  }
  insert_mode_ = false;
  state_ = State::Ground;
}

void AnsiInterpreter::AdvanceAvatarAttr(std::uint8_t attr) {
  attr_ = attr;
  sink_.SetCurrentAttr(attr);
  insert_mode_ = false;
  state_ = State::Ground;
}

void AnsiInterpreter::AdvanceAvatarRow(std::uint8_t row) {
  params_[1] = row;
  state_ = State::AvatarColumn;
}

void AnsiInterpreter::AdvanceAvatarColumn(std::uint8_t column) {
  sink_.MoveCursor(column, params_[1]);
  insert_mode_ = false;
  state_ = State::Ground;
}

void AnsiInterpreter::AdvanceAvatarArgs(std::uint8_t arg) {
  params_[param_index_] = arg;
  // The index stops at the last slot, so surplus bytes of an overlong pattern overwrite that slot
  // instead of running past it, and they are still counted off.
  if (param_index_ < kParamSlots) ++param_index_;
  --args_left_;
  if (args_left_ == 0) CarryOutAvatarOp();
}

// "MF" and "MB" (foreground, background) are the ANSI music mode letters; only the upper-case
// ones count, so a lower-case f is the note F.
void AnsiInterpreter::AdvanceMusicFirst(std::uint8_t ch) {
  // Set before collecting, since CollectMusicChar may leave music and its choice must stand.
  state_ = State::MusicBody;
  if (ch == 'F' || ch == 'B') return;
  CollectMusicChar(UpperCase(ch));
}

void AnsiInterpreter::AdvanceMusicBody(std::uint8_t ch) {
  CollectMusicChar(UpperCase(ch));
}

void AnsiInterpreter::PutChar(std::uint8_t ch) {
  switch (state_) {
    case State::Ground:
      AdvanceGround(ch);
      break;
    case State::Escape:
      AdvanceEscape(ch);
      break;
    case State::CsiParams:
      AdvanceCsiParams(ch);
      break;
    case State::RepeatChar:
      AdvanceRepeatChar(ch);
      break;
    case State::RepeatCount:
      AdvanceRepeatCount(ch);
      break;
    case State::AvatarPrefix:
      AdvanceAvatarPrefix(ch);
      break;
    case State::AvatarAttr:
      AdvanceAvatarAttr(ch);
      break;
    case State::AvatarRow:
      AdvanceAvatarRow(ch);
      break;
    case State::AvatarColumn:
      AdvanceAvatarColumn(ch);
      break;
    case State::AvatarArgs:
      AdvanceAvatarArgs(ch);
      break;
    case State::MusicFirst:
      AdvanceMusicFirst(ch);
      break;
    case State::MusicBody:
      AdvanceMusicBody(ch);
      break;
  }
}

void AnsiInterpreter::Write(std::string_view text) {
  // Anything beyond 255 characters is cut off.
  for (char ch : text.substr(0, kShortStringLength)) PutChar(static_cast<std::uint8_t>(ch));
}

void AnsiInterpreter::WriteLn(std::string_view text) {
  Write(text);
  // The line end passes through the state machine too, so inside music it plays the collected
  // notes. It is outside the limit in Write: 300 characters give 255 and a line end.
  PutChar(kCarriageReturn);
  PutChar(kLineFeed);
}

// Drops any half-read sequence and restores the attribute, but does not clear the screen.
void AnsiInterpreter::Reset() {
  state_ = State::Ground;
  attr_ = kResetAttr;
  CopyAttr();
  insert_mode_ = false;
  saved_column_ = 0;
  saved_row_ = 0;
}

}  // namespace ansi
