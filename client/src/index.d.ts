// Types of the Assinador veltrano page client (src/index.js).

export declare const ErrorCode: {
  readonly BAD_REQUEST: "BAD_REQUEST";
  readonly NO_CERTIFICATE: "NO_CERTIFICATE";
  readonly SIGN_FAILED: "SIGN_FAILED";
  readonly INTERNAL: "INTERNAL";
  readonly CANCELLED: "CANCELLED";
  readonly HOST_NOT_INSTALLED: "HOST_NOT_INSTALLED";
  readonly INSECURE_ORIGIN: "INSECURE_ORIGIN";
  readonly PERMISSION_DENIED: "PERMISSION_DENIED";
  readonly EXTENSION_NOT_INSTALLED: "EXTENSION_NOT_INSTALLED";
  readonly EXTENSION_OUTDATED: "EXTENSION_OUTDATED";
  readonly HOST_OUTDATED: "HOST_OUTDATED";
  readonly TIMEOUT: "TIMEOUT";
};
export type ErrorCode = (typeof ErrorCode)[keyof typeof ErrorCode];

export declare class VeltranoError extends Error {
  constructor(code: ErrorCode | string, message: string, details?: object);
  readonly name: "VeltranoError";
  /** One of ErrorCode; a newer host may answer a code this client does not list. */
  readonly code: ErrorCode | string;
  /** For EXTENSION_OUTDATED and HOST_OUTDATED: what getStatus found. */
  readonly status?: Status;
  /** For a failed getStatus: the extension's version, when the extension answered. */
  extensionVersion?: string;
}

export interface Status {
  extensionVersion: string;
  hostVersion: string;
  /** 1 for a host that does not name its protocol. */
  protocol: number;
  /** The actions and features the host serves ("signPdf", "update_only", "timestamp", ...). */
  capabilities: string[];
}

export interface Requirements {
  extensionVersion?: string;
  hostVersion?: string;
  protocol?: number;
  capabilities?: string[];
}

/** A certificate as the host lists it. */
export interface Certificate {
  thumbprint: string;
  subject_cn: string;
  issuer_cn: string;
  serial_number: string;
  not_before: string;
  not_after: string;
  [member: string]: unknown;
}

export type CertificateFilter =
  | ((certificate: Certificate) => boolean)
  | { subject?: string; issuer?: string; validAt?: Date | string | number };

export type Document = Uint8Array | ArrayBuffer | ArrayBufferView | Blob;

export interface Appearance {
  page?: number;
  rect?: [number, number, number, number];
  text?: string;
  /** The stamp's PNG or JPEG; or give image_base64. */
  image?: Document;
  image_base64?: string;
}

export interface SigningOptions {
  thumbprint: string;
  timestamp?: boolean;
  includeChain?: boolean;
  /** Forces (true) or forbids (false) update_only; by default chosen from the document's size. */
  updateOnly?: boolean;
}

/** A document's own signature members (at most 255 characters each, no control characters). */
export interface DocumentSignatureTexts {
  /** The fully qualified name of an existing, empty signature field to sign into. */
  field?: string;
  reason?: string;
  location?: string;
  contactInfo?: string;
}

export interface SignPdfOptions extends SigningOptions, DocumentSignatureTexts {
  appearance?: Appearance;
  /** The file name the host's confirmation shows. */
  name?: string;
}

export interface SignatureField {
  name: string;
  /** 1-based; null when its widget lies on no page. */
  page: number|null;
  /** [x, y, width, height] in points from the lower-left corner of the page as shown. */
  rect: [number, number, number, number]|null;
  signed: boolean;
  signerCn: string|null;
}

export interface SignedDocument {
  signedPdf: Uint8Array;
  signatureInfo: Record<string, unknown>;
}

export type BatchDocument =|Document|({
  document: Document;
  appearance?: Appearance;
  name?: string
}&DocumentSignatureTexts);

export type BatchResult = ({ ok: true } & SignedDocument) | { ok: false; error: VeltranoError };

export interface CmsSignature {
  signature: Uint8Array;
  signatureAlgorithm: string;
  hashAlgorithm: string;
}

export interface ClientOptions {
  window?: Window;
  /** How long to wait for the extension's acknowledgement (default 1500 ms). */
  ackTimeoutMs?: number;
  /** How long to wait for an answer once acknowledged (default 10 minutes). */
  responseTimeoutMs?: number;
}

export interface Client {
  getStatus(requirements?: Requirements): Promise<Status>;
  listCertificates(filter?: CertificateFilter): Promise<Certificate[]>;
  getCertificate(thumbprint: string): Promise<{ certificate: Uint8Array; chain: Uint8Array[] }>;
  signPdf(document: Document, options: SignPdfOptions): Promise<SignedDocument>;
  signPdfBatch(documents: BatchDocument[], options: SigningOptions): Promise<BatchResult[]>;
  signCmsAttributes(
    signedAttributes: Document | string,
    options: { thumbprint: string; hashAlgorithm?: "SHA-256" | "SHA-384" | "SHA-512" },
  ): Promise<CmsSignature>;
  listSignatureFields(document: Document): Promise<SignatureField[]>;
  close(): void;
}

export declare function createClient(options?: ClientOptions): Client;
export declare function redirectToInstall(url: string | URL, options?: { window?: Window }): void;
export declare function compareVersions(a: string, b: string): -1 | 0 | 1;
