#!/usr/bin/env bash
# Runs a test with a sound server and a speech daemon of its own. The tests
# that record the null sink to hear their own voice (word marks against the
# sound, the sleep fade, a purge's silence) then neither hear other tests nor
# wait for them: they run beside the rest of the suite instead of alone.
# Without the test run's services (no PULSE_SERVER) the test runs as it is
# and skips what needs them.
# Usage: own-sound.sh TEST [ARGS...]
set -uo pipefail
if [ -z "${PULSE_SERVER:-}" ]; then
  exec "$@"
fi
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# A private folder of its own under /tmp: the sockets' paths must stay short,
# and the test's own TMPDIR may lie deep in the build folder.
SERVICES_DIR="$(mktemp -d /tmp/tessavon-sound.XXXXXX)" || exit 1
export SERVICES_DIR
# shellcheck source=../scripts/services.sh
source "$ROOT/scripts/services.sh"
had_speechd=${SPEECHD_ADDRESS:-}
TEST_PID=""
cleanup() {
  [ -n "$TEST_PID" ] && kill -TERM "$TEST_PID" 2>/dev/null
  services_stop
  rm -rf "$SERVICES_DIR"
}
trap cleanup EXIT
# A time-out's signal still stops the services.
trap 'exit 143' TERM INT HUP
if [ -n "$had_speechd" ]; then
  services_start_sound || exit 1
else
  _services_start_pulse || exit 1
fi
"$@" &
TEST_PID=$!
wait "$TEST_PID"
status=$?
TEST_PID=""
exit $status
