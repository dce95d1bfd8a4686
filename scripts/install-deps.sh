#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test Tarnovel,
# but only when some are missing. Run as root or with sudo available.
set -euo pipefail

packages=(
    g++ cmake make pkg-config
    libwxgtk3.2-dev libssl-dev openssl libzip-dev libcurl4-openssl-dev libpugixml-dev libexpat1-dev
    libp11-dev p11-kit softhsm2 opensc gnutls-bin libcli11-dev nlohmann-json3-dev
    libgtest-dev libbenchmark-dev clang-14 libfuzzer-14-dev
    xvfb xauth x11-utils libx11-dev fonts-dejavu-core imagemagick python3
    dbus-daemon at-spi2-core libatk-adaptor python3-pyatspi xdotool
    libp11-kit-dev debhelper dpkg-dev fakeroot lintian desktop-file-utils appstream mmdebstrap
)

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
