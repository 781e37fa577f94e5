#!/usr/bin/env python3
"""Stand-in of the parcel-locker operator's web service, for development and
tests. Python 3 standard library only; its data lives in SQLite.

    courier_service.py [--port N] [--port-file F] [--db F] [--log F]
                       [--control F] [--session-ttl S] [--hostile]

Every endpoint sits under the context path "/vorrim" and answers the reply
envelope {"code": int, "message": text, "data": any}. A successful login
(POST /vorrim/courierController/login, fields "phone" and "pwd") returns a
token; every other endpoint but the password-retrieval ones wants it back in
the request header "JSESSIONID" and answers code 8001 when it is missing,
unknown or older than --session-ttl seconds.

Seeded data: courier 13800138000 / 123456 (id 1001) with three saved
cabinets and 25 parcels of each status; courier 13900139000 / 654321 whose
id (9007199254740993) lies beyond 2^53; cabinets in three communities.

Request log: every request is appended to --log as one JSON line: method,
path, query (decoded pairs in order), raw_target, headers, form (decoded
fields in order), files ([field, filename, content type, size, first four bytes in hex]),
reply code.
GET /__admin/log answers the same records.
POST /__admin/reset puts the data back as seeded (sessions, codes and messages
gone, fault counts and the 8001 flap restarted) so that each test starts from
the same data; the log stays.

Control: --control names a JSON file read again on every request, so a test
can change behaviour while the server runs (write it atomically):
    {"faults": [{"path": "/courierController/login", "status": 500,
                 "delay": 0.5, "close": true, "body": "not json",
                 "drop": ["message"], "code": 8001, "times": 1}],
     "hostile": false, "flap8001": false, "expire_sessions": 0}
A fault applies to requests whose path (without "/vorrim") starts with its
"path" (all when absent), at most "times" times (always when absent):
"delay" waits first, "close" drops the connection without a reply, "status"
answers that HTTP status (with a "Location" header when the fault has a
"location"), "body" sends those bytes as a 200 reply, "drop"
removes envelope keys, "code" replaces the reply code (8001 also with its
message). "flap8001" answers 8001 to every other authenticated request.
Raising "expire_sessions" expires every session issued before.
"long_pages": {"/agreement.html": N} adds N numbered paragraphs to that page.
"page_files": {"/agreement.html": "FILE"} serves FILE's bytes as that page
(text/html; charset=utf-8), for trying pages of any shape in the application.
The pages, their stylesheet and pictures (and a GBK copy) are described in
courier_pages.py.
"hostile" (also --hostile) sends awkward but valid replies: "code" as text,
numbers as text and text as numbers, nulls, missing optional keys and very
long Chinese texts.
Awkward images: /vorrim/images/bad/{missing,html,empty,cut,gzip,redirect,
huge,bomb}.png answer a 404 page, HTML, nothing, half a PNG, a gzip-encoded
PNG, a redirect, 24 MB, and a small PNG claiming 40000 x 40000 pixels.
Other pictures under /images/ are a small PNG in a colour of their path, or
for a name ending ".gif" two frames that alternate it with its complement.
"""

import argparse
import base64
import email.parser
import gzip
import email.policy
import hashlib
import json
import os
import secrets
import socket
import sqlite3
import struct
import threading
import time
import urllib.parse
import zlib

import courier_pages
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CONTEXT = "/vorrim"
SESSION_EXPIRED = 8001
MAX_BODY = 16 * 1024 * 1024
FAILED = 3

PUBLIC_PATHS = ("/courierController/login", "/user/sendCodeComm", "/user/checkCode",
                "/courierController/find", "/introduce.html", "/agreement.html", "/site.css", "/images/")


def hash_password(salt, password):
    return hashlib.sha256((salt + password).encode("utf-8")).hexdigest()


def tiny_png(r, g, b, side=8):
    raw = b"".join(b"\x00" + bytes((r, g, b)) * side for _ in range(side))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def animated_gif(r, g, b, side=8):
    """Two frames, the colour for 0.3 s and its complement for 0.2 s, looping
    for ever; the pixels coded without compression (a clear code every two
    pixels keeps the codes 3 bits wide)."""
    palette = bytes((r, g, b, 255 - r, 255 - g, 255 - b)) + b"\x00" * 6
    out = b"GIF89a" + struct.pack("<HHBBB", side, side, 0xF1, 0, 0) + palette
    out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    for index, delay in ((0, 30), (1, 20)):
        codes = []
        for _ in range(side * side // 2):
            codes += [4, index, index]
        codes.append(5)
        bits = 0
        for n, code in enumerate(codes):
            bits |= code << (3 * n)
        data = bits.to_bytes((3 * len(codes) + 7) // 8, "little")
        blocks = b"".join(bytes((len(data[i:i + 255]),)) + data[i:i + 255] for i in range(0, len(data), 255))
        out += b"\x21\xf9\x04\x00" + struct.pack("<H", delay) + b"\x00\x00"
        out += b"\x2c" + struct.pack("<HHHHB", 0, 0, side, side, 0) + b"\x02" + blocks + b"\x00"
    return out + b"\x3b"


def png_header_only(width, height):
    """A few bytes whose header claims a picture of width x height."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"\x00" * 64)) + chunk(b"IEND", b""))


# Awkward images under /images/bad/<name>: (status, extra headers, body,
# bytes actually sent or None for all).
def bad_image(name, base_url):
    good = tiny_png(10, 200, 30)
    if name == "missing.png":
        return 404, {"Content-Type": "text/html"}, b"<html><body>404 Not Found</body></html>", None
    if name == "html.png":
        return 200, {"Content-Type": "text/html"}, b"<html><body>not an image</body></html>", None
    if name == "empty.png":
        return 200, {"Content-Type": "image/png"}, b"", None
    if name == "cut.png":
        return 200, {"Content-Type": "image/png"}, good, len(good) // 2
    if name == "gzip.png":
        return 200, {"Content-Type": "image/png", "Content-Encoding": "gzip"}, gzip.compress(good), None
    if name == "redirect.png":
        return 302, {"Location": base_url + "/images/redirected.png"}, b"", None
    if name == "huge.png":
        return 200, {"Content-Type": "image/png"}, good + b"\x00" * (24 * 1024 * 1024), None
    if name == "bomb.png":
        return 200, {"Content-Type": "image/png"}, png_header_only(40000, 40000), None
    return None


class Store:
    """The service's data. One connection, used under one lock."""

    def __init__(self, path, base_url):
        self.lock = threading.Lock()
        self.db = sqlite3.connect(path, check_same_thread=False)
        self.db.row_factory = sqlite3.Row
        self.base_url = base_url
        with self.lock:
            self._create()

    def _create(self):
        c = self.db
        c.executescript("""
        CREATE TABLE IF NOT EXISTS courier (id INTEGER PRIMARY KEY, tel TEXT UNIQUE, salt TEXT,
            pwd TEXT, nickName TEXT, couName TEXT, cardId TEXT, headImg TEXT);
        CREATE TABLE IF NOT EXISTS cabinet (lockerId TEXT PRIMARY KEY, communityName TEXT,
            cabinetAddress TEXT, maxBoxCount INTEGER, midBoxCount INTEGER, minBoxCount INTEGER,
            yx TEXT, pictureURL TEXT);
        CREATE TABLE IF NOT EXISTS saved (courier INTEGER, lockerId TEXT, seq INTEGER,
            PRIMARY KEY (courier, lockerId));
        CREATE TABLE IF NOT EXISTS parcel (expressId INTEGER PRIMARY KEY, courier INTEGER,
            number TEXT, arriveDate TEXT, status INTEGER, lockerId TEXT, boxSize TEXT,
            type TEXT, receiverPhoneNumber TEXT, authCode TEXT);
        CREATE TABLE IF NOT EXISTS session (token TEXT PRIMARY KEY, courier INTEGER,
            issued REAL, generation INTEGER);
        CREATE TABLE IF NOT EXISTS code (phone TEXT PRIMARY KEY, code TEXT);
        CREATE TABLE IF NOT EXISTS message (kind TEXT, courier INTEGER, body TEXT);
        """)
        if c.execute("SELECT COUNT(*) FROM courier").fetchone()[0]:
            return
        self._seed()
        c.commit()

    def _seed(self):
        c = self.db
        for cid, tel, pwd, nick, name, card in (
                (1001, "13800138000", "123456", "小王", "王小明", "110101199001011234"),
                (9007199254740993, "13900139000", "654321", "大李", "李大为", "310101198505055678")):
            salt = secrets.token_hex(8)
            c.execute("INSERT INTO courier VALUES (?,?,?,?,?,?,?,?)",
                      (cid, tel, salt, hash_password(salt, pwd), nick, name, card,
                       f"{self.base_url}/images/avatar-{cid}.png"))
        cabinets = []
        for ci, community in enumerate(("阳光花园", "翠湖小区", "金桥新村")):
            for k in range(3):
                locker = f"LZ{ci + 1}{k + 1:03d}"
                cabinets.append(locker)
                c.execute("INSERT INTO cabinet VALUES (?,?,?,?,?,?,?,?)",
                          (locker, community, f"{community}{k + 1}号楼下", (ci + k) % 4, 2 + k, 5 + ci,
                           f"{116.30 + ci * 0.01:.6f},{39.90 + k * 0.01:.6f}",
                           f"{self.base_url}/images/cabinet-{locker}.png"))
        for seq, locker in enumerate(("LZ1001", "LZ1002", "LZ2001")):
            c.execute("INSERT INTO saved VALUES (?,?,?)", (1001, locker, seq))
            c.execute("INSERT INTO saved VALUES (?,?,?)", (9007199254740993, locker, seq))
        express = 500000
        for status in (1, 2, 3):
            for i in range(25):
                express += 1
                day = 1 + (i % 28)
                c.execute("INSERT INTO parcel VALUES (?,?,?,?,?,?,?,?,?,?)",
                          (express, 1001, f"YT{status}{i:08d}", f"2026-11-{day:02d} 0{i % 10}:{i % 60:02d}:00",
                           status, cabinets[i % len(cabinets)], ("大", "中", "小")[i % 3], "快递",
                           f"1370000{status}{i:03d}", f"{(express * 7919) % 1000000:06d}"))

    def reseed(self):
        """Back to the seeded data; called with the lock held."""
        for table in ("courier", "cabinet", "saved", "parcel", "session", "code", "message"):
            self.db.execute(f"DELETE FROM {table}")
        self._seed()
        self.db.commit()

    # --- helpers ---
    def q(self, sql, args=()):
        return self.db.execute(sql, args).fetchall()

    def courier_record(self, cid):
        r = self.q("SELECT * FROM courier WHERE id=?", (cid,))[0]
        return {"id": r["id"], "headImg": r["headImg"], "tel": r["tel"], "nickName": r["nickName"],
                "couName": r["couName"], "cardId": r["cardId"]}

    def cabinet_record(self, r):
        return {k: r[k] for k in ("lockerId", "communityName", "cabinetAddress", "maxBoxCount",
                                  "midBoxCount", "minBoxCount", "yx", "pictureURL")}

    def saved_cabinets(self, cid):
        rows = self.q("SELECT cabinet.* FROM saved JOIN cabinet USING (lockerId) "
                      "WHERE courier=? ORDER BY seq", (cid,))
        out = []
        for r in rows:
            rec = self.cabinet_record(r)
            rec["communityCount"] = self.q("SELECT COUNT(*) FROM cabinet WHERE communityName=?",
                                           (r["communityName"],))[0][0]
            rec["saveCount"] = self.q("SELECT COUNT(*) FROM saved JOIN cabinet USING (lockerId) "
                                      "WHERE courier=? AND communityName=?",
                                      (cid, r["communityName"]))[0][0]
            out.append(rec)
        return out

    def session_courier(self, token, ttl, generation):
        if not token:
            return None
        rows = self.q("SELECT * FROM session WHERE token=?", (token,))
        if not rows:
            return None
        r = rows[0]
        if r["generation"] < generation or time.time() - r["issued"] > ttl:
            return None
        return r["courier"]


def parse_form(content_type, body):
    """Decoded form fields and file parts of a POST body."""
    fields, files = [], []
    if content_type.startswith("multipart/form-data"):
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
            b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + body)
        if not message.is_multipart():
            raise ValueError("malformed multipart body")
        for part in message.iter_parts():
            name = part.get_param("name", header="content-disposition")
            filename = part.get_filename()
            payload = part.get_payload(decode=True) or b""
            if filename is not None:
                # Small files are kept whole (Base64) for tests that look at what was sent.
                kept = base64.b64encode(payload).decode("ascii") if len(payload) <= 262144 else ""
                files.append([name, filename, part.get_content_type(), len(payload), payload[:4].hex(), kept])
            else:
                charset = part.get_content_charset() or "utf-8"
                fields.append([name, payload.decode(charset, "replace")])
    elif body:
        fields = [list(p) for p in urllib.parse.parse_qsl(body.decode("utf-8", "replace"),
                                                           keep_blank_values=True)]
    return fields, files


class Reply(Exception):
    def __init__(self, code, message, data=None):
        super().__init__(message)
        self.code, self.message, self.data = code, message, data


def first(pairs, key, default=None):
    for k, v in pairs:
        if k == key:
            return v
    return default


class Service:
    def __init__(self, args, base_url):
        self.args = args
        self.store = Store(args.db, base_url)
        self.log_lock = threading.Lock()
        self.log_records = []
        self.fault_uses = {}
        self.counter = 0

    def page(self, path, query, control):
        """A page, its stylesheet or a picture of it as (content type, bytes),
        or None; "long_pages" of the control adds that many numbered
        paragraphs to a page (a page of several megabytes)."""
        count = int(control.get("long_pages", {}).get(path, 0) or 0)
        named = control.get("page_files", {}).get(path)
        if named:
            try:
                with open(named, "rb") as f:
                    return "text/html; charset=utf-8", f.read()
            except OSError:
                return None
        return courier_pages.page(path, query, count)

    def control(self):
        if not self.args.control:
            return {}
        try:
            with open(self.args.control, "r", encoding="utf-8") as f:
                value = json.load(f)
                return value if isinstance(value, dict) else {}
        except (OSError, ValueError):
            return {}

    def take_fault(self, control, path):
        with self.log_lock:
            for index, fault in enumerate(control.get("faults", [])):
                if not path.startswith(fault.get("path", "")):
                    continue
                key = (index, json.dumps(fault, sort_keys=True))
                used = self.fault_uses.get(key, 0)
                if "times" in fault and used >= fault["times"]:
                    continue
                self.fault_uses[key] = used + 1
                return fault
        return None

    def reset(self):
        with self.store.lock:
            self.store.reseed()
            self.counter = 0
        with self.log_lock:
            self.fault_uses = {}

    def log(self, record):
        line = json.dumps(record, ensure_ascii=False)
        with self.log_lock:
            self.log_records.append(record)
            if self.args.log:
                with open(self.args.log, "a", encoding="utf-8") as f:
                    f.write(line + "\n")

    # --- endpoints ---
    def handle(self, path, query, form, files, headers, control):
        store = self.store
        served = self.page(path, query, control)
        if served:
            return ("page", served)
        if path.startswith("/images/pages/") and courier_pages.picture(path):
            return ("png", courier_pages.picture(path))
        if path.startswith("/images/bad/"):
            bad = bad_image(path.rsplit("/", 1)[1], self.store.base_url)
            if bad:
                return ("raw", bad)
        if path.startswith("/images/") and path.endswith(".gif"):
            seed = zlib.crc32(path.encode()) & 0xFFFFFF
            return ("raw", (200, {"Content-Type": "image/gif"}, animated_gif(seed >> 16, (seed >> 8) & 255, seed & 255),
                            None))
        if path.startswith("/images/") and path.endswith((".png", ".jpg")):
            seed = zlib.crc32(path.encode()) & 0xFFFFFF
            return ("png", tiny_png(seed >> 16, (seed >> 8) & 255, seed & 255))
        args = query + form
        with store.lock:
            generation = int(control.get("expire_sessions", 0) or 0)
            if path == "/courierController/login":
                return self.login(first(args, "phone", ""), first(args, "pwd", ""), generation)
            if path.startswith("/user/sendCodeComm/"):
                phone = path.rsplit("/", 1)[1]
                if not store.q("SELECT 1 FROM courier WHERE tel=?", (phone,)):
                    raise Reply(FAILED, "该手机号未注册")
                store.db.execute("INSERT OR REPLACE INTO code VALUES (?,?)", (phone, "246810"))
                store.db.commit()
                return Reply(0, "验证码已发送")
            if path.startswith("/user/checkCode/"):
                parts = path.split("/")
                if len(parts) != 5:
                    raise Reply(FAILED, "参数错误")
                if not store.q("SELECT 1 FROM code WHERE phone=? AND code=?", (parts[3], parts[4])):
                    raise Reply(FAILED, "验证码错误")
                return Reply(0, "验证成功")
            if path == "/courierController/find":
                phone, code, new = first(args, "phone", ""), first(args, "code", ""), first(args, "newpwd", "")
                if not store.q("SELECT 1 FROM code WHERE phone=? AND code=?", (phone, code)):
                    raise Reply(FAILED, "验证码错误")
                self.set_password("tel", phone, new)
                store.db.execute("DELETE FROM code WHERE phone=?", (phone,))
                store.db.commit()
                return Reply(0, "密码已重置")

            courier = store.session_courier(headers.get("JSESSIONID"), self.args.session_ttl, generation)
            if courier is None:
                raise Reply(SESSION_EXPIRED, "登录已过期，请重新登录")
            if control.get("flap8001"):
                self.counter += 1
                if self.counter % 2 == 1:
                    raise Reply(SESSION_EXPIRED, "登录已过期，请重新登录")
            user = first(args, "userId")
            if user is not None and user != str(courier):
                raise Reply(FAILED, "无权访问")
            return self.authenticated(path, args, files, courier)

    def login(self, phone, pwd, generation):
        store = self.store
        rows = store.q("SELECT * FROM courier WHERE tel=?", (phone,))
        if not rows or hash_password(rows[0]["salt"], pwd) != rows[0]["pwd"]:
            raise Reply(FAILED, "手机号或密码错误")
        cid = rows[0]["id"]
        token = secrets.token_hex(16)
        store.db.execute("INSERT INTO session VALUES (?,?,?,?)", (token, cid, time.time(), generation))
        store.db.commit()
        return Reply(0, "登录成功", {"token": token, "kuser": store.courier_record(cid),
                                    "cabinetList": store.saved_cabinets(cid)})

    def set_password(self, column, value, new):
        if not (6 <= len(new) <= 16):
            raise Reply(FAILED, "密码长度应为6到16位")
        salt = secrets.token_hex(8)
        self.store.db.execute(f"UPDATE courier SET salt=?, pwd=? WHERE {column}=?",
                              (salt, hash_password(salt, new), value))

    def authenticated(self, path, args, files, courier):
        store = self.store
        db = store.db
        if path == "/courierController/queryMyExpresses":
            try:
                status = int(first(args, "status", "0"))
                start = max(0, int(first(args, "start", "0")))
                end = max(start, int(first(args, "end", "10")))
            except ValueError:
                raise Reply(FAILED, "参数错误")
            where, params = "courier=?", [courier]
            if status in (1, 2, 3):
                where += " AND status=?"
                params.append(status)
            rows = store.q(f"SELECT parcel.*, cabinet.cabinetAddress FROM parcel LEFT JOIN cabinet "
                           f"USING (lockerId) WHERE {where} ORDER BY arriveDate DESC, expressId "
                           f"LIMIT ? OFFSET ?", params + [end - start, start])
            return Reply(0, "查询成功", [
                {k: r[k] for k in ("number", "arriveDate", "status", "cabinetAddress", "boxSize", "type",
                                   "receiverPhoneNumber", "expressId", "authCode")} for r in rows])
        if path == "/courierController/courierSendPhoneMsg":
            rows = store.q("SELECT * FROM parcel WHERE courier=? AND expressId=?",
                           (courier, first(args, "expressId", "")))
            if not rows or rows[0]["authCode"] != first(args, "authCode") or \
                    rows[0]["receiverPhoneNumber"] != first(args, "userPhone"):
                raise Reply(FAILED, "包裹信息不符")
            db.execute("INSERT INTO message VALUES ('sms', ?, ?)", (courier, json.dumps(args, ensure_ascii=False)))
            db.commit()
            return Reply(0, "短信已发送")
        if path == "/courierController/mySaveCabinet":
            return Reply(0, "查询成功", store.saved_cabinets(courier))
        if path in ("/courierController/cabinetDetail", "/courierController/addMySaveCabinet",
                    "/courierController/delMySaveCabinet"):
            locker = first(args, "lockerId", "")
            rows = store.q("SELECT * FROM cabinet WHERE lockerId=?", (locker,))
            if not rows:
                raise Reply(FAILED, "柜子不存在")
            if path.endswith("cabinetDetail"):
                return Reply(0, "查询成功", store.cabinet_record(rows[0]))
            if path.endswith("addMySaveCabinet"):
                if store.q("SELECT 1 FROM saved WHERE courier=? AND lockerId=?", (courier, locker)):
                    raise Reply(FAILED, "该柜子已收藏")
                seq = store.q("SELECT COALESCE(MAX(seq), -1) + 1 FROM saved WHERE courier=?", (courier,))[0][0]
                db.execute("INSERT INTO saved VALUES (?,?,?)", (courier, locker, seq))
                db.commit()
                return Reply(0, "收藏成功", store.saved_cabinets(courier))
            db.execute("DELETE FROM saved WHERE courier=? AND lockerId=?", (courier, locker))
            db.commit()
            return Reply(0, "删除成功", store.saved_cabinets(courier))
        if path == "/courierController/update":
            if files:
                url = f"{store.base_url}/images/avatar-{courier}-{secrets.token_hex(4)}.png"
                db.execute("UPDATE courier SET headImg=? WHERE id=?", (url, courier))
                db.commit()
                return Reply(0, "头像已更新", url)
            nick = first(args, "nickName")
            if nick is None or not nick.strip():
                raise Reply(FAILED, "昵称不能为空")
            db.execute("UPDATE courier SET nickName=? WHERE id=?", (nick, courier))
            db.commit()
            return Reply(0, "昵称已更新")
        if path == "/courierController/updatePwd":
            r = store.q("SELECT * FROM courier WHERE id=?", (courier,))[0]
            if hash_password(r["salt"], first(args, "pwd", "")) != r["pwd"]:
                raise Reply(FAILED, "原密码错误")
            self.set_password("id", courier, first(args, "newpwd", ""))
            db.commit()
            return Reply(0, "密码修改成功")
        if path in ("/opinion/add", "/advertisement/add"):
            body = first(args, "content") if path == "/opinion/add" else first(args, "cooperationContent")
            if not body:
                raise Reply(FAILED, "内容不能为空")
            db.execute("INSERT INTO message VALUES (?,?,?)", (path, courier, json.dumps(args, ensure_ascii=False)))
            db.commit()
            return Reply(0, "提交成功，谢谢")
        raise Reply(404, "接口不存在")


LONG_TEXT = "这是一段非常长的中文文本，用来检查界面是否能够正确处理超长内容。" * 60


def make_hostile(value, depth=0):
    """Awkward but valid JSON: numbers as text, text as numbers, nulls, missing
    optional keys and very long texts."""
    if isinstance(value, list):
        return [make_hostile(v, depth + 1) for v in value]
    if not isinstance(value, dict):
        return value
    out = {}
    for key, v in value.items():
        if key in ("cardId", "yx"):
            continue                                  # missing optional keys
        if key in ("headImg", "pictureURL", "arriveDate"):
            out[key] = None
        elif key in ("couName", "cabinetAddress", "communityName"):
            out[key] = LONG_TEXT
        elif key in ("tel", "receiverPhoneNumber") and isinstance(v, str) and v.isdigit():
            out[key] = int(v)                         # text sent as a number
        elif key == "nickName":
            out[key] = 12345
        elif isinstance(v, bool) or key in ("id", "expressId"):
            out[key] = v                              # ids come back exactly
        elif isinstance(v, int):
            out[key] = str(v)                         # numbers sent as text
        else:
            out[key] = make_hostile(v, depth + 1)
    return out


class Handler(BaseHTTPRequestHandler):
    server_version = "CourierStandIn/1.0"
    protocol_version = "HTTP/1.0"

    def log_message(self, fmt, *args):  # quiet: the request log says it all
        pass

    def do_GET(self):
        self.serve()

    def do_POST(self):
        self.serve()

    def send_body(self, status, body, content_type):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def serve(self):
        service = self.server.service
        split = urllib.parse.urlsplit(self.path)
        try:
            length = int(self.headers.get("Content-Length") or 0)
        except ValueError:
            length = -1
        if length < 0 or length > MAX_BODY:
            return self.send_body(400, b"bad request body", "text/plain")
        body = self.rfile.read(length) if length > 0 else b""
        if split.path == "/__admin/log":
            data = json.dumps(service.log_records, ensure_ascii=False).encode("utf-8")
            return self.send_body(200, data, "application/json; charset=utf-8")
        if split.path == "/__admin/reset" and self.command == "POST":
            service.reset()
            return self.send_body(200, b"{}", "application/json")
        path = urllib.parse.unquote(split.path, errors="replace")
        query = [list(p) for p in urllib.parse.parse_qsl(split.query, keep_blank_values=True)]
        record = {"method": self.command, "path": path, "raw_target": self.path, "query": query,
                  "headers": {k: v for k, v in self.headers.items()}, "form": [], "files": []}
        try:
            record["form"], record["files"] = parse_form(self.headers.get("Content-Type", ""), body)
        except (ValueError, LookupError) as e:
            record["form_error"] = str(e)
        control = service.control()
        hostile = service.args.hostile or control.get("hostile")
        if not path.startswith(CONTEXT + "/"):
            record["status"] = 404
            service.log(record)
            return self.send_body(404, b"not found", "text/plain")
        path = path[len(CONTEXT):]
        fault = service.take_fault(control, path) or {}
        if fault.get("delay"):
            time.sleep(float(fault["delay"]))
        if fault.get("close"):
            record["status"] = "closed"
            service.log(record)
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        if fault.get("status"):
            record["status"] = fault["status"]
            service.log(record)
            body = "服务器错误".encode("utf-8")
            self.send_response(int(fault["status"]))
            if fault.get("location"):
                self.send_header("Location", fault["location"])
            self.send_header("Content-Type", "text/plain; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if "body" in fault:
            record["status"] = 200
            service.log(record)
            return self.send_body(200, fault["body"].encode("utf-8"), "application/json")
        try:
            result = service.handle(path, query, record["form"], record["files"], record["headers"], control)
        except Reply as r:
            result = r
        except Exception as e:  # a fault of the stand-in itself
            result = Reply(500, f"内部错误: {e}")
        if isinstance(result, tuple):
            kind, content = result
            record["status"] = 200
            service.log(record)
            if kind == "raw":
                status, extra, payload, sent = content
                self.send_response(status)
                for key, value in extra.items():
                    self.send_header(key, value)
                self.send_header("Content-Length", str(len(payload)))
                self.end_headers()
                try:
                    self.wfile.write(payload if sent is None else payload[:sent])
                except OSError:
                    pass
                self.close_connection = True
                return
            if kind == "png":
                # Images revalidate: an unchanged copy answers 304.
                etag = '"%08x"' % (zlib.crc32(content) & 0xFFFFFFFF)
                if self.headers.get("If-None-Match") == etag:
                    self.send_response(304)
                    self.send_header("ETag", etag)
                    self.end_headers()
                    return
                self.send_response(200)
                self.send_header("Content-Type", "image/png")
                self.send_header("Content-Length", str(len(content)))
                self.send_header("ETag", etag)
                self.end_headers()
                self.wfile.write(content)
                return
            if kind == "page":
                content_type, body = content
                return self.send_body(200, body, content_type)
            return self.send_body(200, content.encode("utf-8"), "text/html; charset=utf-8")
        envelope = {"code": result.code, "message": result.message, "data": result.data}
        if "code" in fault:
            envelope["code"] = fault["code"]
            if fault["code"] == SESSION_EXPIRED:
                envelope["message"] = "登录已过期，请重新登录"
        if hostile:
            envelope["data"] = make_hostile(envelope["data"])
            envelope["code"] = str(envelope["code"])
        for key in fault.get("drop", []):
            envelope.pop(key, None)
        record["status"] = 200
        record["code"] = envelope.get("code")
        service.log(record)
        self.send_body(200, json.dumps(envelope, ensure_ascii=False).encode("utf-8"),
                       "application/json; charset=utf-8")


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--port", type=int, default=18080)
    parser.add_argument("--port-file", help="written with the bound port once listening")
    parser.add_argument("--db", default=":memory:", help="SQLite file (default: in memory, seeded)")
    parser.add_argument("--log", help="request log, one JSON line per request")
    parser.add_argument("--control", help="JSON control file read on every request")
    parser.add_argument("--session-ttl", type=float, default=1800.0)
    parser.add_argument("--hostile", action="store_true")
    args = parser.parse_args()
    server = Server(("127.0.0.1", args.port), Handler)
    port = server.server_address[1]
    server.service = Service(args, f"http://127.0.0.1:{port}{CONTEXT}")
    if args.port_file:
        staging = args.port_file + ".new"
        with open(staging, "w", encoding="utf-8") as f:
            f.write(str(port))
        os.replace(staging, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
