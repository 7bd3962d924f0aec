// The background's one entry for a page's request, relayed by the content script: who sent it
// (from the browser's sender record), whether that origin may use the extension, and which
// action family serves it. Every request reaches the host with the sender's origin in
// `origin`, whatever the page wrote there.
import { ErrorCode, failure } from "./errors.js";
import { isOwnContentScript, isTrustworthyOrigin, senderOrigin } from "./sender.js";
import { createNativeHost } from "./services/native-host.js";
import { createPermissionPrompt, createSitePermissions } from "./services/site-permissions.js";
import { statusActions } from "./actions/status.js";
import { identityActions } from "./actions/identity.js";
import { signingActions } from "./actions/signing.js";

export const PREFIX = "veltrano";

export function createBackground(chrome, { hostName }) {
  const host = createNativeHost(chrome, hostName);
  const permissions = createSitePermissions(chrome);
  const prompt = createPermissionPrompt(chrome);
  const extensionVersion = chrome.runtime.getManifest().version;
  const actions = {
    ...statusActions({ host, extensionVersion }),
    ...identityActions({ host, permissions, prompt }),
    ...signingActions({ host }),
  };

  // Resolves to the answer the page gets; never rejects.
  async function handleRequest(envelope, sender) {
    const id = envelope.id;
    if (typeof id !== "string" || id.length === 0 || id.length > 200) {
      return failure(undefined, ErrorCode.BAD_REQUEST, "id ausente ou inválido");
    }
    const origin = senderOrigin(sender);
    if (!origin || !isTrustworthyOrigin(origin)) {
      return failure(id, ErrorCode.INSECURE_ORIGIN,
        `o Assinador veltrano atende apenas páginas https (ou http em localhost): ${origin ?? "origem desconhecida"}`);
    }
    const message = envelope.message;
    if (message === null || typeof message !== "object" || Array.isArray(message)) {
      return failure(id, ErrorCode.BAD_REQUEST, "message deve ser um objeto JSON");
    }
    const action = message.action;
    if (typeof action !== "string" || !Object.hasOwn(actions, action)) {
      return failure(id, ErrorCode.BAD_REQUEST, `ação desconhecida: ${String(action)}`);
    }
    const request = { ...message, id, origin };
    try {
      return await actions[action](request);
    } catch (e) {
      return failure(id, ErrorCode.INTERNAL, `erro na extensão: ${e && e.message ? e.message : e}`);
    }
  }

  // A request in progress keeps the service worker alive: an extension call every 20 s, so
  // that the browser does not stop it as idle while the user answers a window.
  let pending = 0;
  let keepAlive = null;
  function track(promise) {
    if (pending++ === 0) keepAlive = setInterval(() => chrome.runtime.getPlatformInfo(() => {}), 20000);
    return promise.finally(() => {
      if (--pending === 0) clearInterval(keepAlive);
    });
  }

  // The permission and options pages are the extension's own: their URL is under its base URL,
  // which no site's page (and so no content script's sender) can have.
  function isOwnPage(sender) {
    return sender.id === chrome.runtime.id && typeof sender.url === "string" &&
      sender.url.startsWith(chrome.runtime.getURL(""));
  }

  function onMessage(message, sender, sendResponse) {
    if (!message || typeof message !== "object") return false;
    if (message[PREFIX] === "permission-answer") {
      if (isOwnPage(sender)) {
        sendResponse({ ok: prompt.answered(String(message.token), message.allow === true) });
      }
      return false;
    }
    if (message[PREFIX] === "sites") {
      if (isOwnPage(sender)) {
        const work = message.withdraw ? permissions.withdraw(String(message.withdraw)) : Promise.resolve();
        work.then(() => permissions.all()).then((sites) => sendResponse({ sites }));
        return true;
      }
      return false;
    }
    if (message[PREFIX] !== "request" || !isOwnContentScript(sender, chrome.runtime.id)) return false;
    track(handleRequest(message, sender)).then(sendResponse);
    return true; // sendResponse is called later
  }

  return { handleRequest, onMessage, permissions, prompt };
}
