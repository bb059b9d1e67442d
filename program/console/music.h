// The background song on the AdLib card: the four calls the program makes of its HSC-Tracker
// player, from start-up to exit.
#pragma once

#include <cstdint>
#include <span>

namespace console {

// The player's state; the program keeps its one player (HscPlayer) for the whole run.
struct HscPlayerState {
  enum class State { Idle, Set, Playing, Fading, Done };
  State state = State::Idle;
  std::span<const std::uint8_t> song;  // kept in place while it plays
};

void MusicSetSong(HscPlayerState& player,
                  std::span<const std::uint8_t> song);  // nothing sounds yet
void MusicStart(HscPlayerState& player);  // resets the FM chip; the song plays from the timer tick
void MusicFade(HscPlayerState& player);   // 63 volume steps, one per timer tick, playback goes on
void MusicDone(HscPlayerState& player);   // stops at once and silences the chip

}  // namespace console
