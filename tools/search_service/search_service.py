#!/usr/bin/env python3
"""A stand-in for the map vendor's search service, for tests on loopback.

It takes a search the way the service does: one HTTP POST whose body is the
request frame (4-byte big-endian length, header.RequestHeader, 4-byte length,
the kind's Request) and whose headers sign it:

    params = Base64 of the body, on one line
    ts     = milliseconds since 1970 (the client marks its second-to-last digit)
    scode  = MD5 hex of "<bundle identifier>:<ts without its last three digits>:<params>"

A request whose signature does not check out is answered with the status the
service gives a bad security code (status 0, info "INVALID_USER_SCODE").
Otherwise the header's sid picks the kind, the body is parsed as that kind's
Request, and the reply is the kind's fixture frame (search_fixtures.py).

Every request is recorded as one JSON line in the record file: the path, the
signing headers and whether they checked out, the User-Agent, the sid, and
the header and body messages as dictionaries (proto field names; only the
fields present on the wire).

Faults come from a JSON file read again for every request, so a test can
switch them while the service runs:

    {"http_status": 404}         answer with that HTTP status and a page
    {"reply": "<fixture>"}       answer with another fixture ("over_quota", ...)
    {"raw": "<hex>"}             answer with these bytes as the reply body
    {"delay": s}                 wait before answering
    {"no_reply": true}           read the request, then never answer
    {"close_mid_body": true}     announce the whole reply, send half, close

    search_service.py --modules DIR --fixtures DIR --bundle-id ID
                      --port-file F --record F [--faults F]
"""

import argparse
import base64
import binascii
import hashlib
import http.server
import importlib
import json
import os
import struct
import sys
import threading
import time

KINDS = {2: 'place', 20: 'navigation', 9: 'inputtips', 5: 'geocode', 6: 'regeocode',
         14: 'line', 8: 'stop', 22: 'district'}

record_lock = threading.Lock()


def split_frame(data):
    """The two length-prefixed sections of a frame, or None."""
    if len(data) < 4:
        return None
    (h,) = struct.unpack('>I', data[:4])
    if 8 + h > len(data):
        return None
    (b,) = struct.unpack('>I', data[4 + h:8 + h])
    if 8 + h + b > len(data):
        return None
    return data[4:4 + h], data[8 + h:8 + h + b]


def make_handler(args, modules):
    from google.protobuf import json_format

    def to_dict(message):
        return json_format.MessageToDict(message, preserving_proto_field_name=True)

    def load_faults():
        if not args.faults:
            return {}
        try:
            with open(args.faults, encoding='utf-8') as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def fixture(name):
        with open(os.path.join(args.fixtures, name + '.reply'), 'rb') as f:
            return f.read()

    def failure(info):
        header = modules['header_pb2'].ResponseHeader()
        header.status = 0
        header.info = info
        h = header.SerializeToString()
        return struct.pack('>I', len(h)) + h + struct.pack('>I', 0)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = 'HTTP/1.1'

        def log_message(self, fmt, *a):
            sys.stderr.write('search_service: ' + (fmt % a) + '\n')

        def do_POST(self):
            length = int(self.headers.get('Content-Length', '0'))
            body = self.rfile.read(length)
            ts = self.headers.get('ts', '')
            params = self.headers.get('params', '')
            scode = self.headers.get('scode', '')
            expected = hashlib.md5(
                ('%s:%s:%s' % (args.bundle_id, ts[:-3], params)).encode('utf-8')).hexdigest()
            signed = (ts.isdigit() and len(ts) > 3 and ts[-2] == '1'
                      and params == base64.b64encode(body).decode('ascii') and scode == expected)
            entry = {'path': self.path, 'ts': ts, 'params': params, 'scode': scode,
                     'signed': signed, 'user_agent': self.headers.get('User-Agent', '')}
            reply = None
            sections = split_frame(body)
            if sections is None:
                reply = failure('PROTOCOL_ERROR')
            else:
                header = modules['header_pb2'].RequestHeader()
                header.ParseFromString(sections[0])
                entry['sid'] = header.sid
                entry['header'] = to_dict(header)
                kind = KINDS.get(header.sid)
                if kind is None:
                    reply = failure('SERVICE_NOT_EXIST')
                else:
                    request = modules[kind + '_pb2'].Request()
                    request.ParseFromString(sections[1])
                    entry['kind'] = kind
                    entry['body'] = to_dict(request)
                    reply = fixture(kind) if signed else failure('INVALID_USER_SCODE')
            with record_lock:
                with open(args.record, 'a', encoding='utf-8') as f:
                    f.write(json.dumps(entry, ensure_ascii=False) + '\n')
            self.answer(reply, load_faults())

        def answer(self, reply, faults):
            if faults.get('delay'):
                time.sleep(float(faults['delay']))
            if faults.get('no_reply'):
                # Hold the connection open without a word until the client goes.
                self.connection.settimeout(120)
                try:
                    while self.connection.recv(1024):
                        pass
                except OSError:
                    pass
                self.close_connection = True
                return
            if 'http_status' in faults:
                page = b'<html>error page</html>'
                self.send_response(int(faults['http_status']))
                self.send_header('Content-Length', str(len(page)))
                self.end_headers()
                self.wfile.write(page)
                return
            if 'reply' in faults:
                reply = fixture(faults['reply'])
            if 'raw' in faults:
                reply = binascii.unhexlify(faults['raw'])
            self.send_response(200)
            self.send_header('Content-Type', 'application/octet-stream')
            self.send_header('Content-Length', str(len(reply)))
            self.end_headers()
            if faults.get('close_mid_body'):
                self.wfile.write(reply[:len(reply) // 2])
                self.wfile.flush()
                self.close_connection = True
                return
            self.wfile.write(reply)

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--modules', required=True)
    parser.add_argument('--fixtures', required=True)
    parser.add_argument('--bundle-id', required=True)
    parser.add_argument('--port-file', required=True)
    parser.add_argument('--record', required=True)
    parser.add_argument('--faults')
    args = parser.parse_args()
    sys.path.insert(0, args.modules)
    modules = {name[:-3]: importlib.import_module(name[:-3])
               for name in os.listdir(args.modules) if name.endswith('_pb2.py')}
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), make_handler(args, modules))
    server.daemon_threads = True
    tmp = args.port_file + '.tmp'
    with open(tmp, 'w') as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, args.port_file)
    server.serve_forever()


if __name__ == '__main__':
    main()
