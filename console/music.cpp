/*
 * Forwards song calls to the console's player only when the state kept in the caller's
 * HscPlayerState allows it: a start needs Set and a fade needs Playing.
 */
#include "shell/music.h"

#include "shell/console.h"

namespace shell {

HscPlayerState HscPlayer;

// Accepted in every state, so setting a song again is what makes another start possible after
// Done.
void MusicSetSong(HscPlayerState& player, std::span<const std::uint8_t> song) {
  player.song = song;
  player.state = HscPlayerState::State::Set;
  HscSetSong(song);
}

void MusicStart(HscPlayerState& player) {
  if (player.state != HscPlayerState::State::Set) return;
  player.state = HscPlayerState::State::Playing;
  HscStart();
}

void MusicFade(HscPlayerState& player) {
  if (player.state != HscPlayerState::State::Playing) return;
  player.state = HscPlayerState::State::Fading;
  HscFade();
}

void MusicDone(HscPlayerState& player) {
  // From any state: a run cut short stops the music too.
  if (player.state == HscPlayerState::State::Idle || player.state == HscPlayerState::State::Done)
    return;
  player.state = HscPlayerState::State::Done;
  HscDone();
}

}  // namespace shell
