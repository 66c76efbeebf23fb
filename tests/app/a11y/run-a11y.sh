#!/usr/bin/env bash
# Runs one of the window's accessibility checks: a private session bus and
# accessibility bus for it alone (scripts/a11y-services.sh), the program on
# the test run's private X server, the check in the system's Python (the one
# with pyatspi), then the buses stopped again by PID.
# Usage: run-a11y.sh PROGRAM CHECK.py [ARGS...]
set -uo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../../.." && pwd)"
PROGRAM=$1
CHECK=$2
shift 2
if [ -z "${TEST_X_DISPLAY:-}" ]; then
  echo "no private X server (TEST_X_DISPLAY); the test script starts one"
  exit 77
fi
SERVICES_DIR="$(mktemp -d "${TMPDIR:-/tmp}/a11y.XXXXXX")"
export SERVICES_DIR
source "$ROOT/scripts/a11y-services.sh"
trap 'a11y_stop; rm -rf "$SERVICES_DIR"' EXIT
a11y_start || exit 1
export DISPLAY=$TEST_X_DISPLAY
PYTHONPATH="$HERE" /usr/bin/python3 "$HERE/$CHECK" "$PROGRAM" "$@"
