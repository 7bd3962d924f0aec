// The page's client of the Assinador veltrano extension: one entry point, each call a promise
// that resolves to the result or rejects with a VeltranoError carrying `code` and `message`.
//
//   import { createClient, ErrorCode } from "@veltrano/assinador-client";
//   const veltrano = createClient();
//   const status = await veltrano.getStatus({ capabilities: ["signPdf"] });
//   const { signedPdf } = await veltrano.signPdf(file, { thumbprint });
import { ErrorCode, VeltranoError, errorOfAnswer } from "./errors.js";
import { MessageService } from "./service.js";
import { base64Length, bytesOf, concat, fromBase64, toBase64 } from "./bytes.js";
import { needsUpdateOnly, splitBatch } from "./budget.js";
import { compareVersions } from "./version.js";

export { ErrorCode, VeltranoError } from "./errors.js";
export { compareVersions } from "./version.js";

// A host that does not name its protocol speaks the first one.
const FIRST_PROTOCOL = 1;

function badRequest(message) {
  return new VeltranoError(ErrorCode.BAD_REQUEST, message);
}

function requireThumbprint(options) {
  if (!options || typeof options.thumbprint !== "string" || options.thumbprint.length === 0) {
    throw badRequest("thumbprint ausente: escolha um certificado de listCertificates()");
  }
  return options.thumbprint;
}

// The host's appearance member; a picture may be given as bytes or a Blob (`image`).
async function appearanceOf(appearance) {
  if (appearance === undefined || appearance === null) return { member: undefined, imageLength: 0 };
  if (typeof appearance !== "object") throw badRequest("appearance deve ser um objeto");
  const { image, ...member } = appearance;
  if (image !== undefined) member.image_base64 = toBase64(await bytesOf(image));
  const imageLength = typeof member.image_base64 === "string" ? Math.ceil(member.image_base64.length * 3 / 4) : 0;
  return { member, imageLength };
}

function signingMembers(options) {
  const members = {};
  if (options.timestamp !== undefined) members.timestamp = options.timestamp === true;
  if (options.includeChain !== undefined) members.include_chain = options.includeChain === true;
  return members;
}

// A document's own signature members: the field it is signed into, and why, where and how to
// reach the signer (strings only; the host checks them).
const DOCUMENT_TEXTS =
    [['field', 'field'], ['reason', 'reason'], ['location', 'location'], ['contactInfo', 'contact_info']];
function documentMembers(target, options) {
  for (const [option, member] of DOCUMENT_TEXTS) {
    if (typeof options[option] === 'string') target[member] = options[option];
  }
  return target;
}

// A signed document from its answer: the whole file, or the original bytes followed by the
// update, checked against the size the host announced.
function signedDocument(original, answer) {
  if (typeof answer.signed_pdf_base64 === "string") {
    return { signedPdf: fromBase64(answer.signed_pdf_base64), signatureInfo: answer.signature_info };
  }
  if (typeof answer.signed_update_base64 !== "string") {
    throw new VeltranoError(ErrorCode.INTERNAL, "resposta sem o documento assinado");
  }
  const signedPdf = concat(original, fromBase64(answer.signed_update_base64));
  if (signedPdf.length !== answer.signed_pdf_size) {
    throw new VeltranoError(ErrorCode.INTERNAL,
      `assinatura incompleta: ${signedPdf.length} bytes montados, o Assinador anunciou ${answer.signed_pdf_size}`);
  }
  return { signedPdf, signatureInfo: answer.signature_info };
}

function matches(certificate, filter) {
  if (typeof filter === "function") return filter(certificate);
  const contains = (value, part) => String(value ?? "").toLowerCase().includes(String(part).toLowerCase());
  if (filter.subject !== undefined && !contains(certificate.subject_cn, filter.subject)) return false;
  if (filter.issuer !== undefined && !contains(certificate.issuer_cn, filter.issuer)) return false;
  if (filter.validAt !== undefined) {
    const at = new Date(filter.validAt).getTime();
    if (!(Date.parse(certificate.not_before) <= at && at <= Date.parse(certificate.not_after))) return false;
  }
  return true;
}

export function createClient({ window: target = globalThis.window, ackTimeoutMs, responseTimeoutMs } = {}) {
  if (!target || typeof target.postMessage !== "function") {
    throw new VeltranoError(ErrorCode.INTERNAL, "createClient precisa de uma janela (window)");
  }
  const service = new MessageService(target, { ackTimeoutMs, responseTimeoutMs });

  // One request; resolves to a successful answer, rejects with the failed answer's code.
  async function call(message) {
    const answer = await service.send(message);
    if (answer.ok !== true) throw errorOfAnswer(answer);
    return answer;
  }

  async function getStatus(requirements = {}) {
    const answer = await service.send({ action: "getStatus" });
    if (answer.ok !== true) {
      // The extension answers with its version also when the host cannot be reached.
      const error = errorOfAnswer(answer);
      error.extensionVersion = answer.extension_version;
      throw error;
    }
    const status = {
      extensionVersion: answer.extension_version,
      hostVersion: answer.version,
      protocol: Number.isInteger(answer.protocol) ? answer.protocol : FIRST_PROTOCOL,
      capabilities: Array.isArray(answer.capabilities) ? answer.capabilities.slice() : [],
    };
    const outdated = (code, message) => new VeltranoError(code, message, { status });
    if (requirements.extensionVersion && compareVersions(status.extensionVersion ?? "0", requirements.extensionVersion) < 0) {
      throw outdated(ErrorCode.EXTENSION_OUTDATED,
        `a extensão Assinador veltrano ${status.extensionVersion} é antiga: este site precisa da ${requirements.extensionVersion} ou mais nova`);
    }
    if (requirements.hostVersion && compareVersions(status.hostVersion ?? "0", requirements.hostVersion) < 0) {
      throw outdated(ErrorCode.HOST_OUTDATED,
        `o Assinador veltrano ${status.hostVersion} é antigo: este site precisa da versão ${requirements.hostVersion} ou mais nova`);
    }
    if (requirements.protocol && status.protocol < requirements.protocol) {
      throw outdated(ErrorCode.HOST_OUTDATED,
        `o Assinador veltrano fala o protocolo ${status.protocol}: este site precisa do ${requirements.protocol}`);
    }
    const missing = (requirements.capabilities || []).filter((c) => !status.capabilities.includes(c));
    if (missing.length > 0) {
      throw outdated(ErrorCode.HOST_OUTDATED,
        `o Assinador veltrano instalado não oferece: ${missing.join(", ")}; atualize-o`);
    }
    return status;
  }

  async function listCertificates(filter) {
    const answer = await call({ action: "listCertificates" });
    const certificates = Array.isArray(answer.certificates) ? answer.certificates : [];
    return filter === undefined || filter === null ? certificates : certificates.filter((c) => matches(c, filter));
  }

  async function getCertificate(thumbprint) {
    requireThumbprint({ thumbprint });
    const answer = await call({ action: "getCertificate", thumbprint });
    return {
      certificate: fromBase64(answer.certificate_base64),
      chain: (answer.chain_base64 || []).map(fromBase64),
    };
  }

  async function signPdf(document, options = {}) {
    const thumbprint = requireThumbprint(options);
    const original = await bytesOf(document);
    const { member: appearance, imageLength } = await appearanceOf(options.appearance);
    const updateOnly = options.updateOnly ?? needsUpdateOnly(original.length, { timestamp: options.timestamp === true, imageLength });
    const request = { action: "signPdf", pdf_base64: toBase64(original), thumbprint, ...signingMembers(options) };
    if (appearance) request.appearance = appearance;
    if (typeof options.name === "string") request.name = options.name;
    documentMembers(request, options);
    if (updateOnly) request.update_only = true;
    return signedDocument(original, await call(request));
  }

  // Resolves to one result per document, in order: {ok: true, signedPdf, signatureInfo} or
  // {ok: false, error}. A batch whose answer would pass the browser's limit goes as several
  // requests (the user may then be asked once per request).
  async function signPdfBatch(documents, options = {}) {
    const thumbprint = requireThumbprint(options);
    if (!Array.isArray(documents) || documents.length === 0) throw badRequest("documents vazio");
    const timestamp = options.timestamp === true;
    const prepared = [];
    for (const item of documents) {
      const entry = item instanceof Uint8Array || item instanceof ArrayBuffer || ArrayBuffer.isView(item) ||
        (typeof Blob !== "undefined" && item instanceof Blob) ? { document: item } : item;
      if (!entry || entry.document === undefined) throw badRequest("cada documento deve ser bytes, um Blob ou {document}");
      const bytes = await bytesOf(entry.document);
      const { member: appearance, imageLength } = await appearanceOf(entry.appearance);
      const wire = { pdf_base64: toBase64(bytes) };
      if (appearance) wire.appearance = appearance;
      if (typeof entry.name === "string") wire.name = entry.name;
      documentMembers(wire, entry);
      prepared.push({ bytes, wire, length: bytes.length, requestLength: wire.pdf_base64.length + base64Length(imageLength) + 512,
                      options: { timestamp, imageLength } });
    }
    const updateOnly = options.updateOnly ??
      (splitBatch(prepared, false).length > 1 || prepared.some((d) => needsUpdateOnly(d.length, d.options)));
    const results = new Array(prepared.length);
    let stopped = null;
    for (const run of splitBatch(prepared, updateOnly)) {
      if (stopped) {
        for (const i of run) results[i] = { ok: false, error: stopped };
        continue;
      }
      const request = { action: "signPdfBatch", thumbprint, documents: run.map((i) => prepared[i].wire), ...signingMembers(options) };
      if (updateOnly) request.update_only = true;
      let answer;
      try {
        answer = await call(request);
      } catch (error) {
        // Nothing signed yet: the whole call fails. Later, the documents signed so far keep
        // their results, and no further request is made (the user cancelled, say).
        if (run[0] === 0) throw error;
        stopped = error;
        for (const i of run) results[i] = { ok: false, error };
        continue;
      }
      if (!Array.isArray(answer.results) || answer.results.length !== run.length) {
        throw new VeltranoError(ErrorCode.INTERNAL, "resposta do lote com um número errado de resultados");
      }
      run.forEach((i, k) => {
        const result = answer.results[k];
        if (result && result.ok === true) {
          try {
            results[i] = { ok: true, ...signedDocument(prepared[i].bytes, result) };
          } catch (error) {
            results[i] = { ok: false, error };
          }
        } else results[i] = { ok: false, error: errorOfAnswer(result || {}) };
      });
    }
    return results;
  }

  // The document's signature fields: {name, page, rect, signed, signerCn}, page and rect null when
  // a field's widget is on no page.
  async function listSignatureFields(document) {
    const answer = await call({action: 'listSignatureFields', pdf_base64: toBase64(await bytesOf(document))});
    return (answer.fields || [])
        .map((f) => ({name: f.name, page: f.page, rect: f.rect, signed: f.signed, signerCn: f.signer_cn}));
  }

  // The signature over the DER of CMS signed attributes that a server prepared (bytes or their
  // Base64), for servers that build the PAdES or CAdES signature themselves.
  async function signCmsAttributes(signedAttributes, options = {}) {
    const thumbprint = requireThumbprint(options);
    const signed_attributes_base64 = typeof signedAttributes === "string" ? signedAttributes : toBase64(await bytesOf(signedAttributes));
    const answer = await call({ action: "signCmsAttributes", thumbprint, signed_attributes_base64,
                                hash_algorithm: options.hashAlgorithm || "SHA-256" });
    return {
      signature: fromBase64(answer.signature_base64),
      signatureAlgorithm: answer.signature_algorithm,
      hashAlgorithm: answer.hash_algorithm,
    };
  }

  return {
    getStatus,
    listCertificates,
    getCertificate,
    signPdf,
    signPdfBatch,
    signCmsAttributes,
    listSignatureFields,
    close: () => service.close(),
  };
}

// Sends the user to the page that installs what is missing (the extension's store page, or
// the installer's download page), in this tab.
export function redirectToInstall(url, { window: target = globalThis.window } = {}) {
  const address = new URL(url, target.location.href);
  if (address.protocol !== "https:" && address.protocol !== "http:") {
    throw new VeltranoError(ErrorCode.BAD_REQUEST, `endereço de instalação inválido: ${url}`);
  }
  target.location.assign(address.href);
}
