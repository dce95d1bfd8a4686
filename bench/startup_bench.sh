#!/usr/bin/env bash
# Time to the mapped window and peak memory: the program's main window
# against a bare wxWidgets dialog with one button, alternately, under one
# Xvfb, median of the runs.
#   bench/startup_bench.sh [BUILD_DIR] [RUNS]     (defaults: build-bench, 30)
#   NO_SESSION_BUS=1 bench/startup_bench.sh ...    (Xvfb alone)
set -euo pipefail
build=${1:-build-bench}
runs=${2:-30}
if [ -z "${STARTUP_BENCH_INNER:-}" ]; then
    # A session bus, as on a desktop (and with it the accessibility bus).
    # NO_SESSION_BUS=1 runs under Xvfb alone: the first start then launches
    # a bus of its own for the display, which the others find.
    session=()
    if [ -z "${NO_SESSION_BUS:-}" ] && command -v dbus-run-session >/dev/null; then
        session=(dbus-run-session --)
    fi
    exec env STARTUP_BENCH_INNER=1 "${session[@]}" xvfb-run -a -s "-screen 0 1280x1024x24" \
        "$0" "$build" "$runs"
fi

timer=$build/bench/map_timer
main=$build/tarnovel
bare=$build/bench/bare_dialog
libs=$build/bench/bare_dialog_libs
for f in "$timer" "$main" "$bare" "$libs"; do
    [ -x "$f" ] || { echo "missing $f: build tarnovel, map_timer, bare_dialog, bare_dialog_libs" >&2; exit 1; }
done

# The main window's title is the program's name and version.
mainTitle=$("$main" --version)

# One start of each to warm the file cache; not counted.
"$timer" "$mainTitle" "$main" >/dev/null 2>&1 || true
"$timer" "Bare dialog" "$bare" >/dev/null 2>&1 || true
"$timer" "Bare dialog" "$libs" >/dev/null 2>&1 || true

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for ((i = 0; i < runs; i++)); do
    # Rotate the order so none always starts first.
    case $((i % 3)) in
        0) order="main bare libs" ;;
        1) order="bare libs main" ;;
        2) order="libs main bare" ;;
    esac
    for which in $order; do
        case $which in
            main) title=$mainTitle program=$main ;;
            bare) title="Bare dialog" program=$bare ;;
            libs) title="Bare dialog" program=$libs ;;
        esac
        # A start that fails (a busy machine's X server can refuse a
        # connection) is repeated once.
        "$timer" "$title" "$program" 2>>"$out/errors" >>"$out/$which" ||
            "$timer" "$title" "$program" 2>>"$out/errors" >>"$out/$which" || {
            echo "a start of $which failed twice:" >&2
            tail -3 "$out/errors" >&2
            exit 1
        }
    done
done

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
col() { cut -d' ' -f"$2" "$out/$1" | median; }
echo "median of $runs runs each, under Xvfb${DBUS_SESSION_BUS_ADDRESS:+ with a session bus}"
printf "%-32s %13s %11s %14s\n" "window" "to mapped, s" "max RSS KB" "CPU to map, s"
row() { printf "%-32s %13.3f %11d %14.3f\n" "$1" "$(col "$2" 1)" "$(col "$2" 2)" "$(col "$2" 3)"; }
row "main window" main
row "bare dialog" bare
row "bare dialog, the program's libs" libs
ratio=$(awk -v a="$(col main 1)" -v b="$(col bare 1)" 'BEGIN {printf "%.2f", a / b}')
libratio=$(awk -v a="$(col libs 1)" -v b="$(col bare 1)" 'BEGIN {printf "%.2f", a / b}')
mratio=$(awk -v a="$(col main 2)" -v b="$(col bare 2)" 'BEGIN {printf "%.2f", a / b}')
# Each round started all three within a fraction of a second: the ratio
# within a round is spared the machine's slower and faster spells.
paired() { paste -d' ' <(cut -d' ' -f1 "$out/$1") <(cut -d' ' -f1 "$out/bare") |
    awk '{print $1 / $2}' | median; }
echo "main window: time x $ratio, memory x $mratio the bare dialog's"
echo "  round by round: main window x $(printf %.2f "$(paired main)"), with the libraries x $(printf %.2f "$(paired libs)")"
echo "bare dialog with the program's libraries: time x $libratio"
if awk -v r="$ratio" 'BEGIN {exit !(r <= 1.2)}'; then
    echo "target: time <= 1.2 x the bare dialog: met"
else
    echo "target: time <= 1.2 x the bare dialog: NOT met"
    exit 3
fi
