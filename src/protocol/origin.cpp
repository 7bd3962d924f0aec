/*
 * Validates an origin string by splitting it into scheme, host and port and returning at the first
 * rule broken, so the order of the checks decides which message a text with several faults gets.
 * Nothing is normalized or kept: success carries no value.
 */
#include "protocol/origin.h"

#include <string>

namespace veltrano {
namespace {

std::unexpected<HostError> invalid(const std::string& why) {
  return fail(kBadRequest, "origin inválido: " + why);
}

bool is_host_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

}  // namespace

Result<void> check_origin(std::string_view origin) {
  std::string_view rest;
  bool secure = false;
  if (origin.starts_with("https://")) {
    rest = origin.substr(8);
    secure = true;
  } else if (origin.starts_with("http://")) {
    rest = origin.substr(7);
  } else {
    return invalid("o esquema deve ser https (ou http para localhost)");
  }

  std::string_view host = rest;
  std::string_view port;
  if (const std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    // Must be caught here: further down, an empty port means that no colon was present.
    if (port.empty()) return invalid("porta vazia");
  }
  if (host.empty()) return invalid("sem nome de servidor");
  if (host.size() > kMaxOriginHostLength) {
    return invalid("nome de servidor com mais de " + std::to_string(kMaxOriginHostLength) + " caracteres");
  }
  for (const char c : host) {
    if (c == '/' || c == '?' || c == '#') return invalid("só esquema, servidor e porta, sem caminho");
    if (c == '@') return invalid("sem usuário");
    if (static_cast<unsigned char>(c) >= 0x80)
      return invalid("nome de servidor fora do ASCII (use a forma xn--)");
    if (!is_host_character(c)) return invalid("caractere não permitido no nome de servidor");
  }
  // front() and back() rely on the empty host having been turned away above.
  if (host.front() == '.' || host.back() == '.' || host.find("..") != std::string_view::npos) {
    return invalid("nome de servidor malformado");
  }
  if (!port.empty()) {
    unsigned long value = 0;
    for (const char c : port) {
      if (c == '/' || c == '?' || c == '#') return invalid("só esquema, servidor e porta, sem caminho");
      // The five-digit cap keeps value at 99999 or less, so it cannot overflow; leading zeros
      // pass, "00080" giving 80.
      if (c < '0' || c > '9' || port.size() > 5) return invalid("porta inválida");
      value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (value == 0 || value > 65535) return invalid("porta inválida");
  }
  if (!secure && host != "localhost" && host != "127.0.0.1") {
    return invalid("http só é aceito para localhost e 127.0.0.1");
  }
  return {};
}

}  // namespace veltrano
