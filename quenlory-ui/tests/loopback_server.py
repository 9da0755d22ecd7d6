"""A small HTTP(S) server on 127.0.0.1 for the download and update tests.

Serves files of --root under path prefixes that choose a behaviour, logs one
JSON line per request (time, path, Range) to --log and prints its port.
"""
import argparse
import json
import os
import ssl
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

args = None
log_lock = threading.Lock()
counts = {}


def log(path, rng):
    with log_lock:
        with open(args.log, "a") as f:
            f.write(json.dumps({"t": time.monotonic(), "path": path, "range": rng}) + "\n")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def body(self, name):
        with open(os.path.join(args.root, name), "rb") as f:
            return f.read()

    def send(self, code, data, length=None, headers=()):
        self.send_response(code)
        self.send_header("Content-Length", str(len(data) if length is None else length))
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(data)
        self.wfile.flush()

    def partial(self, n, name, stall):
        data = self.body(name)
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data[:n])
        self.wfile.flush()
        if stall:
            time.sleep(120)
        self.close_connection = True

    def serve(self, name, ranges=True):
        data = self.body(name)
        rng = self.headers.get("Range")
        if ranges and rng and rng.startswith("bytes=") and rng.endswith("-"):
            start = int(rng[6:-1])
            part = data[start:]
            self.send(206, part, headers=[("Content-Range",
                                          "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))])
        else:
            self.send(200, data)

    def do_GET(self):
        log(self.path, self.headers.get("Range"))
        try:
            self.route()
        except FileNotFoundError:
            self.send(404, b"missing")
        except (BrokenPipeError, ConnectionResetError):
            pass

    def route(self):
        parts = self.path.strip("/").split("/")
        kind, rest = parts[0], parts[1:]
        if kind == "range":
            self.serve("/".join(rest))
        elif kind == "norange":
            self.serve("/".join(rest), ranges=False)
        elif kind in ("short", "stall"):
            # Announces the whole file and sends its first n bytes; then
            # "short" closes the connection and "stall" sends nothing more.
            self.partial(int(rest[0]), "/".join(rest[1:]), kind == "stall")
        elif kind == "hang":
            time.sleep(120)
            self.close_connection = True
        elif kind == "redirect":
            k = int(rest[0])
            target = "/redirect/%d/%s" % (k - 1, "/".join(rest[1:])) if k > 1 else \
                "/" + "/".join(rest[1:])
            self.send(302, b"", headers=[("Location", target)])
        elif kind == "loop":
            self.send(302, b"", headers=[("Location", "/loop")])
        elif kind == "tofile":
            self.send(302, b"", headers=[("Location", "file:///etc/hostname")])
        elif kind == "status":
            self.send(int(rest[0]), b"no")
        elif kind == "flaky":
            # The first n requests of this path answer the status, then the file.
            with log_lock:
                counts[self.path] = counts.get(self.path, 0) + 1
                seen = counts[self.path]
            if seen <= int(rest[0]):
                self.send(int(rest[1]), b"later")
            else:
                self.serve("/".join(rest[2:]))
        elif kind == "answer":
            # A status with the named file as body.
            self.send(int(rest[0]), self.body("/".join(rest[1:])))
        else:
            self.send(404, b"unknown")


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that hang up are part of the tests


def main():
    global args
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--cert")
    p.add_argument("--key")
    args = p.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    if args.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
