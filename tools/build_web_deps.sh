#!/bin/sh
# Builds what the web page links against and cannot take from Debian's binary packages: libbinio
# and the parts of AdPlug the program uses, compiled with Emscripten from Debian's own source
# packages.
#
#   build_web_deps.sh PREFIX [SOURCE_DIR]
#
# PREFIX gets include/ and lib/ (libbinio.a, libadplug.a); SOURCE_DIR (default PREFIX/src) gets the
# unpacked source packages.
#
# Debian's emscripten comes with every system library built, in a frozen cache under
# /usr/share/emscripten/cache that it only reads; EM_CACHE is left alone (an empty cache of one's own
# would also need EM_FROZEN_CACHE set to the empty string, and minutes to build libc and libc++).
#
# Run it again and it does only what is missing: a deb-src entry, the emscripten package, the
# sources, the libraries (rebuilt when the sources, the flags or this script change).
#
# We compile the few sources with em++ directly instead of running the packages' autotools under
# emconfigure: AdPlug's configure insists on finding libbinio through pkg-config, builds all 50-odd
# players, and its libtool link step does not know wasm objects; the program needs six of AdPlug's
# files and all nine of libbinio's.
set -eu

fail() {
  echo "build_web_deps: $*" >&2
  exit 1
}
say() { echo "build_web_deps: $*"; }

[ $# -ge 1 ] && [ $# -le 2 ] || fail "usage: build_web_deps.sh PREFIX [SOURCE_DIR]"
mkdir -p "$1" 2>/dev/null || fail "cannot create $1"
PREFIX=$(cd "$1" && pwd)
SOURCE_DIR=${2:-$PREFIX/src}
mkdir -p "$SOURCE_DIR" 2>/dev/null || fail "cannot create $SOURCE_DIR"
SOURCE_DIR=$(cd "$SOURCE_DIR" && pwd)
# Debian's emscripten finds its acorn (node-acorn) only through NODE_PATH when node is not
# Debian's own build, and runs on whatever python3 comes first in PATH unless told.
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs
[ -x /usr/bin/python3 ] && export EMSDK_PYTHON="${EMSDK_PYTHON:-/usr/bin/python3}"
SCRIPT=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")

SUDO=
[ "$(id -u)" = 0 ] || SUDO=sudo
# apt's chatter goes here; a failure names it.
LOG=$PREFIX/apt.log
: >"$LOG" || fail "cannot write $LOG"

# ---------------------------------------------------------------- deb-src entries

CODENAME=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$CODENAME" ] || fail "no VERSION_CODENAME in /etc/os-release"
SRC_LIST=/etc/apt/sources.list.d/zem-deb-src.list
SRC_SOURCES=/etc/apt/sources.list.d/zem-deb-src.sources

have_sources() {
  apt-cache showsrc --only-source adplug 2>/dev/null | grep -q '^Package: adplug' &&
    apt-cache showsrc --only-source libbinio 2>/dev/null | grep -q '^Package: libbinio'
}

# Whether any active entry already asks for deb-src of the release's suites.
has_deb_src_entry() {
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    grep -Eq '^[[:space:]]*deb-src[[:space:]]' "$f" && return 0
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v code="$CODENAME" '
      function flush() { if (types ~ /(^| )deb-src( |$)/ && suites ~ ("(^| )" code "(-[a-z]+)?( |$)") && enabled != "no") found = 1
                         types = suites = enabled = "" }
      /^[[:space:]]*$/ { flush(); next }
      /^#/ { next }
      tolower($1) == "types:" { $1 = ""; types = $0 " " }
      tolower($1) == "suites:" { $1 = ""; suites = $0 " " }
      tolower($1) == "enabled:" { enabled = tolower($2) }
      END { flush(); exit found ? 0 : 1 }' "$f" && return 0
  done
  return 1
}

# deb-src twins of the entries for the release's own suites (bookworm, bookworm-updates,
# bookworm-security...), in the format each entry is written in. Other archives (vendors' repositories)
# often publish no sources, and a missing index would make apt-get update fail.
write_deb_src_entries() {
  lines=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    awk -v code="$CODENAME" '
      $1 != "deb" { next }
      { i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ } }
      $(i + 1) == code || index($(i + 1), code "-") == 1 { $1 = "deb-src"; print }' | sort -u)
  stanzas=
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$SRC_SOURCES" ] || continue
    stanzas="$stanzas$(awk -v code="$CODENAME" '
      function flush() {
        if (n > 0 && types ~ /(^| )deb( |$)/ && types !~ /deb-src/ &&
            suites ~ ("(^| )" code "(-[a-z]+)?( |$)") && enabled != "no") {
          print "Types: deb-src"
          for (k = 1; k <= n; k++) print body[k]
          print ""
        }
        n = 0; types = suites = enabled = ""
      }
      /^[[:space:]]*$/ { flush(); next }
      /^#/ { next }
      tolower($1) == "types:" { t = $0; sub(/^[^:]*:/, "", t); types = t " "; next }
      tolower($1) == "suites:" { t = $0; sub(/^[^:]*:/, "", t); suites = t " " }
      tolower($1) == "enabled:" { enabled = tolower($2) }
      { body[++n] = $0 }
      END { flush() }' "$f")
"
  done
  [ -n "$lines$(echo "$stanzas" | tr -d '[:space:]')" ] ||
    fail "no apt entry for the $CODENAME suites to add deb-src to"
  if [ -n "$lines" ]; then
    say "adding deb-src lines in $SRC_LIST"
    printf '# Added by build_web_deps.sh: the source packages of the entries in sources.list.\n%s\n' \
      "$lines" | $SUDO tee "$SRC_LIST" >/dev/null || fail "cannot write $SRC_LIST"
  fi
  if [ -n "$(echo "$stanzas" | tr -d '[:space:]')" ]; then
    say "adding deb-src entries in $SRC_SOURCES"
    printf '# Added by build_web_deps.sh: the source packages of the entries in sources.list.d/*.sources.\n%s' \
      "$stanzas" | cat -s | $SUDO tee "$SRC_SOURCES" >/dev/null || fail "cannot write $SRC_SOURCES"
  fi
}

if ! have_sources; then
  has_deb_src_entry || write_deb_src_entries
  say "apt-get update"
  $SUDO apt-get update -qq >>"$LOG" 2>&1 || fail "apt-get update failed (see $LOG)"
  have_sources || fail "apt knows no source package adplug or libbinio even with deb-src entries"
fi

# ---------------------------------------------------------------- packages

missing=
for p in emscripten dpkg-dev; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    missing="$missing $p"
done
if [ -n "$missing" ]; then
  say "installing$missing"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing >>"$LOG" 2>&1 ||
    fail "apt-get install$missing failed (see $LOG)"
fi
command -v em++ >/dev/null || fail "em++ not found after installing emscripten"

# ---------------------------------------------------------------- sources

# The directory dpkg-source unpacked a source package into, for the version apt offers now.
source_tree() {
  version=$(apt-cache showsrc --only-source "$1" | awk '/^Version:/ { print $2 }' |
    sort -V | tail -n 1)
  upstream=${version#*:}
  upstream=${upstream%-*}
  echo "$SOURCE_DIR/$1-$upstream"
}

fetch_source() {
  tree=$(source_tree "$1")
  [ -f "$tree/.unpacked" ] && return 0
  rm -rf "$tree"
  say "apt-get source $1 into $SOURCE_DIR"
  # As root, apt would try to download as its sandbox user _apt, which cannot write here, and only
  # warn before doing it as root anyway; say so up front.
  sandbox=
  [ "$(id -u)" = 0 ] && sandbox="-o APT::Sandbox::User=root"
  # shellcheck disable=SC2086
  (cd "$SOURCE_DIR" && apt-get source -qq $sandbox --only-source "$1" >>"$LOG" 2>&1) ||
    fail "apt-get source $1 failed (see $LOG)"
  [ -d "$tree" ] || fail "apt-get source $1 did not unpack into $tree"
  touch "$tree/.unpacked"
}

fetch_source libbinio
fetch_source adplug
BINIO=$(source_tree libbinio)
ADPLUG=$(source_tree adplug)

# ---------------------------------------------------------------- libraries

# libbinio: the whole library; it is small, and the player reads through binistream and the file
# provider names binifstream.
BINIO_SOURCES="binio.cpp binfile.cpp binwrap.cpp binstr.cpp"
BINIO_HEADERS="binfile.h binwrap.h binstr.h"
# AdPlug: the HSC-Tracker player and what it pulls in: the player base, the file provider, the
# logging hooks (empty without DEBUG), the Nuked OPL3 emulator behind its Copl adapter. adplug.cpp
# is left out: its table of every player would link all fifty loaders; the one thing the player
# base takes from it, the song database pointer, is defined in adplug_database.cpp below.
ADPLUG_SOURCES="hsc.cpp player.cpp fprovide.cpp debug.c nemuopl.cpp nukedopl.c"
ADPLUG_HEADERS="hsc.h player.h fprovide.h opl.h database.h silentopl.h nemuopl.h nukedopl.h"

CXXFLAGS_WEB=${CXXFLAGS_WEB:--O2}
STAMP=$PREFIX/.built
want="$(em++ --version | head -n 1) | $CXXFLAGS_WEB | $(basename "$BINIO") $(basename "$ADPLUG") | $(cksum <"$SCRIPT")"
if [ -f "$STAMP" ] && [ "$(cat "$STAMP")" = "$want" ] &&
  [ -f "$PREFIX/lib/libbinio.a" ] && [ -f "$PREFIX/lib/libadplug.a" ]; then
  say "up to date in $PREFIX"
  exit 0
fi

OBJ=$PREFIX/obj
rm -rf "${OBJ:?}" "${PREFIX:?}/include" "${PREFIX:?}/lib" "$STAMP"
mkdir -p "$OBJ/binio" "$OBJ/adplug" "$PREFIX/include/libbinio" "$PREFIX/include/adplug" \
  "$PREFIX/lib/pkgconfig"

compile() { # object source flags...
  obj=$1 src=$2
  shift 2
  case $src in
  *.c) cc=emcc ;;
  *) cc=em++ ;;
  esac
  # shellcheck disable=SC2086
  "$cc" $CXXFLAGS_WEB -w "$@" -c "$src" -o "$obj" >"$obj.log" 2>&1 ||
    { cat "$obj.log" >&2; fail "cannot compile $src (em++ $CXXFLAGS_WEB)"; }
}

say "compiling libbinio ($(basename "$BINIO"))"
[ -f "$BINIO/src/binio.h.in" ] || fail "no binio.h.in in $BINIO/src"
# binio.h comes out of configure; these are the answers its checks give for Emscripten's wasm32
# (long long and long double exist, C++ iostreams and std::string, ISO library, ldexp), the same
# as Debian's binary package has.
sed -e 's/@ENABLE_STRING@/1/' -e 's/@ENABLE_IOSTREAM@/1/' -e 's/@ISO_STDLIB@/1/' \
  -e 's/@WITH_MATH@/1/' -e 's/@TYPE_INT@/long long/' -e 's/@TYPE_FLOAT@/long double/' \
  "$BINIO/src/binio.h.in" >"$PREFIX/include/libbinio/binio.h"
if grep -q '@[A-Z_]*@' "$PREFIX/include/libbinio/binio.h"; then
  fail "binio.h.in has configure fields this script does not fill:" \
    "$(grep -o '@[A-Z_]*@' "$PREFIX/include/libbinio/binio.h" | sort -u | tr '\n' ' ')"
fi
for h in $BINIO_HEADERS; do
  cp "$BINIO/src/$h" "$PREFIX/include/libbinio/$h" || fail "no $h in $BINIO/src"
done
for s in $BINIO_SOURCES; do
  compile "$OBJ/binio/${s%.*}.o" "$BINIO/src/$s" -I"$PREFIX/include/libbinio"
done
emar rcs "$PREFIX/lib/libbinio.a" "$OBJ"/binio/*.o || fail "emar libbinio.a failed"

say "compiling AdPlug ($(basename "$ADPLUG"))"
for h in $ADPLUG_HEADERS; do
  cp "$ADPLUG/src/$h" "$PREFIX/include/adplug/$h" || fail "no $h in $ADPLUG/src"
done
cat >"$OBJ/adplug/adplug_database.cpp" <<'CPP'
// The song database every player looks at when it is made; none is loaded on the web page.
#include "adplug.h"
CAdPlugDatabase* CAdPlug::database = nullptr;
CPP
for s in $ADPLUG_SOURCES "$OBJ/adplug/adplug_database.cpp"; do
  case $s in
  /*) src=$s ;;
  *) src=$ADPLUG/src/$s ;;
  esac
  name=$(basename "$s")
  # As AdPlug's own Makefile.am does: its sources call the Windows name of strcasecmp.
  compile "$OBJ/adplug/${name%.*}.o" "$src" -Dstricmp=strcasecmp -I"$ADPLUG/src" -I"$PREFIX/include/libbinio"
done
emar rcs "$PREFIX/lib/libadplug.a" "$OBJ"/adplug/*.o || fail "emar libadplug.a failed"

# So that a build can ask `PKG_CONFIG_PATH=PREFIX/lib/pkgconfig pkg-config adplug` as it asks Debian's.
cat >"$PREFIX/lib/pkgconfig/libbinio.pc" <<PC
prefix=$PREFIX
Name: libbinio
Description: Binary I/O stream class library (Emscripten build)
Version: ${BINIO##*-}
Cflags: -isystem \${prefix}/include -isystem \${prefix}/include/libbinio
Libs: -L\${prefix}/lib -lbinio
PC
cat >"$PREFIX/lib/pkgconfig/adplug.pc" <<PC
prefix=$PREFIX
Name: AdPlug
Description: HSC-Tracker player and Nuked OPL3 of AdPlug (Emscripten build)
Version: ${ADPLUG##*-}
Requires: libbinio
Cflags: -isystem \${prefix}/include
Libs: -L\${prefix}/lib -ladplug
PC

echo "$want" >"$STAMP"
say "built libbinio.a ($(wc -c <"$PREFIX/lib/libbinio.a") bytes) and libadplug.a" \
  "($(wc -c <"$PREFIX/lib/libadplug.a") bytes) in $PREFIX/lib"
