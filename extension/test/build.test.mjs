import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { buildExtension, chromiumIdOfKey, identityDefault } from "../build.mjs";
import { chromeStub, deliver, pageSender } from "./chrome-stub.mjs";

const repository = new URL("../../", import.meta.url).pathname;
// The public test key: it stays in the tests (the test extension's manifest), never in the build.
const testKey = JSON.parse(readFileSync(join(repository, "tests/browser/extension/manifest.json"), "utf8")).key;

function scratch(t) {
  const out = mkdtempSync(join(tmpdir(), "veltrano-extension-"));
  t.after(() => rmSync(out, { recursive: true, force: true }));
  return out;
}

const read = (out, family, path) => readFileSync(join(out, family, path), "utf8");

test("one source, two manifests: Chromium's service worker with the given key, Firefox's scripts and ID", (t) => {
  const out = scratch(t);
  const built = buildExtension({ out, chromiumKey: testKey });
  const chromium = JSON.parse(read(out, "chromium", "manifest.json"));
  const firefox = JSON.parse(read(out, "firefox", "manifest.json"));
  assert.equal(chromium.key, testKey);
  assert.deepEqual(chromium.background, { service_worker: "background/worker.js", type: "module" });
  assert.equal(chromium.browser_specific_settings, undefined);
  assert.equal(firefox.key, undefined);
  assert.deepEqual(firefox.background, { scripts: ["background/worker.js"], type: "module" });
  assert.equal(firefox.browser_specific_settings.gecko.id, "assinador@veltrano.example");
  for (const manifest of [chromium, firefox]) {
    assert.equal(manifest.manifest_version, 3);
    assert.deepEqual(manifest.permissions, ["nativeMessaging", "storage"]);
  }
  // The defaults are the test identities the host's manifests admit.
  assert.equal(built.chromiumId, identityDefault("VELTRANO_CHROMIUM_EXTENSION_IDS"));
  assert.equal(chromiumIdOfKey(testKey), "eihepemionhdngjedjgdadgiapjappbb");
  assert.equal(built.hostName, identityDefault("VELTRANO_NATIVE_HOST_NAME"));
  for (const family of ["chromium", "firefox"]) {
    assert.equal(read(out, family, "background/config.js").match(/NATIVE_HOST_NAME = "([^"]+)"/)[1], "br.com.veltrano.webpki_host");
    const manifest = family === "chromium" ? chromium : firefox;
    const files = [manifest.background.service_worker ?? manifest.background.scripts[0], ...manifest.content_scripts[0].js,
                   manifest.options_ui.page, "permission/permission.html", "permission/permission.js", "options/options.js", "pages.css"];
    for (const file of files) assert.ok(existsSync(join(out, family, file)), `${family}/${file}`);
    assert.ok(!existsSync(join(out, family, "test")) && !existsSync(join(out, family, "build.mjs")));
  }
});

test("the release identity is set at build time, and checked", (t) => {
  const out = scratch(t);
  buildExtension({ out, firefoxId: "assinador@veltrano.com.br", hostName: "br.com.veltrano.outro" });
  assert.equal(JSON.parse(read(out, "chromium", "manifest.json")).key, undefined);
  assert.equal(JSON.parse(read(out, "firefox", "manifest.json")).browser_specific_settings.gecko.id, "assinador@veltrano.com.br");
  assert.match(read(out, "firefox", "background/config.js"), /"br\.com\.veltrano\.outro"/);
  assert.throws(() => buildExtension({ out, hostName: "Br.Com/x" }), /native-messaging name/);
  assert.throws(() => buildExtension({ out, firefoxId: "a b" }), /Firefox add-on ID/);
  assert.throws(() => buildExtension({ out, chromiumKey: "not a key!" }), /Chromium key/);
});

test("the built worker starts, and serves a page through the host named at build time", async (t) => {
  const out = scratch(t);
  buildExtension({ out, hostName: "br.com.veltrano.construido" });
  const { chrome, record } = chromeStub({ native: (host, message) => ({ answer: { ok: true, id: message.id, version: "0.2.4" } }) });
  let listener;
  chrome.runtime.onMessage = { addListener: (l) => (listener = l) };
  globalThis.chrome = chrome;
  t.after(() => delete globalThis.chrome);
  await import(join(out, "chromium", "background", "worker.js"));
  const answer = await deliver(listener, { veltrano: "request", id: "w1", message: { action: "getStatus" } }, pageSender("https://loja.example"));
  assert.deepEqual(answer, { ok: true, id: "w1", version: "0.2.4", extension_version: "0.3.0" });
  assert.equal(record.native[0].host, "br.com.veltrano.construido");
});
