# Sourced beside scripts/services.sh: a private session bus and the
# accessibility bus on it, for the tests that read the window as a screen
# reader does. Every process is stopped by the PID recorded at its start.
#
# a11y_start needs $SERVICES_DIR (a private folder); it exports:
#   DBUS_SESSION_BUS_ADDRESS  private session bus
#   AT_SPI_BUS_ADDRESS        its accessibility bus; Qt and pyatspi take it
#                             from here before any other place, so that
#                             buses of tests run side by side never mix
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
  # accessibility bus at once. Without a display it leaves the X root
  # window alone, and its bus socket goes into a runtime folder of ours.
  mkdir -p "$d/a11y/run"
  chmod 700 "$d/a11y/run"
  env -u DISPLAY XDG_RUNTIME_DIR="$d/a11y/run" /usr/libexec/at-spi-bus-launcher --launch-immediately \
    >"$d/a11y/launcher.log" 2>&1 &
  A11Y_LAUNCHER_PID=$!
  echo "$A11Y_LAUNCHER_PID" >"$d/a11y/launcher.pid"
  AT_SPI_BUS_ADDRESS=""
  for ((i = 0; i < 100; i++)); do
    AT_SPI_BUS_ADDRESS=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
      org.a11y.Bus.GetAddress 2>/dev/null | tr -d ' ')
    [ -n "$AT_SPI_BUS_ADDRESS" ] && break
    sleep 0.1
  done
  if [ -z "$AT_SPI_BUS_ADDRESS" ]; then
    _a11y_log "the accessibility bus did not start (see $d/a11y/launcher.log)"
    return 1
  fi
  export AT_SPI_BUS_ADDRESS
  return 0
}

a11y_stop() {
  local pid
  # The launcher's own bus and the registry first, deepest first, then the
  # launcher, then the session bus (and what it activated).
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
  A11Y_LAUNCHER_PID="" A11Y_SESSION_BUS_PID=""
  unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
}
