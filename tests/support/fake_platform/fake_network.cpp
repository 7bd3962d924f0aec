/*
 * Answers registry reads from a table and WinHTTP calls from a script, so the calling code can run
 * without the real system. Calls are recorded in the ledger with their arguments before anything
 * can fail them, so failed calls show up there too. HTTP handles lead from session to connection
 * to request, and the ledger follows their acquisition, use and release. The exchange itself is
 * kept once per FakeHttp object: sending stores headers and body, receiving looks for them, and
 * reading moves one position through the reply.
 */
#include "fake_network.h"

#include <algorithm>
#include <cstring>

#include "common/utf.h"

namespace fake {
namespace {

constexpr std::int32_t kErrorFileNotFound = 2;
constexpr std::int32_t kErrorInvalidParameter = 87;
constexpr std::int32_t kErrorMoreData = 234;
constexpr std::int32_t kErrorUnsupportedType = 1630;
constexpr std::uint32_t kRrfRtRegSz = 0x2;
constexpr std::uint32_t kRrfRtRegExpandSz = 0x4;
constexpr std::uint32_t kRrfRtAny = 0xFFFF;
constexpr std::uint32_t kRrfNoExpand = 0x10000000;
constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegExpandSz = 2;
constexpr std::uint32_t kErrorUnrecognizedScheme = 12006;  // ERROR_WINHTTP_UNRECOGNIZED_SCHEME
constexpr std::uint32_t kErrorInvalidUrl = 12005;          // ERROR_WINHTTP_INVALID_URL
constexpr std::uint32_t kErrorIncorrectHandleState = 12019;
constexpr char kInternet[] = "internet";

std::string utf8(std::u16string_view text) { return veltrano::utf16_to_utf8(text); }
std::uint64_t value_of(platform::InternetHandle handle) { return static_cast<std::uint64_t>(handle); }

// Whether RegGetValueW's RRF_RT_* flags accept a value of `type` (after any expansion: an
// expanded REG_EXPAND_SZ is a REG_SZ).
bool type_allowed(std::uint32_t flags, std::uint32_t type) {
  if (type == kRegSz) return (flags & kRrfRtRegSz) != 0;
  if (type == kRegExpandSz) return (flags & kRrfRtRegExpandSz) != 0;
  // The flag for type n is bit n, so REG_DWORD, 4, needs 0x10. The bound is tested first because
  // shifting a 32-bit value by 32 or more is undefined.
  return type < 32 && (flags & (1u << type)) != 0;
}

// ExpandEnvironmentStrings: each %NAME% that names a variable is replaced by its value; any other
// text, an unknown name included, stays as it is.
std::u16string expanded(std::u16string_view text,
                        const std::map<std::u16string, std::u16string>& environment) {
  std::u16string out;
  while (!text.empty()) {
    const std::size_t open = text.find(u'%');
    // When no '%' is left, npos is carried over to close, so the single test below covers both
    // plain text and a lone '%'.
    const std::size_t close = open == std::u16string_view::npos ? open : text.find(u'%', open + 1);
    if (close == std::u16string_view::npos) {
      out += text;
      break;
    }
    out += text.substr(0, open);
    const auto variable = environment.find(std::u16string(text.substr(open + 1, close - open - 1)));
    if (variable != environment.end()) {
      out += variable->second;
      text.remove_prefix(close + 1);
    } else {
      // An unknown name: its first '%' stays, and the second may open the next name.
      out += text.substr(open, close - open);
      // With only B set, to x, the text %A%B% first yields %A, then %B% is read as a name, and the
      // result is %Ax. Since close lies beyond open, the text shrinks on every pass and the loop
      // ends.
      text.remove_prefix(close);
    }
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
void FakeRegistry::set(platform::RegistryRoot root, std::u16string key, std::u16string name, Value value) {
  // A second set for the same root, key and name replaces the first. Names are compared exactly,
  // so a read must spell them as they were set, case included.
  values_[{root, std::move(key), std::move(name)}] = std::move(value);
}

std::int32_t FakeRegistry::reg_get_value_w(platform::RegistryRoot root, std::u16string_view sub_key,
                                           std::u16string_view value, std::uint32_t flags,
                                           std::uint32_t* type, void* data, std::uint32_t* size) {
  // The size is read here even when data is null, so size must point to a value on every call,
  // while type may be null.
  ledger_.record("RegGetValueW(" + hex(static_cast<std::uint32_t>(root)) + ", " + utf8(sub_key) + ", " +
                 utf8(value) + ", " + hex(flags) + ", " + (data == nullptr ? "null" : "buffer") + ", " +
                 std::to_string(*size) + ")");
  // A failing root wins over the table, so the scripted status comes back for values that exist
  // and for those that do not.
  if (const auto failing = failing_.find(root); failing != failing_.end()) return failing->second;
  const auto found = values_.find({root, std::u16string(sub_key), std::u16string(value)});
  if (found == values_.end()) return kErrorFileNotFound;
  // Asking for REG_EXPAND_SZ alone is only valid with RRF_NOEXPAND.
  if ((flags & kRrfRtAny) == kRrfRtRegExpandSz && (flags & kRrfNoExpand) == 0) return kErrorInvalidParameter;
  // Works on a copy, so expansion leaves the table as it was set and a later read with
  // RRF_NOEXPAND still finds the %NAME% text.
  Value stored = found->second;
  // Without RRF_NOEXPAND a REG_EXPAND_SZ is expanded and answered as a REG_SZ, so RRF_RT_REG_SZ
  // takes it; with it the value keeps its type, which RRF_RT_REG_SZ refuses.
  if (stored.type == kRegExpandSz && (flags & kRrfNoExpand) == 0) {
    stored = Value{expanded(stored.text, environment), kRegSz};
  }
  if (!type_allowed(flags, stored.type)) return kErrorUnsupportedType;
  if (type != nullptr) *type = stored.type;
  // The text and the terminator RegGetValueW adds.
  const auto needed = static_cast<std::uint32_t>((stored.text.size() + 1) * 2);
  if (data == nullptr) {
    *size = needed;
    return 0;
  }
  if (*size < needed) {
    *size = needed;
    return kErrorMoreData;
  }
  std::memcpy(data, stored.text.c_str(), needed);
  *size = needed;
  return 0;
}

// ---------------------------------------------------------------------------------------------
bool FakeHttp::fails(std::string_view call) {
  // Only the named call uses up fail_after. With WinHttpReadData and 2, the first two reads
  // succeed, and the third and later ones fail because the count stays at 0.
  if (fail_at != call) return false;
  if (fail_after > 0) {
    --fail_after;
    return false;
  }
  errors_.last_error = error;
  return true;
}

platform::InternetHandle FakeHttp::give_out(std::uint64_t& next) {
  // The caller picks the counter, so sessions run from 0xa001, connections from 0xb001 and
  // requests from 0xc001, and a handle's number in the ledger shows which of them it is.
  const std::uint64_t handle = next++;
  ledger_.acquired(kInternet, handle);
  return platform::InternetHandle{handle};
}

void FakeHttp::use(platform::InternetHandle handle, std::string_view call) {
  ledger_.used(kInternet, value_of(handle), call);
}

platform::InternetHandle FakeHttp::win_http_open(std::u16string_view user_agent, std::uint32_t access_type,
                                                 std::uint32_t flags) {
  ledger_.record("WinHttpOpen(" + utf8(user_agent) + ", " + hex(access_type) + ", " + hex(flags) + ")");
  if (fails("WinHttpOpen")) return platform::InternetHandle{0};
  return give_out(next_session_);
}

bool FakeHttp::win_http_set_timeouts(platform::InternetHandle handle, int resolve_timeout,
                                     int connect_timeout, int send_timeout, int receive_timeout) {
  ledger_.record("WinHttpSetTimeouts(" + hex(value_of(handle)) + ", " + std::to_string(resolve_timeout) +
                 ", " + std::to_string(connect_timeout) + ", " + std::to_string(send_timeout) + ", " +
                 std::to_string(receive_timeout) + ")");
  use(handle, "WinHttpSetTimeouts");
  return !fails("WinHttpSetTimeouts");
}

bool FakeHttp::win_http_set_option_dword(platform::InternetHandle handle, std::uint32_t option,
                                         std::uint32_t value) {
  ledger_.record("WinHttpSetOption(" + hex(value_of(handle)) + ", " + std::to_string(option) + ", " +
                 std::to_string(value) + ")");
  use(handle, "WinHttpSetOption");
  return !fails("WinHttpSetOption");
}

bool FakeHttp::win_http_crack_url(std::u16string_view url, std::uint32_t flags,
                                  platform::UrlComponents* components) {
  ledger_.record("WinHttpCrackUrl(" + utf8(url) + ", " + hex(flags) + ")");
  if (fails("WinHttpCrackUrl")) return false;
  // Filled locally and copied out only at the end, so the caller's components stay untouched on
  // failure. If u:p@h:8443/a?b follows an https scheme, the parts are user u, password p, host h,
  // port 8443 in place of 443, path /a and extra ?b.
  platform::UrlComponents parts;
  std::u16string_view rest;
  if (url.starts_with(u"http://")) {
    parts.scheme = 1;
    parts.port = 80;
    rest = url.substr(7);
  } else if (url.starts_with(u"https://")) {
    parts.scheme = 2;
    parts.port = 443;
    rest = url.substr(8);
  } else {
    errors_.last_error =
        url.find(u"://") == std::u16string_view::npos ? kErrorInvalidUrl : kErrorUnrecognizedScheme;
    return false;
  }
  // find_first_of gives npos, the largest size_t, when nothing matches, so min turns it into the
  // length and the whole rest is the authority.
  const std::size_t path_start = std::min(rest.find_first_of(u"/?#"), rest.size());
  std::u16string_view authority = rest.substr(0, path_start);
  const std::u16string_view tail = rest.substr(path_start);
  // The last '@' ends the user part, so a password may itself hold one: u:p@x@h gives user u,
  // password p@x and host h. This comes before the port search, so that the colon in u:p is not
  // taken for the one before a port.
  if (const std::size_t at = authority.rfind(u'@'); at != std::u16string_view::npos) {
    const std::u16string_view user_info = authority.substr(0, at);
    const std::size_t colon = user_info.find(u':');
    parts.user_name = user_info.substr(0, colon);
    if (colon != std::u16string_view::npos) parts.password = user_info.substr(colon + 1);
    authority = authority.substr(at + 1);
  }
  if (const std::size_t colon = authority.rfind(u':'); colon != std::u16string_view::npos) {
    int port = 0;
    for (const char16_t c : authority.substr(colon + 1)) {
      if (c < u'0' || c > u'9' || port > 65535) {
        errors_.last_error = kErrorInvalidUrl;
        return false;
      }
      port = port * 10 + (c - u'0');
    }
    parts.port = static_cast<std::uint16_t>(port);
    authority = authority.substr(0, colon);
  }
  parts.host_name = authority;
  // Query and fragment stay together with their leading mark: /a?b#c gives path /a and extra ?b#c.
  const std::size_t extra = std::min(tail.find_first_of(u"?#"), tail.size());
  parts.url_path = tail.substr(0, extra);
  parts.extra_info = tail.substr(extra);
  *components = parts;
  return true;
}

platform::InternetHandle FakeHttp::win_http_connect(platform::InternetHandle session,
                                                    std::u16string_view server_name, std::uint16_t port) {
  ledger_.record("WinHttpConnect(" + hex(value_of(session)) + ", " + utf8(server_name) + ", " +
                 std::to_string(port) + ")");
  use(session, "WinHttpConnect");
  if (fails("WinHttpConnect")) return platform::InternetHandle{0};
  return give_out(next_connection_);
}

platform::InternetHandle FakeHttp::win_http_open_request(platform::InternetHandle connection,
                                                         std::u16string_view verb,
                                                         std::u16string_view object_name,
                                                         std::uint32_t flags) {
  ledger_.record("WinHttpOpenRequest(" + hex(value_of(connection)) + ", " + utf8(verb) + ", " +
                 utf8(object_name) + ", " + hex(flags) + ")");
  use(connection, "WinHttpOpenRequest");
  if (fails("WinHttpOpenRequest")) return platform::InternetHandle{0};
  return give_out(next_request_);
}

bool FakeHttp::win_http_send_request(platform::InternetHandle request, std::u16string_view headers,
                                     std::span<const std::uint8_t> body_sent) {
  ledger_.record("WinHttpSendRequest(" + hex(value_of(request)) + ", " + std::to_string(body_sent.size()) +
                 ")");
  use(request, "WinHttpSendRequest");
  if (fails("WinHttpSendRequest")) return false;
  sent_headers = headers;
  sent_body.assign(body_sent.begin(), body_sent.end());
  return true;
}

bool FakeHttp::win_http_receive_response(platform::InternetHandle request) {
  ledger_.record("WinHttpReceiveResponse(" + hex(value_of(request)) + ")");
  use(request, "WinHttpReceiveResponse");
  // A receive with nothing stored from a send is faulted in the ledger and fails with 12019 before
  // the script is consulted, so it does not use up fail_after.
  if (sent_body.empty() && sent_headers.empty()) {
    ledger_.fault("WinHttpReceiveResponse before WinHttpSendRequest");
    errors_.last_error = kErrorIncorrectHandleState;
    return false;
  }
  return !fails("WinHttpReceiveResponse");
}

bool FakeHttp::win_http_query_headers_number(platform::InternetHandle request, std::uint32_t info_level,
                                             std::uint32_t* value) {
  ledger_.record("WinHttpQueryHeaders(" + hex(value_of(request)) + ", " + hex(info_level) + ")");
  use(request, "WinHttpQueryHeaders");
  if (fails("WinHttpQueryHeaders")) return false;
  *value = info_level == 19 ? status_code : 0;
  return true;
}

bool FakeHttp::win_http_read_data(platform::InternetHandle request, std::span<std::uint8_t> buffer,
                                  std::uint32_t* read) {
  ledger_.record("WinHttpReadData(" + hex(value_of(request)) + ", " + std::to_string(buffer.size()) + ")");
  use(request, "WinHttpReadData");
  *read = 0;
  if (fails("WinHttpReadData")) return false;
  // Takes the smallest of buffer, piece and remaining body. A 5-byte body with read_piece 2 comes
  // as 2, 2 and 1 bytes, then as a success with 0, which marks the end. The subtraction is
  // unsigned, so body_bytes_read must not exceed the body's size; a test that shortens the body
  // has to reset it.
  const std::size_t count = std::min({buffer.size(), read_piece, body.size() - body_bytes_read});
  std::copy_n(body.begin() + static_cast<std::ptrdiff_t>(body_bytes_read), count, buffer.begin());
  // The position belongs to the fake and not to a request, so a second request goes on where the
  // first stopped.
  body_bytes_read += count;
  *read = static_cast<std::uint32_t>(count);
  return true;
}

bool FakeHttp::win_http_close_handle(platform::InternetHandle handle) {
  ledger_.record("WinHttpCloseHandle(" + hex(value_of(handle)) + ")");
  // Sessions, connections and requests are all released under the one shared kind. fail_at is not
  // consulted, so closing always succeeds.
  ledger_.released(kInternet, value_of(handle));
  return true;
}

}  // namespace fake
