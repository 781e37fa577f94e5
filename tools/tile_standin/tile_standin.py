#!/usr/bin/env python3
"""A stand-in for the map's tile services, for tests and benchmarks on loopback.

It knows nothing of the map's code. Every image tile it serves is generated:
a 256 x 256 PNG filled with the colour (x & 0xFF, y & 0xFF, zoom) and marked
with a white 32 x 32 square in its top-left corner only, so a tile drawn in
the wrong place or flipped shows in a pixel check.

    tile_standin.py --port-file FILE [--port N] [--tile-size N]

It binds the port given (0: any free port) and writes the port it got to
FILE once it listens.

Routes (any host, any method):
    /appmaptile?x=&y=&z=...          generated tile (standard, satellite, panorama)
    /vt/x=..&y=..&z=..&scale=..      generated tile
    /<z>/<x>/<y>.png                 generated tile
    /traffictile?...&zoom=&x=&y=     generated tile, zoom counted downwards (17 - zoom)
    /trafficpacket?x=&y=&z=&size=1   binary traffic packet: one road across the tile
    /packet/<hex>[?...]              exactly the bytes given in hex
Control (never journalled):
    /_control/rule?match=S&status=N&delay=SECONDS&times=N
        the next N requests (all when times is absent) whose target contains S
        wait SECONDS, then answer status N with an empty body when N is not 200
    /_control/reset                  forget rules and the journal
    /_control/journal                the journal: one JSON object a line,
                                     {"target", "user_agent", "status"}
"""

import argparse
import json
import os
import re
import struct
import threading
import time
import urllib.parse
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

lock = threading.Lock()
rules = []
journal = []
tile_size = 256


def png(width, height, rows):
    """rows: list of bytes objects of width * 3 RGB bytes."""
    raw = b"".join(b"\x00" + row for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 6))
            + chunk(b"IEND", b""))


tile_cache = {}


def tile_png(x, y, z):
    key = (x & 0xFF, y & 0xFF, z & 0xFF)
    with lock:
        if key in tile_cache:
            return tile_cache[key]
    fill = bytes(key)
    mark = 32 * tile_size // 256
    marked_row = b"\xff\xff\xff" * mark + fill * (tile_size - mark)
    plain_row = fill * tile_size
    data = png(tile_size, tile_size, [marked_row] * mark + [plain_row] * (tile_size - mark))
    with lock:
        tile_cache[key] = data
    return data


class Nibbles:
    def __init__(self):
        self.nibbles = []

    def unsigned(self, value, bits):
        count = bits // 4
        data = value.to_bytes((count + 1) // 2, "little")
        for i in range(count):
            byte = data[i // 2]
            if i % 2 == 0:
                # first of a pair is the high half; an odd last nibble is a byte of its own
                self.nibbles.append(byte >> 4 if i + 1 < count else byte & 0xF)
            else:
                self.nibbles.append(byte & 0xF)

    def signed8(self, value):
        self.unsigned(value & 0xFF, 8)

    def bytes(self):
        n = self.nibbles + ([0] if len(self.nibbles) % 2 else [])
        return bytes((n[i] << 4) | n[i + 1] for i in range(0, len(n), 2))


def traffic_packet(x, y, z):
    """One group of one road from (16, 16) in steps of (+28, +28) down the diagonal."""
    w = Nibbles()
    w.unsigned(0x08, 8)      # no extra count
    w.unsigned(1, 24)        # one group
    w.unsigned(8, 4)         # start x bits
    w.unsigned(8, 4)         # start y bits
    w.unsigned(8, 4)         # step bits
    w.unsigned(1, 12)        # one road
    steps = 8
    w.unsigned(steps, 8)
    w.unsigned(16, 8)
    w.unsigned(16, 8)
    state = (x + y + z) % 4 + 1
    for _ in range(steps):
        w.signed8(28)
        w.signed8(28)
        w.signed8(state << 5)
        w.signed8(6)
    return w.bytes()


def int_arg(query, name, default=0):
    try:
        return int(query.get(name, [default])[0])
    except ValueError:
        return default


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", content_type="application/octet-stream"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def control(self, path, query):
        global rules, journal
        if path == "/_control/rule":
            rule = {"match": query.get("match", [""])[0], "status": int_arg(query, "status", 200),
                    "delay": float(query.get("delay", ["0"])[0]), "times": int_arg(query, "times", -1)}
            with lock:
                rules.append(rule)
            return self.answer(200, b"ok", "text/plain")
        if path == "/_control/reset":
            with lock:
                rules = []
                journal = []
            return self.answer(200, b"ok", "text/plain")
        if path == "/_control/journal":
            with lock:
                text = "".join(json.dumps(entry) + "\n" for entry in journal)
            return self.answer(200, text.encode(), "text/plain")
        return self.answer(404)

    def matching_rule(self):
        with lock:
            for rule in rules:
                if rule["match"] in self.path and rule["times"] != 0:
                    if rule["times"] > 0:
                        rule["times"] -= 1
                    return dict(rule)
        return None

    def content(self, path, query, raw_query):
        m = re.match(r"^/packet/([0-9a-fA-F]*)$", path)
        if m:
            return bytes.fromhex(m.group(1)), "application/octet-stream"
        if path == "/appmaptile":
            return tile_png(int_arg(query, "x"), int_arg(query, "y"), int_arg(query, "z")), "image/png"
        if path == "/traffictile":
            return tile_png(int_arg(query, "x"), int_arg(query, "y"), 17 - int_arg(query, "zoom")), "image/png"
        if path == "/trafficpacket":
            return traffic_packet(int_arg(query, "x"), int_arg(query, "y"), int_arg(query, "z")), \
                "application/octet-stream"
        m = re.match(r"^/vt/(.*)$", path)
        if m:
            q = urllib.parse.parse_qs(m.group(1) + ("&" + raw_query if raw_query else ""))
            return tile_png(int_arg(q, "x"), int_arg(q, "y"), int_arg(q, "z")), "image/png"
        m = re.match(r"^/(\d+)/(\d+)/(\d+)\.png$", path)
        if m:
            return tile_png(int(m.group(2)), int(m.group(3)), int(m.group(1))), "image/png"
        return None, None

    def handle_any(self):
        parsed = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(parsed.query)
        if parsed.path.startswith("/_control/"):
            return self.control(parsed.path, query)
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        rule = self.matching_rule()
        status = 200
        if rule:
            if rule["delay"] > 0:
                time.sleep(rule["delay"])
            status = rule["status"]
        body, content_type = self.content(parsed.path, query, parsed.query)
        if body is None and status == 200:
            status = 404
        with lock:
            journal.append({"target": self.path, "user_agent": self.headers.get("User-Agent", ""),
                            "status": status})
        try:
            if status != 200:
                self.answer(status)
            else:
                self.answer(200, body, content_type)
        except (BrokenPipeError, ConnectionResetError):
            pass

    do_GET = handle_any
    do_POST = handle_any
    do_HEAD = handle_any


def main():
    global tile_size
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--tile-size", type=int, default=256)
    args = parser.parse_args()
    tile_size = args.tile_size
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    partial = args.port_file + ".partial"
    with open(partial, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(partial, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
