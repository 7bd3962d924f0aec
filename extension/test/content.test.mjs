import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { runInNewContext } from "node:vm";

const source = readFileSync(new URL("../content/content.js", import.meta.url), "utf8");

// The content script in a page's window, with the background scripted: backgroundAnswer(message)
// returns {response} or {error} (chrome.runtime.lastError) or {throws}.
function page({ secure = true, backgroundAnswer = () => ({ response: { ok: true, version: "0.3.0" } }) } = {}) {
  const listeners = [];
  const posted = [];
  const relayed = [];
  const window = {
    isSecureContext: secure,
    addEventListener: (type, listener) => type === "message" && listeners.push(listener),
    postMessage: (data, targetOrigin) => posted.push({ data: structuredClone(data), targetOrigin }),
  };
  const chrome = {
    runtime: {
      lastError: undefined,
      sendMessage(message, callback) {
        relayed.push(structuredClone(message));
        const outcome = backgroundAnswer(message);
        if (outcome.throws) throw new Error(outcome.throws);
        setTimeout(() => {
          chrome.runtime.lastError = outcome.error ? { message: outcome.error } : undefined;
          callback(outcome.response);
          chrome.runtime.lastError = undefined;
        }, 10);
      },
    },
  };
  runInNewContext(source, { window, chrome });
  const dispatch = (data, { source = window, origin = "https://loja.example" } = {}) =>
    listeners.forEach((listener) => listener({ data, source, origin }));
  return { window, posted, relayed, dispatch };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 30));

test("a request is acknowledged at once and answered later, both to the page's origin only", async () => {
  const { posted, relayed, dispatch } = page();
  dispatch({ veltrano: "request", id: "a1", message: { action: "getStatus", origin: "https://banco.example" }, extra: 1 });
  assert.deepEqual(posted, [{ data: { veltrano: "ack", id: "a1" }, targetOrigin: "https://loja.example" }]);
  await settle();
  assert.deepEqual(posted[1], { data: { veltrano: "response", id: "a1", response: { ok: true, version: "0.3.0" } },
                                targetOrigin: "https://loja.example" });
  // Relayed as the page wrote it (the background replaces origin from the sender record).
  assert.deepEqual(relayed, [{ veltrano: "request", id: "a1", message: { action: "getStatus", origin: "https://banco.example" } }]);
});

test("messages that are not this window's requests are left alone", async () => {
  const { posted, relayed, dispatch } = page();
  dispatch({ veltrano: "request", id: "a1", message: {} }, { source: {} }); // another frame
  dispatch({ veltrano: "request", message: {} }); // no id
  dispatch({ veltrano: "request", id: 5, message: {} });
  dispatch({ veltrano: "request", id: "a1", message: {} }, { origin: "null" });
  dispatch({ veltrano: "ack", id: "a1" }); // the script's own answers come back to it
  dispatch({ veltrano: "response", id: "a1", response: {} });
  dispatch("veltrano");
  dispatch(null);
  await settle();
  assert.deepEqual(posted, []);
  assert.deepEqual(relayed, []);
});

test("an insecure page is acknowledged and refused, nothing relayed", async () => {
  const { posted, relayed, dispatch } = page({ secure: false });
  dispatch({ veltrano: "request", id: "a1", message: { action: "getStatus" } }, { origin: "http://loja.example" });
  await settle();
  assert.equal(posted.length, 2);
  assert.equal(posted[1].targetOrigin, "http://loja.example");
  assert.equal(posted[1].data.response.error, "INSECURE_ORIGIN");
  assert.equal(posted[1].data.response.ok, false);
  assert.deepEqual(relayed, []);
});

test("a background that cannot answer gives an answer in the host's shape", async () => {
  const cases = [{ error: "Could not establish connection. Receiving end does not exist." },
                 { throws: "Extension context invalidated." }, { response: undefined }];
  for (const outcome of cases) {
    const { posted, dispatch } = page({ backgroundAnswer: () => outcome });
    dispatch({ veltrano: "request", id: "a2", message: { action: "getStatus" } });
    await settle();
    const response = posted[1].data.response;
    assert.deepEqual([response.ok, response.id, response.error], [false, "a2", "INTERNAL"], JSON.stringify(outcome));
    if (outcome.error || outcome.throws) assert.ok(response.message.includes(outcome.error || outcome.throws));
  }
});
