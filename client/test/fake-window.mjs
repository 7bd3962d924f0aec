// A page's window as far as the client sees it (postMessage, message events, location), and
// a stand-in extension on it that acknowledges and answers as the content script does, with
// every request it received kept for the test to read.
export class FakeWindow {
  constructor(origin = "https://loja.example") {
    this.location = { origin, href: `${origin}/checkout`, assigned: [] };
    this.location.assign = (href) => this.location.assigned.push(href);
    this.listeners = new Set();
    this.posted = [];
  }

  addEventListener(type, listener) {
    if (type === "message") this.listeners.add(listener);
  }

  removeEventListener(type, listener) {
    if (type === "message") this.listeners.delete(listener);
  }

  postMessage(data, targetOrigin) {
    this.posted.push({ data, targetOrigin });
    this.deliver(data, this);
  }

  // A message event as the browser makes it: a structured clone, after the current task.
  deliver(data, source, origin = this.location.origin) {
    const event = { data: structuredClone(data), source, origin };
    setTimeout(() => {
      for (const listener of [...this.listeners]) listener(event);
    }, 0);
  }
}

// answer(message, request) returns the response object (or a promise of it); null leaves the
// request unanswered. ack: false makes it a page without the extension.
export function fakeExtension(window, answer, { ack = true, answerDelayMs = 0 } = {}) {
  const requests = [];
  window.addEventListener("message", async (event) => {
    const data = event.data;
    if (event.source !== window || !data || data.veltrano !== "request") return;
    requests.push(data);
    if (!ack) return;
    window.deliver({ veltrano: "ack", id: data.id }, window);
    const response = await answer(data.message, data);
    if (response === null) return;
    setTimeout(() => window.deliver({ veltrano: "response", id: data.id, response }, window), answerDelayMs);
  });
  return requests;
}

export function bytes(length, seed = 1) {
  const out = new Uint8Array(length);
  let x = seed;
  for (let i = 0; i < length; i++) {
    x = (x * 1103515245 + 12345) & 0x7fffffff;
    out[i] = x >> 16;
  }
  return out;
}

export const base64 = (data) => Buffer.from(data).toString("base64");
export const unbase64 = (text) => new Uint8Array(Buffer.from(text, "base64"));
