"""HTTP test server of the remote-source tests, on 127.0.0.1 only. Prints "port N" once it listens.

Routes (files come from the document root given as the first argument):
  /status/<code>        answers with that status and a short body
  /nohead/<file>        HEAD answers 405; GET honours "Range: bytes=0-0" with a Content-Range total
  /chunked/<file>       the file with chunked transfer encoding (no Content-Length)
  /stall                announces 1000 bytes, sends 100, then waits (until the client goes away)
  /silent               never answers the request
  /redirect             302 to http://127.0.0.2/elsewhere
  /etag/<file>          the file with an ETag of its contents (HEAD and GET)
  /bare/<file>          the file without ETag, Last-Modified or Content-Length
  /log                  the requests seen so far, one "METHOD path" line each (not logged itself)
With --tls CERT KEY it speaks HTTPS; with --bearer TOKEN --gcs it acts as the Cloud Storage JSON API:
  /storage/v1/b/<bucket>/o/<percent-encoded object>?alt=media, files under <root>/<bucket>/<object>,
  every request must carry "Authorization: Bearer TOKEN".
"""
import argparse, hashlib, http.server, os, ssl, sys, threading, time, urllib.parse

parser = argparse.ArgumentParser()
parser.add_argument("root")
parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
parser.add_argument("--bearer")
parser.add_argument("--gcs", action="store_true")
args = parser.parse_args()
root = os.path.realpath(args.root)
log, log_lock = [], threading.Lock()


def safe_path(rel):
    path = os.path.realpath(os.path.join(root, rel))
    return path if path.startswith(root + os.sep) and os.path.isfile(path) else None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def send_body(self, code, body, headers=(), head=False, length=True):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if not head:
            self.wfile.write(body)

    def do_HEAD(self):
        self.handle_any(head=True)

    def do_GET(self):
        self.handle_any(head=False)

    def handle_any(self, head):
        raw = self.path
        if raw != "/log":
            with log_lock:
                log.append(f"{self.command} {raw}")
        path, _, query = raw.partition("?")
        if args.gcs:
            return self.gcs(path, query, head)
        if path == "/log":
            with log_lock:
                body = "".join(l + "\n" for l in log).encode()
            return self.send_body(200, body, head=head)
        if path.startswith("/status/"):
            code = int(path.split("/")[2])
            return self.send_body(code, b"status body\n", head=head)
        if path == "/redirect":
            return self.send_body(302, b"", [("Location", "http://127.0.0.2/elsewhere")], head=head)
        if path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"x" * 100)
            self.wfile.flush()
            try:
                for _ in range(600):
                    time.sleep(0.1)
                    self.wfile.write(b"")
            except OSError:
                pass
            self.close_connection = True
            return
        if path == "/silent":
            time.sleep(120)
            self.close_connection = True
            return
        kind, _, rel = path.lstrip("/").partition("/")
        file = safe_path(urllib.parse.unquote(rel))
        if file is None:
            return self.send_body(404, b"missing\n", head=head)
        data = open(file, "rb").read()
        if kind == "nohead":
            if head:
                return self.send_body(405, b"", head=True)
            if self.headers.get("Range") == "bytes=0-0":
                return self.send_body(206, data[:1], [("Content-Range", f"bytes 0-0/{len(data)}")])
            return self.send_body(200, data)
        if kind == "chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            if not head:
                for i in range(0, len(data), 65536):
                    part = data[i:i + 65536]
                    self.wfile.write(b"%x\r\n" % len(part) + part + b"\r\n")
                self.wfile.write(b"0\r\n\r\n")
            return
        if kind == "etag":
            tag = '"' + hashlib.sha256(data).hexdigest()[:16] + '"'
            return self.send_body(200, data, [("ETag", tag)], head=head)
        if kind == "bare":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            if not head:
                self.wfile.write(data)
            self.close_connection = True
            return
        return self.send_body(404, b"missing\n", head=head)

    def gcs(self, path, query, head):
        if self.headers.get("Authorization") != f"Bearer {args.bearer}":
            return self.send_body(401, b"no token\n", head=head)
        prefix = "/storage/v1/b/"
        if not path.startswith(prefix) or "/o/" not in path or urllib.parse.parse_qs(query).get("alt") != ["media"]:
            return self.send_body(400, b"bad request\n", head=head)
        bucket, _, encoded = path[len(prefix):].partition("/o/")
        if "/" in encoded:  # the object name must arrive as one encoded segment
            return self.send_body(400, b"unencoded object\n", head=head)
        file = safe_path(os.path.join(urllib.parse.unquote(bucket), urllib.parse.unquote(encoded)))
        if file is None:
            return self.send_body(404, b"no such object\n", head=head)
        data = open(file, "rb").read()
        tag = '"' + hashlib.sha256(data).hexdigest()[:16] + '"'
        return self.send_body(200, data, [("ETag", tag), ("Content-Type", "text/plain")], head=head)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
if args.tls:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(*args.tls)
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(f"port {server.server_address[1]}", flush=True)
server.serve_forever()
