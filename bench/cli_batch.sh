#!/usr/bin/env bash
# A batch of N small submissions (default 100) signed on a SoftHSM token with
# one PIN and sent to the local HTTPS stand-in in one run of tarnovel-cli,
# against signing one file the same way (log-in and all), which is what one
# press of "Podepsat" costs. Prints seconds per submission and the ratio.
# Sending, where each filing opens a TLS connection of its own, is set
# against two references in the same run: curl posting the same N signature
# files over one kept-alive connection, and over a new connection each. Each
# of the three is timed ROUNDS times (default 3), in turn; medians.
# Usage: bench/cli_batch.sh BUILD_DIR [N] [ROUNDS]
set -euo pipefail
build=$(cd "$1" && pwd)
n=${2:-100}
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

# A facility receipt the stand-in answers every sending with.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
    -subj "/CN=Bench facility/O=Bench" -keyout fac.key -out fac.pem 2>/dev/null
printf '<?xml version="1.0" encoding="UTF-8"?>\n<Pisemnost><Podani Cislo="1" Datum="15.12.2026" Heslo="x"/></Pisemnost>\n' >receipt.xml
openssl cms -sign -binary -nodetach -outform DER -md sha256 -signer fac.pem -inkey fac.key \
    -in receipt.xml -out receipt.p7s

# The signing key on a SoftHSM token.
mkdir tokens
printf 'directories.tokendir = %s/tokens\nobjectstore.backend = file\n' "$work" >softhsm2.conf
export SOFTHSM2_CONF="$work/softhsm2.conf"
softhsm2-util --init-token --free --label Bench --pin 1234 --so-pin 5678 >/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Bench Signer NTRCZ-1" \
    -keyout sign.key -out sign.pem 2>/dev/null
openssl pkcs8 -topk8 -nocrypt -in sign.key -out sign.p8
softhsm2-util --import sign.p8 --id 01 --label signer --token Bench --pin 1234 >/dev/null
openssl x509 -in sign.pem -outform DER -out sign.der
module=$(dpkg -L libsofthsm2 | grep '/libsofthsm2.so$' | head -1)
pkcs11-tool --module "$module" --token-label Bench --login --pin 1234 --write-object sign.der \
    --type cert --id 01 --label signer >/dev/null
uri=$("$cli" certs --json | grep '"token":"Bench"' | sed 's/.*"uri":"\([^"]*\)".*/\1/')
echo 1234 >pin

mkdir batch one
for i in $(seq 1 "$n"); do
    printf '<Pisemnost><DPFDP5 c="%d"/></Pisemnost>\n' "$i" >"batch/podani-$i.xml"
done
cp batch/podani-1.xml one/

mkdir server
python3 "$src/tests/submit/https_server.py" server.pem server.key server >port &
server_pid=$!
while [ ! -s port ]; do sleep 0.1; done
port=$(cat port)
answer() {  # keep_alive: true or false
    printf '{"status": 200, "body_hex": "%s", "keep_alive": %s, "headers": []}' \
        "$(od -An -v -tx1 receipt.p7s | tr -d ' \n')" "$1" >server/answer.json
}
url="https://127.0.0.1:$port/dpr/epo_podani"

now() { date +%s.%N; }
t0=$(now)
"$cli" sign --token "$uri" --pin-file pin one/podani-1.xml >/dev/null
t1=$(now)
"$cli" sign --token "$uri" --pin-file pin batch/*.xml >/dev/null
t2=$(now)

# curl posting the N signatures in one run, as the program posts them.
curl_args=()
for i in $(seq 1 "$n"); do
    [ "$i" -gt 1 ] && curl_args+=(--next)
    curl_args+=(-s -o /dev/null --cacert ca.pem -H "Content-Type: application/pkcs7-signature"
        -H "Expect:" --data-binary "@batch/podani-$i.p7s" "$url?email=bench%40example.cz")
done
connections() { cat server/connections 2>/dev/null || echo 0; }
: >times
for round in $(seq 1 "$rounds"); do
    answer true
    c0=$(connections)
    s0=$(now)
    curl "${curl_args[@]}"
    s1=$(now)
    echo "curl-kept $(python3 -c "print($s1 - $s0)") $(($(connections) - c0))" >>times
    answer false
    c0=$(connections)
    s0=$(now)
    curl "${curl_args[@]}"
    s1=$(now)
    echo "curl-new $(python3 -c "print($s1 - $s0)") $(($(connections) - c0))" >>times
    # The stand-in keeps connections open; the program opens one per filing.
    answer true
    rm -f batch/*-potvrzeni*.p7s
    c0=$(connections)
    s0=$(now)
    SSL_CERT_FILE=ca.pem "$cli" send --email bench@example.cz --portal "$url" batch/*.xml \
        >/dev/null
    s1=$(now)
    echo "tarnovel $(python3 -c "print($s1 - $s0)") $(($(connections) - c0))" >>times
    ls batch/*-potvrzeni.p7s | wc -l | grep -qx "$n" || {
        echo "not every receipt kept" >&2
        exit 1
    }
done

python3 - "$t0" "$t1" "$t2" "$n" times <<'PY'
import statistics
import sys
t0, t1, t2 = map(float, sys.argv[1:4])
n = int(sys.argv[4])
runs = {}
for line in open(sys.argv[5]):
    name, seconds, conns = line.split()
    runs.setdefault(name, []).append((float(seconds), int(conns)))
def per(name):
    return statistics.median(s for s, _ in runs[name]) / n
def conns(name):
    return runs[name][-1][1]
one = t1 - t0
sign = (t2 - t1) / n
send, kept, new = per("tarnovel"), per("curl-kept"), per("curl-new")
print(f"one file signed (log-in included):   {one * 1000:8.1f} ms")
print(f"batch of {n}: signing per submission {sign * 1000:8.1f} ms  ({sign / one:.2f} x one file)")
print(f"batch of {n}: sending per submission {send * 1000:8.1f} ms  over {conns('tarnovel')} connection(s)"
      f"  ({send / kept:.2f} x curl kept-alive, {send / new:.2f} x curl new connections)")
print(f"curl, one kept-alive connection:     {kept * 1000:8.1f} ms  over {conns('curl-kept')} connection(s)")
print(f"curl, a new connection each:         {new * 1000:8.1f} ms  over {conns('curl-new')} connection(s)"
      f"  ({new / kept:.2f} x kept-alive)")
print(f"batch of {n}: both per submission    {(sign + send) * 1000:8.1f} ms  ({(sign + send) / one:.2f} x one file)")
PY
