#pragma once

// RC4, the stream cipher of PDF's standard security handler up to revision 4. It is weak, and
// is here only to read such documents and to write their updates the way they must be written.

#include "common/bytes.h"

namespace veltrano::pades {

// Encrypts or decrypts (the same operation) `data` with a key of 1 to 256 bytes.
Bytes rc4(ByteView key, ByteView data);

}  // namespace veltrano::pades
