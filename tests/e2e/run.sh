#!/bin/sh
# Runs end-to-end journeys against the built program on a display and
# accessibility bus of their own, so nothing else on the machine's display
# takes the pointer or the focus from them.
# Usage: tests/e2e/run.sh PATH-TO-tarnovel [unittest names...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
export TARNOVEL_EXE="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
shift

# The server picks a free display itself (-displayfd) and reports it when it
# is ready: runs started side by side cannot race for one number.
work=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null || true; wait $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
unset XAUTHORITY

status=0
dbus-run-session -- sh -c '
    /usr/libexec/at-spi-bus-launcher --launch-immediately 2>/dev/null &
    bus=$!
    cd "$0"
    /usr/bin/python3 -W ignore::DeprecationWarning -m unittest -v "$@"
    status=$?
    kill $bus 2>/dev/null
    exit $status
' "$here" "${@:-test_journeys}" || status=$?
exit $status
