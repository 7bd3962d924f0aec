import { test } from "node:test";
import assert from "node:assert/strict";
import { createClient, ErrorCode, redirectToInstall, VeltranoError } from "../src/index.js";
import { FakeWindow, fakeExtension, bytes, base64, unbase64 } from "./fake-window.mjs";

const thumbprint = "3f".repeat(32);

function setup(answer, options = {}, clientOptions = {}) {
  const window = new FakeWindow();
  const requests = fakeExtension(window, answer, options);
  const client = createClient({ window, ackTimeoutMs: 60, ...clientOptions });
  return { window, requests, client };
}

async function rejection(promise) {
  try {
    await promise;
  } catch (e) {
    return e;
  }
  assert.fail("expected a rejection");
}

test("getStatus reports the extension's and the host's versions, protocol and capabilities", async () => {
  const { client, requests, window } = setup(() => ({
    ok: true, version: "0.3.0", protocol: 2, capabilities: ["signPdf", "update_only", "origin"], extension_version: "0.3.0",
  }));
  const status = await client.getStatus({ capabilities: ["signPdf", "update_only"], protocol: 2, hostVersion: "0.3.0" });
  assert.deepEqual(status, { extensionVersion: "0.3.0", hostVersion: "0.3.0", protocol: 2, capabilities: ["signPdf", "update_only", "origin"] });
  assert.deepEqual(requests[0].message, { action: "getStatus" });
  assert.equal(typeof requests[0].id, "string");
  // Posted to the page's own origin only.
  assert.equal(window.posted[0].targetOrigin, "/");
});

test("a host that names no protocol speaks the first, with no capabilities", async () => {
  const { client } = setup(() => ({ ok: true, version: "0.2.4", extension_version: "0.3.0" }));
  assert.deepEqual(await client.getStatus(), { extensionVersion: "0.3.0", hostVersion: "0.2.4", protocol: 1, capabilities: [] });
});

test("getStatus says which side is outdated", async () => {
  const answer = { ok: true, version: "0.2.4", extension_version: "0.3.0", protocol: 2, capabilities: ["signPdf"] };
  const cases = [
    [{ capabilities: ["signPdf", "timestamp", "origin"] }, ErrorCode.HOST_OUTDATED, /timestamp, origin/],
    [{ hostVersion: "0.10.0" }, ErrorCode.HOST_OUTDATED, /0\.2\.4.*0\.10\.0/],
    [{ protocol: 3 }, ErrorCode.HOST_OUTDATED, /protocolo 2/],
    [{ extensionVersion: "0.3.1" }, ErrorCode.EXTENSION_OUTDATED, /0\.3\.0.*0\.3\.1/],
  ];
  for (const [requirements, code, message] of cases) {
    const { client } = setup(() => answer);
    const error = await rejection(client.getStatus(requirements));
    assert.ok(error instanceof VeltranoError);
    assert.equal(error.code, code, JSON.stringify(requirements));
    assert.match(error.message, message);
    assert.equal(error.status.hostVersion, "0.2.4");
  }
  const { client } = setup(() => answer);
  assert.equal((await client.getStatus({ hostVersion: "0.2.4", extensionVersion: "0.3" })).hostVersion, "0.2.4");
});

test("no acknowledgement within the short time: EXTENSION_NOT_INSTALLED", async () => {
  const { client, requests } = setup(() => ({ ok: true }), { ack: false });
  const started = Date.now();
  const error = await rejection(client.getStatus());
  assert.equal(error.code, ErrorCode.EXTENSION_NOT_INSTALLED);
  assert.ok(Date.now() - started >= 55, "waited for the acknowledgement's time");
  assert.equal(requests.length, 1);
});

test("an acknowledged request waits past the acknowledgement's time for a slow host", async () => {
  const { client } = setup(() => ({ ok: true, version: "0.3.0", extension_version: "0.3.0" }), { answerDelayMs: 200 });
  assert.equal((await client.getStatus()).hostVersion, "0.3.0");
});

test("an acknowledged request that is never answered ends with TIMEOUT", async () => {
  const { client } = setup(() => null, {}, { responseTimeoutMs: 100 });
  assert.equal((await rejection(client.getStatus())).code, ErrorCode.TIMEOUT);
});

test("messages from another window, or for another id, are not taken as the answer", async () => {
  const window = new FakeWindow();
  const client = createClient({ window, ackTimeoutMs: 80 });
  window.addEventListener("message", (event) => {
    const data = event.data;
    if (data.veltrano !== "request") return;
    const forged = { veltrano: "response", id: data.id, response: { ok: true, version: "forged" } };
    window.deliver({ veltrano: "ack", id: data.id }, {}); // an iframe's or opener's message
    window.deliver(forged, {});
    window.deliver({ veltrano: "ack", id: data.id + "x" }, window);
  });
  assert.equal((await rejection(client.getStatus())).code, ErrorCode.EXTENSION_NOT_INSTALLED);
});

test("failed answers reject with their code and message, whoever gave them", async () => {
  const codes = ["BAD_REQUEST", "NO_CERTIFICATE", "SIGN_FAILED", "INTERNAL", "CANCELLED",
                 "HOST_NOT_INSTALLED", "INSECURE_ORIGIN", "PERMISSION_DENIED", "SOME_FUTURE_CODE"];
  for (const code of codes) {
    const { client } = setup((message) => ({ ok: false, error: code, message: `texto de ${code}`, extension_version: "0.3.0" }));
    const listed = await rejection(client.listCertificates());
    assert.equal(listed.code, code);
    assert.equal(listed.message, `texto de ${code}`);
    const status = await rejection(client.getStatus());
    assert.equal(status.code, code);
    assert.equal(status.extensionVersion, "0.3.0");
  }
  const { client } = setup(() => ({ ok: false }));
  const bare = await rejection(client.signCmsAttributes("MQA=", { thumbprint }));
  assert.equal(bare.code, ErrorCode.INTERNAL);
});

test("listCertificates filters by subject, issuer and validity", async () => {
  const certificates = [
    { thumbprint: "a", subject_cn: "Maria Silva", issuer_cn: "AC Exemplo", not_before: "2024-01-01T00:00:00Z", not_after: "2027-01-01T00:00:00Z" },
    { thumbprint: "b", subject_cn: "João Souza", issuer_cn: "AC Outra", not_before: "2020-01-01T00:00:00Z", not_after: "2022-01-01T00:00:00Z" },
  ];
  const { client } = setup(() => ({ ok: true, certificates }));
  const pick = async (filter) => (await client.listCertificates(filter)).map((c) => c.thumbprint);
  assert.deepEqual(await pick(), ["a", "b"]);
  assert.deepEqual(await pick({ subject: "maria" }), ["a"]);
  assert.deepEqual(await pick({ issuer: "outra" }), ["b"]);
  assert.deepEqual(await pick({ validAt: "2026-06-01T00:00:00Z" }), ["a"]);
  assert.deepEqual(await pick((c) => c.thumbprint === "b"), ["b"]);
});

test("getCertificate and signCmsAttributes carry bytes both ways", async () => {
  const der = bytes(300, 7);
  const attributes = bytes(105, 9);
  const signature = bytes(256, 11);
  const { client, requests } = setup((message) => message.action === "getCertificate"
    ? { ok: true, certificate_base64: base64(der), chain_base64: [base64(der.subarray(0, 10))] }
    : { ok: true, signature_base64: base64(signature), signature_algorithm: "RSASSA-PKCS1-v1_5", hash_algorithm: message.hash_algorithm });
  const certificate = await client.getCertificate(thumbprint);
  assert.deepEqual(certificate.certificate, der);
  assert.deepEqual(certificate.chain, [der.subarray(0, 10)]);
  const signed = await client.signCmsAttributes(attributes, { thumbprint, hashAlgorithm: "SHA-384" });
  assert.deepEqual(signed, { signature, signatureAlgorithm: "RSASSA-PKCS1-v1_5", hashAlgorithm: "SHA-384" });
  assert.deepEqual(requests[1].message, { action: "signCmsAttributes", thumbprint, hash_algorithm: "SHA-384",
                                          signed_attributes_base64: base64(attributes) });
  assert.equal((await rejection(client.getCertificate(""))).code, ErrorCode.BAD_REQUEST);
});

test("redirectToInstall sends the tab to an http(s) address only", () => {
  const window = new FakeWindow();
  redirectToInstall("https://assinador.example/instalar", { window });
  redirectToInstall("/instalar", { window });
  assert.deepEqual(window.location.assigned, ["https://assinador.example/instalar", "https://loja.example/instalar"]);
  assert.throws(() => redirectToInstall("javascript:alert(1)", { window }), (e) => e.code === ErrorCode.BAD_REQUEST);
});
