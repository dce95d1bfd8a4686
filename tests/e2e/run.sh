#!/bin/sh
# Runs end-to-end journeys against the built program on a display and
# accessibility bus of their own, so nothing else on the machine's display
# takes the pointer or the focus from them.
# Usage: tests/e2e/run.sh PATH-TO-tarnovel [unittest names...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
export TARNOVEL_EXE="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
shift
exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- sh -c '
    /usr/libexec/at-spi-bus-launcher --launch-immediately 2>/dev/null &
    bus=$!
    cd "$0"
    /usr/bin/python3 -W ignore::DeprecationWarning -m unittest -v "$@"
    status=$?
    kill $bus 2>/dev/null
    exit $status
' "$here" "${@:-test_journeys}"
