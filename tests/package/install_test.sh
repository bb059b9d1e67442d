#!/usr/bin/env bash
# make install into an empty directory, then the installed program as a user has it:
#
#   tests/package/install_test.sh          (make test-package runs it, after make build web)
#
# - every file the install promises is there, and nothing is written outside DESTDIR;
# - the installed program runs --version, --help and the golden tours from another directory with
#   the checkout hidden (a mount namespace puts an empty directory over it, where this may be
#   done; else it says so and runs them from another directory only), and each tour's files are
#   the checkout's program's, byte for byte; it records a video through its installed module;
# - man -l shows the page without warnings; desktop-file-validate and appstreamcli pass; the
#   bash and zsh completions complete options and values; the console font is a PSF2 font of 256
#   glyphs of 8x16; the web page's version is the program's;
# - the door's units, installed with a prefix of their own so that their program exists, pass
#   systemd-analyze verify, and systemd-analyze security rates the service; the door's system
#   calls, under strace, are all within the service's filter;
# - make uninstall takes away every file make install put in.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build
. "$root/tests/package/checks.sh" install-test

echo "== make install DESTDIR=$work/root PREFIX=/usr"
make -C "$root" --no-print-directory install DESTDIR="$work/root" PREFIX=/usr >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; exit 1; }
usr=$work/root/usr
expected=(bin/zem share/man/man1/zem.1 share/applications/zem.desktop
  share/metainfo/org.example.zem.metainfo.xml share/bash-completion/completions/zem
  share/zsh/site-functions/_zem share/zem/zem.psf lib/systemd/system/zem-door.socket
  lib/systemd/system/zem-door@.service share/zem/web/index.html share/zem/web/zem_web.js
  share/zem/web/zem_audio_worklet.js share/zem/web/zem_version.js share/zem/web/zem.js
  share/zem/web/zem.wasm)
for size in 16 22 24 32 36 48 64 72 96 128 192 256 512; do
  expected+=("share/icons/hicolor/${size}x$size/apps/zem.png")
done
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
expected+=("$libdir/zem/zem-video.so")
missing=0
for file in "${expected[@]}"; do [ -f "$usr/$file" ] || { fail "$file is not installed"; missing=1; }; done
[ $missing = 0 ] && pass "the ${#expected[@]} files are installed"
extra=$(cd "$work/root" && find . -type f | sed 's|^\./usr/||' | sort | comm -13 <(printf '%s\n' "${expected[@]}" | sort) -)
[ -z "$extra" ] && pass "nothing else is installed" || fail "installed besides: $extra"
grep -q '^ExecStart=/usr/bin/zem ' "$usr/lib/systemd/system/zem-door@.service" &&
  pass "the service runs /usr/bin/zem" || fail "the service does not run /usr/bin/zem"

echo "== the installed program, away from the checkout"
mkdir -p "$work/tours" "$work/run" "$work/reference"
cp "$root"/tests/golden/*.txt "$work/tours/"
clock=--clock=1997-07-15T21:00:00
for tour in "$work"/tours/*.txt; do
  name=$(basename "$tour" .txt)
  mkdir -p "$work/reference/$name"
  (cd "$work/reference/$name" && "$build/zem" --frontend=headless --script="$tour" "$clock" \
    >stdout.txt 2>stderr.txt; echo $? >status.txt)
done
cat >"$work/run/tours.sh" <<EOF
set -u
cd "$work/run"
zem=$usr/bin/zem
[ -e "$build/zem" ] && echo "the checkout is still there"
"\$zem" --version >version.txt 2>&1; echo \$? >>version.txt
"\$zem" --help >help.txt 2>&1; echo \$? >>help.txt
for tour in "$work"/tours/*.txt; do
  name=\$(basename "\$tour" .txt)
  mkdir -p "\$name" && (cd "\$name" && "\$zem" --frontend=headless --script="\$tour" $clock \
    >stdout.txt 2>stderr.txt; echo \$? >status.txt)
done
mkdir -p video && (cd video && "\$zem" --frontend=headless --script="$work/tours/history.txt" \
  $clock --scale=1 --video=history.mp4 >/dev/null 2>stderr.txt; echo \$? >status.txt)
EOF
hidden=no
if unshare --mount --propagation private true 2>/dev/null; then
  unshare --mount --propagation private sh -c \
    "mount -t tmpfs -o size=1m none '$root' && sh '$work/run/tours.sh'" >"$work/run.log" 2>&1 &&
    hidden=yes
fi
if [ $hidden = no ]; then
  echo "note: no mount namespace here (unshare needs root or user namespaces): the checkout stays" \
    "visible, and the program runs from $work/run only"
  sh "$work/run/tours.sh" >"$work/run.log" 2>&1
else
  pass "the checkout is hidden under an empty directory while the installed program runs"
fi
grep -q "the checkout is still there" "$work/run.log" && [ $hidden = yes ] && fail "the checkout was not hidden"
version=$("$build/zem" --version)
[ "$(cat "$work/run/version.txt")" = "$version"$'\n'0 ] && pass "--version: $version" ||
  fail "--version printed $(cat "$work/run/version.txt")"
[ "$(cat "$work/run/help.txt")" = "$("$build/zem" --help)"$'\n'0 ] && pass "--help" ||
  fail "--help printed $(cat "$work/run/help.txt")"
for tour in "$work"/tours/*.txt; do
  name=$(basename "$tour" .txt)
  if diff -r "$work/reference/$name" "$work/run/$name" >"$work/diff.txt"; then
    pass "tour $name: status $(cat "$work/run/$name/status.txt"), $(ls "$work/run/$name" | wc -l) files as the checkout's program makes them"
  else
    fail "tour $name differs: $(head -c 400 "$work/diff.txt")"
  fi
done

video=$work/run/video
codecs=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$video/history.mp4" 2>&1 | paste -sd' ')
[ "$(cat "$video/status.txt")" = "$(cat "$work/run/history/status.txt")" ] && [ "$codecs" = "h264 aac" ] &&
  pass "the installed program records a video through $libdir/zem/zem-video.so ($codecs)" ||
  fail "the history tour as a video: status $(cat "$video/status.txt"), $codecs$(head -c 300 "$video/stderr.txt")"

echo "== the manual page, the desktop entry, the metainfo"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$usr/share/man/man1/zem.1" 2>&1 >/dev/null)
[ -z "$warnings" ] && pass "man -l shows zem.1 without warnings" || fail "man -l: $warnings"
desktop-file-validate "$usr/share/applications/zem.desktop" && pass "desktop-file-validate" ||
  fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$usr/share/metainfo/org.example.zem.metainfo.xml" >"$work/as.txt" 2>&1 &&
  pass "appstreamcli validate" || fail "appstreamcli validate: $(cat "$work/as.txt")"

echo "== the completions"
cat >"$work/bash_completion.sh" <<'EOF'
source /usr/share/bash-completion/bash_completion
source "$1"
complete_line() {
  COMP_LINE=$1 COMP_POINT=${#1}
  read -ra COMP_WORDS <<<"$COMP_LINE"
  [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _zem 2>/dev/null
  echo "${COMPREPLY[*]}"
}
complete_line "zem --fr"
complete_line "zem --colours=t"
complete_line "zem --frontend=headless --frontend"
EOF
bash_got=$(bash "$work/bash_completion.sh" "$usr/share/bash-completion/completions/zem")
[ "$bash_got" = $'--frontend=\ntruecolor' ] && pass "bash completes options, values, and no option twice" ||
  fail "bash completion gave: $bash_got"
cat >"$work/zsh_completion.zsh" <<EOF
zmodload zsh/zpty
zpty -b z 'TERM=xterm zsh -f -i'
zpty -w z 'PS1="> "; fpath=($usr/share/zsh/site-functions \$fpath); autoload -Uz compinit; compinit -u -D'
zpty -w -n z \$'zem --colo\t'
sleep 1
zpty -w -n z \$'\t\t'
sleep 1
out=
while zpty -r -t z chunk; do out+=\$chunk; done
print -r -- "\$out"
zpty -d z
EOF
zsh_got=$(timeout 20 zsh -f "$work/zsh_completion.zsh" 2>&1 | sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g' | tr '\r' '\n')
grep -q 'zem --colours=' <<<"$zsh_got" && grep -q 'truecolor' <<<"$zsh_got" &&
  pass "zsh completes --colo to --colours= and lists its values" ||
  fail "zsh completion: $(tail -5 <<<"$zsh_got")"

echo "== the console font and the web page"
psf=$usr/share/zem/zem.psf
# PSF2: magic 72 b5 4a 86, then version, header size, flags, glyphs, bytes a glyph, height, width.
header=$(od -An -tu4 -N32 "$psf" | tr -s ' \n' ' ')
read -r magic _ headersize _ glyphs bytes height width <<<"$header"
[ "$magic" = 2253043058 ] && [ "$glyphs" = 256 ] && [ "$bytes" = 16 ] && [ "$height" = 16 ] &&
  [ "$width" = 8 ] && [ "$(stat -c %s "$psf")" -ge $((headersize + 256 * 16)) ] &&
  pass "zem.psf is a PSF2 font of 256 glyphs of 8x16" || fail "zem.psf's header: $header"
grep -qF "\"$version\"" "$usr/share/zem/web/zem_version.js" && pass "the web page says $version" ||
  fail "the web page says $(cat "$usr/share/zem/web/zem_version.js")"

echo "== the door's units"
# make uninstall takes what make install put in (its manifest, kept aside from this install).
cp "$build/install_manifest.txt" "$work/manifest.txt"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cp "$work/manifest.txt" "$build/install_manifest.txt"
units=$work/prefix/lib/systemd/system
if command -v systemd-analyze >/dev/null; then
  MANPATH=$work/prefix/share/man systemd-analyze verify "$units/zem-door.socket" \
    "$units/zem-door@.service" >"$work/verify.txt" 2>&1 &&
    pass "systemd-analyze verify" || fail "systemd-analyze verify: $(cat "$work/verify.txt")"
  exposure=$(systemd-analyze security --offline=true "$units/zem-door@.service" 2>&1 | sed -n 's/.*Overall exposure level for [^:]*: //p')
  [ -n "$exposure" ] && pass "systemd-analyze security: exposure $exposure" || fail "systemd-analyze security rated nothing"
else
  echo "skip: no systemd-analyze (Debian's systemd)"
fi

# What the service's sandbox forbids, checked on the door's own system calls: a caller on the
# service's command line runs the application tour (the save included) under strace.
if command -v strace >/dev/null && command -v systemd-socket-activate >/dev/null &&
  command -v socat >/dev/null && command -v python3 >/dev/null; then
  service=$usr/lib/systemd/system/zem-door@.service
  expand() {  # expand NAME...: system calls, and those of systemd's groups (@...), nested too
    local group name
    for group in "$@"; do
      case $group in
        @*) systemd-analyze syscall-filter "$group" | tail -n +2 | sed 's/^ *//' |
          grep -v '^#\|^$' | while read -r name; do expand "$name"; done ;;
        *) echo "$group" ;;
      esac
    done
  }
  # The filter's lines in order, as systemd takes them: the first allows, each later one allows
  # more or, with ~, takes away.
  : >"$work/allowed.txt"
  while read -r groups; do
    # shellcheck disable=SC2086
    case $groups in
      "~"*) expand ${groups#"~"} | sort -u | comm -23 "$work/allowed.txt" - >"$work/next.txt" ;;
      *) expand $groups | sort -u - "$work/allowed.txt" >"$work/next.txt" ;;
    esac
    mv "$work/next.txt" "$work/allowed.txt"
  done < <(sed -n 's/^SystemCallFilter=//p' "$service")
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  mkdir -p "$work/state"
  command=$(sed -n 's/^ExecStart=//p' "$service" | sed "s|^/usr/bin/zem|$usr/bin/zem|; s|\${STATE_DIRECTORY}|$work/state|")
  # The tour's screenshot lands in the door's current directory.
  mkdir -p "$work/door"
  # shellcheck disable=SC2086
  (cd "$work/door" && exec systemd-socket-activate --listen="127.0.0.1:$port" --accept --inetd -- \
    strace -f -qq -o "$work/trace.txt" $command --script="$root/tests/golden/application_role1.txt") \
    2>"$work/activate.txt" &
  activate=$!
  sleep 0.5
  timeout 60 "$build/terminal_link" -- socat - "TCP:127.0.0.1:$port" >"$work/caller.txt" 2>&1 || true
  kill "$activate" 2>/dev/null || true
  wait "$activate" 2>/dev/null || true
  sed -E -n 's/^[0-9]+ +([a-z0-9_]+)\(.*/\1/p' "$work/trace.txt" | sort -u >"$work/used.txt"
  outside=$(comm -23 "$work/used.txt" "$work/allowed.txt" | tr '\n' ' ')
  saved=$(ls "$work/state" | grep '\.apl$' || true)
  [ -n "$saved" ] && pass "a caller on the service's command line saved $saved" ||
    fail "the caller's tour saved nothing: $(tail -3 "$work/caller.txt")"
  [ -s "$work/used.txt" ] && [ -z "$outside" ] &&
    pass "the door's $(wc -l <"$work/used.txt") system calls are all within the service's SystemCallFilter" ||
    fail "system calls the service's filter refuses: $outside"
  grep -qE 'PROT_WRITE\|PROT_EXEC|PROT_EXEC\|PROT_WRITE' "$work/trace.txt" &&
    fail "writable and executable memory, which MemoryDenyWriteExecute refuses" ||
    pass "no writable and executable memory (MemoryDenyWriteExecute)"
  grep -E '^[0-9]+ +socket\(' "$work/trace.txt" | grep -qv 'AF_UNIX' &&
    fail "a socket other than AF_UNIX (RestrictAddressFamilies)" ||
    pass "no socket but AF_UNIX (RestrictAddressFamilies, PrivateNetwork)"
else
  echo "skip: the door's system calls need strace, systemd-socket-activate, socat and python3"
fi

echo "== make uninstall"
make -C "$root" --no-print-directory uninstall >"$work/uninstall.log" 2>&1 || fail "make uninstall: $(tail -3 "$work/uninstall.log")"
left=$(find "$work/root" -mindepth 1 -not -type d)
[ -z "$left" ] && pass "make uninstall leaves no file of the install ($(grep -c '^Removed' "$work/uninstall.log") removed)" ||
  fail "make uninstall left: $left"

finish install_test
