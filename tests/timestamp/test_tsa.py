#!/usr/bin/env python3
"""A time-stamp authority for the tests, on 127.0.0.1 only.

It answers RFC 3161 queries with `openssl ts -reply`, signed by a TSA certificate (critical
extended key usage timeStamping) that it issues at start from the test PKI's root. The path of
the address chooses how it answers:

  /good           a granted reply for the query
  /late           the same, 60 seconds later (well beyond the host's 15 s)
  /http-error     HTTP 500
  /refusal        status rejection (2) with a status text and failInfo badRequest
  /wrong-nonce    a granted reply for the query with another nonce
  /wrong-imprint  a granted reply for the query with another message imprint
  /oversized      a granted reply whose token carries 40 certificates (about 35 KB)
  /huge           HTTP 200 with 70 KiB of body (beyond the host's 64 KiB)
  /redirect       HTTP 307 to /good on this server (the query would be posted again there)

Usage: test_tsa.py --certificates DIR --work DIR --port-file FILE
DIR (--certificates) holds ca.pem and ca.key; the TSA's key, certificate (tsa.pem) and openssl
configuration go into the work folder, and each query and reply as query-N.tsq, reply-N.tsr.
The chosen port is written to the port file once the server listens. It runs until killed.
"""

import argparse
import http.server
import os
import secrets
import subprocess
import sys
import threading
import time

SHA256_OID = bytes.fromhex("0609608648016503040201")


def der_header(tag, length):
    if length < 0x80:
        return bytes([tag, length])
    size = (length.bit_length() + 7) // 8
    return bytes([tag, 0x80 | size]) + length.to_bytes(size, "big")


def der(tag, content):
    return der_header(tag, len(content)) + content


def read_element(data, at):
    """(tag, content start, end) of the element at `at`."""
    tag = data[at]
    first = data[at + 1]
    if first < 0x80:
        return tag, at + 2, at + 2 + first
    size = first & 0x7F
    length = int.from_bytes(data[at + 2:at + 2 + size], "big")
    start = at + 2 + size
    return tag, start, start + length


def children(data, start, end):
    items = []
    at = start
    while at < end:
        tag, content, after = read_element(data, at)
        items.append((tag, content, after, at))
        at = after
    return items


def query_fields(query):
    """The imprint and the nonce's INTEGER content of a TimeStampReq."""
    _, start, end = read_element(query, 0)
    fields = children(query, start, end)
    imprint_seq = fields[1]
    imprint_fields = children(query, imprint_seq[1], imprint_seq[2])
    imprint = query[imprint_fields[1][1]:imprint_fields[1][2]]
    nonce = None
    for tag, content, after, _ in fields[2:]:
        if tag == 0x02:
            nonce = query[content:after]
    return imprint, nonce


def make_query(imprint, nonce):
    algorithm = der(0x30, SHA256_OID)
    message_imprint = der(0x30, algorithm + der(0x04, imprint))
    body = bytes.fromhex("020101") + message_imprint + der(0x02, nonce) + bytes.fromhex("0101ff")
    return der(0x30, body)


def refusal_reply():
    text = der(0x30, der(0x0C, "pedido recusado pela autoridade de teste".encode()))
    fail_info = bytes.fromhex("03020220")  # badRequest (bit 2)
    status = der(0x30, bytes.fromhex("020102") + text + fail_info)
    return der(0x30, status)


class Authority:
    def __init__(self, certificates, work):
        self.work = work
        self.lock = threading.Lock()
        self.count = 0
        ca_pem = os.path.join(certificates, "ca.pem")
        ca_key = os.path.join(certificates, "ca.key")
        key = os.path.join(work, "tsa.key")
        csr = os.path.join(work, "tsa.csr")
        ext = os.path.join(work, "tsa.ext")
        self.cert = os.path.join(work, "tsa.pem")
        self.key = key
        run(["openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
             "-subj", "/CN=Veltrano Test TSA/O=Veltrano"])
        with open(ext, "w") as f:
            f.write("basicConstraints=CA:FALSE\n"
                    "keyUsage=critical,digitalSignature\n"
                    "extendedKeyUsage=critical,timeStamping\n")
        run(["openssl", "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key,
             "-set_serial", "0x" + secrets.token_hex(8), "-days", "365", "-extfile", ext, "-out", self.cert])
        # The oversized mode's extra certificates: the root, many times over.
        self.many = os.path.join(work, "many.pem")
        with open(ca_pem) as f:
            root = f.read()
        with open(self.many, "w") as f:
            f.write(root * 40)
        with open(os.path.join(work, "serial"), "w") as f:
            f.write("01\n")
        self.config = os.path.join(work, "tsa.cnf")
        with open(self.config, "w") as f:
            f.write(self.config_text("tsa_plain", None) + self.config_text("tsa_many", self.many) +
                    "[tsa]\ndefault_tsa = tsa_plain\n")

    def config_text(self, section, certs):
        text = (f"[{section}]\n"
                f"serial = {os.path.join(self.work, 'serial')}\n"
                f"signer_cert = {self.cert}\n"
                f"signer_key = {self.key}\n"
                "signer_digest = sha256\n"
                "default_policy = 1.3.6.1.4.1.99999.1\n"
                "digests = sha256\n"
                "accuracy = secs:1\n"
                "ordering = no\n"
                "tsa_name = no\n"
                "ess_cert_id_alg = sha256\n")
        if certs:
            text += f"certs = {certs}\n"
        return text + "\n"

    def reply(self, query, section="tsa_plain"):
        with self.lock:
            self.count += 1
            number = self.count
            query_file = os.path.join(self.work, f"query-{number}.tsq")
            reply_file = os.path.join(self.work, f"reply-{number}.tsr")
            with open(query_file, "wb") as f:
                f.write(query)
            run(["openssl", "ts", "-reply", "-config", self.config, "-section", section,
                 "-queryfile", query_file, "-out", reply_file])
            with open(reply_file, "rb") as f:
                return f.read()


def run(command):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        raise RuntimeError(" ".join(command) + ": " + done.stdout.decode(errors="replace"))


def make_handler(authority):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def answer(self, status, body, content_type="application/timestamp-reply", location=None):
            self.send_response(status)
            if location is not None:
                self.send_header("Location", location)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            try:
                self.wfile.write(body)
            except (BrokenPipeError, ConnectionResetError):
                pass

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            query = self.rfile.read(length)
            if self.headers.get("Content-Type") != "application/timestamp-query":
                self.answer(415, b"expected application/timestamp-query", "text/plain")
                return
            mode = self.path
            try:
                if mode == "/good":
                    self.answer(200, authority.reply(query))
                elif mode == "/late":
                    time.sleep(60)
                    self.answer(200, authority.reply(query))
                elif mode == "/http-error":
                    self.answer(500, b"erro de teste", "text/plain")
                elif mode == "/refusal":
                    self.answer(200, refusal_reply())
                elif mode == "/wrong-nonce":
                    imprint, nonce = query_fields(query)
                    other = bytes([0x01]) + secrets.token_bytes(8)
                    self.answer(200, authority.reply(make_query(imprint, other)))
                elif mode == "/wrong-imprint":
                    imprint, nonce = query_fields(query)
                    other = bytes(b ^ 0xFF for b in imprint)
                    self.answer(200, authority.reply(make_query(other, nonce)))
                elif mode == "/huge":
                    self.answer(200, bytes(70 * 1024))
                elif mode == "/redirect":
                    host, port = self.server.server_address[:2]
                    self.answer(307, b"", "text/plain", f"http://{host}:{port}/good")
                elif mode == "/oversized":
                    self.answer(200, authority.reply(query, "tsa_many"))
                else:
                    self.answer(404, b"no such mode", "text/plain")
            except Exception as error:  # the test sees a 500 and the text
                self.answer(500, str(error).encode(), "text/plain")

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--certificates", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    authority = Authority(args.certificates, args.work)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(authority))
    server.daemon_threads = True
    temporary = args.port_file + ".tmp"
    with open(temporary, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(temporary, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
