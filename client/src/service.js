// The one service that talks to the extension's content script over window.postMessage, and
// keeps every request in flight with its two time limits: the acknowledgement, which the
// content script sends at once (no acknowledgement: the extension is not there), and the
// answer, which may wait for the user (a permission window, the host's confirmation, a PIN).
import { ErrorCode, VeltranoError } from "./errors.js";

export const PREFIX = "veltrano";
export const DEFAULT_ACK_TIMEOUT_MS = 1500;
export const DEFAULT_RESPONSE_TIMEOUT_MS = 10 * 60 * 1000;

export class MessageService {
  constructor(window, { ackTimeoutMs = DEFAULT_ACK_TIMEOUT_MS, responseTimeoutMs = DEFAULT_RESPONSE_TIMEOUT_MS } = {}) {
    this.window = window;
    this.ackTimeoutMs = ackTimeoutMs;
    this.responseTimeoutMs = responseTimeoutMs;
    this.pending = new Map();
    this.counter = 0;
    this.prefix = Math.random().toString(36).slice(2, 10);
    this.listener = (event) => this.receive(event);
    window.addEventListener("message", this.listener);
  }

  // Resolves to the answer object ({ok, ...}); rejects only with EXTENSION_NOT_INSTALLED or
  // TIMEOUT. Failed answers are the caller's to read.
  send(message) {
    const id = `${this.prefix}-${++this.counter}`;
    return new Promise((resolve, reject) => {
      const entry = { resolve, reject, acknowledged: false, timer: null };
      entry.timer = setTimeout(() => this.expire(id, new VeltranoError(ErrorCode.EXTENSION_NOT_INSTALLED,
        "a extensão Assinador veltrano não está instalada ou não está ativa neste navegador")), this.ackTimeoutMs);
      this.pending.set(id, entry);
      // "/": this page's own origin only; the content script of this window is the one listener.
      this.window.postMessage({ [PREFIX]: "request", id, message }, "/");
    });
  }

  expire(id, error) {
    const entry = this.pending.get(id);
    if (!entry) return;
    this.pending.delete(id);
    entry.reject(error);
  }

  receive(event) {
    if (event.source !== this.window) return;
    const data = event.data;
    if (data === null || typeof data !== "object" || typeof data.id !== "string") return;
    const entry = this.pending.get(data.id);
    if (!entry) return;
    if (data[PREFIX] === "ack" && !entry.acknowledged) {
      entry.acknowledged = true;
      clearTimeout(entry.timer);
      entry.timer = setTimeout(() => this.expire(data.id, new VeltranoError(ErrorCode.TIMEOUT,
        "o Assinador veltrano não respondeu a tempo")), this.responseTimeoutMs);
    } else if (data[PREFIX] === "response") {
      const answer = data.response;
      clearTimeout(entry.timer);
      this.pending.delete(data.id);
      if (answer === null || typeof answer !== "object") {
        entry.reject(new VeltranoError(ErrorCode.INTERNAL, "resposta ilegível da extensão"));
      } else entry.resolve(answer);
    }
  }

  close() {
    this.window.removeEventListener("message", this.listener);
    for (const [id] of this.pending) this.expire(id, new VeltranoError(ErrorCode.INTERNAL, "cliente encerrado"));
  }
}
