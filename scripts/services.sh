# Sourced by scripts/test: starts and stops the private services the tests
# need. Each service is stopped by the PID recorded when it was started.
#
# services_start needs $SERVICES_DIR (a private, empty folder) and exports:
#   PULSE_SERVER     private PulseAudio with a null sink "nullsink"
#   SPEECHD_ADDRESS  private Speech Dispatcher speaking through that sink
#   TEST_X_DISPLAY   private Xvfb display for tests that need real X11
#   XDG_RUNTIME_DIR  private runtime folder shared by the services
# DISPLAY is left alone: widget tests use the offscreen platform.

_services_log() { echo "services: $*" >&2; }

# Waits up to $2 tenths of a second for the path $1 to exist.
_services_wait_path() {
  local i
  for ((i = 0; i < $2; i++)); do
    [ -e "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

# Stops one PID: SIGTERM, then SIGKILL when it is still there after 2 s.
_services_kill() {
  local pid=$1 i
  [ -n "$pid" ] || return 0
  kill -0 "$pid" 2>/dev/null || return 0
  kill -TERM "$pid" 2>/dev/null
  for ((i = 0; i < 20; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
  # Reap it when it is our child; a foreign PID just disappears.
  wait "$pid" 2>/dev/null
  return 0
}

_services_start_pulse() {
  local d=$SERVICES_DIR
  mkdir -p "$d/home" "$d/run"
  chmod 700 "$d/run"
  export XDG_RUNTIME_DIR="$d/run"
  HOME="$d/home" pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
    --use-pid-file=no \
    -L "module-native-protocol-unix socket=$d/pulse.sock auth-anonymous=1" \
    -L "module-null-sink sink_name=nullsink rate=22050 channels=1" \
    >"$d/pulse.log" 2>&1 &
  SERVICES_PULSE_PID=$!
  echo "$SERVICES_PULSE_PID" >"$d/pulse.pid"
  export PULSE_SERVER="unix:$d/pulse.sock"
  if ! _services_wait_path "$d/pulse.sock" 50; then
    _services_log "PulseAudio did not start (see $d/pulse.log)"
    return 1
  fi
  # A stream kept open keeps the sink running, so a new stream starts at once
  # instead of 0.3-1.8 s late. Its short latency makes the null sink work in
  # small blocks as a sound card does; with pacat's default of 2 s a new
  # stream's first samples wait up to 2 s for the sink's next block.
  HOME="$d/home" pacat -p --latency-msec=20 --format=s16le --rate=22050 --channels=1 -d nullsink \
    /dev/zero >"$d/pacat.log" 2>&1 &
  SERVICES_PACAT_PID=$!
  echo "$SERVICES_PACAT_PID" >"$d/pacat.pid"
  return 0
}

_services_start_speechd() {
  local d=$SERVICES_DIR conf=$SERVICES_DIR/speechd-conf
  rm -rf "$conf"
  cp -r /etc/speech-dispatcher "$conf"
  mkdir -p "$d/speechd-log"
  {
    echo 'AudioOutputMethod "pulse"'
    echo 'AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"'
    echo 'DefaultModule espeak-ng'
    echo "LogDir \"$d/speechd-log\""
  } >>"$conf/speechd.conf"
  HOME="$d/home" speech-dispatcher -d -t 0 -C "$conf" -c unix_socket \
    -S "$d/speechd.sock" -P "$d/speechd.pid" >"$d/speechd.out" 2>&1
  if ! _services_wait_path "$d/speechd.sock" 100; then
    _services_log "Speech Dispatcher did not start (see $d/speechd.out, $d/speechd-log)"
    return 1
  fi
  _services_wait_path "$d/speechd.pid" 20
  SERVICES_SPEECHD_PID=$(cat "$d/speechd.pid" 2>/dev/null)
  export SPEECHD_ADDRESS="unix_socket:$d/speechd.sock"
  return 0
}

_services_start_xvfb() {
  local d=$SERVICES_DIR n
  for ((n = 91; n < 140; n++)); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp -noreset >"$d/xvfb.log" 2>&1 &
    SERVICES_XVFB_PID=$!
    if _services_wait_path "/tmp/.X11-unix/X$n" 50 && kill -0 "$SERVICES_XVFB_PID" 2>/dev/null; then
      echo "$SERVICES_XVFB_PID" >"$d/xvfb.pid"
      export TEST_X_DISPLAY=":$n"
      return 0
    fi
    # Someone else took this number in the meantime: try the next one.
    _services_kill "$SERVICES_XVFB_PID"
    SERVICES_XVFB_PID=""
  done
  _services_log "no free X display for Xvfb"
  return 1
}

services_start() {
  if [ -z "${SERVICES_DIR:-}" ] || [ ! -d "$SERVICES_DIR" ]; then
    _services_log "SERVICES_DIR must name an existing private folder"
    return 1
  fi
  local ok=0
  services_start_sound || ok=1
  _services_start_xvfb || ok=1
  return $ok
}

# The sound server and the speech daemon alone (no X server): what a test
# that records its own sound starts for itself (tests/own-sound.sh).
services_start_sound() {
  _services_start_pulse || return 1
  # The speech daemon needs the sound server: without one it never reports
  # the end of a text.
  _services_start_speechd
}

services_stop() {
  local d=${SERVICES_DIR:-} pid
  # The speech daemon first: it holds streams on the sound server. Then
  # anything else still running on this folder's configuration, found by
  # its command line: a daemon whose PID file was not (yet) readable, or
  # the speech module of one that had to be killed (a daemon and its module
  # were seen left running after runs under load).
  _services_kill "${SERVICES_SPEECHD_PID:-}"
  if [ -n "$d" ] && [ -d "$d/speechd-conf" ]; then
    for pid in $(pgrep -f -- "$d/speechd-conf"); do
      _services_kill "$pid"
    done
  fi
  _services_kill "${SERVICES_XVFB_PID:-}"
  _services_kill "${SERVICES_PACAT_PID:-}"
  _services_kill "${SERVICES_PULSE_PID:-}"
  SERVICES_SPEECHD_PID="" SERVICES_XVFB_PID="" SERVICES_PACAT_PID="" SERVICES_PULSE_PID=""
  unset PULSE_SERVER SPEECHD_ADDRESS TEST_X_DISPLAY
}
