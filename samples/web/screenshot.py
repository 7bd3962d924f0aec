#!/usr/bin/env python3
"""Makes docs/sample-page.png: the sample page, served on loopback, in headless Chromium.

Without --extension the browser has no extension and the page shows what a visitor without it
sees. With --extension (build/extension/chromium, built with the test key) and --host-manifest
(the host's Chromium manifest), the page finds both; with --list it also lists the
certificates, the extension's permission window answered "Permitir" as a person would, and
--permission-png keeps a picture of that window. The browser is driven over its DevTools pipe
(--remote-debugging-pipe): the picture is taken once the page shows the detection's result.

  samples/web/screenshot.py [--output PNG] [--extension DIR --host-manifest JSON [--list]
                            [--permission-png PNG] [--sign PDF [--signed-output PDF]]
                            [--browser-env NAME=VALUE ...]]
"""
import argparse, base64, functools, http.server, json, os, shutil, subprocess, sys, tempfile, threading, time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(ROOT / "tests" / "browser"))
from devtools import DevTools  # noqa: E402  (the kit suite drives Chromium the same way)


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", type=Path, default=ROOT / "docs" / "sample-page.png")
    parser.add_argument("--chromium", default=os.environ.get("CHROMIUM", "chromium"))
    parser.add_argument("--extension", type=Path)
    parser.add_argument("--host-manifest", type=Path)
    parser.add_argument("--list", action="store_true", help="list the certificates, answering the permission window")
    parser.add_argument("--permission-png", type=Path)
    parser.add_argument("--sign", type=Path, metavar="PDF", help="after --list: sign this PDF with the first certificate")
    parser.add_argument("--signed-output", type=Path, help="where --sign keeps the file the page offers")
    parser.add_argument("--browser-env", action="append", default=[], metavar="NAME=VALUE",
                        help="for the browser and so the host it starts (HOME of a test NSS database, say)")
    args = parser.parse_args()
    if bool(args.extension) != bool(args.host_manifest):
        parser.error("--extension and --host-manifest go together")

    work = Path(tempfile.mkdtemp(prefix="veltrano-sample-"))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=str(ROOT)))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_address[1]}/samples/web/index.html"
    command = [args.chromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--disable-default-apps", "--hide-scrollbars", "--window-size=760,1000", "--lang=pt-BR",
               f"--user-data-dir={work / 'profile'}", "--remote-debugging-pipe"]
    if args.extension:
        (work / "profile" / "NativeMessagingHosts").mkdir(parents=True)
        shutil.copy(args.host_manifest, work / "profile" / "NativeMessagingHosts")
        command.append(f"--load-extension={args.extension.resolve()}")
    to_read, to_browser = os.pipe()
    from_browser, to_write = os.pipe()
    # The browser reads commands on its fd 3 and writes replies on its fd 4.
    browser = subprocess.Popen(command + ["about:blank"], pass_fds=(3, 4), stdout=subprocess.DEVNULL,
                               stderr=open(work / "chromium.log", "wb"),
                               preexec_fn=lambda: (os.dup2(to_read, 3), os.dup2(to_write, 4)),
                               env={**os.environ, "LANGUAGE": "pt_BR",
                                    **dict(item.split("=", 1) for item in args.browser_env)})
    os.close(to_read)
    os.close(to_write)
    try:
        tools = DevTools(to_browser, from_browser)
        if args.extension:
            # The extension's content script is registered a moment after the start.
            time.sleep(2)
        target = tools.call("Target.createTarget", url=url)["targetId"]
        page = tools.attach(target)
        status = tools.wait_for(page, "document.getElementById('status').classList.contains('waiting') ? '' :"
                                      " document.getElementById('status').textContent")
        print("status:", status)
        if args.list:
            tools.evaluate(page, "document.getElementById('list-button').click()")
            window = None
            deadline = time.monotonic() + 20
            while window is None and time.monotonic() < deadline:
                targets = tools.call("Target.getTargets")["targetInfos"]
                window = next((t for t in targets if t["url"].startswith("chrome-extension://") and
                               "permission.html" in t["url"]), None)
                time.sleep(0.2)
            if window is None:
                raise RuntimeError("the permission window did not open")
            prompt = tools.attach(window["targetId"])
            print("permission window:", tools.wait_for(prompt, "document.querySelector('.question').textContent"))
            if args.permission_png:
                # As large as the window the extension asks for (chrome.windows.create).
                tools.call("Emulation.setDeviceMetricsOverride", prompt, width=460, height=300, deviceScaleFactor=1, mobile=False)
                tools.screenshot(prompt, args.permission_png)
            tools.evaluate(prompt, "document.getElementById('allow').click()")
            print("certificates:", tools.wait_for(page, "(() => { const s = document.getElementById('certificates');"
                                                        " const r = document.getElementById('result');"
                                                        " if (!r.hidden) return 'erro: ' + r.textContent;"
                                                        " const t = [...s.options].map(o => o.text).join(' | ');"
                                                        " return t === 'Nenhum certificado listado' ? '' : t; })()"))
        if args.list and args.sign:
            document = tools.call("DOM.getDocument", page)["root"]["nodeId"]
            node = tools.call("DOM.querySelector", page, nodeId=document, selector="#document")["nodeId"]
            tools.call("DOM.setFileInputFiles", page, nodeId=node, files=[str(args.sign.resolve())])
            tools.evaluate(page, "document.getElementById('sign-button').click()")
            print("signed:", tools.wait_for(page, "(() => { const r = document.getElementById('result');"
                                                  " return r.classList.contains('waiting') || r.hidden ? '' : r.textContent })()", 120))
            if args.signed_output:
                signed = tools.evaluate(page, "(async () => { const link = document.getElementById('download');"
                                              " if (link.hidden) return ''; const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());"
                                              " let s = ''; for (const b of bytes) s += String.fromCharCode(b); return btoa(s); })()")
                args.signed_output.write_bytes(base64.b64decode(signed))
                print("kept", args.signed_output)
        tools.screenshot(page, args.output)
        print("wrote", args.output)
    finally:
        browser.terminate()
        browser.wait(10)
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
