#pragma once

// The work every signed document takes, shared by signPdf and signPdfBatch: its Base64 decoded
// in place, its visible stamp's text, the PAdES signature with the certificate's key (and, when
// asked for, the configured server's time-stamp over its value), and the members of its answer.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "certsource/certificate_source.h"
#include "common/appearance.h"
#include "common/bytes.h"
#include "common/host_error.h"
#include "pades/pades_sign.h"
#include "platform/platform.h"
#include "protocol/json_value.h"
#include "protocol/request.h"
#include "sign/cms_signature.h"
#include "sign/signature_policy.h"
#include "timestamp/timestamp_token.h"

namespace veltrano {

// The certificate that signs a request's documents, with what each of its signatures takes from
// it: its DER, the summary's texts and, when asked for, the chain above it; and, when the request
// asks for time-stamps, the step that gets one over each signature value, with the larger room
// the signature then needs.
struct DocumentSigner {
  certsource::SigningCertificate& certificate;
  Bytes der;
  std::string signer_cn;
  std::string issuer_cn;
  std::string serial_number;
  std::vector<Bytes> chain;
  sign::SignatureStamper stamp = {};
  std::size_t signature_room = 0;
  // The ICP-Brasil signature policy's identifier among the signed attributes; empty for none.
  Bytes policy_attribute = {};
};

// The ICP-Brasil signature policy a request names (`policy`: "AD-RB" or "AD-RT") and the
// time-stamp server its signatures take, checked before any document is read or any store is
// opened: BAD_REQUEST for another name, for a `reason` beside a policy (the policies forbid
// /Reason), and for AD-RT (AD-RB with the signature's time-stamp, which it always takes) when the
// installation names no time-stamp server. Without a policy, the server is timestamp_server_for's.
struct PolicyAndServer {
  std::optional<sign::PolicyKind> policy;
  std::optional<std::string> timestamp_server;
};
Result<PolicyAndServer> signature_policy_for(const std::optional<std::string>& policy,
                                             bool timestamp_requested, bool has_reason,
                                             const timestamp::TimestampService& timestamps);

// Puts the newest version of the policy valid now (the clock's reading) among the signer's signed
// attributes; SIGN_FAILED when none is valid.
Result<void> apply_signature_policy(DocumentSigner& signer, sign::PolicyKind kind,
                                    platform::Platform& platform);

// Reads the certificate's DER and texts, and its chain when `include_chain`; the chain's error
// is returned unchanged.
Result<DocumentSigner> document_signer(certsource::SigningCertificate& certificate, bool include_chain);

// The time-stamp server for a request: nullopt when it asks for no time-stamp, the configured
// server's address when it does; BAD_REQUEST (no server configured) when it does and the
// installation names none. Asked before any document is read or any store is opened.
Result<std::optional<std::string>> timestamp_server_for(bool timestamp_requested,
                                                        const timestamp::TimestampService& timestamps);

// Has each of the signer's signatures time-stamped by `server` through `timestamps` (which must
// outlive the signer): the token goes into the SignerInfo, in the larger room the signature gets.
void stamp_signatures(DocumentSigner& signer, const timestamp::TimestampService& timestamps,
                      std::string server);

// The document of a pdf_base64 text, with room after it for the signature's update: decoded over
// the text itself when the text alone holds the frame body, else into a buffer of its own, the
// text's pages going back to the system. BAD_REQUEST "base64 inválido: ..." on bad Base64.
Result<Bytes> decode_document(RequestText text);

// Told, once the document's update is written and before the key is used, the members of the
// document's answer with the signed bytes' Base64 left empty (signing_time at its longest), that
// Base64's length and the signed document's size. An error it returns is the document's error.
using AnswerSizeCheck = std::function<Result<void>(const json::Value& members_without_payload,
                                                   std::size_t payload_base64_size, std::size_t signed_size)>;

// Whether the key stays open for the next document's signature.
enum class KeyAfterSigning { release, keep_open };

// A document's answer members, or its error; `key_failed` tells an error of the signature
// itself (the key, its provider or token, the CMS) from an error of this document.
struct DocumentOutcome {
  Result<json::Value> members;
  bool key_failed = false;
};

// The read-back of a signed document before it is answered: pades::check_signed_update, then the
// CMS in its Contents, whose message-digest must be `digest` (the digest over the byte range, as
// prepared). SIGN_FAILED "verificação do documento assinado: ..." naming the check that failed.
Result<void> check_signed_document(ByteView signed_pdf, const pades::SignedUpdateLayout& layout,
                                   const pades::DocumentDigest& digest);

// A document whose update is written and whose answer fits, waiting for the key.
struct PreparedDocument {
  pades::PreparedSignature signature;
  std::size_t document_size = 0;
  bool update_only = false;
};

// The steps of one decoded document before its key is used: its stamp's text filled in when it
// has an appearance; the update prepared (pades::prepare_signature, with `options`), claiming the clock's
// reading as the signing time; the answer's size checked, whose error is returned unchanged.
Result<PreparedDocument> prepare_document(platform::Platform& platform, DocumentSigner& signer,
                                          Bytes document, std::optional<Appearance> appearance,
                                          bool update_only, const AnswerSizeCheck& check_answer_size,
                                          const pades::SignatureOptions& options);

// The steps after the user has confirmed: the key's signature over the signed attributes, the
// time-stamp when asked for, the CMS; the CMS embedded and the update read back
// (check_signed_document); then a clock reading of its own for signing_time. The members are
// signature_info and signed_pdf_base64, or with update_only signed_update_base64 (the bytes that
// follow the document in the signed file) and signed_pdf_size.
DocumentOutcome finish_document(platform::Platform& platform, DocumentSigner& signer,
                                PreparedDocument document, KeyAfterSigning key_after_signing);

// The longest document name a request may give, in characters.
inline constexpr std::size_t kMaxDocumentNameLength = 255;

// A document's `name` as the request may give it, to be shown as plain text: at most 255
// characters, no control characters (nor the direction overrides that would make a name read
// as another); BAD_REQUEST naming `member` otherwise.
Result<void> check_document_name(const std::string& name, const std::string& member);

// The longest reason, location or contact a signature takes, in characters (code points).
inline constexpr std::size_t kMaxSignatureTextLength = 255;

// A document's field, reason, location and contact_info members as the signature's options:
// BAD_REQUEST naming the member for a text longer than kMaxSignatureTextLength characters or
// holding a control character, and for an empty field name.
Result<pades::SignatureOptions> signature_options(std::optional<std::string> field,
                                                  std::optional<std::string> reason,
                                                  std::optional<std::string> location,
                                                  std::optional<std::string> contact_info);

}  // namespace veltrano
