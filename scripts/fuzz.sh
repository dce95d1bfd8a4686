#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz) with clang under ASan+UBSan in
# build-fuzz and runs each in turn for the given seconds (default 60).
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# Each target starts from its committed corpus (tests/fuzz/corpus/<target>);
# what it learns and any crashing input go to $TARNOVEL_FUZZ_OUT (default
# /tmp/tarnovel-fuzz), never into the repository: a finding is fixed first,
# then its input is copied into the corpus under a name saying what it broke.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

seconds=${1:-60}
shift || true
out=${TARNOVEL_FUZZ_OUT:-/tmp/tarnovel-fuzz}
jobs=$(nproc)

CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARNOVEL_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$jobs"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for t in build-fuzz/tests/fuzz/fuzz_*; do targets+=("${t##*/fuzz_}"); done
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
failed=0
summary=()
for t in "${targets[@]}"; do
    mkdir -p "$out/corpus/$t" "$out/findings/$t"
    log="$out/$t.log"
    echo "== $t: $seconds s, log $log"
    # The first folder receives new inputs; the committed corpus is only read.
    if build-fuzz/tests/fuzz/fuzz_"$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$out/findings/$t/" \
        "$out/corpus/$t" "tests/fuzz/corpus/$t" >"$log" 2>&1; then
        status=ok
    else
        status="FINDING (see $out/findings/$t/ and $log)"
        failed=1
    fi
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
    summary+=("$t: $runs executions in $seconds s, $status")
done
printf '%s\n' "${summary[@]}"
exit $failed
