#!/usr/bin/env python3
"""Stand-in for a Cloud Files object store with v1.0 authentication, for tests.

    cloudfiles_standin.py --port-file F --user U --key K [--journal J]

Binds 127.0.0.1 on a free port and writes the port to F once it listens.

  GET /v1.0 with X-Auth-User / X-Auth-Key  -> 204, X-Auth-Token, X-Storage-Url
      (http://127.0.0.1:P/v1/AUTH_test) and X-Cdn-Management-Url
      (http://127.0.0.1:P/cdn/AUTH_test); wrong credentials -> 401.
  Everything else needs the token (X-Auth-Token), else 401.
  /v1/AUTH_test                      HEAD account counts; GET ?format=xml listing
  /v1/AUTH_test/<c>                  PUT create, DELETE (409 when not empty),
                                     HEAD counts, GET ?format=xml[&limit&marker&path]
  /v1/AUTH_test/<c>/<object path>    PUT (body, Content-Type, X-Object-Meta-*),
                                     GET, HEAD, POST (replaces metadata), DELETE
  /cdn/AUTH_test                     GET ?format=xml listing of CDN-enabled containers
  /cdn/AUTH_test/<c>                 PUT (enable, X-Ttl), POST (X-CDN-Enabled, X-Ttl), HEAD

Names are percent-decoded path segments. Every request line is appended to
the journal (one line each) so tests can see what reached the wire.
"""

import argparse
import hashlib
import os
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from xml.sax.saxutils import escape

TOKEN = "courier-token-0001"
LOCK = threading.Lock()
CONTAINERS = {}  # name -> {"objects": {path: dict}, "cdn": None or dict}


def listing(items, limit, marker):
    names = sorted(items)
    if marker is not None:
        names = [n for n in names if n > marker]
    if limit:
        names = names[:limit]
    return names


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def journal(self):
        if self.server.journal:
            with LOCK, open(self.server.journal, "a", encoding="utf-8") as f:
                f.write(f"{self.command} {self.path}\n")

    def reply(self, status, headers=None, body=b""):
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        if "Content-Length" not in (headers or {}):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def handle_any(self):
        self.journal()
        data = self.body()
        parts = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(parts.query, keep_blank_values=True))
        segments = [urllib.parse.unquote(s) for s in parts.path.split("/")[1:]]
        if parts.path == "/v1.0":
            if (self.headers.get("X-Auth-User") == self.server.user and
                    self.headers.get("X-Auth-Key") == self.server.key):
                base = f"http://127.0.0.1:{self.server.server_port}"
                return self.reply(204, {"X-Auth-Token": TOKEN, "X-Storage-Url": base + "/v1/AUTH_test",
                                        "X-Cdn-Management-Url": base + "/cdn/AUTH_test"})
            return self.reply(401, {}, b"Unauthorized")
        if self.headers.get("X-Auth-Token") != TOKEN:
            return self.reply(401, {}, b"Unauthorized")
        if len(segments) >= 2 and segments[:2] == ["v1", "AUTH_test"]:
            return self.storage(segments[2:], "/".join(parts.path.split("/")[4:]), query, data)
        if len(segments) >= 2 and segments[:2] == ["cdn", "AUTH_test"]:
            return self.cdn(segments[2:], query)
        return self.reply(404)

    def storage(self, rest, raw_object, query, data):
        method = self.command
        with LOCK:
            if not rest or rest == [""]:
                if method == "HEAD":
                    used = sum(sum(len(o["data"]) for o in c["objects"].values()) for c in CONTAINERS.values())
                    return self.reply(204, {"X-Account-Container-Count": str(len(CONTAINERS)),
                                            "X-Account-Bytes-Used": str(used)})
                names = listing(CONTAINERS, int(query.get("limit") or 0), query.get("marker"))
                xml = "".join(
                    f"<container><name>{escape(n)}</name><count>{len(CONTAINERS[n]['objects'])}</count>"
                    f"<bytes>{sum(len(o['data']) for o in CONTAINERS[n]['objects'].values())}</bytes></container>"
                    for n in names)
                return self.reply(200, {"Content-Type": "application/xml; charset=utf-8"},
                                  f'<?xml version="1.0" encoding="UTF-8"?><account name="AUTH_test">{xml}</account>'.encode())
            name = rest[0]
            if name in ("", ".", ".."):
                return self.reply(400, {}, b"bad container name")
            if len(rest) == 1:
                if method == "PUT":
                    CONTAINERS.setdefault(name, {"objects": {}, "cdn": None})
                    return self.reply(201)
                container = CONTAINERS.get(name)
                if container is None:
                    return self.reply(404)
                if method == "DELETE":
                    if container["objects"]:
                        return self.reply(409, {}, b"not empty")
                    del CONTAINERS[name]
                    return self.reply(204)
                objects = container["objects"]
                if method == "HEAD":
                    return self.reply(204, {"X-Container-Object-Count": str(len(objects)),
                                            "X-Container-Bytes-Used": str(sum(len(o["data"]) for o in objects.values()))})
                names = listing(objects, int(query.get("limit") or 0), query.get("marker"))
                if "path" in query:
                    prefix = query["path"].rstrip("/") + "/" if query["path"] else ""
                    names = [n for n in names if n.startswith(prefix) and "/" not in n[len(prefix):]]
                xml = "".join(
                    f"<object><name>{escape(n)}</name><hash>{objects[n]['etag']}</hash>"
                    f"<bytes>{objects[n].get('bytes', len(objects[n]['data']))}</bytes>"
                    f"<content_type>{escape(objects[n]['type'])}</content_type>"
                    f"<last_modified>{objects[n]['modified']}</last_modified></object>"
                    for n in names)
                return self.reply(200, {"Content-Type": "application/xml; charset=utf-8"},
                                  f'<?xml version="1.0" encoding="UTF-8"?><container name="{escape(name)}">{xml}</container>'.encode())
            container = CONTAINERS.get(name)
            if container is None:
                return self.reply(404)
            path = urllib.parse.unquote(raw_object)
            if any(s in (".", "..") for s in path.split("/")):
                return self.reply(400, {}, b"bad object name")
            objects = container["objects"]
            meta = {k: v for k, v in self.headers.items() if k.lower().startswith("x-object-meta-")}
            if method == "PUT":
                objects[path] = {"data": data, "type": self.headers.get("Content-Type", "application/octet-stream"),
                                 "etag": hashlib.md5(data).hexdigest(), "meta": meta,
                                 "modified": time.strftime("%Y-%m-%dT%H:%M:%S.000000", time.localtime())}
                if path.endswith("huge.bin"):
                    objects[path]["bytes"] = 5000000000  # a listing entry beyond 32 bits
                return self.reply(201, {"ETag": objects[path]["etag"]})
            obj = objects.get(path)
            if obj is None:
                return self.reply(404)
            if method == "POST":
                obj["meta"] = meta
                return self.reply(202)
            if method == "DELETE":
                del objects[path]
                return self.reply(204)
            headers = {"Content-Type": obj["type"], "ETag": obj["etag"],
                       "Last-Modified": "Tue, 03 Feb 2009 05:26:32 GMT", "Content-Length": str(len(obj["data"]))}
            headers.update(obj["meta"])
            self.send_response(200)
            for k, v in headers.items():
                self.send_header(k, v)
            self.end_headers()
            if method != "HEAD":
                self.wfile.write(obj["data"])

    def cdn(self, rest, query):
        method = self.command
        base = "http://cdn.example.invalid/"
        with LOCK:
            if not rest or rest == [""]:
                names = listing([n for n, c in CONTAINERS.items() if c["cdn"]], int(query.get("limit") or 0),
                                query.get("marker"))
                xml = "".join(
                    f"<container><name>{escape(n)}</name><cdn_enabled>{'True' if CONTAINERS[n]['cdn']['enabled'] else 'False'}"
                    f"</cdn_enabled><ttl>{CONTAINERS[n]['cdn']['ttl']}</ttl><cdn_url>{base}{escape(n)}</cdn_url>"
                    f"<log_retention>False</log_retention><referrer_acl></referrer_acl><useragent_acl></useragent_acl>"
                    f"</container>" for n in names)
                return self.reply(200, {"Content-Type": "application/xml; charset=utf-8"},
                                  f'<?xml version="1.0" encoding="UTF-8"?><account name="AUTH_test">{xml}</account>'.encode())
            container = CONTAINERS.get(rest[0])
            if container is None:
                return self.reply(404)
            if method == "PUT":
                container["cdn"] = {"enabled": True, "ttl": int(self.headers.get("X-Ttl") or 259200)}
                return self.reply(201, {"X-CDN-URI": base + rest[0]})
            if container["cdn"] is None:
                return self.reply(404)
            if method == "POST":
                if self.headers.get("X-Ttl"):
                    container["cdn"]["ttl"] = int(self.headers["X-Ttl"])
                if self.headers.get("X-CDN-Enabled"):
                    container["cdn"]["enabled"] = self.headers["X-CDN-Enabled"] == "True"
                return self.reply(202)
            return self.reply(204, {"X-Cdn-Enabled": "True" if container["cdn"]["enabled"] else "False",
                                    "X-Cdn-Uri": base + rest[0], "X-Cdn-Ssl-Uri": "https://ssl.example.invalid/" + rest[0],
                                    "X-Ttl": str(container["cdn"]["ttl"])})

    do_GET = do_PUT = do_POST = do_DELETE = do_HEAD = handle_any


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--journal")
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.user, server.key, server.journal = args.user, args.key, args.journal
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_port))
    os.replace(tmp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
