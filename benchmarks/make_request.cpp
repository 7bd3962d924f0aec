// Writes the inputs of a whole-process run: a generated document and the signPdf frame for it.
//   veltrano_bench_request SIZE_BYTES table|stream THUMBPRINT FRAME_FILE [PDF_FILE [UPDATE_ONLY_FRAME_FILE]]
// THUMBPRINT "software" names the software signer of veltrano_bench_host. The last file is the
// same request asking for the update alone (update_only).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "bench_document.h"
#include "software_signing.h"

namespace {

bool write_file(const std::string& path, const veltrano::Bytes& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

// The frame with "update_only":true added as the body's last member.
veltrano::Bytes update_only_frame(veltrano::Bytes frame) {
  constexpr std::string_view kMember = R"(,"update_only":true)";
  frame.insert(frame.end() - 1, kMember.begin(), kMember.end());  // before the closing brace
  const auto length = static_cast<std::uint32_t>(frame.size() - 4);
  for (int i = 0; i < 4; ++i)
    frame[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
  return frame;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || argc > 7) {
    std::cerr << "usage: veltrano_bench_request SIZE_BYTES table|stream THUMBPRINT FRAME_FILE [PDF_FILE "
                 "[UPDATE_ONLY_FRAME_FILE]]\n";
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
  const veltrano::Bytes frame = veltrano::bench::sign_pdf_frame(document, thumbprint);
  if (!write_file(argv[4], frame)) {
    std::cerr << "cannot write " << argv[4] << "\n";
    return 1;
  }
  if (argc >= 6 && !write_file(argv[5], document)) {
    std::cerr << "cannot write " << argv[5] << "\n";
    return 1;
  }
  if (argc == 7 && !write_file(argv[6], update_only_frame(frame))) {
    std::cerr << "cannot write " << argv[6] << "\n";
    return 1;
  }
  std::cout << document.size() << "\n";
  return 0;
}
