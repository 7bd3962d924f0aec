/*
 * Decides which server addresses are acceptable and turns the ways an exchange can fail into error
 * values with fixed Portuguese texts. A transport calls check_address before it sends anything,
 * then picks the function that fits what went wrong. These functions keep no state and hand back a
 * std::unexpected that can be returned as it is.
 */
#include "timestamp/exchange_policy.h"

#include "timestamp/server_address.h"

namespace veltrano::timestamp::exchange {
namespace {

const std::string kServer = "o servidor de carimbo do tempo ";

}  // namespace

Result<void> check_address(std::string_view url) {
  // A size of 0 stands for an address without an accepted scheme.
  const std::size_t scheme_size = server_scheme_size(url);
  if (scheme_size == 0) return invalid_address(url);
  // The authority runs to the path, the query or the fragment; user and password end at its '@'.
  const std::string_view rest = url.substr(scheme_size);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // This error leaves the address out of its text, so the password is not repeated in a message.
  if (authority.find('@') != std::string_view::npos) return credentials_in_address();
  if (authority.empty()) return invalid_address(url);
  return {};
}

std::unexpected<HostError> could_not_start() {
  return sign_failed("não foi possível iniciar a comunicação com o servidor de carimbo do tempo");
}

std::unexpected<HostError> invalid_address(std::string_view url) {
  return sign_failed("o endereço do servidor de carimbo do tempo não é válido: " + std::string(url));
}

std::unexpected<HostError> credentials_in_address() {
  return sign_failed("o endereço do servidor de carimbo do tempo não pode conter usuário e senha");
}

std::unexpected<HostError> timed_out() {
  // 15000 / 1000 gives "15"; the texts follow the constants when a limit changes.
  return sign_failed(kServer + "não respondeu em " + std::to_string(kTimeLimitMs / 1000) + " segundos");
}

std::unexpected<HostError> not_found(std::string_view server) {
  return sign_failed(kServer + "não foi encontrado (nome desconhecido): " + std::string(server));
}

std::unexpected<HostError> refused(std::string_view server) {
  return sign_failed(kServer + "recusou a conexão ou não está acessível: " + std::string(server));
}

std::unexpected<HostError> interrupted(std::string_view server) {
  return sign_failed(kServer + "interrompeu a conexão: " + std::string(server));
}

std::unexpected<HostError> tls_failed(std::string_view server) {
  return sign_failed(kServer + "falhou na conexão segura (TLS): " + std::string(server));
}

std::unexpected<HostError> http_status(long status) {
  return sign_failed(kServer + "respondeu HTTP " + std::to_string(status));
}

std::unexpected<HostError> reply_too_large() {
  // 65536 / 1024 gives "64".
  return sign_failed(kServer + "respondeu com mais de " + std::to_string(kMaxReplySize / 1024) + " KiB");
}

std::unexpected<HostError> communication_failed(std::string_view detail) {
  return sign_failed("falha na comunicação com o servidor de carimbo do tempo: " + std::string(detail));
}

}  // namespace veltrano::timestamp::exchange
