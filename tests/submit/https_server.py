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
              "stall_after_headers": seconds to stay silent after headers,
              "repeat_to": send the body repeated up to this many bytes (0: once),
              "close_after": drop the connection after this many body bytes (-1: never),
              "trickle": seconds between single body bytes (0: all at once),
              "no_length": no Content-Length, the end of the body is the end of the connection,
              "declared_length": the Content-Length announced, whatever is sent (-1: the real one),
              "keep_alive": the connection stays open for the next request,
              "excess_hex": bytes sent after the body, past its Content-Length,
                  as a server or proxy that sends too much}
WORKDIR/answer-NAME.json, when it exists, answers the requests whose path
ends in NAME (/dpr/epo_stav: answer-epo_stav.json) in place of answer.json.
WORKDIR/connections holds the number of connections accepted so far.
"""
import http.server
import json
import os
import socket
import ssl
import sys
import threading
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # The head and the body go out in two writes: with Nagle's algorithm the
    # body would wait for the client's delayed acknowledgement (40 ms) on a
    # kept-alive connection, a delay no real portal adds.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        with self.server.lock:
            self.server.connections += 1
            path = os.path.join(self.server.workdir, "connections")
            with open(path + ".tmp", "w") as f:
                f.write(str(self.server.connections))
            os.replace(path + ".tmp", path)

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
        segment = self.path.split("?", 1)[0].rsplit("/", 1)[-1]
        answer_file = os.path.join(workdir, "answer-%s.json" % segment)
        if not segment or not os.path.exists(answer_file):
            answer_file = os.path.join(workdir, "answer.json")
        with open(answer_file) as f:
            answer = json.load(f)
        time.sleep(answer.get("delay", 0))
        payload = bytes.fromhex(answer.get("body_hex", ""))
        total = answer.get("repeat_to", 0) or len(payload)
        close_after = answer.get("close_after", -1)
        trickle = answer.get("trickle", 0)
        keep_alive = answer.get("keep_alive", False)
        self.close_connection = not keep_alive
        try:
            self.send_response(answer.get("status", 200))
            for k, v in answer.get("headers", []):
                self.send_header(k, v)
            if not answer.get("no_length", False):
                declared = answer.get("declared_length", -1)
                self.send_header("Content-Length", str(declared if declared >= 0 else total))
            if not keep_alive:
                self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.flush()
            time.sleep(answer.get("stall_after_headers", 0))
            sent = 0
            while sent < total and payload:
                # Where the body stands: a trickle goes on byte by byte.
                start = sent % len(payload)
                chunk = payload[start: start + min(len(payload) - start, total - sent)]
                if close_after >= 0:
                    chunk = chunk[: max(0, close_after - sent)]
                if trickle:
                    chunk = chunk[:1]
                if not chunk:
                    break
                self.wfile.write(chunk)
                self.wfile.flush()
                sent += len(chunk)
                if trickle:
                    time.sleep(trickle)
            excess = bytes.fromhex(answer.get("excess_hex", ""))
            if excess:
                self.wfile.write(excess)
                self.wfile.flush()
            if close_after >= 0:
                # Cut off mid-answer: no TLS close_notify, the socket just goes.
                self.connection.shutdown(socket.SHUT_RDWR)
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
    server.connections = 0
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=watch_parent, args=(os.getppid(),), daemon=True).start()
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
