// The background song on the AdLib card: the four calls the program makes of its HSC-Tracker
// player, from start-up to exit.
#pragma once

#include <cstdint>
#include <span>

namespace shell {

struct HscPlayer {
  enum class State { Idle, Set, Playing, Fading, Done };
  State state = State::Idle;
  std::span<const std::uint8_t> song;  // kept in place while it plays
};

// The program's one player.
extern HscPlayer TheHscPlayer;

void MusicSetSong(HscPlayer& player, std::span<const std::uint8_t> song);  // nothing sounds yet
void MusicStart(HscPlayer& player);  // resets the FM chip; the song plays from the timer tick
void MusicFade(HscPlayer& player);   // 63 volume steps, one per timer tick, playback goes on
void MusicDone(HscPlayer& player);   // stops at once and silences the chip

}  // namespace shell
