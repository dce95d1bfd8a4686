#!/usr/bin/env bash
# Installs the Debian 12 packages Tarnovel needs, but only when some are
# missing. Run as root or with sudo available.
#   scripts/install-deps.sh run   what building and running tarnovel and tarnovel-cli need
#   scripts/install-deps.sh       that, and everything the tests, benchmarks, fuzzing and
#                                 packaging use (the same as "all")
set -euo pipefail

run_packages=(
    g++ cmake make pkg-config ca-certificates
    libwxgtk3.2-dev libssl-dev openssl libzip-dev libcurl4-openssl-dev libpugixml-dev libexpat1-dev
    libp11-dev libp11-kit-dev p11-kit opensc libcli11-dev nlohmann-json3-dev
)
test_packages=(
    softhsm2 gnutls-bin
    libgtest-dev libbenchmark-dev clang-14 libfuzzer-14-dev
    xvfb xauth x11-utils libx11-dev fonts-dejavu-core imagemagick python3
    dbus-daemon at-spi2-core libatk-adaptor python3-pyatspi xdotool
    debhelper dpkg-dev fakeroot lintian desktop-file-utils appstream mmdebstrap
)

case "${1:-all}" in
    run) packages=("${run_packages[@]}") ;;
    all) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
    *)
        echo "usage: $0 [run|all]" >&2
        exit 2
        ;;
esac

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
