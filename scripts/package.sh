#!/usr/bin/env bash
# Builds the Debian package of Tarnovel (dpkg-buildpackage -us -uc -b) from a
# copy of this tree and checks it with lintian, desktop-file-validate and
# appstreamcli. The .deb lands in dist/ (or the folder given as argument);
# lintian errors or warnings fail the script.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
scripts/install-deps.sh

out=$(realpath -m "${1:-$top/dist}")
version=$(dpkg-parsechangelog -S Version)
upstream=${version%-*}

# The data files first: a bad entry would only show after the build.
desktop-file-validate data/*.desktop
appstreamcli validate --no-net --pedantic data/*.metainfo.xml

# dpkg-buildpackage writes its results beside the source folder, so the copy
# sits in a folder of its own under the output folder. The copy holds what
# git knows or would add (no build trees, no earlier results).
src=$out/src
rm -rf "$src"
mkdir -p "$src/tarnovel-$upstream"
git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar -c --null -T - -f - | tar -x -C "$src/tarnovel-$upstream"

export DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-parallel=$(nproc)}
(cd "$src/tarnovel-$upstream" && dpkg-buildpackage -us -uc -b)

rm -f "$out"/tarnovel*_"$version"_*
mv "$src"/tarnovel*_"$version"_* "$out"/
rm -rf "$src"

changes=$(ls "$out"/tarnovel_"$version"_*.changes)
# Errors and warnings fail; pedantic and informational tags are listed.
lintian --fail-on error,warning --display-info --pedantic "$changes"
echo "Built: $(ls "$out"/tarnovel_"$version"_*.deb)"
