// Writes the inputs of a whole-process run: a generated document and the signPdf frame for it.
//   veltrano_bench_request [--update-only] SIZE_BYTES table|stream THUMBPRINT FRAME_FILE [PDF_FILE
//                          [UPDATE_ONLY_FRAME_FILE]]
// THUMBPRINT "software" names the software signer of veltrano_bench_host. With --update-only the
// frame asks for the update alone (update_only); UPDATE_ONLY_FRAME_FILE receives that form beside
// the whole-document one.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "bench_document.h"
#include "software_signing.h"

namespace {

bool write_file(const std::string& path, const veltrano::Bytes& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  const bool update_only = argc > 1 && std::string(argv[1]) == "--update-only";
  if (update_only) {
    --argc;
    ++argv;
  }
  if (argc < 5 || argc > 7) {
    std::cerr << "usage: veltrano_bench_request [--update-only] SIZE_BYTES table|stream THUMBPRINT "
                 "FRAME_FILE [PDF_FILE [UPDATE_ONLY_FRAME_FILE]]\n";
    return 2;
  }
  const std::string kind = argv[2];
  if (kind != "table" && kind != "stream") {
    std::cerr << "kind must be table or stream\n";
    return 2;
  }
  const std::size_t size = std::strtoull(argv[1], nullptr, 10);
  std::string thumbprint = argv[3];
  if (thumbprint == "software") thumbprint = veltrano::bench::signer_thumbprint();

  const veltrano::Bytes document = veltrano::bench::generate_bench_document(size, kind == "stream");
  if (!write_file(argv[4], veltrano::bench::sign_pdf_frame(document, thumbprint, update_only))) {
    std::cerr << "cannot write " << argv[4] << "\n";
    return 1;
  }
  if (argc >= 6 && !write_file(argv[5], document)) {
    std::cerr << "cannot write " << argv[5] << "\n";
    return 1;
  }
  if (argc == 7 && !write_file(argv[6], veltrano::bench::sign_pdf_frame(document, thumbprint, true))) {
    std::cerr << "cannot write " << argv[6] << "\n";
    return 1;
  }
  std::cout << document.size() << "\n";
  return 0;
}
