// listCertificates and getCertificate tell a site who the user is (names, CPF in the subject,
// the certificate itself): the user allows that once per site, in the extension's own window.
import { ErrorCode, failure } from "../errors.js";

export function identityActions({ host, permissions, prompt }) {
  async function allowed(request) {
    const origin = request.origin;
    const known = await permissions.decision(origin);
    if (known === true) return null;
    if (known === false) {
      return failure(request.id, ErrorCode.PERMISSION_DENIED,
        `o usuário não permitiu que ${origin} veja os seus certificados digitais`);
    }
    const answer = await prompt.ask(origin);
    if (answer === "allow" || answer === "deny") {
      // Another request of the same site may have been waiting for the same window.
      if ((await permissions.decision(origin)) === undefined) await permissions.remember(origin, answer === "allow");
      if (answer === "allow") return null;
      return failure(request.id, ErrorCode.PERMISSION_DENIED,
        `o usuário não permitiu que ${origin} veja os seus certificados digitais`);
    }
    return failure(request.id, ErrorCode.CANCELLED, "o pedido de permissão foi fechado sem resposta");
  }

  async function guarded(request) {
    const refusal = await allowed(request);
    return refusal || host.send(request);
  }

  return { listCertificates: guarded, getCertificate: guarded };
}
