#!/usr/bin/env bash
# The install test's steps inside a fresh Debian 12 root (called by
# install_test.sh as an mmdebstrap hook). Usage: in_root.sh ROOT DEB VERSION,
# DEB being a path inside the root. Every check runs; the exit status says
# whether one failed.
set -uo pipefail
root=$1 deb=$2 version=$3
upstream=${version%-*}
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}
in_root() {
    chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}
# Every file of the root but the package manager's own state and the scratch
# folders. The icon cache is left out: the icon theme's trigger rebuilds it
# (or drops it when the theme has no icons left).
snapshot() {
    in_root find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run \
        -o -path /tmp -o -path /var/tmp -o -path /var/cache -o -path /var/lib/apt \
        -o -path /var/lib/dpkg -o -path /var/log -o -path /root \) -prune -o -print |
        grep -v '/icon-theme\.cache$' | sort
}

# What the package needs and recommends comes from Debian 12's archive. It is
# installed first, so that the root can be compared before and after the
# package itself.
needs=$(dpkg-deb -f "$root$deb" Depends Recommends | sed 's/^[A-Za-z]*: //' | paste -sd,)
in_root apt-get satisfy -y -q "$needs" || { echo "FAIL: dependencies not installable" >&2; exit 1; }
before=$(snapshot)

# Install as a user would; apt then has nothing left to add.
in_root apt-get install -y -q -o APT::Install-Recommends=true "$deb" >"$root/tmp/install.log" 2>&1 ||
    { cat "$root/tmp/install.log"; echo "FAIL: apt-get install" >&2; exit 1; }
cat "$root/tmp/install.log"
grep -q "^1 upgraded, 0 newly installed\|^0 upgraded, 1 newly installed" "$root/tmp/install.log" ||
    fail "apt installed more than the package: its dependency fields and the check disagree"
files=$(in_root dpkg-query -L tarnovel)

for f in /usr/bin/tarnovel /usr/bin/tarnovel-cli /usr/share/man/man1/tarnovel-cli.1.gz \
         /usr/share/applications/org.example.tarnovel.desktop \
         /usr/share/metainfo/org.example.tarnovel.metainfo.xml \
         /usr/share/icons/hicolor/16x16/apps/tarnovel.png \
         /usr/share/icons/hicolor/48x48/apps/tarnovel.png \
         /usr/share/icons/hicolor/scalable/apps/tarnovel.svg \
         /usr/share/man/man1/tarnovel.1.gz /usr/share/man/cs/man1/tarnovel.1.gz; do
    [ -f "$root$f" ] || fail "$f is not installed"
done
# Cards need the proxy module the program loads and OpenSC's module.
for p in p11-kit-modules opensc-pkcs11; do
    in_root dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q "install ok installed" ||
        fail "$p (recommended) was not installed"
done

# --version answers before any display is needed: none is set here.
out=$(in_root timeout 30 tarnovel --version 2>"$root/tmp/version.err")
status=$?
[ $status -eq 0 ] || fail "tarnovel --version exited with $status: $(cat "$root/tmp/version.err")"
[ "$out" = "Tarnovel $upstream" ] || fail "tarnovel --version printed '$out', not 'Tarnovel $upstream'"

# The command line needs no display either.
out=$(in_root timeout 30 tarnovel-cli --help 2>"$root/tmp/cli.err")
status=$?
[ $status -eq 0 ] || fail "tarnovel-cli --help exited with $status: $(cat "$root/tmp/cli.err")"
case "$out" in
    *sign*send*receipt*certs*) ;;
    *) fail "tarnovel-cli --help does not list its commands: $out" ;;
esac

# libcurl is loaded when first needed, so no linked library makes the package
# depend on it. Checking a portal address needs its URL parser: this refusal
# comes only after the parser was loaded.
out=$(in_root timeout 30 tarnovel-cli send --portal 'https://x.invalid/?a' --email a@b.cz \
    /tmp/none.xml 2>&1)
case "$out" in
    *"nesmí obsahovat „?“"*) ;;
    *) fail "tarnovel-cli could not check a portal address (libcurl missing?): $out" ;;
esac

# The installed dialog starts and ends with 255 through its close box.
out=$(in_root timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
    tarnovel & program=$!
    /tmp/x_close_window "Tarnovel '"$upstream"'" 60 || { kill $program; exit 97; }
    wait $program' 2>&1)
status=$?
[ $status -eq 255 ] || fail "the dialog ended with $status (expected 255): $out"

# Purging removes every file of the package, and the root is as it was.
in_root apt-get purge -y -q tarnovel || fail "apt-get purge"
in_root dpkg-query -W tarnovel >/dev/null 2>&1 && fail "dpkg still knows tarnovel"
while IFS= read -r f; do
    [ -f "$root$f" ] && fail "$f is left after purging"
done <<<"$files"
after=$(snapshot)
left=$(comm -13 <(echo "$before") <(echo "$after"))
[ -z "$left" ] || fail "files left after purging:
$left"
gone=$(comm -23 <(echo "$before") <(echo "$after"))
[ -z "$gone" ] || fail "files of other packages gone after purging:
$gone"

[ $failed -eq 0 ] && echo "in-root checks passed"
exit $failed
