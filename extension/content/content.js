// The page's side of the extension: a thin relay between window.postMessage and the background.
// The page posts {veltrano: "request", id, message}; this script answers {veltrano: "ack", id}
// at once (so that the page can tell "extension present" from "host slow") and later
// {veltrano: "response", id, response}, where response is the host's answer or an answer in
// the same shape from the extension ({ok: false, error, message}). Both go to the page's own
// origin only. The origin the host is told is not read here: the background takes it from the
// browser's record of this script's sender.
(function relay(window, chrome) {
  const PREFIX = "veltrano";

  function refusal(id, error, message) {
    return { ok: false, id, error, message };
  }

  window.addEventListener("message", (event) => {
    // Only the page's own window: not another frame, not another window that holds a reference.
    if (event.source !== window) return;
    const data = event.data;
    if (data === null || typeof data !== "object" || data[PREFIX] !== "request") return;
    const id = data.id;
    // Without an id there is nobody to answer; an opaque origin ("null") cannot be answered
    // to alone.
    if (typeof id !== "string" || id.length === 0 || event.origin === "null") return;
    const reply = (message) => window.postMessage(message, event.origin);
    reply({ [PREFIX]: "ack", id });

    if (!window.isSecureContext) {
      reply({ [PREFIX]: "response", id, response: refusal(id, "INSECURE_ORIGIN",
        "o Assinador veltrano atende apenas páginas https (ou http em localhost)") });
      return;
    }
    const answer = (response) => reply({ [PREFIX]: "response", id, response });
    const unavailable = (text) => answer(refusal(id, "INTERNAL", `a extensão Assinador veltrano não respondeu: ${text}`));
    try {
      chrome.runtime.sendMessage({ [PREFIX]: "request", id, message: data.message }, (response) => {
        const error = chrome.runtime.lastError;
        if (error) unavailable(error.message);
        else if (response === null || typeof response !== "object") unavailable("resposta vazia");
        else answer(response);
      });
    } catch (e) {
      // "Extension context invalidated." after the extension was updated or reloaded.
      unavailable(e && e.message ? e.message : String(e));
    }
  });
})(window, chrome);
