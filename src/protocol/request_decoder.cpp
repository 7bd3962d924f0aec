/*
 * Turns the JSON body of one request into a Request, or into the text of the first error found.
 * Both decode_request overloads run a RequestDecoder once: it reads an object or a four-element
 * array, requires the input to end there, and then checks the declared protocol. The reading
 * methods share one reader and call each other in document order, so each must leave it exactly
 * where the next one expects it, and error positions depend on where it stands. The protocol text
 * and the first unknown member are collected during reading and judged only at the end, because
 * members may come in any order.
 */
#include "protocol/request_decoder.h"

#include <memory>
#include <optional>
#include <string_view>

#include "protocol/json_reader.h"
#include "protocol/value_description.h"

namespace veltrano {
namespace {

using json::ReadError;
using json::ReadResult;
namespace messages = json::messages;

// These end the "invalid type: ..., expected ..." messages built by invalid_type, so they are
// worded to follow "expected".
constexpr std::string_view kExpectedString = "a string";
constexpr std::string_view kExpectedBoolean = "a boolean";
constexpr std::string_view kExpectedRequest = "struct Request";
constexpr std::string_view kExpectedSequence = "a sequence";
constexpr std::string_view kExpectedDocument = "struct Document";

// Errors about the shape of the data; they take their position later (ReadError::line 0).
ReadError shape_error(std::string message) { return ReadError{std::move(message)}; }

// The member as read (absent, null or a value's text), decoded once here.
std::optional<AppearanceMember> appearance_member(std::optional<std::optional<std::string>> read) {
  // The outer layer is empty when the member was absent, the inner one when it was null; both come
  // out as no appearance.
  if (!read || !*read) return std::nullopt;
  return AppearanceMember(std::move(**read));
}

// A text from the request quoted in a message: at most 60 bytes of it (whole UTF-8 characters).
std::string shortened(std::string_view text) {
  constexpr std::size_t kLimit = 60;
  if (text.size() <= kLimit) return std::string(text);
  // More than 60 bytes are known to exist here, so text[60] can be read. The loop moves the cut
  // back while the byte after it is a UTF-8 continuation byte. If a two-byte character fills bytes
  // 59 and 60, end drops to 59 and the whole character is left out.
  std::size_t end = kLimit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  // The ellipsis comes on top of the limit, so the result can be slightly longer than 60 bytes.
  return std::string(text.substr(0, end)) + "…";
}

// For a null where a string is due this gives "invalid type: null, expected a string". It carries
// no position itself; describe_unexpected_value adds it.
ReadError invalid_type(std::string_view found, std::string_view expected) {
  return shape_error("invalid type: " + std::string(found) + ", expected " + std::string(expected));
}

// Holds the state of decoding one body. decode() reads on from wherever the reader stands and
// moves stored parts out, so an instance serves for one call.
class RequestDecoder {
 public:
  // With a keeper, plain texts of pdf_base64 are views into `body`, which the keeper owns.
  RequestDecoder(ByteView body, std::shared_ptr<Bytes> keeper, std::optional<DecodedTextStart> decoded = {})
      : input_(body), reader_(body), keeper_(std::move(keeper)), decoded_(std::move(decoded)) {
    // Done before anything is read, so the reader knows of the cut by the time it reaches that
    // text.
    if (decoded_) reader_.set_cut(decoded_->at, decoded_->symbols);
  }

  // A well-formed request is then held to the protocol it declares (see protocol_refusal).
  std::expected<Request, std::string> decode() {
    // Syntax and shape errors are returned before the protocol is looked at, so they win over a
    // refusal.
    auto request = decode_value();
    if (!request) return std::unexpected(request.error().text());
    // skip_whitespace gives the next byte, or nothing at the end of the input; any byte left after
    // the request's value is an error.
    if (reader_.skip_whitespace())
      return std::unexpected(reader_.peek_error(messages::kTrailingCharacters).text());
    // Comes last because `protocol` may follow the unknown member it forbids; both are settled
    // only once the whole request has been read.
    if (auto refusal = protocol_refusal()) return std::unexpected(std::move(*refusal));
    return std::move(*request);
  }

 private:
  ReadResult<Request> decode_value() {
    // This copy of the first byte still tells array from object after the bracket has been eaten,
    // and so picks both the reading method and the matching close method.
    const auto peek = reader_.skip_whitespace();
    if (!peek) return std::unexpected(reader_.peek_error(messages::kEofWhileParsingValue));
    if (*peek != '[' && *peek != '{') return std::unexpected(describe_unexpected_value(kExpectedRequest));

    reader_.eat();
    ReadResult<Request> request = *peek == '[' ? decode_array() : decode_object();
    // The closing bracket is looked for even after a failure: an error about the shape of the
    // request is positioned where the reader stands afterwards.
    ReadResult<void> closed = *peek == '[' ? close_array() : close_object();
    // The request's own error goes first and the closing error is dropped. For {"id":"a"}
    // decode_object reports the missing `action`, close_object eats the brace, and the error is
    // positioned with the reader past it.
    if (!request) return std::unexpected(reader_.positioned(std::move(request.error())));
    if (!closed) return std::unexpected(std::move(closed.error()));
    return request;
  }

  // ----- protocol ------------------------------------------------------------------------------

  // Without `protocol` (or with 1) members the host does not know are skipped, as older
  // extensions expect; from protocol 2 on the first one is refused, so that a page never takes
  // a success for a feature the host did not apply. A protocol newer than the host's is refused.
  std::optional<std::string> protocol_refusal() const {
    // Empty when the member was absent or null, and also for the array form, which has no place
    // for a protocol.
    if (!protocol_) return std::nullopt;
    json::Reader reader(
        ByteView(reinterpret_cast<const std::uint8_t*>(protocol_->data()), protocol_->size()));
    // parse_number is used only on text that starts with a digit. A string, an object or a
    // negative number gets an empty placeholder error instead, which is not shown: the message
    // below replaces it.
    const bool digit = reader.peek_or_null() >= '0' && reader.peek_or_null() <= '9';
    auto number = digit ? reader.parse_number(true) : ReadResult<json::Number>(std::unexpected(ReadError{}));
    // Only the unsigned alternative counts as a protocol number. 1.5 is held as a double, leaves
    // value null and is refused with the text quoted.
    const auto* value = number ? std::get_if<std::uint64_t>(&*number) : nullptr;
    if (value == nullptr || reader.peek())
      return "protocol deve ser um número inteiro não negativo: recebido " + shortened(*protocol_);
    if (*value > kProtocolVersion) {
      return "protocolo " + std::to_string(*value) + " não suportado; este host fala o protocolo " +
             std::to_string(kProtocolVersion);
    }
    // Protocols 0 and 1 pass even with unknown members. From 2 on, an extra member "foo" gives:
    // membro desconhecido: "foo".
    if (*value >= 2 && unknown_member_) return "membro desconhecido: \"" + shortened(*unknown_member_) + "\"";
    return std::nullopt;
  }

  // Remembers the first member no branch of the decoder reads, named by its path
  // ("documents[0].appearance.font").
  void note_unknown(std::string path) {
    // Later unknown members are ignored, so the refusal names the one met first while reading.
    if (!unknown_member_) unknown_member_ = std::move(path);
  }

  // The prefix is empty for the request's own appearance and "documents[0]." for that of the first
  // document, which gives paths such as "documents[0].appearance.font".
  void note_unknown_in_appearance(const std::optional<std::string>& appearance, const std::string& prefix) {
    if (!appearance) return;
    if (auto unknown = first_unknown_appearance_member(*appearance))
      note_unknown(prefix + "appearance." + *unknown);
  }

  // ----- object form ---------------------------------------------------------------------------

  ReadResult<Request> decode_object() {
    // id and action need one optional layer because null is refused for them. The others have two:
    // the outer says the member was seen, the inner whether it had a value or was null. That is
    // how a repeated member is caught even when it was null the first time.
    std::optional<std::string> id;
    std::optional<std::string> action;
    std::optional<std::optional<RequestText>> pdf_base64;
    std::optional<std::optional<std::string>> thumbprint;
    std::optional<std::optional<bool>> update_only;
    std::optional<std::optional<std::string>> appearance;
    std::optional<std::optional<std::string>> signed_attributes_base64;
    std::optional<std::optional<std::string>> hash_algorithm;
    std::optional<std::optional<bool>> include_chain;
    std::optional<std::optional<std::vector<BatchDocument>>> documents;
    std::optional<std::optional<bool>> timestamp;
    std::optional<std::optional<bool>> include_personal_data;
    std::optional<std::optional<std::string>> filter;
    std::optional<std::optional<std::string>> origin;
    std::optional<std::optional<std::string>> document_name;
    std::optional<std::optional<std::string>> policy;
    std::optional<std::optional<std::string>> field;
    std::optional<std::optional<std::string>> reason;
    std::optional<std::optional<std::string>> location;
    std::optional<std::optional<std::string>> contact_info;
    // protocol_ has a single layer and stays empty after a null, so this flag is what catches a
    // repeated `protocol`.
    bool protocol_seen = false;
    bool first = true;

    for (;;) {
      auto key = next_key(first);
      if (!key) return std::unexpected(std::move(key.error()));
      // The closing brace is left unread; decode_value has close_object consume it.
      if (!*key) break;
      const std::string& name = **key;
      if (name == "id" || name == "action") {
        auto& slot = name == "id" ? id : action;
        // Raised before the colon and value are read, so the error is positioned close to the
        // repeated key rather than after its value.
        if (slot) return std::unexpected(shape_error("duplicate field `" + name + "`"));
        if (auto colon = read_colon(); !colon) return std::unexpected(std::move(colon.error()));
        // read_string does not accept null, unlike the read_optional_ methods used for the other
        // members.
        auto value = read_string();
        if (!value) return std::unexpected(std::move(value.error()));
        slot = std::move(*value);
      } else if (name == "pdf_base64") {
        if (pdf_base64) return std::unexpected(shape_error("duplicate field `" + name + "`"));
        if (auto colon = read_colon(); !colon) return std::unexpected(std::move(colon.error()));
        auto value = read_optional_text();
        if (!value) return std::unexpected(std::move(value.error()));
        pdf_base64 = std::move(*value);
      } else if (name == "thumbprint") {
        if (thumbprint) return std::unexpected(shape_error("duplicate field `" + name + "`"));
        if (auto colon = read_colon(); !colon) return std::unexpected(std::move(colon.error()));
        auto value = read_optional_string();
        if (!value) return std::unexpected(std::move(value.error()));
        // Assigning an empty inner optional still fills the outer one, so null marks the member as
        // seen.
        thumbprint = std::move(*value);
      } else if (name == "update_only" || name == "include_chain" || name == "timestamp" ||
                 name == "include_personal_data") {
        // The last arm takes whatever name is left. A name added to the condition above also needs
        // an arm here, or its value would land in include_personal_data. The chains below work the
        // same way.
        auto& slot = name == "update_only"     ? update_only
                     : name == "include_chain" ? include_chain
                     : name == "timestamp"     ? timestamp
                                               : include_personal_data;
        if (slot) return std::unexpected(shape_error("duplicate field `" + name + "`"));
        if (auto colon = read_colon(); !colon) return std::unexpected(std::move(colon.error()));
        auto value = read_optional_boolean();
        if (!value) return std::unexpected(std::move(value.error()));
        slot = *value;
      } else if (name == "appearance" || name == "filter") {
        auto& slot = name == "appearance" ? appearance : filter;
        if (slot) return std::unexpected(shape_error("duplicate field `" + name + "`"));
        if (auto colon = read_colon(); !colon) return std::unexpected(std::move(colon.error()));
        // The value is kept as JSON text with only its syntax checked here, so any type of value
        // gets through this step.
        auto value = read_raw_value();
        if (!value) return std::unexpected(std::move(value.error()));
        // Must run before the text is moved into the slot. Only appearance is searched for unknown
        // members; those inside filter are not noted.
        if (name == "appearance") note_unknown_in_appearance(*value, "");
        slot = std::move(*value);
      } else if (name == "signed_attributes_base64" || name == "hash_algorithm" || name == "origin" ||
                 name == "name" || name == "policy") {
        // The member "name" goes to document_name, because `name` here is the key being read.
        auto& slot = name == "signed_attributes_base64" ? signed_attributes_base64
                     : name == "hash_algorithm"         ? hash_algorithm
                     : name == "origin"                 ? origin
                     : name == "name"                   ? document_name
                                                        : policy;
        if (slot) return std::unexpected(shape_error("duplicate field `" + name + "`"));
        if (auto colon = read_colon(); !colon) return std::unexpected(std::move(colon.error()));
        auto value = read_optional_string();
        if (!value) return std::unexpected(std::move(value.error()));
        slot = std::move(*value);
      } else if (name == "field" || name == "reason" || name == "location" || name == "contact_info") {
        auto& slot = name == "field"      ? field
                     : name == "reason"   ? reason
                     : name == "location" ? location
                                          : contact_info;
        if (slot) return std::unexpected(shape_error("duplicate field `" + name + "`"));
        if (auto colon = read_colon(); !colon) return std::unexpected(std::move(colon.error()));
        auto value = read_optional_string();
        if (!value) return std::unexpected(std::move(value.error()));
        slot = std::move(*value);
      } else if (name == "documents") {
        if (documents) return std::unexpected(shape_error("duplicate field `" + name + "`"));
        if (auto colon = read_colon(); !colon) return std::unexpected(std::move(colon.error()));
        auto value = read_optional_documents();
        if (!value) return std::unexpected(std::move(value.error()));
        documents = std::move(*value);
      } else if (name == "protocol") {
        if (protocol_seen) return std::unexpected(shape_error("duplicate field `" + name + "`"));
        protocol_seen = true;
        if (auto colon = read_colon(); !colon) return std::unexpected(std::move(colon.error()));
        // Kept as text so that a wrong type, such as the string "2", is not an error here.
        // protocol_refusal judges it after the rest of the request has been read.
        auto value = read_raw_value();
        if (!value) return std::unexpected(std::move(value.error()));
        protocol_ = std::move(*value);
      } else {
        // A member is known by having a branch above: a new member is one more branch.
        if (auto colon = read_colon(); !colon) return std::unexpected(std::move(colon.error()));
        // An unknown value must still be well-formed JSON; a syntax error inside it fails the
        // request.
        if (auto skipped = reader_.skip_value(); !skipped) return std::unexpected(std::move(skipped.error()));
        note_unknown(name);
      }
    }

    // With both members missing, `id` is the one reported.
    if (!id) return std::unexpected(shape_error("missing field `id`"));
    if (!action) return std::unexpected(shape_error("missing field `action`"));
    // Absent and null are merged from here on: value_or turns an unseen member into the same empty
    // optional that null gives. For update_only a second value_or then makes it false, so only an
    // explicit true sets it.
    Request request{std::move(*id),
                    std::move(*action),
                    std::move(pdf_base64).value_or(std::nullopt),
                    std::move(thumbprint).value_or(std::nullopt),
                    update_only.value_or(std::nullopt).value_or(false),
                    appearance_member(std::move(appearance))};
    request.signed_attributes_base64 = std::move(signed_attributes_base64).value_or(std::nullopt);
    request.hash_algorithm = std::move(hash_algorithm).value_or(std::nullopt);
    request.include_chain = include_chain.value_or(std::nullopt).value_or(false);
    request.documents = std::move(documents).value_or(std::nullopt);
    request.timestamp = timestamp.value_or(std::nullopt).value_or(false);
    request.include_personal_data = include_personal_data.value_or(std::nullopt).value_or(false);
    request.filter = std::move(filter).value_or(std::nullopt);
    request.origin = std::move(origin).value_or(std::nullopt);
    request.name = std::move(document_name).value_or(std::nullopt);
    request.policy = std::move(policy).value_or(std::nullopt);
    request.field = std::move(field).value_or(std::nullopt);
    request.reason = std::move(reason).value_or(std::nullopt);
    request.location = std::move(location).value_or(std::nullopt);
    request.contact_info = std::move(contact_info).value_or(std::nullopt);
    return request;
  }

  // An array of documents, or null for absent.
  ReadResult<std::optional<std::vector<BatchDocument>>> read_optional_documents() {
    const auto peek = reader_.skip_whitespace();
    if (!peek) return std::unexpected(reader_.peek_error(messages::kEofWhileParsingValue));
    if (*peek == 'n') {
      reader_.eat();
      if (auto null = reader_.parse_ident("ull"); !null) return std::unexpected(std::move(null.error()));
      // Null yields no list, while [] yields an empty list, so the caller can tell the two apart.
      return std::optional<std::vector<BatchDocument>>();
    }
    if (*peek != '[') return std::unexpected(describe_unexpected_value(kExpectedSequence));
    reader_.eat();
    std::vector<BatchDocument> documents;
    bool first = true;
    for (;;) {
      auto item = next_item(first, ']', messages::kEofWhileParsingList, messages::kExpectedListCommaOrEnd);
      if (!item) return std::unexpected(std::move(item.error()));
      if (!*item) break;
      // The size before push_back is the index of the element about to be read: the first gets
      // "documents[0].", the second "documents[1].".
      auto document = read_document("documents[" + std::to_string(documents.size()) + "].");
      if (!document) return std::unexpected(std::move(document.error()));
      documents.push_back(std::move(*document));
    }
    reader_.eat();  // the closing bracket next_item stopped at
    return std::optional<std::vector<BatchDocument>>(std::move(documents));
  }

  // One element of `documents`: an object with pdf_base64, appearance, name, field, reason,
  // location and contact_info, other members skipped (and noted under `path`). Its errors are
  // positioned where they arise, inside the element.
  ReadResult<BatchDocument> read_document(const std::string& path) {
    // next_item has already found a byte here, so a mismatch means an element of the wrong type,
    // not the end of the input.
    if (reader_.skip_whitespace() != std::optional<std::uint8_t>('{'))
      return std::unexpected(describe_unexpected_value(kExpectedDocument));
    reader_.eat();
    std::optional<std::optional<RequestText>> pdf_base64;
    std::optional<std::optional<std::string>> appearance;
    std::optional<std::optional<std::string>> document_name;
    std::optional<std::optional<std::string>> field;
    std::optional<std::optional<std::string>> reason;
    std::optional<std::optional<std::string>> location;
    std::optional<std::optional<std::string>> contact_info;
    bool first = true;
    for (;;) {
      auto key = next_key(first);
      if (!key) return std::unexpected(std::move(key.error()));
      if (!*key) break;
      const std::string& name = **key;
      // Points at the slot of a plain text member, or is null for any other name, so the five
      // texts share one duplicate check and one reading branch below.
      std::optional<std::optional<std::string>>* text = name == "name"           ? &document_name
                                                        : name == "field"        ? &field
                                                        : name == "reason"       ? &reason
                                                        : name == "location"     ? &location
                                                        : name == "contact_info" ? &contact_info
                                                                                 : nullptr;
      // Positioned at once, with the reader just past the repeated key, so the error points inside
      // this element.
      if ((name == "pdf_base64" && pdf_base64) || (name == "appearance" && appearance) ||
          (text != nullptr && *text))
        return std::unexpected(reader_.positioned(shape_error("duplicate field `" + name + "`")));
      if (auto colon = read_colon(); !colon) return std::unexpected(std::move(colon.error()));
      if (name == "pdf_base64") {
        auto value = read_optional_text();
        if (!value) return std::unexpected(reader_.positioned(std::move(value.error())));
        pdf_base64 = std::move(*value);
      } else if (name == "appearance") {
        auto value = read_raw_value();
        if (!value) return std::unexpected(std::move(value.error()));
        note_unknown_in_appearance(*value, path);
        appearance = std::move(*value);
      } else if (text != nullptr) {
        auto value = read_optional_string();
        if (!value) return std::unexpected(reader_.positioned(std::move(value.error())));
        *text = std::move(*value);
      } else {
        // A member is known by having a branch above.
        if (auto skipped = reader_.skip_value(); !skipped) return std::unexpected(std::move(skipped.error()));
        note_unknown(path + name);
      }
    }
    // next_key stopped at the closing brace. It has to be consumed here, or next_item would meet
    // it instead of a comma or the end of the list.
    if (auto closed = close_object(); !closed) return std::unexpected(std::move(closed.error()));
    // The values go in by position, and the last five have the same type, so swapping two of them
    // would still compile.
    return BatchDocument{
        std::move(pdf_base64).value_or(std::nullopt),    appearance_member(std::move(appearance)),
        std::move(document_name).value_or(std::nullopt), std::move(field).value_or(std::nullopt),
        std::move(reason).value_or(std::nullopt),        std::move(location).value_or(std::nullopt),
        std::move(contact_info).value_or(std::nullopt)};
  }

  // The text of one value, its syntax checked; nullopt for null.
  ReadResult<std::optional<std::string>> read_raw_value() {
    // Skipped first so that start is the value's own first byte; with leading blanks in the text
    // the comparison with "null" below would fail.
    reader_.skip_whitespace();
    const std::size_t start = reader_.offset();
    if (auto skipped = reader_.skip_value(); !skipped) return std::unexpected(std::move(skipped.error()));
    // The reader's offsets count from the start of input_, which is why the text can be cut from
    // there. It is a copy, with any whitespace inside the value kept.
    std::string text(reinterpret_cast<const char*>(input_.data()) + start, reader_.offset() - start);
    // A JSON string "null" still has its quotes in this text, so only the bare literal matches.
    if (text == "null") return std::optional<std::string>();
    return std::optional<std::string>(std::move(text));
  }

  // Steps over the separator before the next member or element: the byte that starts it, or
  // nullopt at the closing bracket (which is left for the caller).
  ReadResult<std::optional<std::uint8_t>> next_item(bool& first, char close, const char* eof_message,
                                                    const char* comma_message) {
    auto peek = reader_.skip_whitespace();
    if (!peek) return std::unexpected(reader_.peek_error(eof_message));
    if (*peek == close) return std::nullopt;
    // A comma is stepped over only after an earlier item. In [,1] the comma is returned as if it
    // started the first item, and the caller refuses it there.
    if (*peek == ',' && !first) {
      reader_.eat();
      peek = reader_.skip_whitespace();
    } else if (first) {
      // The flag is changed here, so a caller must pass the same variable for all items of one
      // list or object.
      first = false;
    } else {
      // Reached when two items have no comma between them, as in [1 2].
      return std::unexpected(reader_.peek_error(comma_message));
    }
    // Only an input that ends right after a comma gets here without a byte.
    if (!peek) return std::unexpected(reader_.peek_error(messages::kEofWhileParsingValue));
    // The closing bracket was accepted above only where no comma came before it; [1,] ends here.
    if (*peek == close) return std::unexpected(reader_.peek_error(messages::kTrailingComma));
    return peek;
  }

  // The next member's key, or nullopt at the closing brace (which is left for close_object).
  ReadResult<std::optional<std::string>> next_key(bool& first) {
    auto peek = next_item(first, '}', messages::kEofWhileParsingObject, messages::kExpectedObjectCommaOrEnd);
    if (!peek) return std::unexpected(std::move(peek.error()));
    if (!*peek) return std::nullopt;
    if (**peek != '"') return std::unexpected(reader_.peek_error(messages::kKeyMustBeAString));
    // parse_string starts after the opening quote, so the quote is eaten first here and in the
    // other callers.
    reader_.eat();
    auto key = reader_.parse_string();
    if (!key) return std::unexpected(std::move(key.error()));
    return std::optional<std::string>(std::move(*key));
  }

  // Leaves the reader right after the colon; whitespace before the value is left to the method
  // that reads it.
  ReadResult<void> read_colon() {
    const auto peek = reader_.skip_whitespace();
    if (!peek) return std::unexpected(reader_.peek_error(messages::kEofWhileParsingObject));
    if (*peek != ':') return std::unexpected(reader_.peek_error(messages::kExpectedColon));
    reader_.eat();
    return {};
  }

  // After a successful read the brace is next, because next_key stopped at it. The error branches
  // serve a read that failed midway: decode_value then reports the earlier error and uses this
  // call only to move the reader.
  ReadResult<void> close_object() {
    const auto peek = reader_.skip_whitespace();
    if (!peek) return std::unexpected(reader_.peek_error(messages::kEofWhileParsingObject));
    if (*peek == '}') {
      reader_.eat();
      return {};
    }
    if (*peek == ',') return std::unexpected(reader_.peek_error(messages::kTrailingComma));
    return std::unexpected(reader_.peek_error(messages::kTrailingCharacters));
  }

  // ----- array form ----------------------------------------------------------------------------

  ReadResult<Request> decode_array() {
    // Reads by position: id, action, pdf_base64, thumbprint, sharing this one flag. The request's
    // other members keep their defaults in this form.
    bool first = true;
    auto id = next_element(first, [this] { return read_string(); });
    if (!id) return std::unexpected(std::move(id.error()));
    if (!*id) return std::unexpected(invalid_length(0));
    auto action = next_element(first, [this] { return read_string(); });
    if (!action) return std::unexpected(std::move(action.error()));
    if (!*action) return std::unexpected(invalid_length(1));
    // The last two elements may be left out. At the closing bracket next_element returns nothing
    // without consuming it, so the next call meets the same bracket and returns nothing too.
    auto pdf_base64 = next_element(first, [this] { return read_optional_text(); });
    if (!pdf_base64) return std::unexpected(std::move(pdf_base64.error()));
    auto thumbprint = next_element(first, [this] { return read_optional_string(); });
    if (!thumbprint) return std::unexpected(std::move(thumbprint.error()));
    return Request{std::move(**id), std::move(**action), std::move(*pdf_base64).value_or(std::nullopt),
                   std::move(*thumbprint).value_or(std::nullopt)};
  }

  // found is the number of elements read before the array ended: ["a"] gives "invalid length 1,
  // expected struct Request with 4 elements".
  static ReadError invalid_length(int found) {
    return shape_error("invalid length " + std::to_string(found) +
                       ", expected struct Request with 4 elements");
  }

  // The next element read by `read`, or nullopt at the closing bracket (left for close_array).
  template <typename ReadElement>
  auto next_element(bool& first, ReadElement read)
      -> ReadResult<std::optional<typename decltype(read())::value_type>> {
    auto peek = next_item(first, ']', messages::kEofWhileParsingList, messages::kExpectedListCommaOrEnd);
    if (!peek) return std::unexpected(std::move(peek.error()));
    if (!*peek) return std::nullopt;
    auto value = read();
    if (!value) return std::unexpected(std::move(value.error()));
    // For an element that is itself optional this deduces the same type, not a nested one; the
    // conversion to the return type adds the outer layer. A null element therefore still counts as
    // present.
    return std::optional(std::move(*value));
  }

  // Only four elements are read: the array must end after them.
  ReadResult<void> close_array() {
    // A fifth element is refused here: its comma is eaten, no bracket follows, and the error is
    // about trailing characters. With ["a","b",null,null,] the bracket does follow, and the error
    // is about the comma.
    const auto peek = reader_.skip_whitespace();
    if (!peek) return std::unexpected(reader_.peek_error(messages::kEofWhileParsingList));
    if (*peek == ']') {
      reader_.eat();
      return {};
    }
    if (*peek == ',') {
      reader_.eat();
      if (reader_.skip_whitespace() == std::optional<std::uint8_t>(']')) {
        return std::unexpected(reader_.peek_error(messages::kTrailingComma));
      }
    }
    return std::unexpected(reader_.peek_error(messages::kTrailingCharacters));
  }

  // ----- member values -------------------------------------------------------------------------

  ReadResult<std::string> read_string() {
    const auto peek = reader_.skip_whitespace();
    if (!peek) return std::unexpected(reader_.peek_error(messages::kEofWhileParsingValue));
    if (*peek != '"') return std::unexpected(describe_unexpected_value(kExpectedString));
    reader_.eat();
    return reader_.parse_string();
  }

  // A string, or null for absent.
  ReadResult<std::optional<std::string>> read_optional_string() {
    // At the end of the input this comparison is false, and read_string below reports the error.
    if (reader_.skip_whitespace() == std::optional<std::uint8_t>('n')) {
      reader_.eat();
      if (auto null = reader_.parse_ident("ull"); !null) return std::unexpected(std::move(null.error()));
      return std::optional<std::string>();
    }
    auto text = read_string();
    if (!text) return std::unexpected(std::move(text.error()));
    return std::optional<std::string>(std::move(*text));
  }

  // true or false, or null for absent.
  ReadResult<std::optional<bool>> read_optional_boolean() {
    const auto peek = reader_.skip_whitespace();
    if (!peek) return std::unexpected(reader_.peek_error(messages::kEofWhileParsingValue));
    // What must follow the first letter, which is eaten separately. An empty rest marks a first
    // byte that starts none of the three words, so the value has the wrong type.
    const std::string_view rest = *peek == 'n' ? "ull" : *peek == 't' ? "rue" : *peek == 'f' ? "alse" : "";
    if (rest.empty()) return std::unexpected(describe_unexpected_value(kExpectedBoolean));
    reader_.eat();
    if (auto ident = reader_.parse_ident(rest); !ident) return std::unexpected(std::move(ident.error()));
    // peek is a copy taken before the reading, so it still holds the first letter.
    if (*peek == 'n') return std::optional<bool>();
    return std::optional<bool>(*peek == 't');
  }

  // A string or null like read_optional_string, as a view into the body when it can be one.
  // The text whose start was decoded as the frame arrived gets that start back.
  ReadResult<std::optional<RequestText>> read_optional_text() {
    // Without a keeper nothing would hold the bytes behind a view, so the text is read as a string
    // of its own below. Null and wrong types also go that way.
    if (keeper_ && reader_.skip_whitespace() == std::optional<std::uint8_t>('"')) {
      reader_.eat();
      // Compared after the quote is eaten and before the text is read, when the offset is that of
      // the text's first byte.
      const bool decoded_start = decoded_ && reader_.offset() == decoded_->at;
      std::optional<RequestText> read;
      // When no view can be given, parse_string reads the same text from the start, so this relies
      // on the reader not having moved.
      if (const auto view = reader_.parse_plain_string()) {
        // The keeper goes along with the view because the request is used after the decoder is
        // gone.
        read.emplace(*view, keeper_);
      } else {
        auto text = reader_.parse_string();
        if (!text) return std::unexpected(std::move(text.error()));
        read.emplace(std::move(*text));
      }
      // The exchange empties decoded_, so no later text can receive the same start.
      if (decoded_start) read->set_decoded_start(*std::exchange(decoded_, std::nullopt));
      return read;
    }
    auto text = read_optional_string();
    if (!text) return std::unexpected(std::move(text.error()));
    if (!*text) return std::optional<RequestText>();
    return std::optional<RequestText>(std::move(**text));
  }

  // A value of the wrong type starts here: its first token is read just far enough to describe
  // it, and the type error wins over any syntax error after that token.
  ReadError describe_unexpected_value(std::string_view expected) {
    // Callers have skipped whitespace already. Strings, numbers and words are consumed before the
    // error is positioned; for an array or object the reader stays at its opening bracket.
    const std::uint8_t b = reader_.peek_or_null();
    std::string found;
    switch (b) {
      case 'n':
      case 't':
      case 'f': {
        reader_.eat();
        const std::string_view rest = b == 'n' ? "ull" : b == 't' ? "rue" : "alse";
        // A broken token such as "nul" is reported as a syntax error instead of a type error,
        // since it has no type to name.
        if (auto ident = reader_.parse_ident(rest); !ident) return std::move(ident.error());
        found = b == 'n' ? "null" : b == 't' ? "boolean `true`" : "boolean `false`";
        break;
      }
      case '"': {
        reader_.eat();
        auto text = reader_.parse_string();
        if (!text) return std::move(text.error());
        found = json::describe_string(*text);
        break;
      }
      case '[':
        found = "sequence";
        break;
      case '{':
        found = "map";
        break;
      default: {
        const bool negative = b == '-';
        // A byte that can start no JSON value, such as a closing brace, is a syntax error too.
        if (!negative && (b < '0' || b > '9')) return reader_.peek_error(messages::kExpectedValue);
        if (negative) reader_.eat();
        // The minus sign is eaten already, so the number's sign has to be passed in.
        auto number = reader_.parse_number(!negative);
        if (!number) return std::move(number.error());
        if (const auto* u = std::get_if<std::uint64_t>(&*number)) {
          found = json::describe_unsigned(*u);
        } else if (const auto* i = std::get_if<std::int64_t>(&*number)) {
          found = json::describe_signed(*i);
        } else {
          found = json::describe_float(std::get<double>(*number));
        }
      }
    }
    return reader_.positioned(invalid_type(found, expected));
  }

  // The same bytes that reader_ walks, kept for read_raw_value to cut values from. They are not
  // owned here and must outlive the decoding.
  ByteView input_;
  json::Reader reader_;
  // Null when the caller keeps the body; this decides whether read_optional_text may return views.
  std::shared_ptr<Bytes> keeper_;
  std::optional<DecodedTextStart> decoded_;    // handed to the text it starts, once
  std::optional<std::string> protocol_;        // the `protocol` member's text; absent or null: 1
  std::optional<std::string> unknown_member_;  // the first member nothing reads
};

}  // namespace

// With no keeper the texts are read into strings, so the request does not depend on body after the
// return.
std::expected<Request, std::string> decode_request(ByteView body) {
  return RequestDecoder(body, nullptr).decode();
}

std::expected<Request, std::string> decode_request(MessageBody body) {
  // Taken before the next line moves the bytes out of body.
  std::optional<DecodedTextStart> decoded = body.take_decoded_text();
  // Shared ownership lets the views in the request keep the bytes alive after this function's own
  // pointer and the decoder are gone.
  const auto shared = std::make_shared<Bytes>(std::move(body).take_bytes());
  return RequestDecoder(*shared, shared, std::move(decoded)).decode();
}

}  // namespace veltrano
