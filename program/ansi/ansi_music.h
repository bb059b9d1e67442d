// ANSI music on the PC speaker: notes, lengths, dots, octave, tempo, pauses and articulation. A
// player plays through a sink; the program has one, on the console's speaker.
#pragma once

#include <cstdint>
#include <string_view>

#include "program/ansi/ansi_sink.h"

namespace ansi {

// Asked after a note when a key waits; setting stop ends the playing.
using MusicKeyHookProc = void (*)(bool& stop);
void KeepPlaying(bool& stop);

class AnsiMusicPlayer {
 public:
  explicit AnsiMusicPlayer(MusicSink& sink);

  // Plays the whole text, then switches the speaker off.
  void Play(std::string_view text);
  void SetKeyHook(MusicKeyHookProc hook);

  // The settings, kept from one text to the next.
  int MusicOctave() const { return octave_; }
  int MusicLength() const { return length_; }
  int MusicTempo() const { return tempo_; }
  int MusicStyle() const { return style_; }
  void ResetSettings();  // O3 L4 T120, normal style, KeepPlaying: as at program start

 private:
  struct Reader;
  int LengthOrDefault(Reader& r);
  void PlayNote(Reader& r, bool& stop);
  void PlayPause(Reader& r);
  void SetLength(Reader& r);
  void SetOctave(Reader& r);
  void SetTempo(Reader& r);
  void SetStyle(Reader& r);

  MusicSink& sink_;
  std::int16_t octave_ = 0;
  std::int16_t length_ = 0;
  std::int16_t tempo_ = 0;
  std::uint8_t style_ = 0;  // eighths of a note that sound
  MusicKeyHookProc key_hook_ = KeepPlaying;
};

// The program's player, on the console's speaker: the procedures the terminal calls, and the one
// that replaces its MusicKeyHook.
void PlayMusic(std::string_view text);
void SetMusicKeyHook(MusicKeyHookProc hook);

// Entry k (from 1) of the frequency tables: the k-th white key from A0, and the key a semitone
// above it. Entries 57 and 58 carry the scale on past G8 for octave 7's A and B; 0 outside.
std::uint16_t NoteFreqs(int k);
std::uint16_t SharpFreqs(int k);

}  // namespace ansi
