// Where a message came from, read from the browser's record of its sender, never from the
// message itself: a page can write anything into what it posts.

// The sender's origin as scheme://host[:port]: Chromium gives sender.origin; Firefox gives
// only the frame's sender.url.
export function senderOrigin(sender) {
  if (sender && typeof sender.origin === "string" && sender.origin !== "null") return sender.origin;
  if (sender && typeof sender.url === "string") {
    try {
      const origin = new URL(sender.url).origin;
      return origin === "null" ? null : origin;
    } catch {
      return null;
    }
  }
  return null;
}

// https anywhere; plain http only on this computer, where nobody between the page and the
// browser can rewrite it.
export function isTrustworthyOrigin(origin) {
  let url;
  try {
    url = new URL(origin);
  } catch {
    return false;
  }
  if (url.origin !== origin) return false;
  if (url.protocol === "https:") return true;
  return url.protocol === "http:" && (url.hostname === "localhost" || url.hostname === "127.0.0.1");
}

// Messages of pages reach the background only through this extension's own content script,
// which runs inside a tab.
export function isOwnContentScript(sender, extensionId) {
  return Boolean(sender) && sender.id === extensionId && Boolean(sender.tab);
}
