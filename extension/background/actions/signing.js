// The signing actions go straight to the host: the host itself asks the user, in its own
// window, before any key is used, naming the site (origin) and what is signed. Listing a
// document's signature fields reads only the document the page sends.
export function signingActions({ host }) {
  const send = (request) => host.send(request);
  return {signPdf: send, signPdfBatch: send, signCmsAttributes: send, listSignatureFields: send};
}
