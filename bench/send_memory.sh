#!/usr/bin/env bash
# Peak memory of `tarnovel-cli send` for a large signature (default 150 MB of
# submission) against a 1 MB one, both signed with a PKCS#12 file and sent to
# the local HTTPS stand-in (tests/submit/https_server.py), which answers with
# a sealed receipt. Each sending is a child measured by /usr/bin/time (peak
# resident set size and wall time), ROUNDS times (default 3) in turn;
# medians. Exit status 3 when the large sending's peak is 32 MB or more.
# Usage: bench/send_memory.sh BUILD_DIR [MB] [ROUNDS]
set -euo pipefail
build=$(cd "$1" && pwd)
mb=${2:-150}
rounds=${3:-3}
src=$(cd "$(dirname "$0")/.." && pwd)
cli="$build/cli/tarnovel-cli"
work=$(mktemp -d)
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

# The stand-in's TLS certificate for 127.0.0.1 and the CA that issued it.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
    -subj "/CN=Bench CA" -keyout ca.key -out ca.pem 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=127.0.0.1" \
    -keyout server.key -out server.csr 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\n' >ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile ext -out server.pem 2>/dev/null

# A receipt the stand-in answers with.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
    -subj "/CN=Bench facility/O=Bench" -keyout fac.key -out fac.pem 2>/dev/null
printf '<?xml version="1.0" encoding="UTF-8"?>\n<Pisemnost><Podani Cislo="1" Datum="15.12.2026" Heslo="x"/></Pisemnost>\n' >receipt.xml
openssl cms -sign -binary -nodetach -outform DER -md sha256 -signer fac.pem -inkey fac.key \
    -in receipt.xml -out receipt.p7s

# The signer: an RSA 2048 key in a PKCS#12 file.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Bench Signer NTRCZ-1" \
    -keyout sign.key -out sign.pem 2>/dev/null
openssl pkcs12 -export -inkey sign.key -in sign.pem -passout pass:heslo -out sign.pfx
echo heslo >password

# Submissions of 1 MB and of MB megabytes: text, as a large XML would be.
mkdir small large
submission() {  # FILE MEGABYTES
    {
        printf '<Pisemnost><Priloha>'
        head -c $(($2 * 1024 * 1024 * 3 / 4)) /dev/urandom | base64 -w 0
        printf '</Priloha></Pisemnost>\n'
    } >"$1"
}
submission small/podani.xml 1
submission large/podani.xml "$mb"
"$cli" sign --pfx sign.pfx --password-file password small/podani.xml large/podani.xml >/dev/null

mkdir server
python3 "$src/tests/submit/https_server.py" server.pem server.key server >port &
server_pid=$!
while [ ! -s port ]; do sleep 0.1; done
port=$(cat port)
printf '{"status": 200, "body_hex": "%s", "keep_alive": false, "headers": []}' \
    "$(od -An -v -tx1 receipt.p7s | tr -d ' \n')" >server/answer.json

: >runs
for round in $(seq 1 "$rounds"); do
    for which in small large; do
        rm -f "$which"/podani-potvrzeni*.p7s server/request-*
        SSL_CERT_FILE=ca.pem /usr/bin/time -f "$which %M %e" -a -o runs \
            "$cli" send --email bench@example.cz \
            --portal "https://127.0.0.1:$port/dpr/epo_podani" "$which/podani.xml" >out
        grep -q "podáno" out || {
            echo "$which: not filed: $(cat out)" >&2
            exit 1
        }
        cmp -s "$which/podani.p7s" server/request-*.body || {
            echo "$which: the stand-in did not receive the signature file" >&2
            exit 1
        }
    done
done

python3 - "$mb" "$(stat -c %s small/podani.p7s)" "$(stat -c %s large/podani.p7s)" runs <<'PY'
import statistics
import sys
mb = sys.argv[1]
sizes = {"small": int(sys.argv[2]), "large": int(sys.argv[3])}
runs = {}
for line in open(sys.argv[4]):
    name, kb, seconds = line.split()
    runs.setdefault(name, []).append((int(kb), float(seconds)))
rss = {k: statistics.median(kb for kb, _ in v) for k, v in runs.items()}
wall = {k: statistics.median(s for _, s in v) for k, v in runs.items()}
for name, label in (("small", "1 MB"), ("large", f"{mb} MB")):
    print(f"{label:>7} submission, signature {sizes[name] / 1048576:7.1f} MB: "
          f"peak RSS {rss[name]:8.0f} KB  wall {wall[name]:6.2f} s  "
          f"({rss[name] / rss['small']:.2f} x the 1 MB sending's memory)")
print(f"peak memory growth: {rss['large'] - rss['small']:.0f} KB")
ok = rss["large"] < 32 * 1024
print("target (under 32 MB at any size):", "met" if ok else "NOT MET")
sys.exit(0 if ok else 3)
PY
