// The two forms of an SM2 ciphertext: the library's 04 || x1 || y1 || C3 || C2
// and the DER SEQUENCE { x INTEGER, y INTEGER, hash OCTET STRING,
// cipher OCTET STRING } that OpenSSL's pkeyutl reads and writes.
#pragma once

#include "input_file.h"

namespace saftool {

// The DER form of a ciphertext in the 04 form; a ciphertext too short to
// hold a point and a hash throws std::runtime_error.
Bytes sm2CipherToDer(const Bytes &raw);

}  // namespace saftool
