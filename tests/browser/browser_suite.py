#!/usr/bin/env python3
"""The host's end-to-end tests with its only real clients: a headless Chromium or Firefox ESR.

One browser runs the test extension (tests/browser/extension; in Firefox as a Manifest V2 add-on
whose ID is --addon-id) for all the cases of a run; both browsers run the same cases. The
extension's background script asks this driver, over loopback HTTP, for each case; hands the case's
message to the native-messaging host with chrome.runtime.sendNativeMessage or connectNative; and
posts back what the browser delivered (the answers, chrome.runtime.lastError, or what the call
threw). The host under test is whatever its native-messaging manifest names (--host-manifest):
the native executable, or a launcher that runs the Windows executable under Wine.

Cases without certificates: getStatus (both calls), listCertificates, decode failures, signPdf
(answered with the host's error when it has no certificate), a host that ends without
answering. With --certificates (the directory of make_test_certificates.sh, whose "signer" the
host can sign with): a signed document, a signed answer exactly at the 1 MiB limit and one byte
over it, a batch of five documents signed with update_only and put together in the page, and a
document of --large-mb MB signed with update_only, put together and checked with pdfsig, qpdf and
openssl cms. With --timestamp-authority (tests/timestamp/test_tsa.py, started on loopback for the
run and named in the host's configuration through XDG_CONFIG_HOME: the native host): a
time-stamped signature, its token checked with openssl ts -verify. With --probe-browser-limit, a
stand-in host answers 1 048 576 and
1 048 577 bytes: the browser's own limit, which the host's refusal relies on.
"""

import argparse
import atexit
import base64
import hashlib
import http.server
import json
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

# The one writer of the tests' small PDFs (the pades fixtures' generator).
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "pades" / "fixtures"))
import make_fixtures as pdf_fixtures  # noqa: E402
sys.path.insert(0, str(Path(__file__).resolve().parent))
import firefox as firefox_browser  # noqa: E402
from process_group import stop_process_group  # noqa: E402
from signed_pdf import pdfsig_and_qpdf_problems  # noqa: E402

LIMIT = 1024 * 1024  # the longest message the browser takes from a host
LONGEST_SIGNING_TIME = "2000-01-01T00:00:00.0000001Z"  # 100-ns clock: at most 7 fraction digits
# getStatus's members beside the id: the product's version, its protocol and what it serves.
STATUS = {"ok": True, "version": "0.3.0", "protocol": 2, "capabilities": [
    "getStatus", "listCertificates", "signPdf", "signPdfBatch", "listSignatureFields", "getCertificate",
    "signCmsAttributes", "appearance", "timestamp", "update_only", "include_chain", "origin", "cancelled",
    "document_name", "icp_brasil", "certificate_filter", "include_personal_data", "field", "signature_texts",
    "damaged_documents", "policy"]}
# What each browser reports when it drops a message from the host that is too long (of the given
# size), when the host ends without answering a sendNativeMessage, and, on a port, as
# runtime.lastError when the host has ended (Firefox: nothing).
TEXTS = {
    "chromium": {"dropped": lambda size: "Error when communicating with the native messaging host.",
                 "exited": "Native host has exited.", "exited_port": "Native host has exited."},
    "firefox": {"dropped": lambda size: "Native application tried to send a message of %d bytes, which exceeds"
                                        " the limit of 1048576 bytes." % size,
                "exited": "An unexpected error occurred", "exited_port": None},
}


# ----- the driver's side of the extension -----------------------------------------------------

class Driver:
    """Serves cases to the extension one at a time and collects what it reports."""

    def __init__(self):
        self._tasks = queue.Queue()
        self._results = {}
        self._arrived = threading.Condition()
        self._count = 0
        driver = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                if self.path != "/next":
                    self.send_error(404)
                    return
                try:
                    body = driver._tasks.get(timeout=1.0)
                except queue.Empty:
                    body = b'{"wait":50}'
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                match = re.fullmatch(r"/result/(\d+)", self.path)
                length = int(self.headers.get("Content-Length", "0"))
                data = self.rfile.read(length)
                self.send_response(204 if match else 404)
                self.end_headers()
                if match:
                    with driver._arrived:
                        driver._results[int(match.group(1))] = json.loads(data)
                        driver._arrived.notify_all()

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def run(self, host, message, mode="send", timeout=180):
        """What the browser delivered for `message` sent to `host`. A message given as text (JSON
        nested deeper than Python writes) is parsed by the extension."""
        self._count += 1
        case = self._count
        task = {"case": case, "host": host, "mode": mode}
        task["message_text" if isinstance(message, str) else "message"] = message
        self._tasks.put(json.dumps(task).encode())
        deadline = time.monotonic() + timeout
        with self._arrived:
            while case not in self._results:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError("no report from the extension within %d s" % timeout)
                self._arrived.wait(left)
            return self._results.pop(case)

    def finish(self):
        self._tasks.put(b'{"done":true}')
        time.sleep(0.2)
        self.server.shutdown()


class Browser:
    """One headless Chromium with the test extension and a throwaway profile."""

    def __init__(self, chromium, profile, extension, environment):
        self.log = open(profile.parent / "chromium.log", "wb")
        self.process = subprocess.Popen(
            [chromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
             # keeps Chromium off the network: this machine refuses its background connections
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--disable-quic", "--disable-default-apps",
             "--user-data-dir=%s" % profile, "--load-extension=%s" % extension, "about:blank"],
            stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True, env=environment)

    @staticmethod
    def hosts_dir(work):
        return work / "profile" / "NativeMessagingHosts"

    def close(self):
        # Chromium and its helpers form their own process group, started here.
        stop_process_group(self.process)
        self.log.close()


class Firefox(firefox_browser.Firefox):
    """One headless Firefox ESR with the test add-on in a throwaway profile. The host's manifests
    are where Firefox looks for them per user on Linux: ~/.mozilla/native-messaging-hosts/ of
    the run's own HOME."""

    def __init__(self, firefox, profile, extension, environment, addon_id):
        manifest = {
            "manifest_version": 2, "name": "veltrano host test client", "version": "1.0",
            "browser_specific_settings": {"gecko": {"id": addon_id}},
            "permissions": ["nativeMessaging", "http://127.0.0.1/*"],
            "background": {"scripts": ["worker.js"]},
        }
        firefox_browser.add_addon(profile, addon_id, {"manifest.json": json.dumps(manifest),
                                                      "worker.js": extension / "worker.js",
                                                      "driver.json": extension / "driver.json"})
        super().__init__(firefox, profile, profile.parent / "firefox.log", environment)

    @staticmethod
    def hosts_dir(work):
        return firefox_browser.hosts_dir(work / "home")


# ----- documents ------------------------------------------------------------------------------

def answer_size(answer):
    """The length of the host's JSON text for an answer: compact, keys sorted, UTF-8."""
    return len(json.dumps(answer, ensure_ascii=False, separators=(",", ":"), sort_keys=True).encode())


def der_length(data):
    """The length of the DER element at the start of `data`, its header included."""
    if len(data) < 2:
        return len(data)
    if data[1] < 0x80:
        return 2 + data[1]
    count = data[1] & 0x7F
    return 2 + count + int.from_bytes(data[2:2 + count], "big")


def verify_signed_pdf(pdf, directory):
    """pdfsig, qpdf --check and openssl cms -verify on a signed PDF; the problems found."""
    directory.mkdir(parents=True, exist_ok=True)
    path = directory / "signed.pdf"
    path.write_bytes(pdf)
    problems = pdfsig_and_qpdf_problems(path)
    ranges = [int(n) for n in re.findall(rb"/ByteRange\s*\[\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)", pdf)[-1]]
    # The placeholder is padded with zeros; the DER's own length says where the CMS ends (a
    # signature may end in zero bytes itself).
    contents = bytes.fromhex(pdf[ranges[1] + 1:ranges[2] - 1].decode())
    (directory / "signature.der").write_bytes(contents[:der_length(contents)])
    (directory / "content.bin").write_bytes(pdf[ranges[0]:ranges[0] + ranges[1]] + pdf[ranges[2]:ranges[2] + ranges[3]])
    cms = subprocess.run(["openssl", "cms", "-verify", "-binary", "-inform", "DER", "-noverify",
                          "-in", str(directory / "signature.der"), "-content", str(directory / "content.bin"),
                          "-out", os.devnull], capture_output=True, text=True)
    if cms.returncode != 0 or "Verification successful" not in cms.stderr:
        problems.append("openssl cms -verify: " + cms.stderr)
    return problems


def der_children(data, start, end):
    """(tag, content start, content end) of each element in data[start:end]."""
    items = []
    at = start
    while at < end:
        tag, first = data[at], data[at + 1]
        if first < 0x80:
            content, length = at + 2, first
        else:
            count = first & 0x7F
            content, length = at + 2 + count, int.from_bytes(data[at + 2:at + 2 + count], "big")
        items.append((tag, at, content, content + length))
        at = content + length
    return items


def signer_timestamp(cms):
    """The signature value and the signature-time-stamp-token (or None) of the first SignerInfo."""
    (_, _, start, end), = der_children(cms, 0, der_length(cms))
    _, wrapper = der_children(cms, start, end)
    (_, _, start, end), = der_children(cms, wrapper[2], wrapper[3])
    signer_infos = der_children(cms, start, end)[-1]
    signer_info = der_children(cms, signer_infos[2], signer_infos[3])[0]
    value, token = None, None
    for tag, _, start, end in der_children(cms, signer_info[2], signer_info[3]):
        if tag == 0x04:
            value = cms[start:end]
        if tag == 0xA1:
            for _, _, a_start, a_end in der_children(cms, start, end):
                oid, values = der_children(cms, a_start, a_end)
                if cms[oid[2]:oid[3]] == bytes.fromhex("2a864886f70d010910020e"):
                    (_, t_at, _, t_end), = der_children(cms, values[2], values[3])
                    token = cms[t_at:t_end]
    return value, token


class TimestampAuthority:
    """The test time-stamp authority (test_tsa.py) for the run, on a port it chooses."""

    def __init__(self, script, certificates, work):
        port_file = work / "tsa-port"
        self.process = subprocess.Popen([sys.executable, str(script), "--certificates", str(certificates),
                                         "--work", str(work / "tsa"), "--port-file", str(port_file)])
        deadline = time.monotonic() + 120
        while not port_file.exists():
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the test time-stamp authority did not start")
            time.sleep(0.05)
        self.url = "http://127.0.0.1:%s/good" % port_file.read_text().strip()

    def close(self):
        self.process.terminate()
        self.process.wait()


# ----- the cases ------------------------------------------------------------------------------

class Suite:
    def __init__(self, driver, host, work, browser):
        self.driver = driver
        self.host = host
        self.work = work
        self.failures = []
        self.texts = TEXTS[browser]

    def check(self, name, condition, detail):
        if not condition:
            self.failures.append("%s: %s" % (name, detail))
        return condition

    def case(self, name, function):
        started = time.monotonic()
        failures_before = len(self.failures)
        try:
            function()
        except Exception as error:  # a case that breaks is a failed case, the others still run
            self.failures.append("%s: %r" % (name, error))
        verdict = "ok" if len(self.failures) == failures_before else "FAILED"
        print("%-58s %6.1f s  %s" % (name, time.monotonic() - started, verdict), flush=True)

    def expect_answer(self, name, outcome, expected):
        self.check(name, outcome == {"response": expected}, "delivered %s, expected %s"
                   % (json.dumps(outcome)[:600], json.dumps({"response": expected})[:600]))

    # -- what any host answers

    def get_status(self):
        outcome = self.driver.run(self.host, {"id": "s1", "action": "getStatus"})
        self.expect_answer("getStatus", outcome, {"id": "s1", **STATUS})

    def get_status_on_a_port(self):
        outcome = self.driver.run(self.host, ["s2", "getStatus"], mode="connect")
        self.check("getStatus on a port", outcome == {
            "messages": [{"id": "s2", **STATUS}],
            "disconnect_error": self.texts["exited_port"]}, "delivered %s" % json.dumps(outcome))

    def decode_failures(self):
        cases = [
            ({"action": "getStatus"}, "missing field `id` at line 1 column 22"),
            ({"id": 7, "action": "getStatus"}, "invalid type: integer `7`, expected a string at line 1 column 7"),
            ({"id": "d", "action": "signPdf", "update_only": "sim"},
             'invalid type: string "sim", expected a boolean at line 1 column 48'),
            # a page that declares protocol 2 learns that the host does not know a member
            ({"id": "p", "action": "getStatus", "protocol": 2, "timestmp": True}, 'membro desconhecido: "timestmp"'),
            ({"id": "p", "action": "getStatus", "protocol": 3}, "protocolo 3 não suportado; este host fala o protocolo 2"),
        ]
        for message, text in cases:
            outcome = self.driver.run(self.host, message)
            self.expect_answer("decode failure", outcome, {"error": "BAD_REQUEST", "message": text, "ok": False})
        # An unknown member is skipped at any depth; what follows it decides the answer. (Chromium
        # carries about 2 400 levels, and refuses to serialize more.)
        deep = "[" * 1000 + "]" * 1000
        outcome = self.driver.run(self.host, '{"x":%s,"id":"n1","action":"getStatus"}' % deep)
        self.expect_answer("deep unknown member", outcome, {"id": "n1", **STATUS})
        outcome = self.driver.run(self.host, '{"x":%s,"action":"getStatus"}' % deep)
        self.expect_answer("deep unknown member", outcome, {
            "error": "BAD_REQUEST", "message": "missing field `id` at line 1 column 2027", "ok": False})

    def unknown_action(self):
        outcome = self.driver.run(self.host, {"id": "u", "action": "GetStatus"})
        self.expect_answer("unknown action", outcome, {
            "error": "BAD_REQUEST", "id": "u", "message": "ação desconhecida: GetStatus", "ok": False})

    def host_ends_without_answering(self, silent_host):
        outcome = self.driver.run(silent_host, {"id": "x", "action": "getStatus"})
        self.check("host ends without answering", outcome == {"error": self.texts["exited"]},
                   "delivered %s" % json.dumps(outcome))
        outcome = self.driver.run(silent_host, {"id": "x", "action": "getStatus"}, mode="connect")
        self.check("host ends without answering (port)",
                   outcome == {"messages": [], "disconnect_error": self.texts["exited_port"]},
                   "delivered %s" % json.dumps(outcome))

    # -- a host without certificates

    def list_without_certificates(self):
        outcome = self.driver.run(self.host, {"id": "l", "action": "listCertificates"})
        self.expect_answer("listCertificates", outcome, {"certificates": [], "id": "l", "ok": True})

    def sign_without_certificate(self):
        document = pdf_fixtures.padded_page(1000)
        outcome = self.driver.run(self.host, {"id": "p", "action": "signPdf", "pdf_base64":
                                              base64.b64encode(document).decode(), "thumbprint": "ab" * 32})
        self.expect_answer("signPdf without certificate", outcome, {
            "error": "NO_CERTIFICATE", "id": "p", "message": "certificado não encontrado no repositório", "ok": False})

    # -- a host that signs with the test certificate "signer"

    def sign(self, document, thumbprint, request_id, update_only=False, appearance=None, timestamp=False):
        message = {"id": request_id, "action": "signPdf", "pdf_base64": base64.b64encode(document).decode(),
                   "thumbprint": thumbprint}
        if update_only:
            message["update_only"] = True
        if timestamp:
            message["timestamp"] = True
        if appearance is not None:
            message["appearance"] = appearance
        return self.driver.run(self.host, message)

    def list_with_certificates(self, thumbprint):
        outcome = self.driver.run(self.host, {"id": "l", "action": "listCertificates"})
        listed = [c.get("thumbprint") for c in outcome.get("response", {}).get("certificates", [])]
        self.check("listCertificates", thumbprint in listed, "signer not listed: %s" % json.dumps(outcome)[:600])

    def list_profile_first(self, profile_thumbprint, thumbprint):
        """Started by Firefox, the host lists the certificates of Firefox's default profile (here
        the running Firefox's own) before those of ~/.pki/nssdb, each once."""
        outcome = self.driver.run(self.host, {"id": "l", "action": "listCertificates"})
        listed = [c.get("thumbprint") for c in outcome.get("response", {}).get("certificates", [])]
        self.check("listCertificates, profile first", listed[:1] == [profile_thumbprint] and thumbprint in listed
                   and listed.count(profile_thumbprint) == 1, json.dumps(outcome)[:600])

    def signed_document(self, thumbprint):
        document = pdf_fixtures.padded_page(60_000)
        outcome = self.sign(document, thumbprint, "sig")
        answer = outcome.get("response", {})
        if not self.check("signPdf", answer.get("ok") is True, json.dumps(outcome)[:600]):
            return
        signed = base64.b64decode(answer["signed_pdf_base64"])
        self.check("signPdf", signed.startswith(document), "the signed file does not begin with the document")
        for problem in verify_signed_pdf(signed, self.work / "signed"):
            self.check("signPdf", False, problem)

    def timestamped_document(self, thumbprint, certificates):
        name = "signPdf with a time-stamp"
        document = pdf_fixtures.padded_page(20_000)
        outcome = self.sign(document, thumbprint, "ts", timestamp=True)
        answer = outcome.get("response", {})
        if not self.check(name, answer.get("ok") is True, json.dumps(outcome)[:600]):
            return
        signed = base64.b64decode(answer["signed_pdf_base64"])
        directory = self.work / "timestamped"
        for problem in verify_signed_pdf(signed, directory):
            self.check(name, False, problem)
        value, token = signer_timestamp((directory / "signature.der").read_bytes())
        if not self.check(name, value is not None and token is not None, "no signature-time-stamp-token"):
            return
        (directory / "signature_value.bin").write_bytes(value)
        (directory / "token.der").write_bytes(token)
        verify = subprocess.run(["openssl", "ts", "-verify", "-token_in", "-in", str(directory / "token.der"),
                                 "-data", str(directory / "signature_value.bin"),
                                 "-CAfile", str(certificates / "ca.pem")], capture_output=True, text=True)
        self.check(name, verify.returncode == 0 and "Verification: OK" in verify.stdout + verify.stderr,
                   "openssl ts -verify: " + verify.stdout + verify.stderr)

    def stamped_document(self, thumbprint):
        document = pdf_fixtures.padded_page(20_000)
        box = [300, 400, 200, 60]
        outcome = self.sign(document, thumbprint, "stamp", appearance={"page": 1, "rect": box})
        answer = outcome.get("response", {})
        if not self.check("signPdf with a stamp", answer.get("ok") is True, json.dumps(outcome)[:600]):
            return
        signed = base64.b64decode(answer["signed_pdf_base64"])
        for problem in verify_signed_pdf(signed, self.work / "stamped"):
            self.check("signPdf with a stamp", False, problem)
        # pdftotext gives each word's box from the page's top-left corner: the stamp's first word
        # lies inside the box asked for.
        path = self.work / "stamped" / "signed.pdf"
        words = subprocess.run(["pdftotext", "-cropbox", "-bbox", str(path), "-"], capture_output=True,
                               text=True).stdout
        found = re.search(r'<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">Assinado<',
                          words)
        if not self.check("signPdf with a stamp", found is not None, "no stamp text on the page: " + words[:600]):
            return
        x_min, y_min, x_max, y_max = (float(v) for v in found.groups())
        top = 842 - box[1] - box[3]
        inside = box[0] <= x_min and x_max <= box[0] + box[2] and top <= y_min and y_max <= top + box[3]
        self.check("signPdf with a stamp", inside, "stamp text at %s, box %s" % (found.groups(), box))

    def stamp_on_a_missing_page(self, thumbprint):
        outcome = self.sign(pdf_fixtures.padded_page(1000), thumbprint, "nopage", appearance={"page": 3})
        self.expect_answer("signPdf with a stamp on a missing page", outcome, {
            "error": "BAD_REQUEST", "id": "nopage", "message": "appearance.page 3: o documento tem 1 página",
            "ok": False})

    def get_certificate(self, certificates, thumbprint):
        outcome = self.driver.run(self.host, {"id": "gc", "action": "getCertificate", "thumbprint": thumbprint})
        certificate = base64.b64encode((certificates / "signer.der").read_bytes()).decode()
        root = base64.b64encode((certificates / "ca.der").read_bytes()).decode()
        # "signer" is issued by the test root, which both hosts' stores hold.
        self.expect_answer("getCertificate", outcome, {
            "certificate_base64": certificate, "chain_base64": [root], "icp_brasil": None, "id": "gc", "ok": True})

    def sign_cms_attributes(self, certificates, thumbprint):
        # A server's signed attributes, as its library hands them to an external signer: content
        # type id-data, signing time, message digest and the signing-certificate-v2 that names the
        # signer (SHA-256 of its DER), in DER order.
        def tlv(tag, content):
            size = len(content)
            if size < 0x80:
                return bytes([tag, size]) + content
            octets = size.to_bytes((size.bit_length() + 7) // 8, "big")
            return bytes([tag, 0x80 | len(octets)]) + octets + content
        oid_prefix = b"\x2a\x86\x48\x86\xf7\x0d\x01"  # 1.2.840.113549.1
        certificate_hash = hashlib.sha256((certificates / "signer.der").read_bytes()).digest()
        members = [
            tlv(0x30, tlv(0x06, oid_prefix + b"\x09\x03") + tlv(0x31, tlv(0x06, oid_prefix + b"\x07\x01"))),
            tlv(0x30, tlv(0x06, oid_prefix + b"\x09\x05") + tlv(0x31, tlv(0x17, b"261216120000Z"))),
            tlv(0x30, tlv(0x06, oid_prefix + b"\x09\x04") + tlv(0x31, tlv(0x04, bytes(range(32))))),
            tlv(0x30, tlv(0x06, oid_prefix + b"\x09\x10\x02\x2f") +
                tlv(0x31, tlv(0x30, tlv(0x30, tlv(0x30, tlv(0x04, certificate_hash)))))),
        ]
        attributes = tlv(0x31, b"".join(sorted(members)))
        outcome = self.driver.run(self.host, {
            "id": "ca", "action": "signCmsAttributes", "thumbprint": thumbprint, "hash_algorithm": "SHA-256",
            "signed_attributes_base64": base64.b64encode(attributes).decode()})
        answer = outcome.get("response", {})
        if not self.check("signCmsAttributes", answer.get("ok") is True and
                          answer.get("signature_algorithm") == "RSASSA-PKCS1-v1_5", json.dumps(outcome)[:600]):
            return
        directory = self.work / "server"
        directory.mkdir(parents=True, exist_ok=True)
        (directory / "attributes.der").write_bytes(attributes)
        (directory / "signature.bin").write_bytes(base64.b64decode(answer["signature_base64"]))
        subprocess.run(["openssl", "x509", "-inform", "DER", "-in", str(certificates / "signer.der"),
                        "-out", str(directory / "signer.pem")], check=True)
        verified = subprocess.run(["openssl", "dgst", "-sha256", "-verify", "/dev/stdin", "-signature",
                                   str(directory / "signature.bin"), str(directory / "attributes.der")],
                                  input=subprocess.run(["openssl", "x509", "-in", str(directory / "signer.pem"),
                                                        "-pubkey", "-noout"], capture_output=True,
                                                       check=True).stdout, capture_output=True)
        self.check("signCmsAttributes", verified.returncode == 0, verified.stdout.decode() + verified.stderr.decode())

    def answer_at_the_limit(self, thumbprint):
        """The largest answer the host sends is exactly the browser's limit, signing_time counted
        at its longest; one byte more is refused before the key is used."""
        def bound(padding, request_id):
            probe = self.sign(pdf_fixtures.padded_page(padding), thumbprint, "probe", update_only=True)["response"]
            info = dict(probe["signature_info"], signing_time=LONGEST_SIGNING_TIME)
            size = probe["signed_pdf_size"]
            empty = {"id": request_id, "ok": True, "signature_info": info, "signed_pdf_base64": ""}
            return answer_size(empty) + 4 * ((size + 2) // 3), size

        padding = 760_000
        first, _ = bound(padding, "")
        padding += (LIMIT - first) * 3 // 4 - 8
        document = pdf_fixtures.padded_page(padding)
        near, signed_size = bound(padding, "")
        if not self.check("answer at the limit", 0 <= LIMIT - near < 16, "no document near the limit: %d" % near):
            return
        id_at_limit = "L" * (LIMIT - near)

        outcome = self.sign(document, thumbprint, id_at_limit)
        answer = outcome.get("response", {})
        if self.check("answer at the limit", answer.get("ok") is True, json.dumps(outcome)[:600]):
            delivered = answer_size(answer)
            signing_time = len(answer["signature_info"]["signing_time"])
            self.check("answer at the limit", delivered == LIMIT - (len(LONGEST_SIGNING_TIME) - signing_time),
                       "delivered %d bytes with a signing_time of %d" % (delivered, signing_time))
            signed = base64.b64decode(answer["signed_pdf_base64"])
            self.check("answer at the limit", len(signed) == signed_size, "signed %d bytes" % len(signed))
            for problem in verify_signed_pdf(signed, self.work / "at-limit"):
                self.check("answer at the limit", False, problem)

        outcome = self.sign(document, thumbprint, id_at_limit + "L")
        self.expect_answer("answer one byte over the limit", outcome, {
            "error": "SIGN_FAILED", "id": id_at_limit + "L", "ok": False,
            "message": "documento grande demais para a resposta ao navegador: o documento assinado teria %d bytes,"
                       " e a resposta passaria do limite de 1048576 bytes" % signed_size})

    def large_document_update_only(self, thumbprint, megabytes):
        document = pdf_fixtures.padded_page(megabytes * 1000 * 1000)
        outcome = self.sign(document, thumbprint, "big", update_only=True)
        answer = outcome.get("response", {})
        if not self.check("update_only, %d MB" % megabytes, answer.get("ok") is True, json.dumps(outcome)[:600]):
            return
        self.check("update_only", "signed_pdf_base64" not in answer, "the whole document came back")
        self.check("update_only", answer_size(answer) < 64 * 1024, "an answer of %d bytes" % answer_size(answer))
        signed = document + base64.b64decode(answer["signed_update_base64"])
        self.check("update_only", len(signed) == answer["signed_pdf_size"],
                   "%d bytes put together, signed_pdf_size %d" % (len(signed), answer["signed_pdf_size"]))
        for problem in verify_signed_pdf(signed, self.work / "update-only"):
            self.check("update_only", False, problem)

    def batch_update_only(self, thumbprint):
        """signPdfBatch of five documents with update_only: each result put together in the page
        with its document, and checked here."""
        documents = [pdf_fixtures.padded_page(padding) for padding in (1_000, 30_000, 200_000, 5, 70_000)]
        message = {"id": "batch", "action": "signPdfBatch", "thumbprint": thumbprint, "update_only": True,
                   "documents": [{"pdf_base64": base64.b64encode(d).decode()} for d in documents]}
        message["documents"][3]["appearance"] = {"page": 1}
        outcome = self.driver.run(self.host, message, mode="batch")
        answer = outcome.get("response", {})
        name = "signPdfBatch update_only"
        if not self.check(name, answer.get("ok") is True and len(answer.get("results", [])) == len(documents),
                          json.dumps(outcome)[:600]):
            return
        self.check(name, answer_size(answer) < len(documents) * 40 * 1024, "an answer of %d bytes" % answer_size(answer))
        for i, (document, assembled) in enumerate(zip(documents, outcome.get("assembled", []))):
            if not self.check(name, isinstance(assembled, str) and not assembled.startswith("signed_pdf_size"),
                              "document %d: %s" % (i, json.dumps(answer["results"][i])[:400])):
                continue
            signed = base64.b64decode(assembled)
            self.check(name, signed.startswith(document), "document %d: the original bytes changed" % i)
            for problem in verify_signed_pdf(signed, self.work / ("batch-%d" % i)):
                self.check(name, False, "document %d: %s" % (i, problem))
        self.check(name, len(outcome.get("assembled", [])) == len(documents), "put together: %s"
                   % json.dumps(outcome.get("assembled"))[:200])

    # -- the browser's own limit, through a stand-in host

    def browser_limit(self, sized_host):
        for size, delivered in ((LIMIT, True), (LIMIT + 1, False)):
            outcome = self.driver.run(sized_host, {"size": size})
            if delivered:
                self.check("browser limit", answer_size(outcome.get("response", {})) == size,
                           "%d bytes not delivered: %s" % (size, json.dumps(outcome)[:300]))
            else:
                self.check("browser limit", outcome == {"error": self.texts["dropped"](size)},
                           "%d bytes: %s" % (size, json.dumps(outcome)[:300]))


# ----- setting up a run -----------------------------------------------------------------------

SIZED_HOST = '''#!%s
# Stand-in host: answers {"pad":"xx..."} of exactly the size the request asks for.
import json, struct, sys
length = struct.unpack("<I", sys.stdin.buffer.read(4))[0]
size = json.loads(sys.stdin.buffer.read(length))["size"]
body = b'{"pad":"' + b"x" * (size - 10) + b'"}'
sys.stdout.buffer.write(struct.pack("<I", len(body)) + body)
sys.stdout.buffer.flush()
'''


SILENT_HOST = '''#!%s
# The host under test given only half of the request (after the whole of it was read): it ends
# without answering. Whatever it writes is passed on.
import struct, subprocess, sys
head = sys.stdin.buffer.read(4)
body = sys.stdin.buffer.read(struct.unpack("<I", head)[0])
host = subprocess.run([%r] + sys.argv[1:], input=head + body[: len(body) // 2], stdout=subprocess.PIPE)
sys.stdout.buffer.write(host.stdout)
sys.stdout.buffer.flush()
'''


def add_host(hosts_dir, name, path, template):
    manifest = dict(template, name=name, path=str(path))
    (hosts_dir / (name + ".json")).write_text(json.dumps(manifest, indent=2))


def executable(path, text):
    path.write_text(text)
    path.chmod(0o755)
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--browser", choices=("chromium", "firefox"), default="chromium")
    parser.add_argument("--chromium", default="chromium")
    parser.add_argument("--firefox", default="firefox-esr")
    parser.add_argument("--addon-id", help="the Firefox add-on ID the host's manifest admits")
    parser.add_argument("--extension", type=Path, required=True, help="the test extension's folder")
    parser.add_argument("--host-manifest", type=Path, required=True,
                        help="the browser's native-messaging manifest of the host under test")
    parser.add_argument("--work-dir", type=Path, required=True, help="emptied, then kept for inspection")
    parser.add_argument("--certificates", type=Path, help="test certificates the host can sign with")
    parser.add_argument("--browser-env", action="append", default=[], metavar="NAME=VALUE",
                        help="set for the browser, and so for the hosts it starts (not for the checkers)")
    parser.add_argument("--token-signer", type=Path,
                        help="DER of a certificate whose key is on a token that asks for a PIN")
    parser.add_argument("--profile-signer", type=Path,
                        help="Firefox: a PKCS#12 file (empty password, its certificate's DER beside it as"
                             " NAME.der) put into the running Firefox's profile, the default profile of"
                             " the run's HOME")
    parser.add_argument("--large-mb", type=int, default=40, help="size of the update_only document")
    parser.add_argument("--timestamp-authority", type=Path,
                        help="test_tsa.py: a time-stamp authority for the run, named in the host's"
                             " configuration (XDG_CONFIG_HOME: the native host)")
    parser.add_argument("--probe-browser-limit", action="store_true")
    args = parser.parse_args()
    if args.browser == "firefox" and not args.addon_id:
        parser.error("--browser firefox needs --addon-id")

    shutil.rmtree(args.work_dir, ignore_errors=True)
    args.work_dir.mkdir(parents=True)
    work = args.work_dir.resolve()
    template = json.loads(args.host_manifest.read_text())
    host = template["name"]
    browser_class = Firefox if args.browser == "firefox" else Browser
    hosts_dir = browser_class.hosts_dir(work)
    hosts_dir.mkdir(parents=True)
    (work / "profile").mkdir(exist_ok=True)
    add_host(hosts_dir, host, template["path"], template)
    # The same host given half of the request: it ends without answering.
    silent = executable(work / "silent-host.py", SILENT_HOST % (sys.executable, template["path"]))
    add_host(hosts_dir, host + ".silent", silent, template)
    add_host(hosts_dir, host + ".sized", executable(work / "sized-host.py", SIZED_HOST % sys.executable), template)

    driver = Driver()
    extension = work / "extension"
    shutil.copytree(args.extension, extension)
    (extension / "driver.json").write_text(json.dumps({"url": driver.url}))
    environment = dict(os.environ)
    for setting in args.browser_env:
        name, _, value = setting.partition("=")
        environment[name] = value
    authority = None
    if args.timestamp_authority and args.certificates:
        authority = TimestampAuthority(args.timestamp_authority, args.certificates, work)
        atexit.register(authority.close)  # also when the browser cannot start
        config = work / "xdg-config" / "veltrano-webpki-host"
        config.mkdir(parents=True)
        (config / "config.json").write_text(json.dumps({"timestamp_url": authority.url}))
        environment["XDG_CONFIG_HOME"] = str(work / "xdg-config")
        # The loopback authority is reached directly, whatever proxy the machine names.
        environment["NO_PROXY"] = environment["no_proxy"] = "127.0.0.1"
    if args.browser == "firefox":
        # Firefox finds the manifests under HOME: the run's own, which sees the given HOME's
        # NSS database.
        environment["HOME"] = str(firefox_browser.own_home(work / "home", environment.get("HOME", str(Path.home()))))
        if args.profile_signer:
            # The host, started by Firefox, reads this profile's database first while Firefox
            # holds it open.
            database = "sql:%s" % (work / "profile")
            subprocess.run(["certutil", "-N", "-d", database, "--empty-password"], check=True)
            subprocess.run(["pk12util", "-i", str(args.profile_signer), "-d", database, "-W", ""], check=True,
                           stdout=subprocess.DEVNULL)
            (work / "home" / ".mozilla" / "firefox").mkdir(parents=True)
            (work / "home" / ".mozilla" / "firefox" / "profiles.ini").write_text(
                "[Install4F96D1932A9F858E]\nDefault=%s\nLocked=1\n\n[Profile0]\nName=test\nIsRelative=0\nPath=%s\n"
                % (work / "profile", work / "profile"))
        browser = Firefox(args.firefox, work / "profile", extension, environment, args.addon_id)
    else:
        browser = Browser(args.chromium, work / "profile", extension, environment)
    suite = Suite(driver, host, work, args.browser)
    try:
        suite.case("getStatus", suite.get_status)
        suite.case("getStatus on a port (connectNative)", suite.get_status_on_a_port)
        suite.case("decode failures", suite.decode_failures)
        suite.case("unknown action", suite.unknown_action)
        suite.case("host ends without answering", lambda: suite.host_ends_without_answering(host + ".silent"))
        if args.certificates:
            thumbprint = hashlib.sha256((args.certificates / "signer.der").read_bytes()).hexdigest()
            suite.case("listCertificates", lambda: suite.list_with_certificates(thumbprint))
            if args.browser == "firefox" and args.profile_signer:
                # Its certificate's DER lies beside it.
                profile_thumbprint = hashlib.sha256(args.profile_signer.with_suffix(".der").read_bytes()).hexdigest()
                suite.case("listCertificates: the running Firefox's profile first",
                           lambda: suite.list_profile_first(profile_thumbprint, thumbprint))
            suite.case("signPdf", lambda: suite.signed_document(thumbprint))
            suite.case("getCertificate", lambda: suite.get_certificate(args.certificates, thumbprint))
            suite.case("signCmsAttributes", lambda: suite.sign_cms_attributes(args.certificates, thumbprint))
            if args.token_signer:
                token_thumbprint = hashlib.sha256(args.token_signer.read_bytes()).hexdigest()
                suite.case("signPdf with a token key (PIN through pinentry)",
                           lambda: suite.signed_document(token_thumbprint))
            suite.case("signPdf with a stamp", lambda: suite.stamped_document(thumbprint))
            if authority:
                suite.case("signPdf with a time-stamp",
                           lambda: suite.timestamped_document(thumbprint, args.certificates))
            suite.case("signPdf with a stamp on a missing page", lambda: suite.stamp_on_a_missing_page(thumbprint))
            suite.case("signPdf answer at the limit and one byte over",
                       lambda: suite.answer_at_the_limit(thumbprint))
            suite.case("signPdfBatch of five, update_only, put together in the page",
                       lambda: suite.batch_update_only(thumbprint))
            suite.case("signPdf update_only, %d MB" % args.large_mb,
                       lambda: suite.large_document_update_only(thumbprint, args.large_mb))
        else:
            suite.case("listCertificates", suite.list_without_certificates)
            suite.case("signPdf without certificate", suite.sign_without_certificate)
        if args.probe_browser_limit:
            suite.case("browser limit (stand-in host)", lambda: suite.browser_limit(host + ".sized"))
    finally:
        driver.finish()
        browser.close()
        if authority:
            authority.close()

    for failure in suite.failures:
        print("FAILED " + failure[:2000])
    if suite.failures:
        print("The browser's output: %s" % (work / (args.browser + ".log")))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
