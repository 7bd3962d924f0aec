#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Runs a host executable the way a browser does: bytes into its standard input through a pipe,
// its standard output and standard error collected, its exit status reported. Native only.
namespace veltrano::tools {

struct HostRun {
  std::vector<std::uint8_t> output;  // standard output
  std::string errors;                // standard error
  int exit_status = -1;              // -1 when the process did not exit normally
};

struct RunOptions {
  // Input is written in pieces of this many bytes with a pause between them, so that the host
  // sees short reads; 0 writes it in one go.
  std::size_t piece_size = 0;
  std::chrono::milliseconds pause{5};
  // Standard input is a terminal (a pseudo-terminal) instead of a pipe; the input is not sent.
  bool stdin_is_terminal = false;
  // The process is killed after this long.
  std::chrono::seconds timeout{120};
};

// Starts argv[0] with argv (found on PATH when it has no slash), writes `input`, closes its
// standard input and collects everything until it exits.
std::expected<HostRun, std::string> run_host_process(const std::vector<std::string>& argv,
                                                     std::span<const std::uint8_t> input,
                                                     const RunOptions& options = {});

// A native-messaging frame: 4-byte little-endian length, then the body.
std::vector<std::uint8_t> frame_message(std::string_view body);

// The body of `bytes` when they are exactly one whole frame.
std::optional<std::string> unframe_message(std::span<const std::uint8_t> bytes);

}  // namespace veltrano::tools
