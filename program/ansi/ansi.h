// The ANSI/Avatar terminal: text with ANSI escape sequences, Avatar codes and ANSI music, fed one
// character at a time. An interpreter draws through a sink; the program has one, drawing through
// the console, and a sequence may be split across its writes.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "program/ansi/ansi_sink.h"

namespace ansi {

enum class AnsiStateKind : std::uint8_t {
  Ground = 0,
  Escape = 1,
  CsiParams = 2,
  RepeatChar = 5,
  RepeatCount = 6,
  AvatarPrefix = 7,
  AvatarAttr = 8,
  AvatarRow = 9,
  AvatarColumn = 10,
  AvatarArgs = 11,
  MusicFirst = 12,
  MusicBody = 13,
};

class AnsiInterpreter {
 public:
  explicit AnsiInterpreter(AnsiSink& sink);

  void PutChar(std::uint8_t ch);
  void Write(std::string_view text);    // at most 255 characters are taken, as from a ShortString
  void WriteLn(std::string_view text);  // the text, then 13 and 10 through the interpreter
  void Reset();
  // When off, collected music is thrown away instead of played.
  void SetMusicEnabled(bool on) { music_enabled_ = on; }

  AnsiStateKind AnsiState() const { return state_; }
  std::uint8_t AnsiAttr() const { return attr_; }
  bool InsertMode() const { return insert_mode_; }

 private:
  static constexpr std::uint8_t kResetAttr = 3;  // cyan on black
  static constexpr std::uint8_t kParamSlots = 200;
  static constexpr std::size_t kMusicBufferFull = 120;
  enum class AvatarOpKind : std::uint8_t {
    ScrollUp,
    ScrollDown,
    ClearArea,
    FillArea,
    PatternLength,
    PatternBody,
  };
  struct MusicText {
    std::array<char, kMusicBufferFull + 1> chars{};
    std::size_t length = 0;
    std::string_view View() const { return {chars.data(), length}; }
  };

  std::uint8_t Col();
  std::uint8_t Row();
  void CopyAttr();
  void EmitChar(std::uint8_t ch);
  void AnsiResetScreen();
  void PlayMusicBuffer();
  void Tab();
  void SetForegroundBits(std::uint8_t colour);
  void SetBackgroundBits(std::uint8_t colour);
  void ApplySgr(std::uint8_t code);
  void EraseInDisplay(std::uint8_t n);
  void EraseInLine(std::uint8_t n);
  void ExecuteCsi(std::uint8_t final);
  void WritePattern();
  void CarryOutAvatarOp();
  void StartAvatarArgs(AvatarOpKind op, std::uint8_t count);
  bool InMusic() const;
  void CollectMusicChar(std::uint8_t ch);
  // One function per state, each as its table reads.
  void AdvanceGround(std::uint8_t ch);
  void AdvanceEscape(std::uint8_t ch);
  void AddParamDigit(std::uint8_t digit);
  void AdvanceCsiParams(std::uint8_t ch);
  void AdvanceRepeatChar(std::uint8_t ch);
  void AdvanceRepeatCount(std::uint8_t count);
  void AdvanceAvatarPrefix(std::uint8_t command);
  void AdvanceAvatarAttr(std::uint8_t attr);
  void AdvanceAvatarRow(std::uint8_t row);
  void AdvanceAvatarColumn(std::uint8_t column);
  void AdvanceAvatarArgs(std::uint8_t arg);
  void AdvanceMusicFirst(std::uint8_t ch);
  void AdvanceMusicBody(std::uint8_t ch);

  AnsiSink& sink_;
  AnsiStateKind state_ = AnsiStateKind::Ground;
  std::uint8_t attr_ = kResetAttr;
  std::array<std::uint8_t, kParamSlots + 1> params_{};  // numbered from 1; slot 0 is never used
  std::uint8_t param_index_ = 1;
  std::uint8_t saved_column_ = 0, saved_row_ = 0;
  bool insert_mode_ = false;
  AvatarOpKind avatar_op_ = AvatarOpKind::ScrollUp;
  // A pattern of length 255 asks for 257 more bytes, one more than a byte can count.
  std::uint16_t args_left_ = 0;
  std::uint8_t pattern_repeats_ = 0;
  bool music_enabled_ = true;
  MusicText music_buffer_;
};

// The program's terminal, drawing through the console: the procedures the screens call.
void AnsiPutChar(std::uint8_t ch);
void AnsiWrite(std::string_view text);
void AnsiWriteLn(std::string_view text);
void AnsiReset();

}  // namespace ansi
