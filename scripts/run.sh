#!/usr/bin/env bash
# Installs what building and running need (none of the test tools), builds
# both programs, tarnovel and tarnovel-cli (build/cli/tarnovel-cli), and
# starts tarnovel with the arguments given.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
# Without the tests and benchmarks, whose libraries "run" does not install.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNOVEL_TESTS=OFF -DTARNOVEL_BENCH=OFF
cmake --build build -j"$(nproc)" --target tarnovel tarnovel-cli
echo "tarnovel-cli: $PWD/build/cli/tarnovel-cli"
exec build/tarnovel "$@"
