#!/bin/bash
# A throwaway OpenSSH server on 127.0.0.1 that runs one command for whoever logs in with its key:
# the way to try the terminal front end over SSH, as a board's caller would see it.
#
#   tools/ssh_loopback.sh serve [--port=N] -- COMMAND [ARGS...]
#       Starts the server in the foreground, prints the ssh command that connects, and removes
#       everything it made when stopped with Ctrl+C.
#   tools/ssh_loopback.sh start DIR [--port=N] -- COMMAND [ARGS...]
#       The same in the background, for tests: DIR gets port, key (the client's key),
#       sshd.pid and sshd.log. Prints the port.
#   tools/ssh_loopback.sh stop DIR
#       Stops a server started with start and removes DIR.
#
# Needs Debian's openssh-server and openssh-client. The server uses its own host key, config and
# authorized_keys in DIR, no PAM and no password logins; it runs as the calling user, who is the
# only one it lets in. As root it needs /run/sshd, which it makes.
set -euo pipefail

SSHD=/usr/sbin/sshd

die() {
  echo "ssh_loopback: $*" >&2
  exit 1
}

free_port() {
  local port
  for _ in $(seq 1 50); do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
  die "no free port found"
}

# setup DIR PORT COMMAND...: keys and config in DIR.
setup() {
  local dir=$1 port=$2
  shift 2
  [ -x "$SSHD" ] || die "$SSHD is missing: apt-get install openssh-server"
  command -v ssh-keygen >/dev/null || die "ssh-keygen is missing: apt-get install openssh-client"
  if [ "$(id -u)" = 0 ]; then
    # sshd's privilege separation directory; Debian's service makes it at boot.
    mkdir -p /run/sshd
    chmod 755 /run/sshd
  fi
  mkdir -p "$dir"
  chmod 700 "$dir"
  ssh-keygen -q -t ed25519 -N '' -f "$dir/host_key" -C zem-loopback-host
  ssh-keygen -q -t ed25519 -N '' -f "$dir/key" -C zem-loopback-user
  cp "$dir/key.pub" "$dir/authorized_keys"
  local command
  command=$(printf '%q ' "$@")
  cat >"$dir/sshd_config" <<EOF
Port $port
ListenAddress 127.0.0.1
HostKey $dir/host_key
PidFile $dir/sshd.pid
AuthorizedKeysFile $dir/authorized_keys
AllowUsers $(id -un)
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
UsePAM no
StrictModes no
PrintMotd no
PrintLastLog no
AcceptEnv LANG LC_*
LogLevel ERROR
# Many callers at once (a test of a hundred): the default 10:30:100 refuses some at random.
MaxStartups 100:30:200
ForceCommand $command
EOF
  echo "$port" >"$dir/port"
  "$SSHD" -t -f "$dir/sshd_config" || die "sshd does not accept the config in $dir"
}

wait_listening() {
  local port=$1
  for _ in $(seq 1 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  return 1
}

connect_command() {
  local dir=$1
  echo "ssh -tt -p $(cat "$dir/port") -i $dir/key -o StrictHostKeyChecking=no" \
    "-o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -o SendEnv=LANG 127.0.0.1"
}

parse_port() {
  port=""
  if [ "${1:-}" != "${1#--port=}" ]; then
    port=${1#--port=}
    return 0
  fi
  return 1
}

case "${1:-}" in
  serve)
    shift
    if parse_port "${1:-}"; then shift; fi
    [ "${1:-}" = "--" ] || die "usage: $0 serve [--port=N] -- COMMAND [ARGS...]"
    shift
    [ $# -gt 0 ] || die "no command given"
    dir=$(mktemp -d /tmp/zem-ssh.XXXXXX)
    trap 'rm -rf "$dir"' EXIT
    setup "$dir" "${port:-$(free_port)}" "$@"
    echo "Connect with:"
    echo "  $(connect_command "$dir")"
    echo "Ctrl+C stops the server."
    "$SSHD" -D -e -f "$dir/sshd_config"
    ;;
  start)
    shift
    dir=${1:-}
    [ -n "$dir" ] || die "usage: $0 start DIR [--port=N] -- COMMAND [ARGS...]"
    shift
    if parse_port "${1:-}"; then shift; fi
    [ "${1:-}" = "--" ] || die "usage: $0 start DIR [--port=N] -- COMMAND [ARGS...]"
    shift
    [ $# -gt 0 ] || die "no command given"
    setup "$dir" "${port:-$(free_port)}" "$@"
    # Nothing of the caller's: a $(...) that captures what this prints would wait for the server.
    "$SSHD" -D -e -f "$dir/sshd_config" </dev/null >/dev/null 2>"$dir/sshd.log" &
    echo $! >"$dir/sshd.pid"
    wait_listening "$(cat "$dir/port")" || die "sshd did not start: $(cat "$dir/sshd.log")"
    cat "$dir/port"
    ;;
  stop)
    dir=${2:-}
    [ -d "$dir" ] || die "usage: $0 stop DIR"
    if [ -f "$dir/sshd.pid" ]; then kill "$(cat "$dir/sshd.pid")" 2>/dev/null || true; fi
    rm -rf "$dir"
    ;;
  connect-command)
    connect_command "${2:?usage: $0 connect-command DIR}"
    ;;
  *)
    sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
