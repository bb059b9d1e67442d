# What the package tests share (sourced as `. checks.sh NAME`): a work directory of their own,
# removed at the end, and the lines they report in, counted for their exit status.
work=$(mktemp -d "/tmp/zem-$1.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }
# finish NAME: the last line, and the status.
finish() {
  if [ $failures = 0 ]; then
    echo "$1: all passed"
    exit 0
  fi
  echo "$1: $failures failed"
  exit 1
}
