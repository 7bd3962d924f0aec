#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/appearance.h"
#include "common/bytes.h"
#include "common/host_error.h"
#include "protocol/appearance_decoder.h"
#include "protocol/streamed_document.h"

namespace veltrano {

// The text of a request member that may be as large as the document. Read from a frame body,
// plain text is a view into that body, which it keeps alive, so that the Base64 of a document
// is never copied; a text with escapes, or one made in code, holds its own bytes.
class RequestText {
 public:
  RequestText(std::string text) : owned_(std::move(text)) {}
  RequestText(const char* text) : owned_(text) {}
  RequestText(std::string_view view, std::shared_ptr<Bytes> keeper)
      : view_(view), keeper_(std::move(keeper)) {}

  std::string_view view() const { return keeper_ ? view_ : std::string_view(owned_); }

  // Whether the text lies in a frame body that no other text shares: take_buffer then hands
  // over the whole body, without a copy.
  bool holds_frame_alone() const { return keeper_ && keeper_.use_count() == 1; }
  // Whether the text is a view into a frame body (shared or not) rather than bytes of its own.
  bool in_frame() const { return keeper_ != nullptr; }

  // The text in a buffer the caller may change, at [offset, offset + size): the whole frame body
  // it lies in when no other text shares that body, else a copy of the text alone.
  struct Buffer {
    Bytes bytes;
    std::size_t offset = 0;
    std::size_t size = 0;
  };
  Buffer take_buffer() && {
    const std::string_view text = view();
    if (keeper_ && keeper_.use_count() == 1) {
      const auto offset =
          static_cast<std::size_t>(reinterpret_cast<const std::uint8_t*>(text.data()) - keeper_->data());
      return Buffer{std::move(*keeper_), offset, text.size()};
    }
    return Buffer{Bytes(text.begin(), text.end()), 0, text.size()};
  }

  // The text's start, decoded while the frame arrived, when the frame body held only the rest
  // of it: view() is then that rest alone.
  const std::optional<DecodedTextStart>& decoded_start() const { return decoded_start_; }
  void set_decoded_start(DecodedTextStart start) { decoded_start_ = std::move(start); }
  std::optional<DecodedTextStart> take_decoded_start() { return std::exchange(decoded_start_, std::nullopt); }

  friend bool operator==(const RequestText& a, const RequestText& b) {
    return a.view() == b.view() && a.decoded_start_ == b.decoded_start_;
  }

 private:
  std::string owned_;
  std::string_view view_;
  std::shared_ptr<Bytes> keeper_;  // the frame body view_ points into
  std::optional<DecodedTextStart> decoded_start_;
};

// An `appearance` member: its JSON text, its syntax checked by the request decoder, and the
// Appearance decode_appearance makes of it, decoded once, when the member is made. Its error is
// a value that the handler answers where it reaches it (with the request's id), so that it
// keeps its place among the handler's other errors. Two are equal when their texts are.
struct AppearanceMember {
  AppearanceMember(std::string json) : text(std::move(json)), decoded(decode_appearance(text)) {}
  AppearanceMember(const char* json) : AppearanceMember(std::string(json)) {}

  // Its text, where a member's text is asked for.
  operator std::string() const { return text; }

  std::string text;
  Result<Appearance> decoded;

  friend bool operator==(const AppearanceMember& a, const AppearanceMember& b) { return a.text == b.text; }
};

// One document of a signPdfBatch (object form only): its Base64, absent when missing or null,
// and its own non-null `appearance`, as Request::appearance.
struct BatchDocument {
  std::optional<RequestText> pdf_base64;
  std::optional<AppearanceMember> appearance{};
  // Its file name as the page gives it, shown to the user when the signature is confirmed.
  std::optional<std::string> name{};
  // As Request::field, reason, location and contact_info, for this document.
  std::optional<std::string> field = std::nullopt;
  std::optional<std::string> reason = std::nullopt;
  std::optional<std::string> location = std::nullopt;
  std::optional<std::string> contact_info = std::nullopt;

  friend bool operator==(const BatchDocument&, const BatchDocument&) = default;
};

// The decoded request. pdf_base64 and thumbprint are absent when missing or null; update_only
// and the members below it (object form only) are false or absent when missing or null.
struct Request {
  std::string id;
  std::string action;
  std::optional<RequestText> pdf_base64;
  std::optional<std::string> thumbprint;
  // signPdf answers with the bytes that follow the document in the signed file, and its size,
  // instead of the whole signed file.
  bool update_only = false;
  // A non-null `appearance` member (object form only), decoded with the request.
  std::optional<AppearanceMember> appearance{};
  // signCmsAttributes (object form only): the DER of a server's CMS signed attributes, in Base64,
  // and "SHA-256", "SHA-384" or "SHA-512"; absent when missing or null.
  std::optional<std::string> signed_attributes_base64 = std::nullopt;
  std::optional<std::string> hash_algorithm = std::nullopt;
  // signPdf (object form only): the certificate's chain follows it in the CMS. False when
  // missing or null.
  bool include_chain = false;
  // signPdfBatch (object form only): the documents, in order; absent when missing or null.
  std::optional<std::vector<BatchDocument>> documents = std::nullopt;
  // signPdf (object form only): the signature carries a time-stamp token from the time-stamp
  // server the installation names. False when missing or null.
  bool timestamp = false;
  // listCertificates and getCertificate (object form only): the ICP-Brasil holder's birth date,
  // NIS, RG and voter registration are listed too. False when missing or null.
  bool include_personal_data = false;
  // listCertificates (object form only): the JSON text of a non-null `filter` member, checked for
  // syntax like appearance and decoded by decode_certificate_filter.
  std::optional<std::string> filter = std::nullopt;
  // Every action (object form only): the requesting page's origin as the browser reported it to
  // the extension, checked by check_origin; absent when missing or null.
  std::optional<std::string> origin = std::nullopt;
  // signPdf (object form only): the document's file name, shown to the user when the signature
  // is confirmed; absent when missing or null.
  std::optional<std::string> name = std::nullopt;
  // signPdf (object form only): the fully qualified name of an existing, empty signature field
  // to sign into; and the signature's reason, location and contact as the signer gives them.
  // Absent when missing or null.
  std::optional<std::string> field = std::nullopt;
  std::optional<std::string> reason = std::nullopt;
  std::optional<std::string> location = std::nullopt;
  std::optional<std::string> contact_info = std::nullopt;
  // signPdf and signPdfBatch (object form only): the ICP-Brasil signature policy, "AD-RB" or
  // "AD-RT"; absent when missing or null.
  std::optional<std::string> policy = std::nullopt;

  friend bool operator==(const Request&, const Request&) = default;
};

// The members of a Request beyond id and action, one bit each, for saying which ones an action
// reads.
enum class Member : unsigned {
  pdf_base64 = 1u << 0,
  thumbprint = 1u << 1,
  update_only = 1u << 2,
  appearance = 1u << 3,
  signed_attributes_base64 = 1u << 4,
  hash_algorithm = 1u << 5,
  include_chain = 1u << 6,
  documents = 1u << 7,
  timestamp = 1u << 8,
  name = 1u << 9,
  field = 1u << 16,
  reason = 1u << 17,
  location = 1u << 18,
  contact_info = 1u << 19,
  policy = 1u << 20,
};

class Members {
 public:
  constexpr Members() = default;
  constexpr Members(Member member) : bits_(static_cast<unsigned>(member)) {}
  constexpr Members operator|(Members other) const { return Members(bits_ | other.bits_); }
  constexpr bool has(Member member) const { return (bits_ & static_cast<unsigned>(member)) != 0; }

 private:
  constexpr explicit Members(unsigned bits) : bits_(bits) {}
  unsigned bits_ = 0;
};

constexpr Members operator|(Member a, Member b) { return Members(a) | Members(b); }

// Lets go of the members an action does not read, as if the request had not sent them: a
// document's Base64 sent along with an action that takes none is freed before the action runs.
inline void keep_only(Request& request, Members read) {
  if (!read.has(Member::pdf_base64)) request.pdf_base64.reset();
  if (!read.has(Member::thumbprint)) request.thumbprint.reset();
  if (!read.has(Member::update_only)) request.update_only = false;
  if (!read.has(Member::appearance)) request.appearance.reset();
  if (!read.has(Member::signed_attributes_base64)) request.signed_attributes_base64.reset();
  if (!read.has(Member::hash_algorithm)) request.hash_algorithm.reset();
  if (!read.has(Member::include_chain)) request.include_chain = false;
  if (!read.has(Member::documents)) request.documents.reset();
  if (!read.has(Member::timestamp)) request.timestamp = false;
  if (!read.has(Member::policy)) request.policy.reset();
  if (!read.has(Member::name)) request.name.reset();
  if (!read.has(Member::field)) request.field.reset();
  if (!read.has(Member::reason)) request.reason.reset();
  if (!read.has(Member::location)) request.location.reset();
  if (!read.has(Member::contact_info)) request.contact_info.reset();
}

}  // namespace veltrano
