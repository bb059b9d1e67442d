// ANSI music on the PC speaker: notes, lengths, dots, octave, tempo, pauses and articulation.
#pragma once

#include <cstdint>
#include <string_view>

namespace terminal {

// Asked after a note when a key waits; setting stop ends the playing.
using MusicKeyHookProc = void (*)(bool& stop);
void KeepPlaying(bool& stop);
void SetMusicKeyHook(MusicKeyHookProc hook);

// Plays the whole text, then switches the speaker off.
void PlayMusic(std::string_view text);

// The player's settings, kept from one call to the next.
int MusicOctave();
int MusicLength();
int MusicTempo();
int MusicStyle();
void ResetMusicSettings();  // O3 L4 T120, normal style, KeepPlaying: as at program start

// Entry k (from 1) of the frequency tables: the k-th white key from A0, and the key a semitone
// above it. Entries 57 and 58 carry the scale on past G8 for octave 7's A and B; 0 outside.
std::uint16_t NoteFreqs(int k);
std::uint16_t SharpFreqs(int k);

}  // namespace terminal
