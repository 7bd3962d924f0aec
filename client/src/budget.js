// The browsers drop any message from the host larger than 1 MiB of JSON, and Chromium refuses
// requests to it larger than 64 MiB. The client keeps within both: it estimates each answer
// from the document's size, with room to spare, and asks for the update alone (update_only)
// or splits a batch before the host would have to refuse.
import { base64Length } from "./bytes.js";

export const ANSWER_LIMIT = 1024 * 1024;
export const REQUEST_LIMIT = 64 * 1024 * 1024;

// What a signature's update adds to a document: the 8 192-byte placeholder written as 16 384
// hexadecimal digits, the field, the signature dictionary and the new cross-reference, with
// room to spare; a time-stamped signature's placeholder holds 16 KiB more (32 768 digits);
// a stamp's picture goes into the update whole.
const UPDATE_ALLOWANCE = 24 * 1024;
const TIMESTAMP_ALLOWANCE = 33 * 1024;
// The answer's other members: id, signature_info, signed_pdf_size, the JSON around them.
const MEMBERS_ALLOWANCE = 2 * 1024;
const BATCH_ENVELOPE = 4 * 1024;

export function updateAllowance({ timestamp = false, imageLength = 0 } = {}) {
  return UPDATE_ALLOWANCE + (timestamp ? TIMESTAMP_ALLOWANCE : 0) + imageLength;
}

// The answer's size in bytes when the whole signed document comes back, or the update alone.
export function answerEstimate(documentLength, { updateOnly, ...options }) {
  const carried = updateOnly ? updateAllowance(options) : documentLength + updateAllowance(options);
  return base64Length(carried) + MEMBERS_ALLOWANCE;
}

export function needsUpdateOnly(documentLength, options) {
  return answerEstimate(documentLength, { ...options, updateOnly: false }) > ANSWER_LIMIT;
}

// Splits documents (each {length, requestLength, options}) into consecutive runs whose answers
// and requests each stay within the limits; a document alone always makes a run, even one that
// will not fit (the host or the browser then says why).
export function splitBatch(documents, updateOnly) {
  const runs = [];
  let run = [];
  let answer = BATCH_ENVELOPE;
  let request = BATCH_ENVELOPE;
  documents.forEach((document, index) => {
    const answerPart = answerEstimate(document.length, { ...document.options, updateOnly });
    const requestPart = document.requestLength;
    if (run.length > 0 && (answer + answerPart > ANSWER_LIMIT || request + requestPart > REQUEST_LIMIT)) {
      runs.push(run);
      run = [];
      answer = BATCH_ENVELOPE;
      request = BATCH_ENVELOPE;
    }
    run.push(index);
    answer += answerPart;
    request += requestPart;
  });
  if (run.length > 0) runs.push(run);
  return runs;
}
