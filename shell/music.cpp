#include "shell/music.h"

#include "shell/console.h"

namespace shell {

HscPlayer TheHscPlayer;

void MusicSetSong(HscPlayer& player, std::span<const std::uint8_t> song) {
  player.song = song;
  player.state = HscPlayer::State::Set;
  HscSetSong(song);
}

void MusicStart(HscPlayer& player) {
  if (player.state != HscPlayer::State::Set) return;
  player.state = HscPlayer::State::Playing;
  HscStart();
}

void MusicFade(HscPlayer& player) {
  if (player.state != HscPlayer::State::Playing) return;
  player.state = HscPlayer::State::Fading;
  HscFade();
}

void MusicDone(HscPlayer& player) {
  // From any state: a run cut short stops the music too.
  if (player.state == HscPlayer::State::Idle || player.state == HscPlayer::State::Done) return;
  player.state = HscPlayer::State::Done;
  HscDone();
}

}  // namespace shell
