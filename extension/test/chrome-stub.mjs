// The chrome.* APIs the extension uses, scripted: the native host's answers, the storage, and
// the windows the extension opens, each recorded for the test to read.
export const EXTENSION_ID = "eihepemionhdngjedjgdadgiapjappbb";

export function chromeStub({ native = () => ({ answer: { ok: true } }) } = {}) {
  const record = { native: [], windows: [], storage: {} };
  const removed = [];
  let nextWindow = 100;
  const runtime = {
    id: EXTENSION_ID,
    lastError: undefined,
    getManifest: () => ({ version: "0.3.0" }),
    getURL: (path) => `chrome-extension://${EXTENSION_ID}/${path}`,
    getPlatformInfo: (callback) => callback({ os: "linux" }),
    // native(host, message) returns {answer} or {error: the browser's text} or {throws}.
    sendNativeMessage(host, message, callback) {
      record.native.push({ host, message: structuredClone(message) });
      const outcome = native(host, message);
      if (outcome.throws) throw new Error(outcome.throws);
      setTimeout(() => {
        if (outcome.error) {
          runtime.lastError = { message: outcome.error };
          callback(undefined);
          runtime.lastError = undefined;
        } else callback(structuredClone(outcome.answer));
      }, 0);
    },
  };
  const storage = {
    local: {
      get: async (key) => (key in record.storage ? { [key]: structuredClone(record.storage[key]) } : {}),
      set: async (items) => Object.assign(record.storage, structuredClone(items)),
    },
  };
  const windows = {
    create: async (options) => {
      const window = { id: nextWindow++ };
      record.windows.push({ ...options, id: window.id });
      return window;
    },
    onRemoved: { addListener: (listener) => removed.push(listener) },
  };
  // The user closes a window the extension opened.
  record.close = (id) => removed.forEach((listener) => listener(id));
  return { chrome: { runtime, storage, windows }, record };
}

// The browser's record of a message's sender: a content script in a site's tab (Chromium
// gives origin, Firefox only url), or one of the extension's own pages.
export function pageSender(origin, extra = {}) {
  return { id: EXTENSION_ID, tab: { id: 7 }, frameId: 0, url: `${origin}/pagina`, origin, ...extra };
}

export function extensionPageSender(path) {
  return { id: EXTENSION_ID, tab: { id: 9 }, url: `chrome-extension://${EXTENSION_ID}/${path}`, origin: `chrome-extension://${EXTENSION_ID}` };
}

// Delivers a message to a chrome.runtime.onMessage listener; resolves to what it answered
// through sendResponse, or to "no answer" when it declined the message.
export function deliver(listener, message, sender) {
  return new Promise((resolve) => {
    const keeps = listener(structuredClone(message), sender, resolve);
    if (keeps !== true) setTimeout(() => resolve("no answer"), 20);
  });
}

export const flush = () => new Promise((resolve) => setTimeout(resolve, 5));
