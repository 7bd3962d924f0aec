// The one place that talks to the native host: one sendNativeMessage per request, so that each
// request gets a host process of its own, as the host expects (it serves one request and ends).
import { ErrorCode, failure } from "../errors.js";

// What the browsers say when no manifest admits this extension under the host's name:
// Chromium "Specified native messaging host not found." (or "... is forbidden." when a manifest
// exists but names other extensions), Firefox "No such native application <name>".
const NOT_INSTALLED = [
  /native messaging host not found/i,
  /access to the specified native messaging host is forbidden/i,
  /^no such native application/i,
];

export function isHostMissing(text) {
  return NOT_INSTALLED.some((pattern) => pattern.test(String(text)));
}

export function createNativeHost(chrome, hostName) {
  function browserFailure(id, error) {
    const text = error && error.message ? error.message : String(error);
    if (isHostMissing(text)) {
      return failure(id, ErrorCode.HOST_NOT_INSTALLED, `o Assinador veltrano não está instalado neste computador (${text})`);
    }
    return failure(id, ErrorCode.INTERNAL, `falha na comunicação com o Assinador veltrano: ${text}`);
  }

  // Resolves to the host's answer, or to an answer in the host's shape for what the browser
  // reported instead (chrome.runtime.lastError, or an exception of the call itself).
  function send(request) {
    return new Promise((resolve) => {
      try {
        chrome.runtime.sendNativeMessage(hostName, request, (answer) => {
          const error = chrome.runtime.lastError;
          if (error) resolve(browserFailure(request.id, error));
          else if (answer === null || typeof answer !== "object" || Array.isArray(answer)) {
            resolve(failure(request.id, ErrorCode.INTERNAL, "resposta do Assinador veltrano ilegível"));
          } else resolve(answer);
        });
      } catch (e) {
        resolve(browserFailure(request.id, e));
      }
    });
  }

  return { send };
}
