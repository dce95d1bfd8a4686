#!/usr/bin/python3
"""HTTP proxy on 127.0.0.1 for the sending tests.

Usage: proxy_server.py MODE WORKDIR
MODE "refuse" answers every CONNECT with 403; MODE "tunnel" opens the tunnel
and relays bytes both ways. Prints the chosen port on one line, then serves
until terminated or until its parent process goes away. Each request line
received is appended to WORKDIR/requests, one per line.
"""
import os
import socket
import sys
import threading
import time


def relay(source, target):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            target.sendall(data)
    except OSError:
        pass
    finally:
        for s in (source, target):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def serve(client, mode, workdir, lock):
    head = b""
    while b"\r\n\r\n" not in head:
        data = client.recv(4096)
        if not data:
            client.close()
            return
        head += data
    line = head.split(b"\r\n", 1)[0].decode("latin-1")
    with lock:
        with open(os.path.join(workdir, "requests"), "a") as f:
            f.write(line + "\n")
    parts = line.split()
    if mode != "tunnel" or len(parts) < 2 or parts[0] != "CONNECT":
        client.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        client.close()
        return
    host, port = parts[1].rsplit(":", 1)
    try:
        upstream = socket.create_connection((host, int(port)))
    except OSError:
        client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
        client.close()
        return
    client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
    rest = head.split(b"\r\n\r\n", 1)[1]
    if rest:
        upstream.sendall(rest)
    threading.Thread(target=relay, args=(upstream, client), daemon=True).start()
    relay(client, upstream)


def watch_parent(parent):
    while True:
        if os.getppid() != parent:
            os._exit(0)
        time.sleep(0.5)


def main():
    mode, workdir = sys.argv[1:3]
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    lock = threading.Lock()
    threading.Thread(target=watch_parent, args=(os.getppid(),), daemon=True).start()
    print(listener.getsockname()[1], flush=True)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client, mode, workdir, lock), daemon=True).start()


if __name__ == "__main__":
    main()
