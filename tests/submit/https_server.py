#!/usr/bin/python3
"""HTTPS server on 127.0.0.1 for the sending tests.

Usage: https_server.py CERT KEY WORKDIR
Prints the chosen port on one line, then serves until terminated or until
its parent process goes away. Before each request the test writes
WORKDIR/answer.json. Request number N is recorded as WORKDIR/request-N.head
(the request line, then each header as "Name: value", one per line, in the
order received) and WORKDIR/request-N.body (the body as received).

answer.json: {"status": 200, "headers": [[name, value], ...],
              "body_hex": "...", "delay": seconds before answering,
              "stall_after_headers": seconds to stay silent after headers}
"""
import http.server
import json
import os
import ssl
import sys
import threading
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_any(self):
        workdir = self.server.workdir
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        with self.server.lock:
            self.server.count += 1
            base = os.path.join(workdir, "request-%d" % self.server.count)
        head = [self.requestline] + ["%s: %s" % kv for kv in self.headers.raw_items()]
        with open(base + ".body", "wb") as f:
            f.write(body)
        with open(base + ".head", "w", encoding="latin-1") as f:
            f.write("\n".join(head))
        with open(os.path.join(workdir, "answer.json")) as f:
            answer = json.load(f)
        time.sleep(answer.get("delay", 0))
        payload = bytes.fromhex(answer.get("body_hex", ""))
        try:
            self.send_response(answer.get("status", 200))
            for k, v in answer.get("headers", []):
                self.send_header(k, v)
            self.send_header("Content-Length", str(len(payload)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.flush()
            time.sleep(answer.get("stall_after_headers", 0))
            self.wfile.write(payload)
            self.wfile.flush()
        except OSError:
            pass  # the client gave up

    do_POST = do_any
    do_GET = do_any


def watch_parent(parent):
    while True:
        if os.getppid() != parent:
            os._exit(0)
        time.sleep(0.5)


def main():
    cert, key, workdir = sys.argv[1:4]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.workdir = workdir
    server.lock = threading.Lock()
    server.count = 0
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=watch_parent, args=(os.getppid(),), daemon=True).start()
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
