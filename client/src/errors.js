// Every code a page can meet, in one enum. A caller switches on error.code, never on the
// message, which is Portuguese text for people.
export const ErrorCode = Object.freeze({
  // The host's own codes.
  BAD_REQUEST: "BAD_REQUEST",
  NO_CERTIFICATE: "NO_CERTIFICATE",
  SIGN_FAILED: "SIGN_FAILED",
  INTERNAL: "INTERNAL",
  CANCELLED: "CANCELLED",
  // The extension's.
  HOST_NOT_INSTALLED: "HOST_NOT_INSTALLED",
  INSECURE_ORIGIN: "INSECURE_ORIGIN",
  PERMISSION_DENIED: "PERMISSION_DENIED",
  // The client's.
  EXTENSION_NOT_INSTALLED: "EXTENSION_NOT_INSTALLED",
  EXTENSION_OUTDATED: "EXTENSION_OUTDATED",
  HOST_OUTDATED: "HOST_OUTDATED",
  TIMEOUT: "TIMEOUT",
});

export class VeltranoError extends Error {
  constructor(code, message, details = {}) {
    super(message);
    this.name = "VeltranoError";
    this.code = code;
    Object.assign(this, details);
  }
}

// The error of a failed answer ({ok: false, error, message}) from the host or the extension.
// A code this client does not know is kept as given: a newer host may add codes.
export function errorOfAnswer(answer) {
  const code = typeof answer.error === "string" && answer.error ? answer.error : ErrorCode.INTERNAL;
  const message = typeof answer.message === "string" ? answer.message : "falha sem mensagem";
  return new VeltranoError(code, message);
}
