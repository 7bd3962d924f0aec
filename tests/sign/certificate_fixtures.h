/*
 * Reads a test certificate's raw bytes from a directory that the build may override by defining
 * the macro; a file that cannot be opened gives empty bytes, not an error.
 */
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "common/bytes.h"

namespace veltrano::sign {

#ifndef VELTRANO_SIGN_CERTIFICATES_DIR
#define VELTRANO_SIGN_CERTIFICATES_DIR VELTRANO_TEST_DATA_DIR "/certificates"
#endif

// A certificate made by tests/sign/certificates/make_certificates.sh.
inline Bytes read_certificate_fixture(const std::string& name) {
  std::ifstream file(std::string(VELTRANO_SIGN_CERTIFICATES_DIR) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace veltrano::sign
