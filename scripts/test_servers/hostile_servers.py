#!/usr/bin/python3
"""Hostile servers on 127.0.0.1 for the remote clients' robustness tests. Prints "port N" once it
listens and serves each connection in a thread until the client goes away or the mode's bounded
loop ends; the test kills it afterwards.

  hostile_servers.py MODE [--cert C --key K] [--log FILE] [--bind 127.0.0.N]

Modes:
  http-drip          a status line, then a header dripped one byte every 0.2 s
  http-continue      "100 Continue" answers, one after the other, and never a final one
  http-chunk-ext     a chunked body of 1-byte chunks, each with a 60 KB extension
  ftp-greeting-flood "220-" and 9,990 lines of 65,000 characters before "220 "
  ftp-stray          lines without a reply code, as fast as the client reads
  ftp-drip           a multi-line greeting dripped one byte every 0.2 s
  ftp-inject         explicit TLS; "234" is followed in the clear by an injected "230"; after the
                     handshake USER gets 331 and PASS 530 (needs --cert and --key)
  ftp-log            a plain FTP control server that logs every command line to --log, answers
                     USER 331, PASS 230, anything else 550
  ssh-ignore         an SSH identification, then SSH_MSG_IGNORE packets every 10 ms
  ssh-drip           lines before the identification dripped one byte every 0.2 s
  ssh-close          takes the connection and closes it before saying anything
  ssh-close-banner   an SSH identification; after the client's own line, closes the connection
  ssh-disconnect     an SSH identification, then DISCONNECT (code 11, "bye")
  ssh-reset          an SSH identification; after the client's own line, resets the connection
  http-log           answers every GET with 200 and "x\n", appending the request head to --log
Every loop stops after at most a few minutes.
"""
import argparse
import socket
import ssl
import struct
import sys
import threading
import time

parser = argparse.ArgumentParser()
parser.add_argument("mode")
parser.add_argument("--cert")
parser.add_argument("--key")
parser.add_argument("--log")
parser.add_argument("--bind", default="127.0.0.1")
args = parser.parse_args()

LIMIT_S = 180  # no loop runs longer than this


def drip(conn, data, every):
    end = time.time() + LIMIT_S
    for b in data:
        if time.time() > end:
            return
        conn.sendall(bytes([b]))
        time.sleep(every)


def repeat(conn, data, every=0.0, count=100000):
    end = time.time() + LIMIT_S
    for _ in range(count):
        if time.time() > end:
            return
        conn.sendall(data)
        if every:
            time.sleep(every)


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data and len(data) < 65536:
        chunk = conn.recv(4096)
        if not chunk:
            break
        data += chunk


def read_line(f):
    line = f.readline(4096)
    return line.decode("utf-8", "replace").rstrip("\r\n")


def ssh_packet(payload):
    pad = 8 - (len(payload) + 5) % 8
    if pad < 4:
        pad += 8
    return struct.pack(">IB", len(payload) + pad + 1, pad) + payload + b"\0" * pad


def serve(conn):
    mode = args.mode
    if mode == "http-drip":
        read_head(conn)
        conn.sendall(b"HTTP/1.1 200 OK\r\nX-Slow: ")
        drip(conn, b"a" * 100000, 0.2)
    elif mode == "http-continue":
        read_head(conn)
        repeat(conn, b"HTTP/1.1 100 Continue\r\n\r\n", 0.01)
    elif mode == "http-chunk-ext":
        read_head(conn)
        conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
        repeat(conn, b"1;" + b"e" * 60000 + b"\r\nx\r\n")
    elif mode == "ftp-greeting-flood":
        conn.sendall(b"220-hello\r\n")
        line = b"x" * 65000 + b"\r\n"
        repeat(conn, line, count=9990)
        conn.sendall(b"220 ready\r\n")
        time.sleep(5)
    elif mode == "ftp-stray":
        repeat(conn, b"no reply code here\r\n" * 100)
    elif mode == "ftp-drip":
        conn.sendall(b"220-")
        drip(conn, b"slow greeting line\r\n" * 10000, 0.2)
    elif mode == "ftp-inject":
        f = conn.makefile("rb")
        conn.sendall(b"220 ready\r\n")
        while True:
            line = read_line(f)
            if not line:
                return
            if line.upper().startswith("AUTH"):
                conn.sendall(b"234 go ahead\r\n230 injected login\r\n230 injected login\r\n")
                break
            conn.sendall(b"500 no\r\n")
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        tls = context.wrap_socket(conn, server_side=True)
        f = tls.makefile("rb")
        while True:
            line = read_line(f)
            if not line:
                return
            verb = line.split(" ")[0].upper()
            answer = {"USER": b"331 password please\r\n", "PASS": b"530 Login incorrect\r\n",
                      "QUIT": b"221 bye\r\n"}.get(verb, b"200 ok\r\n")
            tls.sendall(answer)
            if verb == "QUIT":
                return
    elif mode == "ftp-log":
        f = conn.makefile("rb")
        conn.sendall(b"220 ready\r\n")
        while True:
            raw = f.readline(4096)
            if not raw:
                return
            with open(args.log, "ab") as log:
                log.write(raw.rstrip(b"\r\n") + b"\n")
            verb = raw.split(b" ")[0].strip().upper()
            answer = {b"USER": b"331 password please\r\n", b"PASS": b"230 logged in\r\n",
                      b"QUIT": b"221 bye\r\n"}.get(verb, b"550 no\r\n")
            conn.sendall(answer)
            if verb == b"QUIT":
                return
    elif mode == "ssh-ignore":
        conn.sendall(b"SSH-2.0-Hostile\r\n")
        repeat(conn, ssh_packet(b"\x02" + struct.pack(">I", 4) + b"junk"), 0.01)
    elif mode == "http-log":
        data = b""
        while b"\r\n\r\n" not in data and len(data) < 65536:
            chunk = conn.recv(4096)
            if not chunk:
                return
            data += chunk
        with open(args.log, "ab") as log:
            log.write(data.split(b"\r\n\r\n")[0] + b"\n\n")
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nx\n")
    elif mode == "ssh-drip":
        drip(conn, b"not yet\r\n" * 10000, 0.2)
    elif mode == "ssh-close":
        return
    elif mode in ("ssh-close-banner", "ssh-reset", "ssh-disconnect"):
        conn.sendall(b"SSH-2.0-Hostile\r\n")
        if mode == "ssh-disconnect":
            conn.sendall(ssh_packet(b"\x01" + struct.pack(">I", 11) + struct.pack(">I", 3) + b"bye" +
                                    struct.pack(">I", 0)))
        read_line(conn.makefile("rb"))
        if mode == "ssh-reset":
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    else:
        sys.exit("unknown mode " + mode)


def handle(conn):
    try:
        with conn:
            serve(conn)
    except (OSError, ssl.SSLError):
        pass


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
if not args.bind.startswith("127."):
    sys.exit("loopback addresses only")
listener.bind((args.bind, 0))
listener.listen(8)
print(f"port {listener.getsockname()[1]}", flush=True)
while True:
    conn, _ = listener.accept()
    threading.Thread(target=handle, args=(conn,), daemon=True).start()
