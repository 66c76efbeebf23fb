# Sourced beside scripts/services.sh: a private session bus and the
# accessibility bus on it, for the tests that read the window as a screen
# reader does. Every process is stopped by the PID recorded at its start.
#
# a11y_start needs $SERVICES_DIR (a private folder); it exports:
#   A11Y_X_DISPLAY            a private X server for this check alone
#   DBUS_SESSION_BUS_ADDRESS  private session bus
#   A11Y_BUS_ADDRESS          its accessibility bus, for the record
# The X server is the check's own: checks press keys into the focused window
# and read the screen, and other window tests running beside them (random
# input, another check) must not take the focus or cover the window.
# Programs find the accessibility bus through the session bus. Neither
# AT_SPI_BUS_ADDRESS nor the address on the X display is given: Qt 6.4
# takes either as on before its bridge listens, and the program never
# registers.
# a11y_stop stops them again.

_a11y_log() { echo "a11y services: $*" >&2; }

_a11y_kill() {
  local pid=$1 i
  [ -n "$pid" ] || return 0
  kill -0 "$pid" 2>/dev/null || return 0
  kill -TERM "$pid" 2>/dev/null
  for ((i = 0; i < 20; i++)); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null; return 0; }
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 0
}

# The children of a PID, and theirs (the buses the launcher starts, the
# registry the accessibility bus activates).
_a11y_descendants() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    _a11y_descendants "$child"
    echo "$child"
  done
}

a11y_start() {
  local d=${SERVICES_DIR:-} i
  if [ -z "$d" ] || [ ! -d "$d" ]; then
    _a11y_log "SERVICES_DIR must name an existing private folder"
    return 1
  fi
  mkdir -p "$d/a11y"
  # Xvfb picks a free display number itself and writes it to the pipe.
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset \
    3>"$d/a11y/x.display" >"$d/a11y/xvfb.log" 2>&1 &
  A11Y_XVFB_PID=$!
  echo "$A11Y_XVFB_PID" >"$d/a11y/xvfb.pid"
  for ((i = 0; i < 100; i++)); do
    [ -s "$d/a11y/x.display" ] && break
    kill -0 "$A11Y_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$d/a11y/x.display" ]; then
    _a11y_log "the X server did not start (see $d/a11y/xvfb.log)"
    return 1
  fi
  export A11Y_X_DISPLAY=":$(head -n1 "$d/a11y/x.display")"

  dbus-daemon --session --nofork --nopidfile --print-address=1 \
    >"$d/a11y/session-bus.address" 2>"$d/a11y/session-bus.log" &
  A11Y_SESSION_BUS_PID=$!
  echo "$A11Y_SESSION_BUS_PID" >"$d/a11y/session-bus.pid"
  for ((i = 0; i < 100; i++)); do
    [ -s "$d/a11y/session-bus.address" ] && break
    sleep 0.1
  done
  if [ ! -s "$d/a11y/session-bus.address" ]; then
    _a11y_log "the session bus did not start (see $d/a11y/session-bus.log)"
    return 1
  fi
  export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$d/a11y/session-bus.address")

  # The launcher registers org.a11y.Bus on the session bus and starts the
  # accessibility bus at once; its bus socket goes into a runtime folder of
  # ours. Without a display it leaves the X root window alone.
  mkdir -p "$d/a11y/run"
  chmod 700 "$d/a11y/run"
  env -u DISPLAY XDG_RUNTIME_DIR="$d/a11y/run" /usr/libexec/at-spi-bus-launcher --launch-immediately \
    >"$d/a11y/launcher.log" 2>&1 &
  A11Y_LAUNCHER_PID=$!
  echo "$A11Y_LAUNCHER_PID" >"$d/a11y/launcher.pid"
  A11Y_BUS_ADDRESS=""
  for ((i = 0; i < 100; i++)); do
    A11Y_BUS_ADDRESS=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
      org.a11y.Bus.GetAddress 2>/dev/null | tr -d ' ')
    [ -n "$A11Y_BUS_ADDRESS" ] && break
    sleep 0.1
  done
  if [ -z "$A11Y_BUS_ADDRESS" ]; then
    _a11y_log "the accessibility bus did not start (see $d/a11y/launcher.log)"
    return 1
  fi
  export A11Y_BUS_ADDRESS
  # The registry (the bus's list of programs) is started on demand; a
  # program that comes before it is never listed. Started now, and its PID
  # kept: it leaves its parent behind.
  A11Y_REGISTRY_PID=""
  for ((i = 0; i < 100; i++)); do
    dbus-send --bus="$A11Y_BUS_ADDRESS" --print-reply --dest=org.a11y.atspi.Registry \
      /org/a11y/atspi/accessible/root org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1 &&
      A11Y_REGISTRY_PID=$(dbus-send --bus="$A11Y_BUS_ADDRESS" --print-reply=literal --dest=org.freedesktop.DBus \
        /org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID string:org.a11y.atspi.Registry \
        2>/dev/null | awk '{print $2}')
    [ -n "$A11Y_REGISTRY_PID" ] && break
    sleep 0.1
  done
  if [ -z "$A11Y_REGISTRY_PID" ]; then
    _a11y_log "the accessibility registry did not start"
    return 1
  fi
  echo "$A11Y_REGISTRY_PID" >"$d/a11y/registry.pid"
  return 0
}

a11y_stop() {
  local pid
  _a11y_kill "${A11Y_REGISTRY_PID:-}"
  # The launcher's own bus first, deepest first, then the launcher, then the
  # session bus (and what it activated).
  if [ -n "${A11Y_LAUNCHER_PID:-}" ]; then
    for pid in $(_a11y_descendants "$A11Y_LAUNCHER_PID"); do
      _a11y_kill "$pid"
    done
    _a11y_kill "$A11Y_LAUNCHER_PID"
  fi
  if [ -n "${A11Y_SESSION_BUS_PID:-}" ]; then
    for pid in $(_a11y_descendants "$A11Y_SESSION_BUS_PID"); do
      _a11y_kill "$pid"
    done
    _a11y_kill "$A11Y_SESSION_BUS_PID"
  fi
  _a11y_kill "${A11Y_XVFB_PID:-}"
  A11Y_LAUNCHER_PID="" A11Y_SESSION_BUS_PID="" A11Y_REGISTRY_PID="" A11Y_XVFB_PID=""
  unset DBUS_SESSION_BUS_ADDRESS A11Y_BUS_ADDRESS A11Y_X_DISPLAY
}
