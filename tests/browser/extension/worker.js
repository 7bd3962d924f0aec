// The test client, a service worker in Chromium and a background script in Firefox, that takes each case from the test driver over loopback
// HTTP, hands the case's message to the native-messaging host exactly as the product's extension
// would, and posts back what the browser delivered: the host's answer(s), chrome.runtime.lastError
// or the exception the call threw. The driver's address is in driver.json, written beside this
// file for each run.

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// One request, one answer: chrome.runtime.sendNativeMessage.
function send(host, message) {
  return new Promise((resolve) => {
    try {
      chrome.runtime.sendNativeMessage(host, message, (response) => {
        const error = chrome.runtime.lastError;
        resolve(error ? { error: error.message } : { response });
      });
    } catch (e) {
      resolve({ thrown: e.message });
    }
  });
}

// A port: chrome.runtime.connectNative, one message posted, every message received until the
// browser reports the port closed.
function connect(host, message) {
  return new Promise((resolve) => {
    const messages = [];
    let port;
    try {
      port = chrome.runtime.connectNative(host);
    } catch (e) {
      resolve({ thrown: e.message });
      return;
    }
    port.onMessage.addListener((received) => messages.push(received));
    port.onDisconnect.addListener(() => {
      const error = chrome.runtime.lastError;
      resolve({ messages, disconnect_error: error ? error.message : null });
    });
    try {
      port.postMessage(message);
    } catch (e) {
      resolve({ messages, thrown: e.message });
    }
  });
}

// signPdfBatch with update_only, answered: each signed file put together in the page from the
// document sent and its result, as an extension does (README), and handed back in Base64 for
// the driver to check; null for a document that was not signed.
function assemble(message, outcome) {
  const answer = outcome.response;
  if (!answer || !answer.ok) return outcome;
  const bytes = (base64) => Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  const assembled = answer.results.map((result, i) => {
    if (!result.ok) return null;
    const original = bytes(message.documents[i].pdf_base64);
    const update = bytes(result.signed_update_base64);
    const file = new Uint8Array(original.length + update.length);
    file.set(original);
    file.set(update, original.length);
    if (file.length !== result.signed_pdf_size) return "signed_pdf_size " + result.signed_pdf_size;
    let binary = "";
    for (const b of file) binary += String.fromCharCode(b);
    return btoa(binary);
  });
  return { ...outcome, assembled };
}

async function serve() {
  const config = await (await fetch(chrome.runtime.getURL("driver.json"))).json();
  for (;;) {
    // An extension call between cases keeps the worker from being stopped as idle. (A callback,
    // not a promise: Firefox runs this file as a Manifest V2 background script.)
    await new Promise((resolve) => chrome.runtime.getPlatformInfo(resolve));
    let task;
    try {
      task = await (await fetch(`${config.url}/next`, { cache: "no-store" })).json();
    } catch (e) {
      await sleep(200);
      continue;
    }
    if (task.done) return;
    if (task.wait) {
      await sleep(task.wait);
      continue;
    }
    // JSON nested deeper than the driver writes comes as text.
    const message = "message_text" in task ? JSON.parse(task.message_text) : task.message;
    let outcome = task.mode === "connect" ? await connect(task.host, message) : await send(task.host, message);
    if (task.mode === "batch") outcome = assemble(message, outcome);
    await fetch(`${config.url}/result/${task.case}`, { method: "POST", body: JSON.stringify(outcome) });
  }
}

serve();
