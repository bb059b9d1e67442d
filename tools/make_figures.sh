#!/bin/bash
# Remakes the figures of docs/ from the program as built: a contact sheet of every screen at
# twice its size (docs/contact_sheet.png), the README's screenshots, the character set
# (docs/charset.png), the opening as an animated GIF (docs/opening.gif), and a spectrogram of
# the song once through (docs/song_once_through.png), printing its level by section. Run by
# `make figures`, after the art, the font or the song has changed.
#
#   tools/make_figures.sh [BUILD_DIR]
set -euo pipefail

build=${1:-build}
docs=$(dirname "$0")/../docs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

zem="$build/zem"
for tool in "$zem" "$build/song_meter" "$build/zem.hsc" "$build/font_sheet" "$build/zem.psf"; do
  [ -e "$tool" ] || { echo "make_figures: $tool is missing; build first" >&2; exit 1; }
done
for command in montage convert sox; do
  command -v "$command" >/dev/null || { echo "make_figures: $command is missing" >&2; exit 1; }
done

# Script lines are written with \n escapes, so that $(...) keeps their line ends.
keys() {  # NAME TIMES: a key pressed TIMES times, two frames apart
  for ((i = 0; i < $2; i++)); do printf 'key %s\\nwait 2\\n' "$1"; done
}

# Each screen is shot by a run of its own that walks there from the main menu, as a user would.
shoot() {  # NAME SCRIPT
  { printf 'wait 200\n'; printf '%b\n' "$2"; printf 'screenshot %s/%s.png\n' "$work" "$1"; } \
    >"$work/$1.txt"
  # The run ends inside the screen, waiting for a key: status 3 is what it should end with.
  "$zem" --frontend=headless --script="$work/$1.txt" --clock=1997-07-15T21:00:00 \
    >/dev/null 2>&1 || [ $? -eq 3 ]
  cp "$work/$1.png" "$work/$1.1x"
  convert "$work/$1.png" -scale 200% "$work/$1.png"
}

keys_apart() {  # NAME TIMES FRAMES: a key pressed TIMES times, FRAMES frames apart
  for ((i = 0; i < $2; i++)); do printf 'key %s\nwait %s\n' "$1" "$3"; done
}

item() { keys down $(($1 - 1)); printf 'key enter\\nwait 120\\n'; }

shoot 01_main ''
shoot 02_history "$(item 1)"
shoot 03_greetings "$(item 5)"
shoot 04_members "$(item 2)"
for m in 1 2 3 4 5; do shoot "05_member_$m" "$(item 2)$(keys down $((m - 1)))key enter\nwait 120\n"; done
shoot 06_boards "$(item 3)"
for b in 1 2 3; do shoot "07_board_$b" "$(item 3)$(keys down $((b - 1)))key enter\nwait 120\n"; done
shoot 08_roles "$(item 4)"
shoot 09_general "$(item 4)key enter\nwait 100\ntype Vortigan\n"
shoot 10_saving "$(item 4)key enter\nwait 100\nkey f10\nwait 60\n"
for r in 1 2 3 4 5 6; do
  shoot "11_role_$r" "$(item 4)$(keys down $((r - 1)))key enter\nwait 100\n$(keys enter 9)wait 80\n"
done

# The opening as an animation, the program's own --gif: the DOS prompt, the fade, the main screen
# fading in, and the bar going down the menu and back, pulsing.
{ printf 'wait 200\n'; keys_apart down 2 60; keys_apart up 2 60; printf 'wait 40\n'; } \
  >"$work/opening.txt"
"$zem" --frontend=headless --script="$work/opening.txt" --clock=1997-07-15T21:00:00 \
  --gif="$docs/opening.gif" >/dev/null 2>&1 || [ $? -eq 3 ]

montage "$work"/[0-9]*.png -tile 3x -geometry +8+8 -background '#202020' "$docs/contact_sheet.png"
cp "$work/01_main.1x" "$docs/main_screen.png"
cp "$work/02_history.1x" "$docs/pager.png"
cp "$work/05_member_2.1x" "$docs/member_card.png"
cp "$work/07_board_1.1x" "$docs/board_card.png"
cp "$work/09_general.1x" "$docs/form.png"
cp "$work/11_role_1.1x" "$docs/role_form.png"

# The font's 256 glyphs with their codes, and packed as on the screen.
"$build/font_sheet" "$build/zem.psf" "$work/charset.ppm"
convert "$work/charset.ppm" -scale 200% -define png:exclude-chunks=date,time "$docs/charset.png"

# The song once through, as the program plays it, with its level by section beside it.
sections=0:intro,2:verse,6:bridge,8:chorus,12:break,14:verse,18:bridge,20:chorus,24:break,25:outro
"$build/song_meter" "$build/zem.hsc" --wav="$work/song.wav" --sections=$sections \
  >"$work/levels.txt"
sox "$work/song.wav" -n rate 22050 spectrogram -x 1800 -y 513 -z 90 \
  -t 'ZEM - Low Entropy, once through' -c 'tools/make_figures.sh' -o "$docs/song_once_through.png"
sed -n '/^section/,$p' "$work/levels.txt"
echo "wrote the contact sheet, the screenshots and the spectrogram in $docs"
