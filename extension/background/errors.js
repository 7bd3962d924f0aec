// The codes the extension answers with itself, beside the host's own (BAD_REQUEST,
// NO_CERTIFICATE, SIGN_FAILED, INTERNAL, CANCELLED), which it passes on unchanged. The page
// client lists the same codes; a page switches on the code, never on the message.
export const ErrorCode = Object.freeze({
  BAD_REQUEST: "BAD_REQUEST",
  INTERNAL: "INTERNAL",
  CANCELLED: "CANCELLED",
  HOST_NOT_INSTALLED: "HOST_NOT_INSTALLED",
  INSECURE_ORIGIN: "INSECURE_ORIGIN",
  PERMISSION_DENIED: "PERMISSION_DENIED",
});

// An answer in the host's own shape, so that the page reads every failure the same way.
export function failure(id, code, message) {
  const answer = { ok: false, error: code, message };
  if (typeof id === "string") answer.id = id;
  return answer;
}
