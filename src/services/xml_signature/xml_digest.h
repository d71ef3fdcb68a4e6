// The digests of the XML signature: the document digest named by a digest
// identifier, and SM3 with the signer's Z value over a certificate's key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tevo::services::xml {

// SM3(Z ‖ data), Z over the certificate's SM2 public key and the signer ID
// "1234567812345678".  The key is read as certificate information 8 (at
// most 512 bytes, and it must be an SM2 point 04 ‖ x ‖ y), logged
// "sm3_hash:%d\n" with the code when it cannot be; a failed digest is
// logged "sm3_hash, rv = %d\n".
uint32_t sm3Hash(const uint8_t *cert, uint32_t certLen, const uint8_t *data, uint32_t dataLen,
                 std::vector<uint8_t> *digest);

// The digest of a canonical document: 1 SM3(Z ‖ data) with the certificate,
// 2 SHA-1, 4 SHA-256 (fed to the engine in pieces).  SAR_AlgoTypeErr for
// another identifier ("Unsupport algorithm type\n"), SAR_HashErr when the
// engine fails, the codes of sm3Hash.
uint32_t digestDocument(uint32_t code, const uint8_t *cert, uint32_t certLen, const std::string &canonical,
                        std::vector<uint8_t> *digest);

}  // namespace tevo::services::xml
