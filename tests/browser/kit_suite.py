#!/usr/bin/env python3
"""The site kit end to end: the shipped extension (extension/, built with the test key into the
run's folder) in Chromium or Firefox ESR (--browser), a test page on loopback that imports the
page client (client/), and the host its manifest names: the native host, or (--host wine) a
launcher that runs the Windows host under Wine. One table of cases for every browser and host;
what differs lives in a driver object per browser and a confirmation object per host kind.

Browsers: Chromium runs headless and the driver evaluates each case in the page over DevTools
(--remote-debugging-pipe). Firefox has no such pipe: it runs on a virtual screen of its own
(tests/support/screen/test_screen.sh), and the page itself asks the loopback server for what to
evaluate and posts back what came of it. The page hands signed documents back to the loopback
server, and the driver checks them with pdfsig and qpdf. Where the extension asks the user (its
permission window), the driver answers "Permitir" in that window as a person would (Chromium: a
click through DevTools; Firefox: the window found by its title with xdotool, its text copied with
Ctrl+A Ctrl+C, then Tab Tab Enter).

Hosts: the host's own confirmation is answered as each host kind asks: the native host's by the
scripted pinentry, whose answer the driver sets through PINENTRY_ANSWER_FILE and whose commands
(the question's text among them) it reads in PINENTRY_LOG; the Windows host's task dialog by the
person at a screen of this run's own (tests/support/screen), who answers as the driver writes in
their answer file, while Wine's trace of the windows the host creates (VELTRANO_WINE_TRACE,
cmake/wine-run.sh) gives the question's text as the dialog showed it.

Cases: getStatus; listCertificates asking once per site; signPdf of a small document and of a
--large-mb MB one through the client's update_only path; a batch of three; the user cancels,
asked once (with each way of saying no the host kind's prompt has); a page's own `origin` not
reaching the host (its one question names the page's real site); the sample page (samples/web/,
served as it is, the polling script appended for Firefox) used as a person uses it: "Pronto: ..."
awaited, "Listar certificados" clicked and the signer chosen, a PDF picked (a File given to
input#document), "Assinar" clicked, one question naming the site and the file's name, "Assinado
por ..." shown and the offered download (a#download) fetched and checked with pdfsig and qpdf; an
http page on a non-local name (kit.example, mapped to 127.0.0.1 by --host-resolver-rules in
Chromium, network.dns.localDomains in Firefox) refused; the host's manifest removed; and, in a
second browser without the extension, the extension absent.
"""

import argparse, atexit, contextlib, functools, hashlib, http.server, json, os, queue, re, shutil, subprocess, sys
import threading, time, urllib.parse
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(ROOT / "tests" / "pades" / "fixtures"))
from devtools import Chromium  # noqa: E402
import firefox as firefox_browser  # noqa: E402
import make_fixtures as pdf_fixtures  # noqa: E402
from signed_pdf import pdfsig_and_qpdf_problems  # noqa: E402

# Where the driver cannot reach into a page (Firefox), the page asks the server for what to
# evaluate (GET /job/PAGE) and posts back what came of it (POST /result/PAGE/N). The test page
# runs it once window.kit is set; the sample page, which has no test hooks, gets it as a script
# of its own appended by the server.
POLL = """const page = new URLSearchParams(location.search).get("page");
if (page) (async () => {
  for (;;) {
    let job;
    try { job = await (await fetch("/job/" + page)).json(); }
    catch (e) { await new Promise((r) => setTimeout(r, 200)); continue; }
    if (job.expression === undefined) continue;
    let result;
    try { result = { value: await (0, eval)(job.expression) }; }
    catch (e) { result = { error: String(e && e.stack || e) }; }
    await fetch("/result/" + page + "/" + job.id, { method: "POST", body: JSON.stringify(result) });
  }
})();
"""

PAGE = """<!doctype html><meta charset="utf-8"><title>kit</title>
<script type="module">
import { createClient } from "/client/src/index.js";
const client = createClient();
const bytes = async (name) => new Uint8Array(await (await fetch("/doc/" + name)).arrayBuffer());
const keep = (name, data) => fetch("/signed/" + name, { method: "POST", body: data });
// Every case's outcome in one shape: what the call resolved with, or the error's code.
const outcome = async (run) => {
  try { return { ok: true, value: await run() }; }
  catch (e) { return { ok: false, code: e && e.code, message: String(e && e.message) }; }
};
const base64 = (data) => { let s = ""; for (const b of data) s += String.fromCharCode(b); return btoa(s); };
window.kit = {
  client, bytes, keep, outcome,
  sign: (name, options) => outcome(async () => {
    const { signedPdf, signatureInfo } = await client.signPdf(await bytes(name), { name: name + ".pdf", ...options });
    await keep(name, signedPdf);
    return signatureInfo;
  }),
  batch: (names, options) => outcome(async () => {
    const results = await client.signPdfBatch(await Promise.all(names.map(bytes)), options);
    for (const [i, r] of results.entries()) if (r.ok) await keep(names[i], r.signedPdf);
    return results.map((r) => r.ok ? "ok" : r.error.code);
  }),
  // A request written by the page itself, past the client, with an origin of its own choosing.
  raw: (message) => new Promise((resolve) => {
    const id = "kit-raw-" + Math.random().toString(36).slice(2);
    addEventListener("message", function listen(event) {
      if (event.source !== window || !event.data || event.data.id !== id || event.data.veltrano !== "response") return;
      removeEventListener("message", listen);
      resolve(event.data.response);
    });
    postMessage({ veltrano: "request", id, message }, "/");
  }),
  base64,
};
""" + POLL + """document.title = "ready";
</script>"""


# The name of the file the person picks in the sample page.
SAMPLE_FILE = "procuração.pdf"
# What open_page waits for in the test page.
READY = "document.title === 'ready'"
# The sample page has loaded, its app.js run (module scripts run before the load ends).
SAMPLE_READY = "document.readyState === 'complete' && !!document.getElementById('status')"


class Server:
    """The loopback server: the client's sources, the test page, the sample page (samples/web/),
    the documents to sign, the signed documents the page posts back, and the expressions a page
    asks for and the results it posts back (evaluate())."""

    def __init__(self, documents):
        self.documents, self.signed = documents, {}
        self.jobs, self.results, self.arrived, self.count = {}, {}, threading.Condition(), 0
        server = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=str(ROOT), **kwargs)

            def log_message(self, *args):
                pass

            def reply(self, body, kind):
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                if self.path.startswith("/job/"):
                    try:
                        job = server.queue(self.path[5:]).get(timeout=1.0)
                    except queue.Empty:
                        job = {}
                    try:
                        return self.reply(json.dumps(job).encode(), "application/json")
                    except OSError:  # the page went away while it waited: the next one asking gets the job
                        if job:
                            server.queue(self.path[5:]).put(job)
                        return
                if self.path.split("?")[0] == "/kit/index.html":
                    return self.reply(PAGE.encode(), "text/html; charset=utf-8")
                if self.path.startswith("/doc/") and self.path[5:] in server.documents:
                    return self.reply(server.documents[self.path[5:]], "application/pdf")
                path, _, query = self.path.partition("?")
                if path == "/samples/web/index.html" and "page" in urllib.parse.parse_qs(query):
                    try:
                        return self.reply(server.sample_page(), "text/html; charset=utf-8")
                    except RuntimeError as e:
                        return self.send_error(500, str(e))
                if self.path.startswith("/client/") or self.path.startswith("/samples/web/"):
                    return super().do_GET()
                self.send_error(404)

            def do_POST(self):
                body = self.rfile.read(int(self.headers["Content-Length"]))
                if self.path.startswith("/result/"):
                    with server.arrived:
                        server.results[self.path[8:]] = json.loads(body)
                        server.arrived.notify_all()
                elif self.path.startswith("/signed/"):
                    server.signed[self.path[8:]] = body
                else:
                    return self.send_error(404)
                self.reply(b"", "text/plain")

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        self.origin = "http://127.0.0.1:%d" % self.port
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    @staticmethod
    def sample_page():
        """samples/web/index.html as a site serves it, with POLL in a module of its own at the end of
        its body (module scripts run in document order: after the page's own app.js)."""
        html = (ROOT / "samples" / "web" / "index.html").read_text()
        if html.count("</body>") != 1:
            raise RuntimeError("samples/web/index.html: no single </body> to put the polling script before")
        return html.replace("</body>", '<script type="module">\n' + POLL + "</script>\n</body>").encode()

    def queue(self, page):
        with self.arrived:
            return self.jobs.setdefault(page, queue.Queue())

    def evaluate(self, page, expression, timeout):
        """What `expression` came to in the page that asks for page `page`'s jobs."""
        with self.arrived:
            self.count += 1
            key = "%s/%d" % (page, self.count)
        self.queue(page).put({"id": self.count, "expression": expression})
        deadline = time.monotonic() + timeout
        with self.arrived:
            while key not in self.results:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError("page %s did not answer within %d s: %s" % (page, timeout, expression[:200]))
                self.arrived.wait(left)
            result = self.results.pop(key)
        if "error" in result:
            raise RuntimeError("the page threw: " + result["error"])
        return result.get("value")


def signed_pdf_problems(original, signed, path):
    """pdfsig and qpdf --check on a signed document written to `path`; the problems found."""
    path.write_bytes(signed)
    problems = []
    if signed[:len(original)] != original:
        problems.append("the signed document does not start with the original (not an incremental update)")
    return problems + pdfsig_and_qpdf_problems(path)


class AnswerFileConfirmation:
    """What both host kinds' prompts share: an answer file read afresh at each question (the
    usual answer there between cases), and a record of what was asked, read from a mark on."""

    def __init__(self, answer_file, record, usual_answer):
        self.answer_file, self.record, self.usual_answer = answer_file, record, usual_answer
        self.answer_file.write_text(usual_answer + "\n")
        self.record.write_text("")

    @contextlib.contextmanager
    def answering(self, answer):
        self.answer_file.write_text(answer + "\n")
        try:
            yield
        finally:
            self.answer_file.write_text(self.usual_answer + "\n")

    def mark(self):
        return len(self.record.read_bytes())

    def recorded(self, mark):
        return self.record.read_bytes()[mark:].decode(errors="replace")


class PinentryConfirmation(AnswerFileConfirmation):
    """The native host's confirmation: the scripted pinentry answers as PINENTRY_ANSWER_FILE says
    and logs every command in PINENTRY_LOG, the question (SETDESC, %-escaped) among them."""
    cancel_answers = ["cancel"]

    def __init__(self, work):
        super().__init__(work / "pinentry-answer", work / "pinentry.log", "pin")
        self.environment = {"PINENTRY_ANSWER_FILE": str(self.answer_file), "PINENTRY_LOG": str(self.record)}

    def questions(self, mark):
        """The questions asked since `mark`, as text."""
        return [urllib.parse.unquote(line[len("SETDESC "):]) for line in self.recorded(mark).splitlines()
                if line.startswith("SETDESC ")]

    def close(self):
        pass


class TaskDialogConfirmation(AnswerFileConfirmation):
    """The Windows host's confirmation under Wine: its task dialog opens on a screen of this run's
    own, whose person answers as their answer file says ("Assinar"; Enter on "Cancelar"; Escape).
    Wine's trace of window creation records each label's text as the dialog shows it (its first
    200 or so characters, the site's line first): the question is the label that starts with
    "Site: "."""
    cancel_answers = ["cancel", "escape"]
    SCREEN = ROOT / "tests" / "support" / "screen" / "test_screen.sh"
    # debugstr_w's escapes; a text longer than the trace shows ends in `"...`.
    ESCAPE = re.compile(r'\\(?:([nrt"\\])|([0-9a-f]{4}))')

    def __init__(self, work):
        super().__init__(work / "person-answer", work / "wine-trace.log", "sign")
        self.screen = work / "screen"
        subprocess.run(["bash", str(self.SCREEN), "start", str(self.screen), str(self.answer_file)], check=True)
        self.environment = {"VELTRANO_WINE_DISPLAY": (self.screen / "display").read_text().strip(),
                            "VELTRANO_WINE_TRACE": str(self.record)}

    def questions(self, mark):
        text = self.recorded(mark)
        plain = {"n": "\n", "r": "\r", "t": "\t"}
        return [self.ESCAPE.sub(lambda m: plain.get(m[1], m[1]) if m[1] else chr(int(m[2], 16)), label)
                for label in re.findall(r'trace:win:WIN_CreateWindowEx L"(Site: (?:[^"\\]|\\.)*)"', text)]

    def close(self):
        subprocess.run(["bash", str(self.SCREEN), "stop", str(self.screen)], check=False)


HOST_KINDS = {"native": PinentryConfirmation, "wine": TaskDialogConfirmation}


class ChromiumDriver:
    """Headless Chromium over its DevTools pipe: pages are its tabs, evaluated in directly; the
    permission window is one of its targets, read and clicked through DevTools."""

    def __init__(self, args, work, environment, name, extension):
        self.browser = Chromium(args.chromium, work / (name + "-profile"), work / (name + ".log"),
                                extension=work / "extension" / "chromium" if extension else None,
                                host_manifests=[args.host_manifest], environment=environment,
                                flags=["--host-resolver-rules=MAP kit.example 127.0.0.1", "--lang=pt-BR"])
        self.tools = self.browser.tools

    def open_page(self, url, ready=READY):
        page = self.tools.open(url)
        self.tools.wait_for(page, ready)
        return page

    def evaluate(self, page, expression):
        return self.tools.evaluate(page, expression)

    def permission_window(self):
        window = self.tools.wait_for_target("permission/permission.html")
        return window and self.tools.attach(window["targetId"])

    def permission_text(self, window):
        return self.tools.wait_for(window, "document.querySelector('main') && document.querySelector('main').textContent")

    def allow(self, window):
        self.tools.evaluate(window, "document.getElementById('allow').click()")

    def permission_window_open(self):
        return bool(self.tools.targets("permission/permission.html"))

    def remove_host(self, manifest_name):
        (self.browser.hosts / manifest_name).unlink()

    def close(self):
        self.browser.close()


class FirefoxDriver:
    """Firefox ESR, not headless, on a virtual screen of its own: pages evaluate what the driver
    hands the loopback server (Server.evaluate); the permission window is found by its title and
    answered with the keys a person would press, its text read as a person copies it (Ctrl+A,
    Ctrl+C, the clipboard read with Tk). kit.example is mapped to loopback by
    network.dns.localDomains; the host's manifest is in the run's own HOME."""

    TITLE = "Assinador veltrano: permiss"  # xdotool's pattern, without the title's non-ASCII end

    def __init__(self, args, work, environment, name, extension, server):
        self.args, self.server, self.name, self.pages = args, server, name, []
        self.environment = dict(environment)
        self.screen = work / (name + "-screen")
        subprocess.run(["bash", str(ROOT / "tests" / "support" / "screen" / "test_screen.sh"), "start", str(self.screen)],
                       check=True)
        self.environment["DISPLAY"] = (self.screen / "display").read_text().strip()
        home = firefox_browser.own_home(work / (name + "-home"), environment.get("HOME", str(Path.home())))
        self.environment["HOME"] = str(home)
        self.hosts = firefox_browser.hosts_dir(home)
        self.hosts.mkdir(parents=True)
        shutil.copy(args.host_manifest, self.hosts)
        self.profile = work / (name + "-profile")
        if extension:
            manifest = json.loads((work / "extension" / "firefox" / "manifest.json").read_text())
            firefox_browser.add_addon(self.profile, manifest["browser_specific_settings"]["gecko"]["id"],
                                      firefox_browser.folder_files(work / "extension" / "firefox"))
        self.log, self.browser = work / (name + ".log"), None

    def open_page(self, url, ready=READY):
        page = "%s-%d" % (self.name, len(self.pages) + 1)
        url += "?page=" + page
        if self.browser is None:
            self.browser = firefox_browser.Firefox(self.args.firefox, self.profile, self.log, self.environment, url=url,
                                                   headless=False, prefs={
                                                       "network.dns.localDomains": "kit.example",
                                                       "network.proxy.type": 0,
                                                       "dom.security.https_first": False,
                                                       # the driver opens the second page from the first
                                                       "dom.disable_open_during_load": False,
                                                       "intl.locale.requested": "pt-BR"})
        else:
            self.evaluate(self.pages[0], "(window.open(%s), true)" % json.dumps(url))
        # The page answers once its scripts have run; the sample page is ready a moment later.
        deadline = time.monotonic() + 60
        while not self.evaluate(page, ready, timeout=60):
            if time.monotonic() > deadline:
                raise TimeoutError("page %s: not ready within 60 s: %s" % (page, ready))
            time.sleep(0.2)
        self.pages.append(page)
        return page

    def evaluate(self, page, expression, timeout=900):
        return self.server.evaluate(page, expression, timeout)

    def xdotool(self, *arguments):
        return subprocess.run(["xdotool", *arguments], env=self.environment, capture_output=True, text=True,
                              timeout=30).stdout.split()

    def windows(self):
        return self.xdotool("search", "--onlyvisible", "--name", self.TITLE)

    def permission_window(self, seconds=20):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            found = self.windows()
            if found:
                return found[0]
            time.sleep(0.2)
        return None

    def focus(self, window):
        self.xdotool("windowfocus", "--sync", window)
        time.sleep(0.3)

    def permission_text(self, window, seconds=20):
        # The window is on the screen before its page has loaded: copy again until there is text.
        deadline, copied = time.monotonic() + seconds, ""
        while time.monotonic() < deadline:
            self.focus(window)
            self.xdotool("key", "--clearmodifiers", "ctrl+a", "ctrl+c")
            time.sleep(0.3)
            clipboard = subprocess.run([sys.executable, "-c", "import tkinter; t = tkinter.Tk(); t.withdraw(); print(t.clipboard_get())"],
                                       env=self.environment, capture_output=True, text=True, timeout=30)
            copied = clipboard.stdout if clipboard.returncode == 0 else "(nothing copied: %s)" % clipboard.stderr.strip()
            if "Assinador veltrano" in copied:
                break
        return copied

    def allow(self, window):
        # No button has the focus at first: Tab reaches "Não permitir", a second Tab "Permitir".
        self.focus(window)
        self.xdotool("key", "--clearmodifiers", "Tab", "Tab", "Return")

    def permission_window_open(self):
        return bool(self.windows())

    def remove_host(self, manifest_name):
        (self.hosts / manifest_name).unlink()

    def close(self):
        if self.browser:
            self.browser.close()
        subprocess.run(["bash", str(ROOT / "tests" / "support" / "screen" / "test_screen.sh"), "stop", str(self.screen)])


class Suite:
    def __init__(self, work):
        self.work, self.failures, self.count = work, [], 0

    def check(self, name, condition, detail):
        self.count += 1
        print(("ok    " if condition else "FAIL  ") + name + ("" if condition else ": " + detail), flush=True)
        if not condition:
            self.failures.append(name)

    def case(self, name, function):
        try:
            function()
        except Exception as e:  # a case that cannot finish is a failed case; the rest still run
            self.check(name, False, "%s: %s" % (type(e).__name__, e))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--browser", choices=("chromium", "firefox"), default="chromium")
    parser.add_argument("--chromium", default="chromium")
    parser.add_argument("--firefox", default="firefox-esr")
    parser.add_argument("--node", default="node")
    parser.add_argument("--host-manifest", type=Path, required=True, help="the host's manifest for the browser")
    parser.add_argument("--host", choices=sorted(HOST_KINDS), default="native",
                        help="the kind of host the manifest starts, and so how its confirmation is answered")
    parser.add_argument("--test-key", type=Path, default=HERE / "extension" / "manifest.json",
                        help="a manifest whose `key` the shipped extension is built with")
    parser.add_argument("--certificates", type=Path, required=True,
                        help="test certificates; the host signs with signer.der's key without a PIN")
    parser.add_argument("--work-dir", type=Path, required=True, help="emptied, then kept for inspection")
    parser.add_argument("--large-mb", type=int, default=40)
    parser.add_argument("--browser-env", action="append", default=[], metavar="NAME=VALUE",
                        help="for the browser, and so the host and pinentry it starts")
    args = parser.parse_args()

    shutil.rmtree(args.work_dir, ignore_errors=True)
    args.work_dir.mkdir(parents=True)
    work = args.work_dir.resolve()
    key = json.loads(args.test_key.read_text())["key"]
    subprocess.run([args.node, str(ROOT / "extension" / "build.mjs"), "--out", str(work / "extension"),
                    "--chromium-key", key], check=True, stdout=subprocess.DEVNULL)
    thumbprint = hashlib.sha256((args.certificates / "signer.der").read_bytes()).hexdigest()
    subject = subprocess.run(["openssl", "x509", "-inform", "DER", "-in", str(args.certificates / "signer.der"), "-noout",
                              "-subject", "-nameopt", "sep_multiline,sname,utf8,-esc_msb"],
                             capture_output=True, text=True, check=True).stdout
    signer_cn = re.search(r"^\s*CN=(.*)$", subject, re.M)[1]

    labelled = pdf_fixtures.padded_page
    documents = {"small": labelled(2000, b"small"), "large": labelled(args.large_mb * 1024 * 1024, b"large"),
                 "cancelled": labelled(1000, b"cancelled"), "fake-origin": labelled(1000, b"origin"),
                 "sample": labelled(5000, b"sample page")}
    for i in range(3):
        documents["batch%d" % i] = labelled(3000 + i, b"batch %d" % i)
    server = Server(documents)
    page_url = server.origin + "/kit/index.html"
    host = HOST_KINDS[args.host](work)
    atexit.register(host.close)
    environment = dict(os.environ)
    for setting in args.browser_env:
        name, _, value = setting.partition("=")
        environment[name] = value
    environment.update(host.environment, LANGUAGE="pt_BR")
    suite = Suite(work)

    def start(name, extension):
        if args.browser == "firefox":
            return FirefoxDriver(args, work, environment, name, extension, server)
        return ChromiumDriver(args, work, environment, name, extension)

    browser = start(args.browser, extension=True)
    try:
        # The content script is registered a moment after the start: wait for it to answer.
        page = browser.open_page(page_url)
        status = browser.evaluate(page, "(async () => { for (let i = 0; i < 20; i++) {"
                                        " const o = await kit.outcome(() => kit.client.getStatus());"
                                        " if (o.ok || o.code !== 'EXTENSION_NOT_INSTALLED') return o; }"
                                        " return { ok: false, code: 'EXTENSION_NOT_INSTALLED' }; })()")

        def get_status():
            value = status.get("value", {})
            suite.check("getStatus", status["ok"] and value.get("hostVersion") == "0.3.0" and value.get("protocol") == 2
                        and "signPdf" in value.get("capabilities", []) and "update_only" in value.get("capabilities", []),
                        json.dumps(status))
        suite.case("getStatus", get_status)

        def list_certificates():
            browser.evaluate(page, "(window.pending = kit.outcome(() => kit.client.listCertificates()), true)")
            window = browser.permission_window()
            suite.check("listCertificates: the permission window opens", window is not None, "no permission window")
            question = browser.permission_text(window)
            suite.check("the permission window names the site",
                        ("O site %s quer ver os seus certificados digitais" % server.origin) in question, question)
            browser.allow(window)
            listed = browser.evaluate(page, "window.pending")
            thumbprints = [c.get("thumbprint") for c in listed.get("value") or []]
            suite.check("listCertificates after Permitir", listed["ok"] and thumbprint in thumbprints, json.dumps(listed)[:600])
            deadline = time.monotonic() + 10
            while browser.permission_window_open() and time.monotonic() < deadline:
                time.sleep(0.2)
            suite.check("the permission window closes", not browser.permission_window_open(), "still open")
            # Had it asked again, nobody would answer: the call would wait out the client's time limit.
            again = browser.evaluate(page, "Promise.race([kit.outcome(() => kit.client.listCertificates()),"
                                           " new Promise((r) => setTimeout(() => r({ ok: false, code: 'no answer in 15 s' }), 15000))])")
            suite.check("a second listCertificates asks nothing",
                        again["ok"] and thumbprint in [c.get("thumbprint") for c in again["value"]]
                        and not browser.permission_window_open(), json.dumps(again)[:600])
        suite.case("listCertificates", list_certificates)

        def sign(name, update_only):
            options = {"thumbprint": thumbprint}
            if update_only:
                options["updateOnly"] = True
            signed = browser.evaluate(page, "kit.sign(%s, %s)" % (json.dumps(name), json.dumps(options)))
            suite.check("signPdf " + name, signed["ok"] and name in server.signed, json.dumps(signed)[:600])
            problems = signed_pdf_problems(documents[name], server.signed.get(name, b""), work / (name + "-signed.pdf"))
            suite.check("signPdf %s: valid in pdfsig and qpdf" % name, not problems, "\n".join(problems)[:2000])
        suite.case("signPdf small", lambda: sign("small", False))
        suite.case("signPdf large (update_only)", lambda: sign("large", True))

        def batch():
            names = ["batch0", "batch1", "batch2"]
            result = browser.evaluate(page, "kit.batch(%s, %s)" % (json.dumps(names), json.dumps({"thumbprint": thumbprint})))
            suite.check("signPdfBatch of 3", result["ok"] and result["value"] == ["ok"] * 3, json.dumps(result)[:600])
            for name in names:
                problems = signed_pdf_problems(documents[name], server.signed.get(name, b""), work / (name + "-signed.pdf"))
                suite.check("signPdfBatch %s: valid in pdfsig and qpdf" % name, not problems, "\n".join(problems)[:2000])
        suite.case("signPdfBatch", batch)

        def cancelled(answer):
            start = host.mark()
            with host.answering(answer):
                result = browser.evaluate(page, "kit.sign('cancelled', %s)" % json.dumps({"thumbprint": thumbprint}))
            suite.check("the user cancels (%s): CANCELLED" % answer, not result["ok"] and result["code"] == "CANCELLED",
                        json.dumps(result))
            asked = host.questions(start)
            suite.check("the user cancels (%s): asked once" % answer, len(asked) == 1, repr(asked))
        for answer in host.cancel_answers:
            suite.case("the user cancels (%s)" % answer, functools.partial(cancelled, answer))

        def fake_origin():
            start = host.mark()
            answer = browser.evaluate(page, "(async () => kit.raw({ action: 'signPdf', thumbprint: %s, origin: 'https://fake.example',"
                                            " pdf_base64: kit.base64(await kit.bytes('fake-origin')) }))()" % json.dumps(thumbprint))
            asked = host.questions(start)
            suite.check("a page's own origin: the request is served", isinstance(answer, dict) and answer.get("ok") is True,
                        json.dumps(answer)[:600])
            suite.check("a page's own origin does not reach the host",
                        len(asked) == 1 and asked[0].splitlines()[0] == "Site: " + server.origin
                        and "fake.example" not in asked[0],
                        repr(asked))
        suite.case("a page's own origin", fake_origin)

        def sample_page():
            # samples/web as a person uses it: every step a click or a choice in the page, as the
            # page shows it; the site was allowed by listCertificates above.
            sample = browser.open_page(server.origin + "/samples/web/index.html", ready=SAMPLE_READY)

            def until(expression, seconds):
                """What `expression` comes to in the sample page once it is truthy (null after `seconds`)."""
                return browser.evaluate(sample, "(async () => { const end = Date.now() + %d; for (;;) {"
                                                " const v = (%s); if (v || Date.now() > end) return v || null;"
                                                " await new Promise((r) => setTimeout(r, 200)); } })()"
                                        % (seconds * 1000, expression))
            shown = "((e) => !e.hidden && !e.classList.contains('waiting') && e.textContent)(document.getElementById(%s))"
            status = until(shown % "'status'", 20)
            suite.check("the sample page: ready", (status or "").startswith("Pronto: extensão ")
                        and "Assinador 0.3.0 (protocolo 2)" in status, repr(status))

            browser.evaluate(sample, "(document.getElementById('list-button').click(), true)")
            deadline, listed = time.monotonic() + 60, None
            while time.monotonic() < deadline:
                listed = browser.evaluate(sample, "({ disabled: document.getElementById('certificates').disabled,"
                                                  " options: [...document.getElementById('certificates').options]"
                                                  ".map((o) => [o.value, o.text]),"
                                                  " result: document.getElementById('result').hidden ? null"
                                                  " : document.getElementById('result').textContent })")
                if not listed["disabled"] or listed["result"] is not None:
                    break
                if browser.permission_window_open():  # asked again after all: answered as a person would
                    browser.allow(browser.permission_window())
                time.sleep(0.2)
            options = dict(listed["options"]) if listed else {}
            suite.check("the sample page lists the signer",
                        thumbprint in options and options[thumbprint].startswith(signer_cn + " — "), json.dumps(listed))
            chosen = browser.evaluate(sample, "((select) => { select.value = %s;"
                                              " select.dispatchEvent(new Event('change', { bubbles: true }));"
                                              " return select.value; })(document.getElementById('certificates'))"
                                      % json.dumps(thumbprint))
            suite.check("the sample page: the signer chosen", chosen == thumbprint, repr(chosen))

            # What a test can do where a person picks a file: a File in a DataTransfer, then `change`.
            browser.evaluate(sample, "(async () => { const input = document.getElementById('document');"
                                     " const picked = new DataTransfer();"
                                     " picked.items.add(new File([await (await fetch('/doc/sample')).arrayBuffer()],"
                                     " %s, { type: 'application/pdf' }));"
                                     " input.files = picked.files;"
                                     " input.dispatchEvent(new Event('change', { bubbles: true }));"
                                     " return true; })()" % json.dumps(SAMPLE_FILE))
            start = host.mark()
            browser.evaluate(sample, "(document.getElementById('sign-button').click(), true)")
            result = until(shown % "'result'", 300)
            asked = host.questions(start)
            suite.check("the sample page: signed", result == "Assinado por %s." % signer_cn, repr(result))
            suite.check("the sample page: one question naming the site and the file picked",
                        len(asked) == 1 and asked[0].splitlines()[0] == "Site: " + server.origin
                        and "“%s”" % SAMPLE_FILE in asked[0], repr(asked))

            link = browser.evaluate(sample, "(async () => { const link = document.getElementById('download');"
                                            " if (link.hidden || !link.href.startsWith('blob:'))"
                                            " return { hidden: link.hidden, href: link.href };"
                                            " await fetch('/signed/sample-page', { method: 'POST',"
                                            " body: await (await fetch(link.href)).arrayBuffer() });"
                                            " return { name: link.download, text: link.textContent }; })()")
            signed = server.signed.get("sample-page", b"")
            expected_name = SAMPLE_FILE[:-len(".pdf")] + "-assinado.pdf"
            size = "{:,}".format(len(signed)).replace(",", ".")  # as pt-BR writes it
            suite.check("the sample page offers the signed file", signed and link.get("name") == expected_name
                        and link.get("text") == "Baixar %s (%s bytes)" % (expected_name, size),
                        "%s, %d bytes" % (json.dumps(link), len(signed)))
            problems = signed_pdf_problems(documents["sample"], signed, work / "sample-page-signed.pdf")
            suite.check("the sample page's download: valid in pdfsig and qpdf", not problems, "\n".join(problems)[:2000])
        suite.case("the sample page", sample_page)

        def insecure():
            other = browser.open_page("http://kit.example:%d/kit/index.html" % server.port)
            result = browser.evaluate(other, "kit.outcome(() => kit.client.getStatus())")
            suite.check("http on a non-local name: INSECURE_ORIGIN", not result["ok"] and result["code"] == "INSECURE_ORIGIN",
                        json.dumps(result))
        suite.case("http on a non-local name", insecure)

        def host_not_installed():
            browser.remove_host(args.host_manifest.name)
            result = browser.evaluate(page, "kit.outcome(() => kit.client.getStatus())")
            suite.check("host not installed: HOST_NOT_INSTALLED", not result["ok"] and result["code"] == "HOST_NOT_INSTALLED",
                        json.dumps(result))
        suite.case("host not installed", host_not_installed)
    finally:
        browser.close()

    bare = start(args.browser + "-bare", extension=False)
    try:
        def extension_absent():
            page = bare.open_page(page_url)
            result = bare.evaluate(page, "kit.outcome(() => kit.client.getStatus())")
            suite.check("extension absent: EXTENSION_NOT_INSTALLED",
                        not result["ok"] and result["code"] == "EXTENSION_NOT_INSTALLED", json.dumps(result))
        suite.case("extension absent", extension_absent)
    finally:
        bare.close()
        server.httpd.shutdown()

    print("%d checks, %d failed%s" % (suite.count, len(suite.failures),
                                      (": " + ", ".join(suite.failures)) if suite.failures else ""))
    return 1 if suite.failures or suite.count == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
