// Sends one JSON request to a host executable as a native-messaging frame and prints the
// decoded response:
//   veltrano_frame [--wine] [--piece N] HOST_EXECUTABLE JSON
// --wine runs a Windows executable under Wine (WINEPREFIX as set in the environment). JSON "-"
// reads the request from standard input: a signPdf request carries the whole document, more
// than one command-line argument may hold.
// Exit status: 0 when the host answered with one whole frame and exited with status 0.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "host_process.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  veltrano::tools::RunOptions options;
  bool wine = false;
  std::size_t i = 0;
  for (; i < args.size() && args[i].starts_with("--"); ++i) {
    if (args[i] == "--wine") {
      wine = true;
    } else if (args[i] == "--piece" && i + 1 < args.size()) {
      options.piece_size = std::stoul(args[++i]);
    } else {
      break;
    }
  }
  if (args.size() - i != 2) {
    std::cerr << "usage: veltrano_frame [--wine] [--piece N] HOST_EXECUTABLE JSON\n";
    return 2;
  }
  std::vector<std::string> command;
  if (wine) {
    // Quiet, and without Mono or Gecko installation prompts.
    ::setenv("WINEDEBUG", "-all", 0);
    ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 0);
    command.push_back("wine");
  }
  command.push_back(args[i]);

  std::string request = args[i + 1];
  if (request == "-")
    request.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());

  const auto run =
      veltrano::tools::run_host_process(command, veltrano::tools::frame_message(request), options);
  if (!run) {
    std::cerr << run.error() << "\n";
    return 1;
  }
  std::cerr << run->errors;
  const auto body = veltrano::tools::unframe_message(run->output);
  if (!body) {
    std::cerr << "no whole response frame (" << run->output.size() << " bytes); exit status "
              << run->exit_status << "\n";
    return 1;
  }
  std::cout << *body << "\n";
  if (run->exit_status != 0) {
    std::cerr << "exit status " << run->exit_status << "\n";
    return 1;
  }
  return 0;
}
