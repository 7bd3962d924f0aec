// The sites the user allowed, or refused, to read their certificates, kept in
// chrome.storage.local under one key: { "<origin>": { allowed: boolean, decided_at: ISO time } }.
// A site is asked once; the options page lists the sites and withdraws a decision.
export const SITES_KEY = "sites";

export function createSitePermissions(chrome) {
  const storage = chrome.storage.local;

  async function all() {
    const stored = await storage.get(SITES_KEY);
    const sites = stored && stored[SITES_KEY];
    return sites && typeof sites === "object" ? sites : {};
  }

  // true, false, or undefined when the site was never asked (or its answer was withdrawn).
  async function decision(origin) {
    const sites = await all();
    return Object.hasOwn(sites, origin) ? sites[origin].allowed === true : undefined;
  }

  async function remember(origin, allowed, now = new Date()) {
    const sites = await all();
    sites[origin] = { allowed, decided_at: now.toISOString() };
    await storage.set({ [SITES_KEY]: sites });
  }

  async function withdraw(origin) {
    const sites = await all();
    delete sites[origin];
    await storage.set({ [SITES_KEY]: sites });
  }

  return { all, decision, remember, withdraw };
}

// Asks the user in the extension's own window (permission/permission.html), which a page can
// neither draw over nor script. Resolves to "allow", "deny", or "dismissed" when the window was
// closed without an answer. One window per site at a time: requests of a site that is being
// asked wait for the same answer.
export function createPermissionPrompt(chrome) {
  const asking = new Map(); // origin -> Promise of the answer
  const waiting = new Map(); // token -> { resolve, windowId }
  let nextToken = 1;

  chrome.windows.onRemoved.addListener((windowId) => {
    for (const [token, entry] of waiting) {
      if (entry.windowId === windowId) {
        waiting.delete(token);
        entry.resolve("dismissed");
      }
    }
  });

  // The permission page's answer, handed over by the background's message listener.
  function answered(token, allow) {
    const entry = waiting.get(token);
    if (!entry) return false;
    waiting.delete(token);
    entry.resolve(allow ? "allow" : "deny");
    return true;
  }

  function ask(origin) {
    if (asking.has(origin)) return asking.get(origin);
    const token = `${nextToken++}-${Math.random().toString(36).slice(2)}`;
    const answer = new Promise((resolve) => {
      const url = chrome.runtime.getURL(
        `permission/permission.html?token=${encodeURIComponent(token)}&origin=${encodeURIComponent(origin)}`);
      const entry = { resolve, windowId: undefined };
      waiting.set(token, entry);
      Promise.resolve(chrome.windows.create({ url, type: "popup", width: 460, height: 300, focused: true }))
        .then((window) => {
          entry.windowId = window && window.id;
        })
        .catch(() => {
          waiting.delete(token);
          resolve("dismissed");
        });
    }).finally(() => asking.delete(origin));
    asking.set(origin, answer);
    return answer;
  }

  return { ask, answered };
}
