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
trap 'a11y_stop; rm -rf "$SERVICES_DIR"' EXIT
a11y_start || exit 1
# The check's own X server (see a11y-services.sh).
export TEST_X_DISPLAY=$A11Y_X_DISPLAY DISPLAY=$A11Y_X_DISPLAY
PYTHONPATH="$HERE" /usr/bin/python3 "$HERE/$CHECK" "$PROGRAM" "$@"
