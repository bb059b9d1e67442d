#include "program/console/music.h"

#include "pc/sound_device.h"
#include "program/console/console.h"

namespace console {

// Without a sound device the calls go nowhere: the program runs the same, in silence.

void MusicSetSong(HscPlayerState& player, std::span<const std::uint8_t> song) {
  player.song = song;
  player.state = HscPlayerState::State::Set;
  if (pc::SoundDevice* device = SoundDevice()) device->SetSong(song);
}

void MusicStart(HscPlayerState& player) {
  if (player.state != HscPlayerState::State::Set) return;
  player.state = HscPlayerState::State::Playing;
  if (pc::SoundDevice* device = SoundDevice()) device->StartSong(MachineTime());
}

void MusicFade(HscPlayerState& player) {
  if (player.state != HscPlayerState::State::Playing) return;
  player.state = HscPlayerState::State::Fading;
  if (pc::SoundDevice* device = SoundDevice()) device->FadeSong(MachineTime());
}

void MusicDone(HscPlayerState& player) {
  // From any state: a run cut short stops the music too.
  if (player.state == HscPlayerState::State::Idle || player.state == HscPlayerState::State::Done)
    return;
  player.state = HscPlayerState::State::Done;
  if (pc::SoundDevice* device = SoundDevice()) device->StopSong(MachineTime());
}

}  // namespace console
