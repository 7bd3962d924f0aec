#pragma once

// Scripted registry values and WinHTTP. Calls are written to the shared Ledger; WinHTTP handles
// are tracked there (kind "internet"), so a test can assert that each was closed exactly once.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "common/bytes.h"
#include "fake_crypto.h"
#include "platform/platform.h"

namespace fake {

// RegGetValueW over a table of values. A value's type is REG_SZ (1) unless set otherwise. As on
// Windows, a REG_EXPAND_SZ read without RRF_NOEXPAND is expanded (from `environment`) and answered
// as a REG_SZ, so that RRF_RT_REG_SZ takes it; with RRF_NOEXPAND it stays a REG_EXPAND_SZ, which
// RRF_RT_REG_SZ refuses (ERROR_UNSUPPORTED_TYPE); RRF_RT_REG_EXPAND_SZ alone without RRF_NOEXPAND
// is ERROR_INVALID_PARAMETER.
class FakeRegistry final : public platform::Registry {
 public:
  explicit FakeRegistry(Ledger& ledger) : ledger_(ledger) {}

  struct Value {
    std::u16string text;
    std::uint32_t type = 1;  // REG_SZ; 2 is REG_EXPAND_SZ, 4 REG_DWORD
  };
  void set(platform::RegistryRoot root, std::u16string key, std::u16string name, Value value);
  // Every read under `root` fails with `status` (ERROR_ACCESS_DENIED is 5).
  void fail_reads(platform::RegistryRoot root, std::int32_t status) { failing_[root] = status; }
  // The variables a REG_EXPAND_SZ's %NAME% refers to.
  std::map<std::u16string, std::u16string> environment;

  std::int32_t reg_get_value_w(platform::RegistryRoot root, std::u16string_view sub_key,
                               std::u16string_view value, std::uint32_t flags, std::uint32_t* type,
                               void* data, std::uint32_t* size) override;

 private:
  Ledger& ledger_;
  std::map<std::tuple<platform::RegistryRoot, std::u16string, std::u16string>, Value> values_;
  std::map<platform::RegistryRoot, std::int32_t> failing_;
};

// One scripted HTTP server behind WinHTTP. The address is cracked as WinHttpCrackUrl does for
// http:// and https:// (user and password before '@', the default ports 80 and 443).
class FakeHttp final : public platform::Http {
 public:
  FakeHttp(Ledger& ledger, FakeSystemErrors& errors) : ledger_(ledger), errors_(errors) {}

  // The call that fails with `error` as its last error: "WinHttpOpen", "WinHttpSetTimeouts",
  // "WinHttpSetOption", "WinHttpCrackUrl", "WinHttpConnect", "WinHttpOpenRequest", "WinHttpSendRequest",
  // "WinHttpReceiveResponse", "WinHttpQueryHeaders", "WinHttpReadData"; empty when none does.
  // With `fail_after` > 0 the call succeeds that many times first.
  std::string fail_at;
  int fail_after = 0;
  std::uint32_t error = 12029;  // ERROR_WINHTTP_CANNOT_CONNECT

  // The reply: its status and its body, handed out `read_piece` bytes at most per read.
  std::uint32_t status_code = 200;
  veltrano::Bytes body{0x30, 0x03, 0x02, 0x01, 0x00};
  std::size_t read_piece = 4096;

  // What the caller sent.
  std::u16string sent_headers;
  veltrano::Bytes sent_body;
  std::size_t body_bytes_read = 0;

  platform::InternetHandle win_http_open(std::u16string_view user_agent, std::uint32_t access_type,
                                         std::uint32_t flags) override;
  bool win_http_set_timeouts(platform::InternetHandle handle, int resolve_timeout, int connect_timeout,
                             int send_timeout, int receive_timeout) override;
  bool win_http_set_option_dword(platform::InternetHandle handle, std::uint32_t option,
                                 std::uint32_t value) override;
  bool win_http_crack_url(std::u16string_view url, std::uint32_t flags,
                          platform::UrlComponents* components) override;
  platform::InternetHandle win_http_connect(platform::InternetHandle session, std::u16string_view server_name,
                                            std::uint16_t port) override;
  platform::InternetHandle win_http_open_request(platform::InternetHandle connection,
                                                 std::u16string_view verb, std::u16string_view object_name,
                                                 std::uint32_t flags) override;
  bool win_http_send_request(platform::InternetHandle request, std::u16string_view headers,
                             std::span<const std::uint8_t> body) override;
  bool win_http_receive_response(platform::InternetHandle request) override;
  bool win_http_query_headers_number(platform::InternetHandle request, std::uint32_t info_level,
                                     std::uint32_t* value) override;
  bool win_http_read_data(platform::InternetHandle request, std::span<std::uint8_t> buffer,
                          std::uint32_t* read) override;
  bool win_http_close_handle(platform::InternetHandle handle) override;

 private:
  // Whether the scripted failure falls on this call; sets the last error when it does.
  bool fails(std::string_view call);
  platform::InternetHandle give_out(std::uint64_t& next);
  void use(platform::InternetHandle handle, std::string_view call);

  Ledger& ledger_;
  FakeSystemErrors& errors_;
  std::uint64_t next_session_ = 0xa001;
  std::uint64_t next_connection_ = 0xb001;
  std::uint64_t next_request_ = 0xc001;
};

}  // namespace fake
