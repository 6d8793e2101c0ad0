# Sourced by scripts that need a private X server: a bounded start of Xvfb on
# a display it picks itself, unix socket only, admitting only clients that
# hold the random cookie of its own authority file; stop by process id.
#
#   xvfb_start [WxHxD]   sets and exports DISPLAY and XAUTHORITY, sets XVFB_PID
#   xvfb_stop            stops the server and removes its authority file

xvfb_start() {
  local screen=${1:-1280x1024x24} host cookie hexhost
  XVFB_DIR=$(mktemp -d "${TMPDIR:-/tmp}/qz-xvfb-XXXXXX")
  host=$(uname -n)
  hexhost=$(printf %s "$host" | od -An -tx1 | tr -d ' \n')
  cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  # One entry for this host's local connections and any display number
  # (empty), so it is there before the server has picked its number.
  (umask 077 && printf '0100 %04x %s 0000  0012 4d49542d4d414749432d434f4f4b49452d31 0010 %s\n' \
    "${#host}" "$hexhost" "$cookie" | xauth -q -f "$XVFB_DIR/Xauthority" nmerge - 2>/dev/null) || return 1
  mkfifo "$XVFB_DIR/display"
  Xvfb -displayfd 5 -auth "$XVFB_DIR/Xauthority" -nolisten tcp -screen 0 "$screen" \
    5>"$XVFB_DIR/display" </dev/null >/dev/null 2>&1 &
  XVFB_PID=$!
  local number=
  read -r -t 15 number <"$XVFB_DIR/display" || true
  if [ -z "$number" ]; then
    echo "Xvfb did not start" >&2
    xvfb_stop
    return 1
  fi
  export DISPLAY=":$number" XAUTHORITY="$XVFB_DIR/Xauthority"
}

xvfb_stop() {
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=
  fi
  [ -n "${XVFB_DIR:-}" ] && rm -rf "$XVFB_DIR"
  XVFB_DIR=
}
