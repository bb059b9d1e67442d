#!/usr/bin/env bash
# The Debian package (make deb) as a system's tools take it:
#
#   tests/package/deb_test.sh build-deb/zem_VERSION_ARCH.deb      (make test-package runs it)
#
# - lintian finds no error and no warning;
# - its run-time dependencies were computed from the libraries the program and its video module
#   link (shlibs);
# - apt installs it on this machine: zem --version is the release, a headless tour runs and
#   records a video through the video module, the units pass systemd-analyze verify; apt removes
#   it (the door's state, made as the service leaves it, stays) and purges it, and every place a
#   package or the service writes to is as it was before (a listing of each, taken before and
#   after).
# Installing needs root (or sudo); without either, or with zem installed already, that part is
# skipped and the test says why.
set -euo pipefail

deb=${1:?usage: deb_test.sh PACKAGE.deb}
[ -f "$deb" ] || { echo "deb_test: $deb is missing (make deb builds it)"; exit 1; }
deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/package/checks.sh" deb-test

echo "== lintian $(basename "$deb")"
lintian --info --display-info --pedantic "$deb" >"$work/lintian.txt" 2>&1 || true
cat "$work/lintian.txt"
if grep -qE '^[EW]: ' "$work/lintian.txt"; then
  fail "lintian: $(grep -cE '^[EW]: ' "$work/lintian.txt") errors and warnings"
else
  pass "lintian: no error, no warning ($(grep -cE '^[IPX]: ' "$work/lintian.txt") info and pedantic tags, above)"
fi
depends=$(dpkg-deb --field "$deb" Depends)
# FFmpeg's libraries, for the video module.
for library in libsdl2 libadplug libpng16 libc6 libstdc++6 libavformat libavcodec libswscale \
  libswresample; do
  grep -q "$library" <<<"$depends" || fail "Depends has no $library: $depends"
done
pass "Depends: $depends"

sudo=""
if [ "$(id -u)" != 0 ]; then
  if sudo -n true 2>/dev/null; then sudo="sudo -n"; else
    echo "skip: installing needs root or sudo without a password"
    finish deb_test
  fi
fi
if dpkg-query -W -f='${Status}' zem 2>/dev/null | grep -q 'install ok installed'; then
  echo "skip: zem is installed on this system already; the test would not remove it"
  finish deb_test
fi

# Where installing and running a package leaves things.
places=(/usr/bin /usr/share/man/man1 /usr/share/applications /usr/share/metainfo
  /usr/share/icons/hicolor /usr/share/bash-completion/completions /usr/share/zsh/vendor-completions
  /usr/share/zem /usr/share/doc/zem "/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/zem"
  /lib/systemd/system /usr/lib/systemd/system /etc/systemd
  /var/lib/zem /var/lib/private /var/lib/systemd/deb-systemd-helper-enabled /var/lib/dpkg/info)
listing() {
  for place in "${places[@]}"; do
    [ -e "$place" ] && $sudo find "$place" -printf '%p %y %m\n' 2>/dev/null
  done | grep -v -e '/var/lib/dpkg/info/[^z]' -e '/var/lib/dpkg/info/z[^e]' | sort
}
listing >"$work/before.txt"

echo "== apt install $(basename "$deb")"
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$deb" >"$work/apt.txt" 2>&1 ||
  { cat "$work/apt.txt"; fail "apt-get install"; exit 1; }
pass "apt installs it"
version=$(cd "$work" && zem --version)
[[ $version == "zem $(dpkg-deb --field "$deb" Version)"* ]] && pass "zem --version: $version" ||
  fail "zem --version: $version"
[ "$(command -v zem)" = /usr/bin/zem ] || fail "zem is $(command -v zem), not /usr/bin/zem"
mkdir -p "$work/tour"
(cd "$work/tour" && zem --frontend=headless --script="$root/tests/golden/history.txt" \
  --clock=1997-07-15T21:00:00 >/dev/null 2>&1) && [ -n "$(ls "$work/tour")" ] &&
  pass "a headless tour runs: $(ls "$work/tour" | tr '\n' ' ')" || fail "the history tour"
module=$(dpkg -L zem | grep '/zem-video\.so$' || true)
(cd "$work/tour" && zem --frontend=headless --script="$root/tests/golden/history.txt" \
  --clock=1997-07-15T21:00:00 --scale=1 --video=history.mkv >/dev/null 2>&1) || true
[ -n "$module" ] && [ -s "$work/tour/history.mkv" ] &&
  pass "a video is recorded through $module" || fail "no video recorded (module: ${module:-none})"
man -w zem >/dev/null 2>&1 && pass "man zem finds the page" || fail "man zem finds no page"
verify=$(systemd-analyze verify /lib/systemd/system/zem-door.socket \
  /lib/systemd/system/zem-door@.service 2>&1) && pass "systemd-analyze verify on the installed units" ||
  fail "systemd-analyze verify: $verify"

# The state the service leaves after its first caller (systemd makes it for the dynamic user):
# kept by a removal, taken by a purge.
private_existed=no
[ -d /var/lib/private ] && private_existed=yes
$sudo mkdir -p -m 0700 /var/lib/private
$sudo mkdir -p /var/lib/private/zem
$sudo touch /var/lib/private/zem/zem-kestrel-19970715-210000-p4242.apl
$sudo ln -sfn private/zem /var/lib/zem

echo "== apt remove zem, then purge"
DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -qq zem >"$work/apt.txt" 2>&1 ||
  { cat "$work/apt.txt"; fail "apt-get remove"; }
[ ! -e /usr/bin/zem ] && pass "apt removes it" || fail "/usr/bin/zem is still there after apt remove"
$sudo test -f /var/lib/zem/zem-kestrel-19970715-210000-p4242.apl &&
  pass "a removal keeps the callers' files in /var/lib/zem" || fail "apt remove took the callers' files"
DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -qq zem >"$work/apt.txt" 2>&1 ||
  { cat "$work/apt.txt"; fail "apt-get purge"; }
[ $private_existed = no ] && $sudo rmdir /var/lib/private 2>/dev/null
listing >"$work/after.txt"
if diff "$work/before.txt" "$work/after.txt" >"$work/left.txt"; then
  pass "after the purge, every place is as it was before"
else
  fail "left behind or changed: $(cat "$work/left.txt")"
fi
status=$(dpkg-query -W -f='${db:Status-Abbrev}' zem 2>/dev/null || true)
case "$status" in
  "" | un* | pn*) pass "dpkg keeps nothing of zem" ;;
  *) fail "dpkg still has zem: $status" ;;
esac

finish deb_test
