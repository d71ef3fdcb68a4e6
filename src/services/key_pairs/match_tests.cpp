/*
 * Proves that a certificate belongs to a container's key pair by sending a random challenge
 * through both halves of the key. For signing, the device signs the challenge and software
 * verifies it with the certificate's key; for encryption, software encrypts to the certificate and
 * the device must return the same bytes. The tests share the challenge maker, and the encryption
 * tests also share the comparison of the answer. They keep no state between calls and change
 * nothing in the container, so the caller must run the one fitting the key's algorithm and usage
 * before it imports.
 */
#include "services/key_pairs/match_tests.h"

#include <cstring>
#include <string>

#include "base/log.h"
#include "engine/asn1/der.h"
#include "engine/cert/cert_info.h"
#include "engine/random/random.h"
#include "engine/rsa/rsa.h"
#include "engine/sm2/sm2_convert.h"
#include "engine/sm2/sm2_encrypt.h"
#include "engine/sm2/sm2_verify.h"
#include "saf.h"

namespace tevo::services::key_pairs {

namespace {

// 32 bytes is also the length of an SM3 digest, which lets the SM2 signing test pass the challenge
// where a digest is expected.
constexpr uint32_t kChallengeLen = 32;
// RSA signatures and blocks up to 4096 bits.
constexpr uint32_t kRsaMaxBytes = 512;
// No DigestInfo: the signed block is the challenge itself.
constexpr uint32_t kBareDigest = 0;
// Must not be zero: in a type-2 block the first zero byte after 00 02 ends the padding, so a zero
// here would move the start of the message.
constexpr uint8_t kMatchTestPadding = 0x05;
// 00 02, at least eight padding bytes, 00.
constexpr uint32_t kPkcs1Overhead = 11;

struct Challenge {
    uint8_t bytes[kChallengeLen];
};

// `test` only prefixes the log line. A generator failure has its own code, so callers can tell it
// from a certificate that does not match.
uint32_t makeChallenge(const char *test, Challenge *c) {
    const EngineResult e = TEVO_Openssl_GenRandom(kChallengeLen, c->bytes);
    if (e != 0) {
        TEVO_LOG_ERR("%s TEVO_Openssl_GenRandom rv = %d\n", test, e);
        return SAR_GenRandErr;
    }
    return SAR_Ok;
}

// The length is checked first, so a short answer is never compared past its end and a longer one
// that merely begins with the challenge is refused.
bool sameBytes(const uint8_t *plain, ULONG plainLen, const Challenge &c) {
    return plainLen == kChallengeLen && std::memcmp(plain, c.bytes, kChallengeLen) == 0;
}

// The DER RSAPublicKey inside the certificate's subjectPublicKey BIT STRING.
bool certificateRsaKey(const uint8_t *cert, uint32_t certLen, GoaRsaPublicKey *pub, bool *readable) {
    *readable = false;
    // `readable` separates two failures for the caller: it stays false until a well-formed BIT
    // STRING has been found, and is true if only the conversion of its content to an RSA key
    // fails.
    std::string bits;
    if (engine::cert::certificateInfo(cert, certLen, kCertInfoPublicKeyBits, &bits) != 0) return false;
    engine::der::Cursor cur(reinterpret_cast<const uint8_t *>(bits.data()), bits.size());
    engine::der::Tlv bitString;
    // Whole octets only: the first content octet (unused bits) is zero.
    if (!cur.expect(engine::der::kTagBitString, &bitString) || !cur.atEnd() || bitString.length < 2 ||
        bitString.value[0] != 0)
        return false;
    *readable = true;
    // Skips the unused-bits octet: for content 00 30 82 ..., the RSAPublicKey sequence starts at
    // the 30.
    return TEVO_Openssl_DER2GOA_RSAPubkey(bitString.value + 1, static_cast<uint32_t>(bitString.length - 1), pub) ==
           0;
}

}  // namespace

uint32_t __RSASignKeyPairMatchTest(const device::Container &c, const uint8_t *cert, uint32_t certLen) {
    Challenge challenge;
    if (uint32_t rv = makeChallenge("__RSASignKeyPairMatchTest", &challenge)) return rv;
    uint8_t sig[kRsaMaxBytes];
    ULONG sigLen = sizeof sig;
    const ULONG skf = c.rsaSign(challenge.bytes, kChallengeLen, sig, &sigLen);
    // The length is checked even on success, since the verification below reads `sigLen` bytes
    // from a 512-byte array.
    if (skf != SAR_OK || sigLen > sizeof sig) {
        TEVO_LOG_ERR("__RSASignKeyPairMatchTest SKF_RSASignData skf_rv = [0x%08X]\n", skf);
        return SAR_KeyPairMatchErr;
    }
    const EngineResult e =
        TEVO_Openssl_RSAVerifySignHashByCert(kBareDigest, cert, certLen, challenge.bytes, kChallengeLen, sig, sigLen);
    if (e != 0) {
        TEVO_LOG_ERR("__RSASignKeyPairMatchTest TEVO_Openssl_RSAVerifySignHashByCert rv = %d\n", e);
        return SAR_KeyPairMatchErr;
    }
    return SAR_Ok;
}

uint32_t __RSAEncKeyPairMatchTest(const device::Container &c, const uint8_t *cert, uint32_t certLen) {
    GoaRsaPublicKey pub{};
    bool readable = false;
    if (!certificateRsaKey(cert, certLen, &pub, &readable)) {
        TEVO_LOG_ERR("__RSAEncKeyPairMatchTest, the certificate's RSA public key cannot be read\n");
        return readable ? SAR_KeyPairMatchErr : SAR_CertPublicKeyErr;
    }
    const uint32_t k = pub.BitLen / 8;
    // Keeps the arithmetic below in range. The smallest modulus is 32 + 11 = 43 bytes, which
    // leaves exactly eight padding bytes; the largest fills the 512-byte arrays.
    if (k < kChallengeLen + kPkcs1Overhead || k > kRsaMaxBytes) {
        TEVO_LOG_ERR("__RSAEncKeyPairMatchTest, modulus of %u bits\n", pub.BitLen);
        return SAR_KeyPairMatchErr;
    }
    Challenge challenge;
    if (uint32_t rv = makeChallenge("__RSAEncKeyPairMatchTest", &challenge)) return rv;
    // 00 02 || 0x05 ... || 00 || challenge, as long as the modulus.
    uint8_t block[kRsaMaxBytes];
    block[0] = 0x00;
    block[1] = 0x02;
    // For a 2048-bit key k is 256: 221 padding bytes fill positions 2 to 222, the separator is at
    // 223 and the challenge takes 224 to 255.
    std::memset(block + 2, kMatchTestPadding, k - kChallengeLen - 3);
    block[k - kChallengeLen - 1] = 0x00;
    std::memcpy(block + k - kChallengeLen, challenge.bytes, kChallengeLen);
    uint8_t cipher[kRsaMaxBytes];
    uint32_t cipherLen = 0;
    // The block is already padded and as long as the modulus, so the engine must not add padding.
    // The device removes it on decryption, which is why 32 bytes are expected back.
    const EngineResult e = TEVO_Openssl_RSAPublicEncrypt(&pub, block, k, cipher, &cipherLen);
    if (e != 0) {
        TEVO_LOG_ERR("__RSAEncKeyPairMatchTest TEVO_Openssl_RSAPublicEncrypt rv = %d\n", e);
        return SAR_KeyPairMatchErr;
    }
    uint8_t plain[kRsaMaxBytes];
    ULONG plainLen = sizeof plain;
    const ULONG skf = c.rsaDecrypt(cipher, cipherLen, plain, &plainLen, SKF_KEYUSAGE_ENCRYPT);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("__RSAEncKeyPairMatchTest SKF_RSADecrypt skf_rv = [0x%08X]\n", skf);
        return SAR_KeyPairMatchErr;
    }
    if (!sameBytes(plain, plainLen, challenge)) {
        TEVO_LOG_ERR("__RSAEncKeyPairMatchTest, the decrypted bytes differ, length = %u\n", plainLen);
        return SAR_KeyPairMatchErr;
    }
    return SAR_Ok;
}

uint32_t __SM2SignKeyPairMatchTest(const device::Container &c, const uint8_t *cert, uint32_t certLen) {
    Challenge challenge;
    if (uint32_t rv = makeChallenge("__SM2SignKeyPairMatchTest", &challenge)) return rv;
    ECCSIGNATUREBLOB deviceSig{};
    const ULONG skf = c.eccSign(challenge.bytes, kChallengeLen, &deviceSig);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("__SM2SignKeyPairMatchTest SKF_ECCSignData skf_rv = [0x%08X]\n", skf);
        return SAR_KeyPairMatchErr;
    }
    // The device's form to the engine's, through DER.
    uint8_t der[160];
    ECCSIGNATUREBLOB sig{};
    // The first call, without a buffer, only measures. The second must write that same length, and
    // any disagreement becomes a conversion error, reported like a failed verification. Two
    // 32-byte integers with a sign octet each take 2 + 2 * 35 = 72 bytes, well within 160.
    const EngineResult n = ECCSignBlob2Asn1(&deviceSig, nullptr);
    EngineResult e = n > 0 && static_cast<size_t>(n) <= sizeof der && ECCSignBlob2Asn1(&deviceSig, der) == n
                         ? Asn12SM2Sign(der, static_cast<uint32_t>(n), &sig)
                         : engine::kErrConvert;
    if (e == 0) e = TEVO_Openssl_SM2_VerifyByCert(cert, certLen, challenge.bytes, kChallengeLen, sig);
    if (e != 0) {
        TEVO_LOG_ERR("__SM2SignKeyPairMatchTest TEVO_Openssl_SM2_VerifyByCert rv = %d\n", e);
        // `sig` starts zeroed, so the dump is defined even when the conversion stopped before
        // filling it.
        log::hexDump("signature.r", sig.r, 32);
        log::hexDump("signature.s", sig.s, 32);
        return SAR_KeyPairMatchErr;
    }
    return SAR_Ok;
}

uint32_t __SM2EncKeyPairMatchTest(const device::Container &c, const uint8_t *cert, uint32_t certLen) {
    Challenge challenge;
    if (uint32_t rv = makeChallenge("__SM2EncKeyPairMatchTest", &challenge)) return rv;
    uint8_t raw[kChallengeLen + kSm2CipherOverhead];
    uint32_t rawLen = 0;
    const EngineResult e = TEVO_Openssl_SM2_EncryptByCert(cert, certLen, challenge.bytes, kChallengeLen, raw, &rawLen);
    if (e != 0 || rawLen > sizeof raw) {
        TEVO_LOG_ERR("__SM2EncKeyPairMatchTest TEVO_Openssl_SM2_EncryptByCert rv = %d\n", e);
        return SAR_KeyPairMatchErr;
    }
    // The blob takes its header and at most the raw input's length.
    struct {
        // ECCCIPHERBLOB ends in a ciphertext of variable length, so it needs storage beyond its
        // header. The alignment is required because the byte array is used through a pointer to
        // the blob type.
        alignas(ECCCIPHERBLOB) uint8_t bytes[ECCCIPHERBLOB_HEADER_LEN + sizeof raw];
    } area{};
    auto *blob = reinterpret_cast<ECCCIPHERBLOB *>(area.bytes);
    // Only a negative result is a failure here, unlike the engine calls that report success as 0.
    if (Asn12ECCCipherBlob(raw, rawLen, blob) < 0) {
        TEVO_LOG_ERR("__SM2EncKeyPairMatchTest Asn12ECCCipherBlob failed\n");
        return SAR_KeyPairMatchErr;
    }
    // Twice the challenge's length, so a longer answer has room to arrive and is then refused by
    // its length.
    uint8_t plain[2 * kChallengeLen];
    ULONG plainLen = sizeof plain;
    const ULONG skf = c.eccDecrypt(SKF_KEYUSAGE_ENCRYPT, blob, plain, &plainLen);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("__SM2EncKeyPairMatchTest SKF_ECCDecrypt skf_rv = [0x%08X]\n", skf);
        return SAR_KeyPairMatchErr;
    }
    if (!sameBytes(plain, plainLen, challenge)) {
        TEVO_LOG_ERR("__SM2EncKeyPairMatchTest, the decrypted bytes differ, length = %u\n", plainLen);
        return SAR_KeyPairMatchErr;
    }
    return SAR_Ok;
}

}  // namespace tevo::services::key_pairs
