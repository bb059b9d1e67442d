#include "terminal/ansi.h"

#include <array>
#include <string_view>

#include "shell/console.h"
#include "terminal/ansi_music.h"
#include "terminal/video.h"

namespace terminal {

namespace {

using State = AnsiStateKind;

enum class AvatarOpKind : std::uint8_t {
  ScrollUp,
  ScrollDown,
  ClearArea,
  FillArea,
  PatternLength,
  PatternBody,
};

constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kFormFeed = 12;
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kMusicEnd = 14;
constexpr std::uint8_t kAvatarCommand = 22;
constexpr std::uint8_t kRepeat = 25;
constexpr std::uint8_t kEscape = 27;
constexpr std::uint8_t kBlank = 32;

constexpr std::uint8_t kResetAttr = 3;  // cyan on black
constexpr std::uint8_t kSgrNormalAttr = 7;
constexpr std::uint8_t kBlinkBit = 0x80;
constexpr std::uint8_t kBrightBit = 0x08;
constexpr std::uint8_t kForegroundBits = 0x07;
constexpr std::uint8_t kBackgroundBits = 0x70;

constexpr int kLastTabColumn = 72;
constexpr std::uint8_t kCsiParamCount = 10;
constexpr std::uint8_t kParamSlots = 200;
// The n + 1 pattern bytes and the count have to fit in Params 2 to 199.
constexpr std::uint8_t kLongestPattern = 196;
constexpr std::size_t kMusicBufferFull = 120;
constexpr std::size_t kShortStringLength = 255;

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white) to PC colours.
constexpr std::array<std::uint8_t, 8> kPcColour = {0, 4, 2, 6, 1, 5, 3, 7};

State ansi_state = State::Ground;
std::uint8_t ansi_attr = kResetAttr;
std::array<std::uint8_t, kParamSlots + 1> params{};  // numbered from 1; slot 0 is never used
std::uint8_t param_index = 1;
std::uint8_t saved_column = 0, saved_row = 0;
bool insert_mode = false;
AvatarOpKind avatar_op = AvatarOpKind::ScrollUp;
// A pattern of length 255 asks for 257 more bytes, one more than a byte can count.
std::uint16_t args_left = 0;
std::uint8_t pattern_repeats = 0;
bool ansi_music_enabled = true;

struct MusicText {
  std::array<char, kMusicBufferFull + 1> chars{};
  std::size_t length = 0;
  std::string_view View() const { return {chars.data(), length}; }
};
MusicText music_buffer;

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

std::uint8_t Col() {
  return Byte(shell::CursorColumn());
}
std::uint8_t Row() {
  return Byte(shell::CursorRow());
}

std::uint8_t AtLeastOne(std::uint8_t n) {
  return n == 0 ? 1 : n;
}

void CopyAttr() {
  shell::SetCurrentAttr(ansi_attr);
}

void EmitChar(std::uint8_t ch) {
  if (insert_mode) InsertCell(Col(), Row(), ch);
  shell::ConWrite(ch);
}

void AnsiResetScreen() {
  ansi_state = State::Ground;
  ansi_attr = kResetAttr;
  CopyAttr();
  shell::ClearWindow();
  insert_mode = false;
}

void PlayMusicBuffer() {
  if (ansi_music_enabled) PlayMusic(music_buffer.View());
  music_buffer.length = 0;
}

void Tab() {
  int col = shell::CursorColumn();
  if (col >= kLastTabColumn) {
    shell::ConWriteLine();
  } else {
    shell::MoveCursor((col / 8 + 1) * 8, shell::CursorRow());
  }
}

// ---- SGR ----------------------------------------------------------------------------------------

void SetForegroundBits(std::uint8_t colour) {
  ansi_attr = Byte((ansi_attr & ~kForegroundBits) | colour);
}

void SetBackgroundBits(std::uint8_t colour) {
  ansi_attr = Byte((ansi_attr & ~kBackgroundBits) | colour << 4);
}

void ApplySgr(std::uint8_t code) {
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
      ansi_attr = kSgrNormalAttr;
      break;
    case 1:
      ansi_attr |= kBrightBit;
      break;
    case 4:  // underline: a colour card has none, so blue as on a monochrome one
      SetForegroundBits(1);
      break;
    case 5:
      ansi_attr |= kBlinkBit;
      break;
    case 7: {
      std::uint8_t foreground = ansi_attr & kForegroundBits;
      std::uint8_t background = Byte((ansi_attr & kBackgroundBits) >> 4);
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

void EraseInDisplay(std::uint8_t n) {
  std::uint8_t col = Col(), row = Row();
  switch (n) {
    case 0:
      shell::ClearLineEnd();
      FillRegion(1, Byte(row + 1), ScreenColumns(), ScreenRows(), kBlank);
      break;
    case 1:
      FillRegion(1, 1, ScreenColumns(), Byte(row - 1), kBlank);
      FillRegion(1, row, Byte(col - 1), row, kBlank);
      break;
    case 2:
      CopyAttr();
      shell::ClearWindow();
      break;
    default:
      break;
  }
}

void EraseInLine(std::uint8_t n) {
  std::uint8_t col = Col(), row = Row();
  switch (n) {
    case 0:
      shell::ClearLineEnd();
      break;
    case 1:
      FillRegion(1, row, Byte(col - 1), row, kBlank);
      break;
    case 2:
      FillRegion(1, row, ScreenColumns(), row, kBlank);
      break;
    default:
      break;
  }
}

void ExecuteCsi(std::uint8_t final) {
  std::uint8_t n = params[1];
  int col = shell::CursorColumn(), row = shell::CursorRow();
  ansi_state = State::Ground;
  switch (final) {
    case ';':
      if (param_index < kCsiParamCount) ++param_index;
      ansi_state = State::CsiParams;
      break;
    case 'A':  // CUU
      n = AtLeastOne(n);
      if (n < row) shell::MoveCursor(col, row - n);
      break;
    case 'B':  // CUD
      shell::MoveCursor(col, row + AtLeastOne(n));
      break;
    case 'C':  // CUF
      shell::MoveCursor(col + AtLeastOne(n), row);
      break;
    case 'D':  // CUB
      n = AtLeastOne(n);
      if (n < col) shell::MoveCursor(col - n, row);
      break;
    case 'H':  // CUP
    case 'f':  // HVP
      shell::MoveCursor(AtLeastOne(params[2]), AtLeastOne(n));
      break;
    case 'J':  // ED
      EraseInDisplay(n);
      break;
    case 'K':  // EL
      EraseInLine(n);
      break;
    case 'L':  // IL
      ScrollRegionDown(1, Byte(row), ScreenColumns(), ScreenRows(), AtLeastOne(n));
      break;
    case 'M':  // ANSI music, or DL
      if (param_index == 1 && n == 0) {
        music_buffer.length = 0;
        ansi_state = State::MusicFirst;
      } else {
        ScrollRegionUp(1, Byte(row), ScreenColumns(), ScreenRows(), AtLeastOne(n));
      }
      break;
    case 'P':  // DCH
      for (int i = AtLeastOne(n); i > 0; --i) DeleteCell(Byte(col), Byte(row));
      break;
    case '@':  // ICH
      for (int i = AtLeastOne(n); i > 0; --i) InsertCell(Byte(col), Byte(row), kBlank);
      break;
    case 'm':  // SGR
      for (int i = 1; i <= param_index; ++i) ApplySgr(params[i]);
      CopyAttr();
      break;
    case 's':  // SCP
      saved_column = Byte(col);
      saved_row = Byte(row);
      break;
    case 'u':  // RCP
      shell::MoveCursor(saved_column, saved_row);
      break;
    default:
      break;
  }
}

// ---- Avatar argument commands -------------------------------------------------------------------

void WritePattern() {
  std::uint8_t length = params[1];
  if (length > kLongestPattern) return;  // the pattern did not fit: its bytes are swallowed
  std::string_view pattern(reinterpret_cast<const char*>(&params[2]), length + 1u);
  pattern_repeats = params[length + 3];
  while (pattern_repeats > 0) {
    shell::ConWrite(pattern);
    --pattern_repeats;
  }
}

void CarryOutAvatarOp() {
  std::uint8_t col = Col(), row = Row();
  ansi_state = State::Ground;
  switch (avatar_op) {
    case AvatarOpKind::ScrollUp:
      ScrollRegionUp(params[3], params[2], params[5], params[4], params[1]);
      break;
    case AvatarOpKind::ScrollDown:
      ScrollRegionDown(params[3], params[2], params[5], params[4], params[1]);
      break;
    case AvatarOpKind::ClearArea:
      shell::SetCurrentAttr(params[1]);
      FillRegion(col, row, Byte(col + params[3]), Byte(row + params[2]), kBlank);
      break;
    case AvatarOpKind::FillArea:
      shell::SetCurrentAttr(params[1]);
      FillRegion(col, row, Byte(col + params[4]), Byte(row + params[3]), params[2]);
      break;
    case AvatarOpKind::PatternLength:
      args_left = static_cast<std::uint16_t>(params[1] + 2);
      avatar_op = AvatarOpKind::PatternBody;
      ansi_state = State::AvatarArgs;
      break;
    case AvatarOpKind::PatternBody:
      WritePattern();
      break;
  }
}

void StartAvatarArgs(AvatarOpKind op, std::uint8_t count) {
  avatar_op = op;
  args_left = count;
  param_index = 1;
  ansi_state = State::AvatarArgs;
}

// ---- music collection ---------------------------------------------------------------------------

bool InMusic() {
  return ansi_state == State::MusicFirst || ansi_state == State::MusicBody;
}

void CollectMusicChar(std::uint8_t ch) {
  if (ch == kEscape) {
    ansi_state = State::Escape;
  } else if (ch == kMusicEnd) {
    ansi_state = State::Ground;
  } else if (ch == kCarriageReturn) {
    if (music_buffer.length > 0) PlayMusicBuffer();
  } else if (ch == kLineFeed) {
    // a line end inside a sequence is a CR LF pair; the CR has done the work
  } else if (IsIn(MusicChars, ch)) {
    if (music_buffer.length > kMusicBufferFull) PlayMusicBuffer();
    music_buffer.chars[music_buffer.length++] = static_cast<char>(ch);
  } else {
    ansi_state = State::Ground;
  }
  if (!InMusic() && music_buffer.length > 0) PlayMusicBuffer();
}

// ---- states -------------------------------------------------------------------------------------

void AdvanceGround(std::uint8_t ch) {
  switch (ch) {
    case kTab:
      Tab();
      break;
    case kEscape:
      ansi_state = State::Escape;
      break;
    case kFormFeed:
      AnsiResetScreen();
      break;
    case kRepeat:
      ansi_state = State::RepeatChar;
      break;
    case kAvatarCommand:
      ansi_state = State::AvatarPrefix;
      break;
    default:
      EmitChar(ch);
      break;
  }
}

void AdvanceEscape(std::uint8_t ch) {
  switch (ch) {
    case kEscape:
      EmitChar(kEscape);
      break;
    case '[':  // CSI
      param_index = 1;
      for (std::uint8_t i = 1; i <= kCsiParamCount; ++i) params[i] = 0;
      ansi_state = State::CsiParams;
      break;
    case kFormFeed:
      AnsiResetScreen();
      break;
    case kRepeat:
      EmitChar(kEscape);
      ansi_state = State::RepeatChar;
      break;
    case kAvatarCommand:
      EmitChar(kEscape);
      ansi_state = State::AvatarPrefix;
      break;
    default:
      EmitChar(kEscape);
      EmitChar(ch);
      ansi_state = State::Ground;
      break;
  }
}

void AddParamDigit(std::uint8_t digit) {
  params[param_index] = Byte(params[param_index] * 10 + digit);
}

void AdvanceCsiParams(std::uint8_t ch) {
  if (ch == kEscape) {
    EmitChar(kEscape);
    EmitChar('[');
    ansi_state = State::Escape;
  } else if (ch >= '0' && ch <= '9') {
    AddParamDigit(Byte(ch - '0'));
  } else if (IsIn(CsiFinals, ch)) {
    ExecuteCsi(ch);
  } else {
    ansi_state = State::Ground;
  }
}

void AdvanceRepeatChar(std::uint8_t ch) {
  params[1] = ch;
  ansi_state = State::RepeatCount;
}

void AdvanceRepeatCount(std::uint8_t count) {
  ansi_state = State::Ground;
  for (int i = 0; i < count; ++i) EmitChar(params[1]);
}

void AdvanceAvatarPrefix(std::uint8_t command) {
  int col = shell::CursorColumn(), row = shell::CursorRow();
  switch (command) {
    case 1:  // set attribute
      ansi_state = State::AvatarAttr;
      return;
    case 2:  // blink on
      ansi_attr |= kBlinkBit;
      break;
    case 3:  // up
      if (row > 1) shell::MoveCursor(col, row - 1);
      break;
    case 4:  // down
      shell::MoveCursor(col, row + 1);
      break;
    case 5:  // right
      shell::MoveCursor(col + 1, row);
      break;
    case 6:  // left
      if (col > 1) shell::MoveCursor(col - 1, row);
      break;
    case 7:  // clear to end of line
      shell::ClearLineEnd();
      break;
    case 8:  // goto
      ansi_state = State::AvatarRow;
      return;
    case 9:  // insert mode on
      insert_mode = true;
      ansi_state = State::Ground;
      return;
    case 10:  // scroll up
      StartAvatarArgs(AvatarOpKind::ScrollUp, 5);
      insert_mode = false;
      return;
    case 11:  // scroll down
      StartAvatarArgs(AvatarOpKind::ScrollDown, 5);
      insert_mode = false;
      return;
    case 12:  // clear area
      StartAvatarArgs(AvatarOpKind::ClearArea, 3);
      insert_mode = false;
      return;
    case 13:  // fill area
      StartAvatarArgs(AvatarOpKind::FillArea, 4);
      insert_mode = false;
      return;
    case 14:  // delete character
      DeleteCell(Byte(col), Byte(row));
      break;
    case kRepeat:  // repeat pattern; insert mode stays as it is
      StartAvatarArgs(AvatarOpKind::PatternLength, 1);
      return;
    default:  // not a command: keep waiting for one
      return;
  }
  insert_mode = false;
  ansi_state = State::Ground;
}

void AdvanceAvatarAttr(std::uint8_t attr) {
  ansi_attr = attr;
  shell::SetCurrentAttr(attr);
  insert_mode = false;
  ansi_state = State::Ground;
}

void AdvanceAvatarRow(std::uint8_t row) {
  params[1] = row;
  ansi_state = State::AvatarColumn;
}

void AdvanceAvatarColumn(std::uint8_t column) {
  shell::MoveCursor(column, params[1]);
  insert_mode = false;
  ansi_state = State::Ground;
}

void AdvanceAvatarArgs(std::uint8_t arg) {
  params[param_index] = arg;
  if (param_index < kParamSlots) ++param_index;
  --args_left;
  if (args_left == 0) CarryOutAvatarOp();
}

// "MF" and "MB" (foreground, background) are the ANSI music mode letters; only the upper-case
// ones count, so a lower-case f is the note F.
void AdvanceMusicFirst(std::uint8_t ch) {
  ansi_state = State::MusicBody;
  if (ch == 'F' || ch == 'B') return;
  CollectMusicChar(UpperCase(ch));
}

void AdvanceMusicBody(std::uint8_t ch) {
  CollectMusicChar(UpperCase(ch));
}

}  // namespace

void AnsiPutChar(std::uint8_t ch) {
  switch (ansi_state) {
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

void AnsiWrite(std::string_view text) {
  for (char ch : text.substr(0, kShortStringLength)) AnsiPutChar(static_cast<std::uint8_t>(ch));
}

void AnsiWriteLn(std::string_view text) {
  AnsiWrite(text);
  AnsiPutChar(kCarriageReturn);
  AnsiPutChar(kLineFeed);
}

void AnsiReset() {
  ansi_state = State::Ground;
  ansi_attr = kResetAttr;
  CopyAttr();
  insert_mode = false;
  saved_column = 0;
  saved_row = 0;
}

void SetAnsiMusicEnabled(bool on) {
  ansi_music_enabled = on;
}

AnsiStateKind AnsiState() {
  return ansi_state;
}
std::uint8_t AnsiAttr() {
  return ansi_attr;
}
bool AnsiInsertMode() {
  return insert_mode;
}

}  // namespace terminal
