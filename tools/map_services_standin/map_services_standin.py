#!/usr/bin/env python3
"""A stand-in for the map vendor's services on loopback, for tests.

Serves the manifest ("/v3/config/resource"), the statistics request
("/v3/log/init") and the usage-log upload ("/ws/log/upload"), and keeps a
journal of every request with what it could make of it, written from the
vendor's side and independent of the client code:

  - the statistics "X-INFO" header: Base64, then gzip, then the first
    RSA block (PKCS #1 v1.5, the private key given with --private-key) holds
    the AES-256 key that decrypts the rest (ECB, PKCS #7);
  - the upload body: gzip of JSON; its "sign" query value is checked against
    the lowercase MD5 of the first 50 body bytes and the salt "r7e&#t42".

Control (GET unless said):
  POST /_control/manifest        the JSON the manifest answers from now on
  GET  /_control/upload?status=S&body=B   the upload reply (default 200 {"code":1})
  GET  /_control/journal         one JSON object per line
  GET  /_control/hold?path=P     requests whose path ends in P wait ...
  GET  /_control/release         ... until this (they are journalled first)
  GET  /_control/reset           forget journal and settings

Usage: map_services_standin.py --port-file FILE [--private-key PEM]
"""

import argparse
import base64
import gzip
import hashlib
import http.server
import json
import os
import threading
import urllib.parse

try:
    from cryptography.hazmat.primitives import serialization
    from cryptography.hazmat.primitives.asymmetric import padding
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
except ImportError:  # the journal then says why nothing was decrypted
    serialization = None

SALT = b"r7e&#t42"
DEFAULT_MANIFEST = {"status": "1", "result": {}}


class State:
    def __init__(self, private_key):
        self.lock = threading.Lock()
        self.private_key = private_key
        self.reset()

    def reset(self):
        if hasattr(self, "released"):
            self.released.set()  # nothing stays held across tests
        with self.lock:
            self.journal = []
            self.manifest = DEFAULT_MANIFEST
            self.upload_status = 200
            self.upload_body = b'{"code":1}'
            self.hold_path = None
            self.released = threading.Event()


def decrypt_xinfo(state, value):
    if serialization is None or state.private_key is None:
        return {"error": "no private key or no cryptography package"}
    try:
        packed = base64.b64decode(value, validate=True)
        joined = gzip.decompress(packed)
        block = state.private_key.key_size // 8
        aes_key = state.private_key.decrypt(joined[:block], padding.PKCS1v15())
        decryptor = Cipher(algorithms.AES(aes_key), modes.ECB()).decryptor()
        padded = decryptor.update(joined[block:]) + decryptor.finalize()
        pad = padded[-1]
        if pad < 1 or pad > 16 or padded[-pad:] != bytes([pad]) * pad:
            return {"error": "bad AES padding"}
        return {"aes_key_length": len(aes_key), "aes_key_hex": aes_key.hex(),
                "text": padded[:-pad].decode("utf-8")}
    except Exception as exc:  # recorded for the test to see
        return {"error": "%s: %s" % (type(exc).__name__, exc)}


def check_upload(query, body):
    entry = {}
    expected = hashlib.md5(body[:50] + SALT).hexdigest() if len(body) >= 50 else None
    entry["sign"] = query.get("sign", [""])[0]
    entry["sign_expected"] = expected
    try:
        entry["json"] = json.loads(gzip.decompress(body).decode("utf-8"))
    except Exception as exc:
        entry["body_error"] = "%s: %s" % (type(exc).__name__, exc)
    return entry


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def reply(self, status, body, content_type="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def handle_any(self, method):
        state = self.server.state
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        body = self.body()
        if url.path == "/_control/manifest":
            with state.lock:
                state.manifest = json.loads(body.decode("utf-8"))
            return self.reply(200, b"ok", "text/plain")
        if url.path == "/_control/upload":
            with state.lock:
                state.upload_status = int(query.get("status", ["200"])[0])
                state.upload_body = query.get("body", ['{"code":1}'])[0].encode("utf-8")
            return self.reply(200, b"ok", "text/plain")
        if url.path == "/_control/journal":
            with state.lock:
                lines = "".join(json.dumps(e, ensure_ascii=False) + "\n" for e in state.journal)
            return self.reply(200, lines.encode("utf-8"), "text/plain")
        if url.path == "/_control/hold":
            with state.lock:
                state.hold_path = query.get("path", [""])[0]
                state.released = threading.Event()
            return self.reply(200, b"ok", "text/plain")
        if url.path == "/_control/release":
            with state.lock:
                state.hold_path = None
                state.released.set()
            return self.reply(200, b"ok", "text/plain")
        if url.path == "/_control/reset":
            state.reset()
            return self.reply(200, b"ok", "text/plain")

        entry = {
            "method": method,
            "path": url.path,
            "query": url.query,
            "headers": {k: v for k, v in self.headers.items()},
            "body_base64": base64.b64encode(body).decode("ascii"),
        }
        if url.path.endswith("/v3/config/resource"):
            with state.lock:
                reply = json.dumps(state.manifest).encode("utf-8")
            status = 200
        elif url.path.endswith("/v3/log/init"):
            xinfo = self.headers.get("X-INFO")
            entry["xinfo"] = decrypt_xinfo(state, xinfo) if xinfo else None
            reply, status = b'{"status":"1"}', 200
        elif url.path.endswith("/ws/log/upload"):
            entry["upload"] = check_upload(query, body)
            with state.lock:
                reply, status = state.upload_body, state.upload_status
        else:
            reply, status = b"{}", 404
        entry["status"] = status
        with state.lock:
            state.journal.append(entry)
            hold = state.hold_path is not None and url.path.endswith(state.hold_path)
            released = state.released
        if hold:
            released.wait(60)
        self.reply(status, reply)

    def do_GET(self):
        self.handle_any("GET")

    def do_POST(self):
        self.handle_any("POST")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--private-key")
    args = parser.parse_args()
    key = None
    if args.private_key and serialization is not None:
        with open(args.private_key, "rb") as f:
            key = serialization.load_pem_private_key(f.read(), password=None)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.state = State(key)
    temporary = args.port_file + ".tmp"
    with open(temporary, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(temporary, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
