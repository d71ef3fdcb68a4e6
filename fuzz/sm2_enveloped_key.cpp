// The SM2 enveloped-key parser (engine/sm2/sm2_enveloped_key.h) on arbitrary DER:
// the parse agrees with IsSm2EnvelopedKey, and a parsed key's cipher part
// comes out as a device-form blob through the length protocol (a too small
// capacity reports the needed one, then a blob of exactly that size).
#include "engine/sm2/sm2_enveloped_key.h"

#include "fuzz_util.h"

using namespace tevo::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > 0x10000) return 0;
    const Block der(data, size);
    Sm2EnvelopedKeyParts parts;
    const EngineResult rv = TEVO_Openssl_Parse_SM2_EnvelopedKey(der.data(), der.len(), &parts);
    FUZZ_CHECK(IsSm2EnvelopedKey(der.data(), der.len()) == (rv == 0 ? 1 : 0));
    if (rv != 0) return 0;

    FUZZ_CHECK(parts.symAlgId == kSm2EnvelopedSymAlgSm4 || parts.symAlgId == kSm2EnvelopedSymAlgSm1 ||
               parts.symAlgId == 0);
    FUZZ_CHECK(parts.pubKey.BitLen == 256);
    FUZZ_CHECK(parts.cipher.CipherLen < size && parts.encryptedPrivateKeyLen < size);
    // The copies are exactly as long as they say (ASan checks the reads).
    Block cipherCopy(parts.cipher.Cipher, parts.cipher.CipherLen);
    Block keyCopy(parts.encryptedPrivateKey, parts.encryptedPrivateKeyLen);

    const uint32_t n = parts.cipher.CipherLen;
    Block none(0);
    uint32_t cap = 0;
    FUZZ_CHECK(TEVO_Openssl_SM2Cipher2ECCCipherBlob(&parts.cipher, reinterpret_cast<ECCCIPHERBLOB *>(none.data()),
                                                    &cap) == tevo::engine::kErrBufferTooSmall);
    FUZZ_CHECK(cap == ECCCIPHERBLOB_HEADER_LEN + n);
    Block blob(cap);
    FUZZ_CHECK(TEVO_Openssl_SM2Cipher2ECCCipherBlob(&parts.cipher, reinterpret_cast<ECCCIPHERBLOB *>(blob.data()),
                                                    &cap) == 0);
    FUZZ_CHECK(cap == n + 96);
    const auto *b = reinterpret_cast<const ECCCIPHERBLOB *>(blob.data());
    FUZZ_CHECK(b->CipherLen == n);
    FUZZ_CHECK(std::memcmp(b->XCoordinate + 32, parts.cipher.XCoordinate + 32, 32) == 0);
    FUZZ_CHECK(std::memcmp(b->YCoordinate + 32, parts.cipher.YCoordinate + 32, 32) == 0);
    FUZZ_CHECK(std::memcmp(b->HASH, parts.cipher.HASH, 32) == 0);
    FUZZ_CHECK(n == 0 || std::memcmp(blob.data() + ECCCIPHERBLOB_HEADER_LEN, cipherCopy.data(), n) == 0);

    TEVO_Openssl_Free_SM2_EnvelopedKeyParts(&parts);
    FUZZ_CHECK(parts.cipher.Cipher == nullptr && parts.cipher.CipherLen == 0);
    FUZZ_CHECK(parts.encryptedPrivateKey == nullptr && parts.encryptedPrivateKeyLen == 0);
    return 0;
}
