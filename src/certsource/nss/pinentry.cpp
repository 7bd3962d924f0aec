#include "certsource/nss/pinentry.h"

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

extern char** environ;

namespace veltrano::certsource {
namespace {

constexpr unsigned kGpgErrTimeout = 62;
constexpr unsigned kGpgErrCanceled = 99;
constexpr unsigned kGpgErrFullyCanceled = 198;

// The longest line read from pinentry. Assuan's own limit is 1000 bytes; a data line with a PIN
// of the secret's capacity, every character escaped, fits.
constexpr std::size_t kLineCapacity = 4096;
static_assert(2 + 3 * SecretText::kCapacity < kLineCapacity);

std::unexpected<PinentryError> unavailable(std::string detail) {
  return std::unexpected(PinentryError{PinFailure::unavailable, std::move(detail)});
}

// Why no line came.
enum class NoLine { ended, too_long };

std::string no_line_text(NoLine why) {
  return why == NoLine::ended ? "o programa pinentry terminou sem responder"
                              : "linha longa demais do programa pinentry";
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The running pinentry: one end of a socket pair is its standard input and output. A socket
// rather than pipes, so that writing to a pinentry that has gone raises no SIGPIPE.
class PinentryProcess {
 public:
  PinentryProcess(pid_t pid, int socket) : pid_(pid), socket_(socket) {}
  ~PinentryProcess() {
    ::close(socket_);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    explicit_bzero(buffer_.data(), buffer_.size());
  }
  PinentryProcess(const PinentryProcess&) = delete;
  PinentryProcess& operator=(const PinentryProcess&) = delete;

  bool send_line(const std::string& line) {
    std::string data = line + "\n";
    std::size_t sent = 0;
    while (sent < data.size()) {
      const ssize_t n = ::send(socket_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // The next line without its LF, in a buffer that is wiped when the process object goes.
  std::expected<std::string_view, NoLine> read_line() {
    // Drop the previous line.
    std::memmove(buffer_.data(), buffer_.data() + consumed_, filled_ - consumed_);
    explicit_bzero(buffer_.data() + filled_ - consumed_, consumed_);
    filled_ -= consumed_;
    consumed_ = 0;
    for (;;) {
      const void* newline = std::memchr(buffer_.data(), '\n', filled_);
      if (newline != nullptr) {
        const std::size_t length =
            static_cast<std::size_t>(static_cast<const char*>(newline) - buffer_.data());
        consumed_ = length + 1;
        return std::string_view(buffer_.data(), length);
      }
      if (filled_ == buffer_.size()) return std::unexpected(NoLine::too_long);
      const ssize_t n = ::recv(socket_, buffer_.data() + filled_, buffer_.size() - filled_, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::unexpected(NoLine::ended);
      filled_ += static_cast<std::size_t>(n);
    }
  }

  // What came of a line too long for the buffer.
  std::string_view start_of_long_line() const { return {buffer_.data(), filled_}; }

 private:
  pid_t pid_;
  int socket_;
  std::array<char, kLineCapacity> buffer_{};
  std::size_t filled_ = 0;
  std::size_t consumed_ = 0;
};

std::expected<std::unique_ptr<PinentryProcess>, PinentryError> start_pinentry(const char* program) {
  int sockets[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
    return unavailable(std::string("socketpair: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, sockets[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, sockets[1], STDOUT_FILENO);
  char* argv[] = {const_cast<char*>(program), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(sockets[1]);
  if (spawned != 0) {
    ::close(sockets[0]);
    return unavailable(std::string(program) + ": " + std::strerror(spawned));
  }
  return std::make_unique<PinentryProcess>(pid, sockets[0]);
}

// Reads up to the command's OK; an ERR line or the end of the output is a failure.
std::expected<void, PinentryError> expect_ok(PinentryProcess& process, const std::string& what) {
  for (;;) {
    const std::expected<std::string_view, NoLine> line = process.read_line();
    if (!line) return unavailable(what + ": " + no_line_text(line.error()));
    if (line->starts_with("OK")) return {};
    if (line->starts_with("ERR")) return unavailable(what + ": " + std::string(*line));
    // Comments (#) and status lines (S) are not answers.
  }
}

// The user's own answer in an ERR line, when it is one: cancelled or timed out.
std::optional<PinFailure> user_failure(std::string_view err_line) {
  // ERR <gpg-error code> <text>: the error number is the code's low 16 bits.
  const std::string number(err_line.substr(3));
  const unsigned long code = std::strtoul(number.c_str(), nullptr, 10);
  const unsigned error = code & 0xFFFF;
  if (error == kGpgErrCanceled || error == kGpgErrFullyCanceled) return PinFailure::cancelled;
  if (error == kGpgErrTimeout) return PinFailure::timed_out;
  return std::nullopt;
}

// Sends each command with its escaped value and waits for its OK.
std::expected<void, PinentryError> send_settings(
    PinentryProcess& process, std::initializer_list<std::pair<std::string, std::string>> settings) {
  for (const auto& [command, value] : settings) {
    if (!process.send_line(command + assuan_escape(value))) return unavailable("pinentry: a escrita falhou");
    if (auto ok = expect_ok(process, command); !ok) return std::unexpected(std::move(ok.error()));
  }
  return {};
}

// Starts `program`, reads its greeting, sends each setting and then `command`, whose answer the
// caller reads.
std::expected<std::unique_ptr<PinentryProcess>, PinentryError> start_prompt(
    const char* program, std::initializer_list<std::pair<std::string, std::string>> settings,
    const char* command) {
  auto started = start_pinentry(program);
  if (!started) return started;
  PinentryProcess& process = **started;
  if (auto greeting = expect_ok(process, program); !greeting)
    return std::unexpected(std::move(greeting.error()));
  if (auto set = send_settings(process, settings); !set) return std::unexpected(std::move(set.error()));
  if (!process.send_line(command)) return unavailable("pinentry: a escrita falhou");
  return started;
}

}  // namespace

std::string assuan_escape(const std::string& text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string escaped;
  for (const char c : text) {
    if (c == '%' || c == '\r' || c == '\n') {
      const auto byte = static_cast<unsigned char>(c);
      escaped += '%';
      escaped += kDigits[byte >> 4];
      escaped += kDigits[byte & 0x0F];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::expected<std::unique_ptr<SecretText>, PinentryError> ask_pin(const PinPrompt& prompt,
                                                                  const char* program) {
  auto started = start_prompt(program,
                              {{"SETTITLE ", prompt.title},
                               {"SETDESC ", prompt.description},
                               {"SETPROMPT ", prompt.prompt},
                               {"SETTIMEOUT ", std::to_string(prompt.timeout_seconds)}},
                              "GETPIN");
  if (!started) return std::unexpected(std::move(started.error()));
  PinentryProcess& process = **started;

  auto pin = std::make_unique<SecretText>();
  for (;;) {
    const std::expected<std::string_view, NoLine> line = process.read_line();
    if (!line) {
      // A data line longer than the buffer holds a PIN longer than the secret's capacity.
      if (line.error() == NoLine::too_long && process.start_of_long_line().starts_with("D ")) {
        return unavailable("GETPIN: PIN longo demais");
      }
      return unavailable("GETPIN: " + no_line_text(line.error()));
    }
    if (line->starts_with("D ")) {
      const std::string_view data = line->substr(2);
      for (std::size_t i = 0; i < data.size(); ++i) {
        char c = data[i];
        if (c == '%' && i + 2 < data.size() && hex_value(data[i + 1]) >= 0 && hex_value(data[i + 2]) >= 0) {
          c = static_cast<char>(hex_value(data[i + 1]) * 16 + hex_value(data[i + 2]));
          i += 2;
        }
        if (!pin->push_back(c)) return unavailable("GETPIN: PIN longo demais");
      }
    } else if (line->starts_with("OK")) {
      break;
    } else if (line->starts_with("ERR")) {
      if (const auto failure = user_failure(*line)) return std::unexpected(PinentryError{*failure, {}});
      return unavailable("GETPIN: " + std::string(*line));
    }
  }
  // Let it close its window before the login starts.
  if (process.send_line("BYE")) (void)expect_ok(process, "BYE");
  return pin;
}

std::expected<void, PinentryError> ask_confirmation(const ConfirmPrompt& prompt, const char* program) {
  auto started = start_prompt(program,
                              {{"SETTITLE ", prompt.title},
                               {"SETDESC ", prompt.description},
                               {"SETOK ", prompt.ok_button},
                               {"SETCANCEL ", prompt.cancel_button},
                               {"SETTIMEOUT ", std::to_string(prompt.timeout_seconds)}},
                              "CONFIRM");
  if (!started) return std::unexpected(std::move(started.error()));
  PinentryProcess& process = **started;
  for (;;) {
    const std::expected<std::string_view, NoLine> line = process.read_line();
    if (!line) return unavailable("CONFIRM: " + no_line_text(line.error()));
    if (line->starts_with("OK")) break;
    if (line->starts_with("ERR")) {
      if (const auto failure = user_failure(*line)) return std::unexpected(PinentryError{*failure, {}});
      return unavailable("CONFIRM: " + std::string(*line));
    }
  }
  if (process.send_line("BYE")) (void)expect_ok(process, "BYE");
  return {};
}

}  // namespace veltrano::certsource
