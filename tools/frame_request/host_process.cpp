/*
 * Spawns a child process, feeds its standard input from a second thread while the calling thread
 * polls its output pipes, and reaps it or kills it at a deadline. Descriptors are held in Fd
 * objects, so an early error return closes whatever was opened so far. The framing functions at
 * the end know nothing of processes: a caller frames the request before the run and unframes the
 * collected output after it.
 */
#include "host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

extern char** environ;

namespace veltrano::tools {
namespace {

// A file descriptor closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    // The exchange empties the source before reset closes the descriptor held here, so each
    // descriptor keeps one owner and self-assignment leaves it open.
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

std::string system_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::expected<std::pair<Fd, Fd>, std::string> make_pipe() {
  int fds[2];
  // Close-on-exec keeps the parent's pipe ends out of the child; a child holding the write end of
  // its own input would never see end of file. The copies dup2 makes on 0, 1 and 2 do not carry
  // the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(system_error("pipe"));
  return std::pair{Fd(fds[0]), Fd(fds[1])};
}

// The parent side of a pseudo-terminal and the path of its terminal side.
std::expected<std::pair<Fd, std::string>, std::string> make_pty() {
  Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (master.get() < 0) return std::unexpected(system_error("posix_openpt"));
  if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0)
    return std::unexpected(system_error("grantpt"));
  const char* name = ::ptsname(master.get());
  if (name == nullptr) return std::unexpected(system_error("ptsname"));
  return std::pair{std::move(master), std::string(name)};
}

// Short writes are normal: the span advances by what was accepted. With piece_size 4, ten bytes go
// out as 4, 4 and 2 if each write is taken whole, with two pauses.
void write_input(int fd, std::span<const std::uint8_t> input, const RunOptions& options) {
  const std::size_t piece = options.piece_size == 0 ? input.size() : options.piece_size;
  while (!input.empty()) {
    const std::size_t n = std::min(piece, input.size());
    const ssize_t written = ::write(fd, input.data(), n);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // the host stopped reading (EPIPE): what it left unread stays so
    input = input.subspan(static_cast<std::size_t>(written));
    if (options.piece_size != 0 && !input.empty()) std::this_thread::sleep_for(options.pause);
  }
}

}  // namespace

std::expected<HostRun, std::string> run_host_process(const std::vector<std::string>& argv,
                                                     std::span<const std::uint8_t> input,
                                                     const RunOptions& options) {
  if (argv.empty()) return std::unexpected("no command");
  // A host that stops reading must not kill us with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);

  auto in = make_pipe();
  auto out = make_pipe();
  auto err = make_pipe();
  if (!in) return std::unexpected(in.error());
  if (!out) return std::unexpected(out.error());
  if (!err) return std::unexpected(err.error());

  // Declared at function scope because closing the master side would hang up the child's terminal
  // during the run.
  Fd pty_master;
  std::string pty_path;
  if (options.stdin_is_terminal) {
    auto pty = make_pty();
    if (!pty) return std::unexpected(pty.error());
    pty_master = std::move(pty->first);
    pty_path = pty->second;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.stdin_is_terminal) {
    posix_spawn_file_actions_addopen(&actions, 0, pty_path.c_str(), O_RDWR, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, in->first.get(), 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out->second.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err->second.get(), 2);

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns the error number instead of setting errno, hence strerror(spawned) below.
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    return std::unexpected(std::string("cannot start ") + argv[0] + ": " + std::strerror(spawned));

  // Only the child keeps its ends.
  in->first.reset();
  out->second.reset();
  err->second.reset();

  // Writing needs its own thread: a large input could fill the pipe while the child is itself
  // blocked on a full output pipe. The lambda owns the write end, so the child's end of file comes
  // when the thread finishes.
  std::thread writer;
  if (!options.stdin_is_terminal) {
    writer = std::thread(
        [fd = std::move(in->second), input, &options]() mutable { write_input(fd.get(), input, options); });
  }

  HostRun run;
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  pollfd fds[2] = {{out->first.get(), POLLIN, 0}, {err->first.get(), POLLIN, 0}};
  const auto read_available = [&] {
    for (auto& p : fds) {
      if (p.fd < 0 || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      std::uint8_t buffer[65536];
      const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
      if (n > 0) {
        if (p.fd == out->first.get()) {
          run.output.insert(run.output.end(), buffer, buffer + n);
        } else {
          run.errors.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
        }
      } else if (n == 0 || errno != EINTR) {
        // poll skips negative descriptors; a pipe left at end of file would make it return at once
        // every time.
        p.fd = -1;
      }
    }
  };
  // Collect until the process has exited and its output is drained. The end of the pipes is
  // not waited for: helper processes (Wine's server and services) inherit them and keep them
  // open long after the host has gone.
  int status = 0;
  bool exited = false;
  bool timed_out = false;
  while (!exited) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    exited = done == pid || (done < 0 && errno != EINTR);
    // While the child runs, poll doubles as the 20 ms sleep between waitpid calls. After exit it
    // does not wait, and the inner loop repeats until nothing is ready.
    const int wait_ms = exited ? 0 : 20;
    for (;;) {
      if (::poll(fds, 2, wait_ms) <= 0) break;
      read_available();
      if (!exited) break;
    }
    if (!exited && std::chrono::steady_clock::now() > deadline) {
      timed_out = true;
      ::kill(pid, SIGKILL);
      // Blocks until the killed child is reaped, so no zombie remains.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
  }
  // The thread refers to the caller's input and options, so it must end before this function
  // returns.
  if (writer.joinable()) writer.join();
  if (timed_out) return std::unexpected(argv[0] + " did not finish in time");
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::vector<std::uint8_t> frame_message(std::string_view body) {
  const auto n = static_cast<std::uint32_t>(body.size());
  std::vector<std::uint8_t> bytes(4 + body.size());
  // Lowest byte first: a 300-byte body (0x12C) gets the prefix 2C 01 00 00.
  for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
  std::copy(body.begin(), body.end(), bytes.begin() + 4);
  return bytes;
}

std::optional<std::string> unframe_message(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return std::nullopt;
  const std::uint32_t n =
      bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  // Truncated frames and trailing bytes are both refused: a length of 5 needs exactly 9 bytes. A
  // zero length with no body yields an empty string, not nullopt.
  if (bytes.size() - 4 != n) return std::nullopt;
  return std::string(bytes.begin() + 4, bytes.end());
}

}  // namespace veltrano::tools
