import { test } from "node:test";
import assert from "node:assert/strict";
import { createClient, ErrorCode } from "../src/index.js";
import { ANSWER_LIMIT, REQUEST_LIMIT, splitBatch } from "../src/budget.js";
import { FakeWindow, fakeExtension, bytes, base64, unbase64 } from "./fake-window.mjs";

const thumbprint = "3f".repeat(32);
const MiB = 1024 * 1024;

// The update a signature appends: as large as a real one without a time-stamp (the 16 384
// hexadecimal digits of the placeholder and the objects around it), different for each
// document so that a mix-up shows.
function updateFor(pdf, extra = 0) {
  return bytes(19000 + extra, pdf.length % 251 + 1);
}

// One document signed as the host does; the answer checked against the browser's limit.
function signOne(pdf_base64, { update_only, timestamp }) {
  const pdf = unbase64(pdf_base64);
  const update = updateFor(pdf, timestamp ? 20000 : 0);
  const info = { signer_cn: "Maria Silva", signing_time: "2026-12-31T04:00:00.0000000Z" };
  return update_only
    ? { ok: true, signature_info: info, signed_pdf_size: pdf.length + update.length, signed_update_base64: base64(update) }
    : { ok: true, signature_info: info, signed_pdf_base64: base64(Buffer.concat([pdf, update])) };
}

function fakeHost(window, { tamper, batchFailure } = {}) {
  const answers = [];
  const requests = fakeExtension(window, (message) => {
    let answer;
    if (message.action === "signPdf") answer = { id: "x", ...signOne(message.pdf_base64, message) };
    else if (message.action === "signPdfBatch") {
      answer = (batchFailure && batchFailure(answers.length)) ||
        { id: "x", ok: true, results: message.documents.map((d) =>
          d.pdf_base64 === "" ? { ok: false, error: "BAD_REQUEST", message: "pdf_base64 ausente" } : signOne(d.pdf_base64, message)) };
    }
    if (tamper) answer = tamper(answer);
    answers.push(JSON.stringify(answer).length);
    return answer;
  });
  return { requests, answers };
}

function setup(options) {
  const window = new FakeWindow();
  const host = fakeHost(window, options);
  return { ...host, client: createClient({ window, ackTimeoutMs: 200 }) };
}

test("a small document comes back whole; a large one as its update, appended to the original bytes", async () => {
  // [document size, options, update_only expected]
  const cases = [
    [1000, {}, false],
    [740_000, {}, false],
    [790_000, {}, true],
    [740_000, { timestamp: true }, true],
    [700_000, { appearance: { page: 1, image: bytes(70_000) } }, true],
    [3 * MiB, {}, true],
    [1000, { updateOnly: true }, true],
  ];
  for (const [size, options, updateOnly] of cases) {
    const { client, requests, answers } = setup();
    const pdf = bytes(size, size);
    const { signedPdf, signatureInfo } = await client.signPdf(pdf, { thumbprint, ...options });
    const sent = requests[0].message;
    assert.equal(sent.update_only === true, updateOnly, `${size} ${JSON.stringify(Object.keys(options))}`);
    assert.deepEqual(unbase64(sent.pdf_base64), pdf);
    assert.equal(sent.thumbprint, thumbprint);
    assert.deepEqual(signedPdf, new Uint8Array(Buffer.concat([pdf, updateFor(pdf, options.timestamp ? 20000 : 0)])));
    assert.equal(signatureInfo.signer_cn, "Maria Silva");
    assert.ok(answers[0] <= ANSWER_LIMIT, `answer of ${answers[0]} bytes for ${size}`);
  }
});

test("signPdf passes the options as the host's members, and takes a Blob or an ArrayBuffer", async () => {
  const { client, requests } = setup();
  const pdf = bytes(5000);
  const picture = bytes(100, 3);
  await client.signPdf(new Blob([pdf]), { thumbprint, timestamp: true, includeChain: true, name: "contrato.pdf",
                                          appearance: { page: -1, text: "Assinado", image: new Blob([picture]) },
                                          field: "Contratante", reason: "Aprovo", location: "São Paulo", contactInfo: "c" });
  await client.signPdf(pdf.buffer, { thumbprint });
  const first = requests[0].message;
  assert.deepEqual({ ...first, pdf_base64: undefined }, {
    action: "signPdf", pdf_base64: undefined, thumbprint, timestamp: true, include_chain: true, name: "contrato.pdf",
    appearance: { page: -1, text: "Assinado", image_base64: base64(picture) },
    field: "Contratante", reason: "Aprovo", location: "São Paulo", contact_info: "c" });
  assert.deepEqual(unbase64(first.pdf_base64), pdf);
  assert.deepEqual(Object.keys(requests[1].message).sort(), ["action", "pdf_base64", "thumbprint"]);
  assert.deepEqual(unbase64(requests[1].message.pdf_base64), pdf);
});

test("an update that does not add up to the announced size is refused, not handed out", async () => {
  const { client } = setup({ tamper: (answer) => ({ ...answer, signed_pdf_size: answer.signed_pdf_size + 1 }) });
  const error = await client.signPdf(bytes(2 * MiB), { thumbprint }).catch((e) => e);
  assert.equal(error.code, ErrorCode.INTERNAL);
  assert.match(error.message, /assinatura incompleta/);
});

test("bad arguments are refused before anything is sent", async () => {
  const { client, requests } = setup();
  for (const call of [() => client.signPdf(bytes(10), {}), () => client.signPdf("texto", { thumbprint }),
                      () => client.signPdfBatch([], { thumbprint }), () => client.signPdfBatch([{}], { thumbprint })]) {
    assert.equal((await call().catch((e) => e)).code, ErrorCode.BAD_REQUEST);
  }
  assert.equal(requests.length, 0);
});

test("a batch whose answers fit goes as one request, whole documents back", async () => {
  const { client, requests } = setup();
  const pdfs = [bytes(3000, 1), bytes(4000, 2), bytes(5000, 3)];
  const results = await client.signPdfBatch(pdfs, { thumbprint });
  assert.equal(requests.length, 1);
  assert.equal(requests[0].message.update_only, undefined);
  results.forEach((result, i) => assert.deepEqual(result.signedPdf, new Uint8Array(Buffer.concat([pdfs[i], updateFor(pdfs[i])]))));
});

test("a batch whose answers would pass 1 MiB is split, each part within the limit, results in order", async () => {
  const { client, requests, answers } = setup();
  const pdfs = Array.from({ length: 70 }, (_, i) => bytes(20_000 + i, i + 1));
  const documents = pdfs.map((pdf, i) => (i === 5 ? { document: pdf, name: `doc${i}.pdf`, appearance: { page: 1 } } : pdf));
  const results = await client.signPdfBatch(documents, { thumbprint });
  assert.ok(requests.length >= 2, `${requests.length} requests`);
  const sent = requests.flatMap((r) => r.message.documents);
  assert.equal(sent.length, 70);
  sent.forEach((d, i) => assert.deepEqual(unbase64(d.pdf_base64), pdfs[i]));
  assert.deepEqual(sent[5].appearance, { page: 1 });
  assert.equal(sent[5].name, "doc5.pdf");
  for (const request of requests) assert.equal(request.message.update_only, true);
  for (const size of answers) assert.ok(size <= ANSWER_LIMIT, `answer of ${size} bytes`);
  assert.equal(results.length, 70);
  results.forEach((result, i) => {
    assert.equal(result.ok, true);
    assert.deepEqual(result.signedPdf, new Uint8Array(Buffer.concat([pdfs[i], updateFor(pdfs[i])])));
  });
});

test("a batch's failures: one document's own error, a later request's whole failure, the first request's", async () => {
  const pdfs = Array.from({ length: 70 }, (_, i) => bytes(20_000 + i, i + 1));
  // The second request fails whole (the user cancelled it): the first's documents stay signed.
  const later = setup({ batchFailure: (n) => (n === 1 ? { ok: false, error: "CANCELLED", message: "assinatura cancelada pelo usuário" } : null) });
  const results = await later.client.signPdfBatch(pdfs, { thumbprint });
  const firstRun = later.requests[0].message.documents.length;
  assert.ok(results.slice(0, firstRun).every((r) => r.ok));
  assert.ok(results.slice(firstRun).every((r) => !r.ok && r.error.code === ErrorCode.CANCELLED));
  assert.equal(later.requests.length, 2, "no request after the cancelled one");

  const first = setup({ batchFailure: () => ({ ok: false, error: "NO_CERTIFICATE", message: "certificado não encontrado no repositório" }) });
  assert.equal((await first.client.signPdfBatch(pdfs, { thumbprint }).catch((e) => e)).code, ErrorCode.NO_CERTIFICATE);

  const one = setup();
  const mixed = await one.client.signPdfBatch([bytes(10), new Uint8Array(0), bytes(12)], { thumbprint });
  assert.deepEqual(mixed.map((r) => r.ok), [true, false, true]);
  assert.equal(mixed[1].error.code, ErrorCode.BAD_REQUEST);
  assert.equal(mixed[1].error.message, "pdf_base64 ausente");
});

test("runs also keep each request within the browser's 64 MiB", () => {
  const document = (length) => ({ length, requestLength: 4 * Math.ceil(length / 3), options: {} });
  assert.deepEqual(splitBatch([document(30 * MiB), document(30 * MiB), document(10 * MiB)], true), [[0], [1, 2]]);
  assert.deepEqual(splitBatch([document(50 * MiB)], true), [[0]]);
  assert.equal(REQUEST_LIMIT, 64 * MiB);
  // Whole answers: about 760 kB of documents in all per answer.
  assert.deepEqual(splitBatch([document(400_000), document(300_000), document(100_000)], false), [[0, 1], [2]]);
});

test("listSignatureFields sends the document and names the answer's members as the client does", async () => {
  const window = new FakeWindow();
  const requests = fakeExtension(window, (message) => ({
    id: "x", ok: true, fields: [{ name: "Contratante", page: 2, rect: [300, 100, 200, 60], signed: true, signer_cn: "Maria" }],
  }));
  const client = createClient({ window });
  const pdf = bytes(300);
  const fields = await client.listSignatureFields(pdf);
  assert.deepEqual(fields, [{ name: "Contratante", page: 2, rect: [300, 100, 200, 60], signed: true, signerCn: "Maria" }]);
  assert.equal(requests[0].message.action, "listSignatureFields");
  assert.deepEqual(unbase64(requests[0].message.pdf_base64), pdf);
});

test("each batch document carries its own field and texts", async () => {
  const { client, requests } = setup();
  await client.signPdfBatch([{ document: bytes(10), field: "Testemunha", reason: "De acordo" }, bytes(20)], { thumbprint });
  const [first, second] = requests[0].message.documents;
  assert.equal(first.field, "Testemunha");
  assert.equal(first.reason, "De acordo");
  assert.deepEqual(Object.keys(second), ["pdf_base64"]);
});
