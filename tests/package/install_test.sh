#!/usr/bin/env bash
# Installs the Debian package the way a user would and removes it again:
# builds it with scripts/package.sh, makes a fresh Debian 12 root with
# mmdebstrap from the Debian archive this machine uses, and there installs the
# .deb with its dependencies, runs the program (--version, and the dialog under
# Xvfb closed through its close box), purges it and checks that nothing is
# left. The root is thrown away at the end. Needs root (mmdebstrap's root
# mode; re-runs itself with sudo). Takes a few minutes.
# Set TARNOVEL_DEB=path.deb to test an existing package instead of building.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
    exec sudo --preserve-env=TARNOVEL_DEB,TMPDIR "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
start=$SECONDS

if [ -n "${TARNOVEL_DEB:-}" ]; then
    deb=$(realpath "$TARNOVEL_DEB")
else
    "$top/scripts/package.sh" "$work/dist"
    deb=$(ls "$work"/dist/tarnovel_*.deb)
fi
echo "package ready after $((SECONDS - start)) s: $deb"
version=$(dpkg-deb -f "$deb" Version)

# The close-box helper of the GUI tests, built here: the root has the X
# library anyway, since the program needs it.
cc -O2 -I"$top" -o "$work/x_close_window" "$top/tests/app/x_close_window.c" -lX11

# Debian's own sources as this machine lists them (other vendors' lists are
# left out); TARNOVEL_DEBIAN_SOURCES can name another sources file.
sources=()
if [ -n "${TARNOVEL_DEBIAN_SOURCES:-}" ]; then
    sources=("$TARNOVEL_DEBIAN_SOURCES")
else
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
             /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && grep -qE '^[^#]*bookworm' "$f" && grep -qE '^[^#]*/debian' "$f" &&
            sources+=("$f")
    done
fi
[ ${#sources[@]} -gt 0 ] || { echo "no Debian 12 sources found in /etc/apt" >&2; exit 1; }

# The test runs as a customize hook, while mmdebstrap has /proc and /dev
# mounted in the root; /dev/null as target discards the root afterwards.
mmdebstrap --mode=root --variant=apt --include=xvfb,xauth \
    --customize-hook="copy-in $deb $work/x_close_window /tmp" \
    --customize-hook="\"$here/in_root.sh\" \"\$1\" /tmp/$(basename "$deb") $version" \
    bookworm /dev/null "${sources[@]}"
echo "install test passed in $((SECONDS - start)) s"
