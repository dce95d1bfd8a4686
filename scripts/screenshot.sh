#!/usr/bin/env bash
# Takes the README's screenshot of the main window on a virtual display.
# Usage: scripts/screenshot.sh [output.png]   (needs a built build/tarnovel)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/main-window.png}
exe=build/tarnovel
[ -x "$exe" ] || { echo "build the program first (cmake --build build)"; exit 1; }
# The window's title is the program's name and version.
title=$("$exe" --version)

xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    "$1" & pid=$!
    for _ in $(seq 50); do
        xwininfo -name "$3" >/dev/null 2>&1 && break
        sleep 0.2
    done
    sleep 1
    import -window "$3" "$2"
    kill "$pid"
' _ "$exe" "$out" "$title"
echo "wrote $out"
