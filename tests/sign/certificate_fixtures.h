/*
 * Loads a test certificate's raw bytes by file name; a file that cannot be opened gives empty
 * Bytes, so callers see no exception.
 */
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "common/bytes.h"

namespace veltrano::sign {

// A certificate made by certificates/make_certificates.sh.
inline Bytes read_certificate_fixture(const std::string& name) {
  std::ifstream file(std::string(VELTRANO_TEST_DATA_DIR) + "/certificates/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace veltrano::sign
