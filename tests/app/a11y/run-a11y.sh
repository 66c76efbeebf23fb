#!/usr/bin/env bash
# Runs one of the window's accessibility checks: a private X server,
# session bus and accessibility bus for it alone (scripts/a11y-services.sh),
# the program on that X server, the check in the system's Python (the one
# with pyatspi), then the buses stopped again by PID.
# Usage: run-a11y.sh PROGRAM CHECK.py [ARGS...]
set -uo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../../.." && pwd)"
PROGRAM=$1
CHECK=$2
shift 2
if ! command -v Xvfb >/dev/null; then
  echo "Xvfb is not installed"
  exit 77
fi
SERVICES_DIR="$(mktemp -d "${TMPDIR:-/tmp}/a11y.XXXXXX")"
export SERVICES_DIR
source "$ROOT/scripts/a11y-services.sh"
# A sound server and a speech daemon of its own as well: the program reads
# aloud into it, and Orca speaks through it (Orca's speech to the test run's
# shared daemon would cut into other tests' texts, and a daemon that finds
# no sound server never answers Orca). Their sockets' paths must stay short.
SOUND_DIR="$(mktemp -d /tmp/tessavon-a11y-sound.XXXXXX)" || exit 1
source "$ROOT/scripts/services.sh"
CHECK_PID=""
cleanup() {
  [ -n "$CHECK_PID" ] && kill -TERM "$CHECK_PID" 2>/dev/null && wait "$CHECK_PID" 2>/dev/null
  SERVICES_DIR=$SOUND_DIR services_stop
  a11y_stop
  rm -rf "$SERVICES_DIR" "$SOUND_DIR"
}
trap cleanup EXIT
# A time-out's signal still stops the services.
trap 'exit 143' TERM INT HUP
a11y_start || exit 1
A11Y_DIR=$SERVICES_DIR
SERVICES_DIR=$SOUND_DIR
services_start_sound || exit 1
SERVICES_DIR=$A11Y_DIR
# The check's own X server (see a11y-services.sh).
export TEST_X_DISPLAY=$A11Y_X_DISPLAY DISPLAY=$A11Y_X_DISPLAY
PYTHONPATH="$HERE" /usr/bin/python3 "$HERE/$CHECK" "$PROGRAM" "$@" &
CHECK_PID=$!
wait "$CHECK_PID"
status=$?
CHECK_PID=""
exit $status
