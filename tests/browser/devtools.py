"""Headless Chromium driven over its DevTools pipe (--remote-debugging-pipe): NUL-terminated JSON
on the browser's fds 3 (commands) and 4 (replies). Shared by the kit suite and the sample page's
screenshot (samples/web/screenshot.py)."""
import base64, json, os, subprocess, time
from pathlib import Path

from process_group import stop_process_group

# Keeps Chromium off the network: this machine refuses its background connections.
QUIET_FLAGS = ["--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--disable-quic", "--disable-default-apps"]


class DevTools:
    """The DevTools protocol over the pipe."""

    def __init__(self, to_browser, from_browser):
        self.write, self.read, self.next_id, self.buffer = to_browser, from_browser, 0, b""

    def call(self, method, session=None, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        os.write(self.write, json.dumps(message).encode() + b"\0")
        while True:
            reply = self.receive()
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply["result"]

    def receive(self):
        while b"\0" not in self.buffer:
            chunk = os.read(self.read, 1 << 20)
            if not chunk:
                raise RuntimeError("the browser closed its DevTools pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def evaluate(self, session, expression):
        result = self.call("Runtime.evaluate", session, expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            raise RuntimeError(f"the page threw: {result['exceptionDetails'].get('exception', {}).get('description', result['exceptionDetails'])}")
        return result["result"].get("value")

    def attach(self, target):
        return self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]

    def open(self, url):
        """A new tab at url; the session attached to it."""
        return self.attach(self.call("Target.createTarget", url=url)["targetId"])

    def targets(self, url_part):
        return [t for t in self.call("Target.getTargets")["targetInfos"] if url_part in t["url"]]

    def wait_for_target(self, url_part, seconds=20):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            found = self.targets(url_part)
            if found:
                return found[0]
            time.sleep(0.2)
        return None

    def wait_for(self, session, expression, seconds=20):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            value = self.evaluate(session, expression)
            if value:
                return value
            time.sleep(0.2)
        raise RuntimeError(f"timed out waiting for: {expression}")

    def screenshot(self, session, path):
        # The page down to the end of its content, not the empty window below it.
        height = self.evaluate(session, "Math.ceil(document.querySelector('main').getBoundingClientRect().bottom) + 24")
        width = self.evaluate(session, "document.documentElement.clientWidth")
        data = self.call("Page.captureScreenshot", session, format="png",
                         clip={"x": 0, "y": 0, "width": width, "height": height, "scale": 1})["data"]
        Path(path).write_bytes(base64.b64decode(data))


class Chromium:
    """One headless Chromium in the profile `profile`, with `extension` loaded when given and the
    host manifests in host_manifests copied where it looks for them (the profile's
    NativeMessagingHosts). `tools` is its DevTools; close() ends it and its helpers."""

    def __init__(self, chromium, profile, log, extension=None, host_manifests=(), flags=(), environment=None):
        hosts = Path(profile) / "NativeMessagingHosts"
        hosts.mkdir(parents=True, exist_ok=True)
        for manifest in host_manifests:
            (hosts / Path(manifest).name).write_bytes(Path(manifest).read_bytes())
        self.hosts = hosts
        command = [chromium, *QUIET_FLAGS, f"--user-data-dir={profile}", "--remote-debugging-pipe", *flags]
        if extension:
            command.append(f"--load-extension={Path(extension).resolve()}")
        to_read, to_browser = os.pipe()
        from_browser, to_write = os.pipe()
        self.log = open(log, "wb")
        # The browser reads commands on its fd 3 and writes replies on its fd 4; it and its
        # helpers form their own process group, started here.
        self.process = subprocess.Popen(command + ["about:blank"], pass_fds=(3, 4), stdout=subprocess.DEVNULL,
                                        stderr=self.log, start_new_session=True, env=environment,
                                        preexec_fn=lambda: (os.dup2(to_read, 3), os.dup2(to_write, 4)))
        os.close(to_read)
        os.close(to_write)
        self.pipes = (to_browser, from_browser)
        self.tools = DevTools(to_browser, from_browser)

    def close(self):
        stop_process_group(self.process)
        for fd in self.pipes:
            os.close(fd)
        self.log.close()
