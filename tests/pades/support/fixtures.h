#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "common/bytes.h"

namespace veltrano::pades::testing {

// The bytes of tests/pades/fixtures/<name>; empty when the file cannot be read.
inline Bytes read_fixture(const std::string& name) {
  std::ifstream file(std::string(VELTRANO_TEST_DATA_DIR) + "/fixtures/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace veltrano::pades::testing
