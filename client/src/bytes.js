// Bytes in and out: what a page holds (Uint8Array, ArrayBuffer, another typed array or a
// Blob such as a File) and the Base64 the messages carry.
import { ErrorCode, VeltranoError } from "./errors.js";

export async function bytesOf(document) {
  if (document instanceof Uint8Array) return document;
  if (document instanceof ArrayBuffer) return new Uint8Array(document);
  if (ArrayBuffer.isView(document)) return new Uint8Array(document.buffer, document.byteOffset, document.byteLength);
  if (typeof Blob !== "undefined" && document instanceof Blob) return new Uint8Array(await document.arrayBuffer());
  throw new VeltranoError(ErrorCode.BAD_REQUEST, "o documento deve ser um Uint8Array, um ArrayBuffer ou um Blob");
}

// btoa takes a "binary string"; built in slices, since String.fromCharCode takes a bounded
// number of arguments.
export function toBase64(bytes) {
  const slice = 0x8000;
  const parts = [];
  for (let i = 0; i < bytes.length; i += slice) {
    parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + slice)));
  }
  return btoa(parts.join(""));
}

export function fromBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function base64Length(byteCount) {
  return 4 * Math.ceil(byteCount / 3);
}

export function concat(first, second) {
  const joined = new Uint8Array(first.length + second.length);
  joined.set(first);
  joined.set(second, first.length);
  return joined;
}
