import { test } from "node:test";
import assert from "node:assert/strict";
import { createBackground } from "../background/background.js";
import { chromeStub, deliver, extensionPageSender, flush, pageSender } from "./chrome-stub.mjs";

const HOST = "br.com.veltrano.webpki_host";

function setup(options) {
  const { chrome, record } = chromeStub(options);
  const background = createBackground(chrome, { hostName: HOST });
  const request = (message, sender, id = "r1") => deliver(background.onMessage, { veltrano: "request", id, message }, sender);
  return { background, record, request };
}

test("the host is told the sender's origin, never the page's own words", async () => {
  const { record, request } = setup({ native: () => ({ answer: { ok: true, id: "r1", signed_pdf_base64: "JVBE" } }) });
  const message = { action: "signPdf", pdf_base64: "JVBE", thumbprint: "3f", origin: "https://banco.example", id: "page-id" };
  const cases = [
    [pageSender("https://loja.example"), "https://loja.example"],
    // Firefox: no sender.origin, the frame's URL.
    [{ ...pageSender("https://x"), origin: undefined, url: "https://loja.example:8443/a/b?c#d" }, "https://loja.example:8443"],
    [pageSender("http://localhost:8080"), "http://localhost:8080"],
    [pageSender("http://127.0.0.1"), "http://127.0.0.1"],
  ];
  for (const [sender, origin] of cases) {
    const answer = await request(message, sender);
    assert.equal(answer.ok, true);
    const sent = record.native.at(-1);
    assert.equal(sent.host, HOST);
    assert.deepEqual(sent.message, { action: "signPdf", pdf_base64: "JVBE", thumbprint: "3f", origin, id: "r1" });
  }
  assert.equal(record.native.length, cases.length);
});

test("pages that are neither https nor local http are refused, the host never started", async () => {
  const { record, request } = setup();
  const senders = [
    pageSender("http://loja.example"),
    pageSender("http://localhost.evil.example"),
    pageSender("http://127.0.0.1.evil.example"),
    pageSender("ftp://loja.example"),
    { ...pageSender("https://x"), origin: "null", url: "about:blank" },
    { ...pageSender("https://x"), origin: undefined, url: undefined },
    { ...pageSender("https://x"), origin: undefined, url: "http://loja.example/pagina" },
  ];
  for (const sender of senders) {
    const answer = await request({ action: "getStatus" }, sender);
    assert.equal(answer.error, "INSECURE_ORIGIN", JSON.stringify(sender));
    assert.equal(answer.ok, false);
    assert.equal(answer.id, "r1");
  }
  assert.equal(record.native.length, 0);
});

test("only the extension's own content script in a tab is served", async () => {
  const { record, request } = setup();
  assert.equal(await request({ action: "getStatus" }, pageSender("https://loja.example", { id: "another-extension" })), "no answer");
  assert.equal(await request({ action: "getStatus" }, pageSender("https://loja.example", { tab: undefined })), "no answer");
  assert.equal(record.native.length, 0);
});

test("malformed requests are refused by the extension", async () => {
  const { record, request } = setup();
  const sender = pageSender("https://loja.example");
  const cases = [
    [{ action: "deleteEverything" }, "r1", /ação desconhecida: deleteEverything/],
    [{ action: "__proto__" }, "r1", /ação desconhecida/],
    [{}, "r1", /ação desconhecida/],
    [["1", "signPdf", "JVBE", "3f"], "r1", /objeto/],
    [null, "r1", /objeto/],
    [{ action: "getStatus" }, "", /id/],
  ];
  for (const [message, id, text] of cases) {
    const answer = await request(message, sender, id);
    assert.equal(answer.error, "BAD_REQUEST");
    assert.match(answer.message, text);
  }
  assert.equal(record.native.length, 0);
});

test("the browsers' words for a missing host become HOST_NOT_INSTALLED; getStatus keeps the extension's version", async () => {
  const cases = [
    [{ error: "Specified native messaging host not found." }, "HOST_NOT_INSTALLED"],
    [{ error: "Access to the specified native messaging host is forbidden." }, "HOST_NOT_INSTALLED"],
    [{ error: `No such native application ${HOST}` }, "HOST_NOT_INSTALLED"],
    [{ throws: `No such native application ${HOST}` }, "HOST_NOT_INSTALLED"],
    [{ error: "Native host has exited." }, "INTERNAL"],
    [{ error: "Error when communicating with the native messaging host." }, "INTERNAL"],
    [{ answer: "not an object" }, "INTERNAL"],
  ];
  for (const [outcome, code] of cases) {
    const { request } = setup({ native: () => outcome });
    const answer = await request({ action: "getStatus" }, pageSender("https://loja.example"));
    assert.equal(answer.ok, false);
    assert.equal(answer.error, code, JSON.stringify(outcome));
    assert.equal(answer.id, "r1");
    assert.equal(answer.extension_version, "0.3.0");
    if (outcome.error || outcome.throws) assert.ok(answer.message.includes(outcome.error || outcome.throws));
  }
  const { request } = setup({ native: () => ({ answer: { id: "r1", ok: true, version: "0.2.4" } }) });
  assert.deepEqual(await request({ action: "getStatus" }, pageSender("https://loja.example")),
                   { id: "r1", ok: true, version: "0.2.4", extension_version: "0.3.0" });
});

test("reading certificates asks once per site, in the extension's window, and remembers the answer", async () => {
  const certificates = { ok: true, id: "r1", certificates: [{ thumbprint: "3f" }] };
  const { background, record, request } = setup({ native: () => ({ answer: certificates }) });
  const loja = pageSender("https://loja.example");
  const answerWindow = async (index, allow, sender = extensionPageSender("permission/permission.html")) => {
    await flush();
    const token = new URL(record.windows[index].url).searchParams.get("token");
    return deliver(background.onMessage, { veltrano: "permission-answer", token, allow }, sender);
  };

  // First request of a site: a window, and nothing from the host until the user answers.
  const first = request({ action: "listCertificates" }, loja);
  // A second request of the same site while the window is open waits for the same answer.
  const second = request({ action: "getCertificate", thumbprint: "3f" }, loja, "r2");
  await flush();
  assert.equal(record.windows.length, 1);
  const url = new URL(record.windows[0].url);
  assert.equal(url.href.split("?")[0], "chrome-extension://eihepemionhdngjedjgdadgiapjappbb/permission/permission.html");
  assert.equal(url.searchParams.get("origin"), "https://loja.example");
  assert.equal(record.windows[0].type, "popup");
  assert.equal(record.native.length, 0);
  // A page (through the content script) cannot answer for the user.
  assert.equal((await answerWindow(0, true, loja)), "no answer");
  assert.deepEqual(await answerWindow(0, true), { ok: true });
  assert.deepEqual((await first).certificates, [{ thumbprint: "3f" }]);
  assert.equal((await second).ok, true);
  assert.equal(record.native.length, 2);
  assert.equal(record.storage.sites["https://loja.example"].allowed, true);

  // Remembered: no window the next time.
  assert.equal((await request({ action: "listCertificates" }, loja)).ok, true);
  assert.equal(record.windows.length, 1);

  // Another site asks for itself; refused, and the refusal is remembered too.
  const banco = pageSender("https://banco.example");
  const refused = request({ action: "listCertificates" }, banco);
  await answerWindow(1, false);
  assert.equal((await refused).error, "PERMISSION_DENIED");
  assert.equal((await request({ action: "listCertificates" }, banco)).error, "PERMISSION_DENIED");
  assert.equal(record.windows.length, 2);
  assert.equal(record.native.length, 3);

  // A window closed without an answer: CANCELLED, and asked again next time.
  const outra = pageSender("https://outra.example");
  const closed = request({ action: "listCertificates" }, outra);
  await flush();
  record.close(record.windows[2].id);
  assert.equal((await closed).error, "CANCELLED");
  assert.equal(record.storage.sites["https://outra.example"], undefined);

  // The options page lists the sites and withdraws one: that site is asked again.
  const options = extensionPageSender("options/options.html");
  const listed = await deliver(background.onMessage, { veltrano: "sites" }, options);
  assert.deepEqual(Object.keys(listed.sites).sort(), ["https://banco.example", "https://loja.example"]);
  assert.equal(await deliver(background.onMessage, { veltrano: "sites", withdraw: "https://loja.example" }, loja), "no answer");
  const after = await deliver(background.onMessage, { veltrano: "sites", withdraw: "https://loja.example" }, options);
  assert.deepEqual(Object.keys(after.sites), ["https://banco.example"]);
  const again = request({ action: "listCertificates" }, loja);
  await answerWindow(3, true);
  assert.equal((await again).ok, true);
  assert.equal(record.windows.length, 4);
});

test("signing goes straight to the host, with no window", async () => {
  const { record, request } = setup({ native: (host, message) => ({ answer: { ok: true, id: message.id } }) });
  const loja = pageSender("https://loja.example");
  for (const action of ["signPdf", "signPdfBatch", "signCmsAttributes", "listSignatureFields"]) {
    assert.equal((await request({ action }, loja)).ok, true);
  }
  assert.deepEqual(record.native.map((n) => n.message.action),
                   ["signPdf", "signPdfBatch", "signCmsAttributes", "listSignatureFields"]);
  assert.equal(record.windows.length, 0);
});
